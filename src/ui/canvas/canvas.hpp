// The document canvas: the active document's page column drawn in the central panel, the
// page strip beside it, and what the pointer does on the pages.
#pragma once

#include "ui/view/column.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <optional>
#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {

using view::ColumnLayout;
using view::Document;
using view::ScreenRect;

using view::ColumnLayout;
using view::Document;
using view::ScreenRect;

// The body of the central panel: the active document's page column, or the render thread's
// failure in its place. The Document is taken out of the App for the frame and put back.
// While no widget holds the keyboard, Ctrl+A selects the current page's text and Ctrl+C
// copies the text selection.
// Without a document or with the Home tool nothing is drawn: the frame shows the start
// screen then. An open comparison shows both documents side by side; otherwise the Pages
// tool shows the page organiser.
void document_view(App& app, shell::Shell& shell);

// The whole text of the current page becomes the selection; nothing when the page has no
// text, or its text layer has not arrived (it is asked for then).
void select_page_text(App& app, Document& doc);

// The selected glyphs' text, both ends included, to the clipboard with the notice "Copied.".
// False, saying nothing, when the selection is not text or its page's text layer is not here.
bool copy_text_selection(App& app, const Document& doc, shell::Shell& shell);

// The body of the left page strip: the thumbnails in a vertical scroll area, brought to the
// current page whenever it changed since the last frame.
void page_strip_panel(App& app, shell::Shell& shell);

// The body of the column's scroll area: allocates the column, draws the visible pages with
// their overlays, drops far page images and sets the current page; pointer input on the
// pages becomes gestures, selections and edits, previewed with the pointer's shape. `pointer`
// is the pointer when it lies within the view.
// `backdrop` is the panel's own painter and `backdrop_area` its rectangle: the grey goes
// there, around the pages in view.
void page_view(App& app, Document& doc, const ColumnLayout& layout, shell::Shell& shell, std::optional<ImVec2> pointer,
               ImDrawList& backdrop, const ScreenRect& backdrop_area);

}  // namespace ui::canvas
