// The Comment tool's ribbon row: what a gesture on the page adds, the colour and width of it,
// and the actions on the selected comment and on all comments.
#include "ui/toolbar/toolbar.hpp"

#include "ui/widgets/widgets.hpp"

#include <algorithm>

namespace ui::toolbar {
namespace {

constexpr ImU32 kSwatchChosen = IM_COL32(13, 110, 253, 255);
constexpr ImU32 kSwatchHover = IM_COL32(154, 165, 180, 255);

// The alpha is fixed at 255, so a chosen colour is painted fully opaque.
ImU32 to_imgui(const Rgb& c) { return IM_COL32(c.r, c.g, c.b, 255); }

// Draws one round colour sample and makes it the tool colour when clicked. The click is handled
// before the painting, so the ring moves to the new sample in the same frame.
void swatch(ToolState& tools, const Rgb& colour, int index) {
    // The samples share the label "##swatch", so the index pushed here is what gives each its own
    // ImGui id.
    ImGui::PushID(index);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##swatch", {24, 24})) tools.tool_colour = colour;
    // Asked right after the button, because ImGui answers for the last item submitted.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    const ImVec2 centre(at.x + 12, at.y + 12);
    painter.AddCircleFilled(centre, 8, to_imgui(colour));
    painter.AddCircle(centre, 8, IM_COL32(0, 0, 0, 40), 0, 1);
    // The ring follows the colour value, not a remembered index: a colour mixed in colour_button
    // clears it, unless it equals a sample exactly. A chosen sample keeps its ring while hovered.
    if (tools.tool_colour == colour)
        painter.AddCircle(centre, 11, kSwatchChosen, 0, 2);
    else if (hovered)
        painter.AddCircle(centre, 11, kSwatchHover, 0, 1);
}

void colour_button(ToolState& tools) {
    float rgb[3] = {tools.tool_colour.r / 255.0f, tools.tool_colour.g / 255.0f, tools.tool_colour.b / 255.0f};
    if (ImGui::ColorEdit3("##any colour", rgb, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                   ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoTooltip)) {
        // Adding 0.5 rounds to the nearest step where the cast alone would cut off: 0.5 becomes
        // 127.5 + 0.5 = 128. The clamp keeps the result within 0 to 255 before the narrowing cast.
        auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
        tools.tool_colour = {byte(rgb[0]), byte(rgb[1]), byte(rgb[2])};
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Any other colour");
}

}  // namespace

// Tool, colour, width and fill are changed directly in the state; editing, deleting and flattening
// comments are only flagged in the returned requests for the caller to carry out.
RibbonRequests comment_row(RibbonState& s, AccentPair accents) {
    RibbonRequests requests;
    ToolState& t = s.tools;
    auto next = [] { ImGui::SameLine(); };
    auto separator = [&] {
        next();
        ribbon_separator();
        next();
    };
    mode_button(t, accents, ToolMode::Select, 0, 12, "Select", "Pick a comment to move, edit or delete it");
    separator();
    mode_button(t, accents, ToolMode::Markup, 0, 33, "Highlight", "Drag across text to highlight it");
    next();
    mode_button(t, accents, ToolMode::Markup, 1, 82, "Underline", "Drag across text to underline it");
    next();
    mode_button(t, accents, ToolMode::Markup, 2, 76, "Strike out", "Drag across text to strike it through");
    next();
    mode_button(t, accents, ToolMode::Markup, 3, 74, "Squiggly", "Drag across text for a wavy underline");
    separator();
    mode_button(t, accents, ToolMode::Note, 0, 49, "Note", "Click to place a sticky note");
    next();
    mode_button(t, accents, ToolMode::TextBox, 0, 79, "Text box", "Drag a box and type a comment into it");
    separator();
    mode_button(t, accents, ToolMode::Shape, 0, 58, "Rectangle", "Drag to draw a rectangle");
    next();
    mode_button(t, accents, ToolMode::Shape, 1, 18, "Ellipse", "Drag to draw an ellipse");
    next();
    mode_button(t, accents, ToolMode::Shape, 2, 41, "Line", "Drag to draw a line");
    next();
    mode_button(t, accents, ToolMode::Shape, 3, 2, "Arrow", "Drag to draw an arrow");
    next();
    mode_button(t, accents, ToolMode::Pen, 0, 54, "Pen", "Draw freehand");
    separator();
    // The small controls sit on the middle of the row's 32-unit height.
    const float middle = ImGui::GetCursorPosY() + 16;
    // SameLine puts the cursor back at the top of the row, so this has to follow next(), once for
    // each item. A 24-high sample starts at 16 - 12 = 4 below the top, a 32-high button at 0.
    auto centre_on_row = [&](float height) { ImGui::SetCursorPosY(middle - height / 2); };
    for (int i = 0; i < static_cast<int>(COMMENT_SWATCHES.size()); ++i) {
        if (i > 0) next();
        centre_on_row(24);
        swatch(t, COMMENT_SWATCHES[i], i);
    }
    next();
    centre_on_row(ImGui::GetFrameHeight());
    colour_button(t);
    if (t.tool_mode == ToolMode::Shape || t.tool_mode == ToolMode::Pen) {
        next();
        ImGui::Dummy({6, 0});
        next();
        centre_on_row(ImGui::GetFrameHeight());
        ImGui::AlignTextToFramePadding();
        ribbon_label("Width");
        next();
        centre_on_row(ImGui::GetFrameHeight());
        ImGui::SetNextItemWidth(64);
        // AlwaysClamp holds typed values to 0.5 to 12 as well; without it ImGui limits only the
        // dragging.
        ImGui::DragFloat("##width", &t.stroke_width, 0.1f, 0.5f, 12.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    }
    // Variants 0 and 1 are the rectangle and the ellipse, the shapes with an inside to fill. For
    // the line (2) and the arrow (3) the box is hidden, but shape_filled keeps its value.
    if (t.tool_mode == ToolMode::Shape && t.tool_variant <= 1) {
        next();
        centre_on_row(ImGui::GetFrameHeight());
        ImGui::Checkbox("Filled", &t.shape_filled);
    }
    if (std::holds_alternative<CommentSelection>(t.selection)) {
        separator();
        centre_on_row(32);
        if (ribbon_button(accents, 17, "Edit note", "Change the text of the selected comment"))
            requests.edit_comment = true;
        next();
        if (ribbon_button(accents, 81, "Delete", "Delete the selected comment (Del)")) requests.delete_comment = true;
    }
    separator();
    centre_on_row(32);
    if (ribbon_button(accents, 39, "Flatten", "Make all comments a permanent part of the pages"))
        requests.flatten = true;
    next();
    // show_side_list may be empty: the button is then drawn unselected and a click changes
    // nothing.
    const bool listed = s.show_side_list && *s.show_side_list;
    widgets::Response list = widgets::tool_button(53, "List", listed, accents);
    if (list.visible && list.hovered && list.enabled) ImGui::SetTooltip("Show or hide the list of all comments");
    if (list.clicked && s.show_side_list) *s.show_side_list = !*s.show_side_list;
    return requests;
}

}  // namespace ui::toolbar
