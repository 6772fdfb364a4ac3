// Changes to comments already on a page: moving one by a distance, removing one with its
// popup. Both run inside the edit path, which restores the document when a step fails.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <cstddef>

namespace core::annots {

// Moves an annotation's rectangle and its point lists (QuadPoints, L, Vertices, InkList) by
// (dx, dy); its appearance is drawn into the new rectangle as it is. A referenced value is
// written back into the annotation itself. An annotation without four numbers as its Rect
// is left as it is.
pdf::CoreResult<void> move_annotation(pdf::PdfDocument& doc, pdf::ObjectId annotation, double dx, double dy);

// The annotation and the popup its Popup entry refers to leave the page's Annots (which
// becomes a direct array) and the document; references to them become null. Entries written
// straight into the array stay as they are.
pdf::CoreResult<void> delete_comment(pdf::PdfDocument& doc, std::size_t page, pdf::ObjectId annotation);

}  // namespace core::annots
