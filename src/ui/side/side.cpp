#include "ui/side/side.hpp"

#include <imgui.h>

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

}  // namespace ui::side
