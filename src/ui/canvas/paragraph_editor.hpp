// The Edit text mode on the pages: a click opens the paragraph editor, each frame draws and
// runs it, and its text is written back as one edit.
#pragma once

#include "ui/view/paragraph_editor.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {

using view::Document;
using view::PagePlacement;
using view::Point;

// A click in the Edit text mode on a line of editable text at page-space point p: the
// paragraph there opens in the editor, unless Alt is held or its text is turned. True when it
// opened; otherwise the caller hands the line to the one-line text dialog.
bool edit_text_click(App& app, Document& doc, std::uint64_t page, Point p, bool alt);

// The paragraph under the pointer outlined, while no paragraph is being edited.
void draw_paragraph_hover(ImDrawList& painter, const App& app, Document& doc, const PagePlacement& placement,
                          Point pointer);

// Shows the open editor over its paragraph; Escape discards it, Ctrl+Enter or leaving it
// commits. True when it asked for the keyboard this frame.
bool paragraph_editor_step(App& app, Document& doc, const std::vector<PagePlacement>& pages);

}  // namespace ui::canvas
