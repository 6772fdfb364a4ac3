// The Delete key: removing what is selected on a page as one undoable edit.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"

#include <cstddef>

namespace ui {

struct App;

// Removes the selected comment, picture or field of the active document through the edit
// path, then clears that selection whatever came of it. A text selection or none is left
// as it is. Without a document the selection is cleared.
void delete_selection(App& app);

// The edit behind a comment's deletion: the annotation and the popup its "Popup" entry
// refers to leave the page's Annots and the document; references to them become null.
core::pdf::CoreResult<void> delete_comment(core::pdf::PdfDocument& pdf, std::size_t page, core::pdf::ObjectId annotation);

}  // namespace ui
