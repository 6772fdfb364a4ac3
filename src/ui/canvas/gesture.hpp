// A gesture on a page carried out when the button is released: a selection, a placement, a
// move or resize, a stroke, each as an edit of the document.
#pragma once

#include "ui/view/gesture.hpp"
#include "ui/view/view.hpp"

namespace ui {
struct App;
}

namespace ui::canvas {

// Takes the gesture out of the App (leaving none) and carries it out by the tool mode: a
// selection, redaction marks, an undoable edit, or a request for a builder still to come.
void apply_page_gesture(App& app, view::Document& doc);

}  // namespace ui::canvas
