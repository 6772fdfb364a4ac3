/*
 * Draws the page-range and alignment rows with ImGui, each editing the caller's variable in place
 * within the frame.
 */
#include "ui/tools/tools.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace ui::tools {

// WAITING FOR PRINTING: it owns this field; built here as its rows are the first users.
void page_range_field(std::string& text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Pages");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##pages", "all \xe2\x80\x94 or e.g. 1-3, 5, 8-", &text);
}

void page_range_row(std::string& text) {
    // The ID scope keeps "##pages" apart from a field with the same label drawn elsewhere in the
    // window.
    ImGui::PushID("page range row");
    page_range_field(text);
    ImGui::PopID();
}

void alignment_row(std::uint8_t& alignment) {
    ImGui::PushID("alignment row");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Position");
    const char* labels[] = {"Left", "Centre", "Right"};
    for (std::uint8_t value = 0; value < 3; ++value) {
        ImGui::SameLine();
        // Without an explicit width a Selectable fills the rest of the line, leaving no room for
        // the next label.
        ImVec2 size(ImGui::CalcTextSize(labels[value]).x + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetFrameHeight());
        // A value above 2 highlights none of the three and stays until a click.
        if (ImGui::Selectable(labels[value], alignment == value, 0, size)) alignment = value;
    }
    ImGui::PopID();
}

}  // namespace ui::tools
