#include "ui/side/side.hpp"

#include <imgui.h>

#include <utility>

namespace ui::side {

void side_panel_frame(const std::function<void()>& content) {
    ImVec2 start = ImGui::GetCursorPos();
    float width = ImGui::GetContentRegionAvail().x - 1 - 11;
    ImGui::SetCursorPos({start.x + 1, start.y + 1});
    ImGui::BeginGroup();
    ImGui::PushItemWidth(width);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    if (content) content();
    ImGui::PopTextWrapPos();
    ImGui::PopItemWidth();
    ImGui::EndGroup();
    ImGui::Dummy({0, 1});
}

std::string annotation_kind_label(std::string_view subtype) {
    static constexpr std::pair<std::string_view, std::string_view> labels[] = {
        {"Ink", "Drawing"},      {"Text", "Note"},        {"Square", "Rectangle"},
        {"Circle", "Ellipse"},   {"FreeText", "Text box"}, {"StrikeOut", "Strike-out"},
    };
    for (auto [name, label] : labels)
        if (subtype == name) return std::string(label);
    return std::string(subtype);
}

}  // namespace ui::side
