// Pointer input on the pages: presses, drags, releases and clicks become gestures, selections
// and requests by tool mode; the middle button pans; the gesture in progress is previewed and
// the pointer takes the shape of what a press would do.
#pragma once

#include "ui/view/gesture.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <optional>
#include <vector>

namespace ui {
struct App;
}

namespace ui::canvas {

// What the page column's item reported this frame, in screen units.
struct PagePointer {
    std::optional<ImVec2> pointer;  // over the column, or held there by a drag
    ImVec2 press{};                 // where the primary button went down
    ImVec2 movement{};              // of this frame
    bool drag_started = false;      // the primary button is down and the pointer began to move
    bool dragging = false;          // the primary button is down and the pointer has moved
    bool drag_stopped = false;      // the primary button was released after a drag
    bool clicked = false;           // released without a drag
    bool double_click = false;      // that release ends a double click
    bool middle_dragging = false;
    bool primary_down = false;
    bool alt = false;
};

// Reads the frame's pointer off the column's item just submitted; keeps the drag and
// double-click state in the App between frames.
PagePointer read_page_pointer(App& app);

// The visible page under a screen point, edges included.
const view::PagePlacement* placement_at(const std::vector<view::PagePlacement>& pages, ImVec2 at);

// A screen point in page view coordinates and in page space.
view::Point screen_to_view(const view::PagePlacement& placement, ImVec2 at);
view::Point screen_to_page(const view::PagePlacement& placement, ImVec2 at);

// Starts, follows and finishes gestures and handles clicks for this frame.
void page_pointer(App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages, const PagePointer& input);

enum class Shape : std::uint8_t { Default, Hand, Text, Crosshair, Move, ResizeNwSe, ResizeNeSw };

// What a press here would do, as a pointer shape; none when the pointer is over no page.
std::optional<Shape> pointer_shape(App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages,
                                   ImVec2 pointer);

// Shows the shape this frame: the toolkit's own where it has one, else one painted here.
void show_pointer_shape(App& app, shell::Shell& shell, Shape shape);

// The gesture in progress, drawn over everything on its page.
void gesture_preview(ImDrawList& painter, App& app, view::Document& doc, const std::vector<view::PagePlacement>& pages);

}  // namespace ui::canvas
