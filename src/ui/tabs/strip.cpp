/*
 * Draws the row of document tabs and the new-tab button, and notes clicks in TabRequests without
 * changing any tab itself. tab_row gives the tabs one common width, one_tab handles and paints
 * each of them, and the positions put in the requests are indexes into the span of labels.
 */
#include "ui/tabs/tabs.hpp"

#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace ui::tabs {
namespace {

using widgets::rgb;

constexpr ImU32 BLUE = rgb(13, 110, 253);
constexpr ImU32 NAVY = rgb(11, 31, 59);
constexpr ImU32 SLATE = rgb(90, 102, 118);
constexpr ImU32 CLOSE_IDLE = rgb(154, 165, 180);
constexpr ImU32 CLOSE_BACKDROP = rgb(221, 227, 236);
constexpr std::string_view ELLIPSIS = "\xe2\x80\xa6";

ImVec2 operator+(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }

// Whether a middle-button press and release both happened over `box`, kept under `id`.
bool middle_clicked(ImGuiID id, const ImRect& box) {
    bool over = ImGui::IsMouseHoveringRect(box.Min, box.Max);
    // Kept in the window's storage between frames; a press outside stores 0, so dragging into the
    // box and letting go there is no click.
    int* pressed = ImGui::GetStateStorage()->GetIntRef(id, 0);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Middle)) *pressed = over ? 1 : 0;
    if (!ImGui::IsMouseReleased(ImGuiMouseButton_Middle)) return false;
    bool clicked = *pressed && over;
    *pressed = 0;
    return clicked;
}

void one_tab(std::size_t position, float width, float height, const TabLabel& tab, bool active,
             TabRequests& requests) {
    ImGui::PushID(static_cast<int>(position));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImVec2 min = window->DC.CursorPos;
    ImRect box(min, min + ImVec2(width, height));
    ImGuiID id = ImGui::GetID("tab");
    ImGuiID close_id = ImGui::GetID("close");
    ImGui::ItemSize(box.GetSize());
    // A clipped tab still has to pop its ID, or the tabs after it would sit under the wrong one.
    if (!ImGui::ItemAdd(box, id)) {
        ImGui::PopID();
        return;
    }
    // The top 4 pixels stay empty: a box from 0 to 36 has its body from 4 and its middle at 20.
    float body_top = box.Min.y + 4, middle = (body_top + box.Max.y) / 2;
    ImVec2 close_centre(box.Max.x - 15, middle);
    ImRect close_box(close_centre + ImVec2(-9, -9), close_centre + ImVec2(9, 9));
    // The close button is asked first so that it, not the tab, has the pointer over it.
    ImGui::KeepAliveID(close_id);
    bool close_hovered = false, close_held = false;
    bool close_clicked = ImGui::ButtonBehavior(close_box, close_id, &close_hovered, &close_held);
    bool hovered = false, held = false;
    bool clicked = ImGui::ButtonBehavior(box, id, &hovered, &held);

    ImDrawList& painter = *window->DrawList;
    ImVec2 body_min(box.Min.x, body_top);
    if (active) {
        painter.AddRectFilled(body_min, box.Max, widgets::WHITE, 7, ImDrawFlags_RoundCornersTop);
        painter.AddRect(body_min, box.Max, widgets::LIGHT_BORDER, 7, ImDrawFlags_RoundCornersTop, 1);
        painter.AddLine({box.Min.x + 1, box.Max.y - 0.5f}, {box.Max.x - 1, box.Max.y - 0.5f}, widgets::WHITE, 1.5f);
        painter.AddLine({box.Min.x + 7, body_top + 1}, {box.Max.x - 7, body_top + 1}, BLUE, 2);
    } else if (hovered || close_hovered) {
        // The tab itself is not hovered while the pointer is on its close button, hence both
        // tests.
        painter.AddRectFilled(body_min, box.Max, widgets::HOVER_FILL, 7, ImDrawFlags_RoundCornersTop);
    }
    ImVec2 icon_centre(box.Min.x + 16, middle);
    icons::paint_icon(painter, icon_centre + ImVec2(-7, -7), icon_centre + ImVec2(7, 7), 23, active ? BLUE : SLATE);
    ImFont* font = widgets::regular_font();
    // Text starts 28 pixels in and as much stays free at the right for the close button, so a
    // 220-pixel tab leaves 164.
    std::string label = fitted_label(font, 12.5f, width - 56, tab.modified ? tab.name + " *" : tab.name);
    ImVec2 label_size = widgets::text_size(font, 12.5f, label);
    painter.AddText(font, 12.5f, {box.Min.x + 28, middle - label_size.y / 2}, active ? NAVY : SLATE, label.c_str());
    if (close_hovered) painter.AddRectFilled(close_box.Min, close_box.Max, CLOSE_BACKDROP, 5);
    icons::paint_icon(painter, close_box.Min + ImVec2(4, 4), close_box.Max + ImVec2(-4, -4), 88,
                      close_hovered ? NAVY : CLOSE_IDLE);

    // The name goes through "%s" so that a percent sign in it is not read as a format.
    if (close_hovered) ImGui::SetTooltip("Close this document (Ctrl+W)");
    else if (hovered) ImGui::SetTooltip("%s", tab.name.c_str());
    if (close_clicked) {
        requests.close = position;  // nothing else happens with this tab in the frame
    } else {
        if (middle_clicked(id, box)) requests.close = position;
        if (clicked) requests.show = position;
    }
    ImGui::PopID();
}

void new_tab_button(float height, TabRequests& requests) {
    ImVec2 min = ImGui::GetCursorScreenPos();
    bool clicked = ImGui::InvisibleButton("new tab", {28, height});
    bool hovered = ImGui::IsItemHovered();
    // The extra 2 puts the button level with the tabs, whose middle is (4 + height) / 2.
    ImVec2 centre = min + ImVec2(14, height / 2 + 2);
    ImVec2 square_min = centre + ImVec2(-12, -12), square_max = centre + ImVec2(12, 12);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered) painter.AddRectFilled(square_min, square_max, widgets::HOVER_FILL, 6);
    icons::paint_icon(painter, square_min + ImVec2(5, 5), square_max + ImVec2(-5, -5), 55, widgets::ICON_TEXT);
    if (hovered) ImGui::SetTooltip("Open another document in a new tab (Ctrl+O)");
    if (clicked) requests.open_another = true;
}

}  // namespace

// For a strip of 800, four tabs get (800 - 60) / 4 = 185 each; ten would get 74 and are held at
// 110, so the row can outgrow the strip. A count of 0 is taken as 1 to keep the division valid.
float tab_width(float strip_width, std::size_t count) {
    return std::clamp((strip_width - 60) / static_cast<float>(std::max<std::size_t>(count, 1)), 110.0f, 220.0f);
}

std::string fitted_label(ImFont* font, float size, float max_width, const std::string& text) {
    if (widgets::text_size(font, size, text).x <= max_width) return text;
    // Negative when the ellipsis alone is too wide; the loop then runs down to 0 and the ellipsis
    // is all that is returned.
    float room = max_width - widgets::text_size(font, size, ELLIPSIS).x;
    // Whole characters only: the cut is moved back to the start of a UTF-8 sequence.
    std::size_t cut = text.size();
    while (cut > 0) {
        // In "é", bytes C3 A9, A9 is a continuation byte and is stepped over; C3 starts the
        // character, so the cut stops there.
        do --cut;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80);
        if (widgets::text_size(font, size, std::string_view(text).substr(0, cut)).x <= room) break;
    }
    return text.substr(0, cut) + std::string(ELLIPSIS);
}

void tab_row(float strip_width, float strip_height, std::span<const TabLabel> tabs, std::size_t active,
             TabRequests& requests) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {2, 0});
    // With the spacing of 2 after it, the first tab starts 6 pixels in.
    ImGui::Dummy({6 - 2, strip_height});
    float width = tab_width(strip_width, tabs.size());
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        ImGui::SameLine();
        one_tab(i, width, strip_height, tabs[i], i == active, requests);
    }
    ImGui::SameLine(0, 2);
    new_tab_button(strip_height, requests);
    ImGui::PopStyleVar();
}

}  // namespace ui::tabs
