// Form helpers shared across the program. For now: reading four-number rectangles and the
// annotation list of a page.
// WAITING FOR THE FORMS ISSUE: the field reading, deleting and moving join here.
#pragma once

#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <optional>
#include <vector>

namespace core::forms {

using Rect = std::array<double, 4>;  // x0, y0, x1, y1

// A rectangle array (at least four numbers first; later entries ignored), normalised so
// that x0 <= x1 and y0 <= y1. Nothing for anything else.
std::optional<Rect> read_rect(QPDFObjectHandle object);

// The object ids of the page's Annots entries in array order. Dictionaries written straight
// into the array have no id and are left out; an unreadable array gives an empty list.
std::vector<pdf::ObjectId> page_annot_ids(pdf::PdfDocument& doc, pdf::ObjectId page);

}  // namespace core::forms
