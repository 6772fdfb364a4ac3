// The Delete key: removing what is selected on a page as one undoable edit.
#pragma once

namespace ui {
struct App;
}

namespace ui::canvas {


// Removes the selected comment, picture or field of the active document through the edit
// path, then clears that selection whatever came of it. A text selection or none is left
// as it is. Without a document the selection is cleared.
void delete_selection(App& app);

}  // namespace ui::canvas
