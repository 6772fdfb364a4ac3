#include "ui/dialogs/rows.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::dialogs {

void page_range_field(std::string& text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Pages");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(200);
    ImGui::InputTextWithHint("##pages", "all \xe2\x80\x94 or e.g. 1-3, 5, 8-", &text);
}

void page_range_row(std::string& text) {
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
        ImVec2 size(ImGui::CalcTextSize(labels[value]).x + ImGui::GetStyle().FramePadding.x * 2, ImGui::GetFrameHeight());
        if (ImGui::Selectable(labels[value], alignment == value, 0, size)) alignment = value;
    }
    ImGui::PopID();
}

void text_size_row(float& size) {
    ImGui::PushID("text size row");
    size = std::clamp(size, 5.0f, 72.0f);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Text size");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat("##size", &size, 0.5f, 5.0f, 72.0f, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    size = std::clamp(size, 5.0f, 72.0f);
    ImGui::PopID();
}

void link_page_row(bool web, std::string& page_text, std::size_t page_count) {
    ImGui::PushID("link page row");
    ImGui::BeginDisabled(web);
    ImGui::SetNextItemWidth(60);
    ImGui::InputTextWithHint("##page", "page", &page_text);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("of %zu", page_count);
    ImGui::PopID();
}

void note_line(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(90, 102, 118, 255));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
}

void row_gap(float height) { ImGui::Dummy({0, std::max(0.0f, height - ImGui::GetStyle().ItemSpacing.y)}); }

void wrapped_text(std::uint32_t colour, std::string_view text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextWrapped("%.*s", static_cast<int>(text.size()), text.data());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

}  // namespace ui::dialogs
