/*
 * Draws the font, size and style controls as ImGui rows that write straight into the caller's
 * values.
 */
#include "ui/dialogs/text_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace ui::dialogs {

namespace {

// Lowers the text to the baseline of framed controls and stays on the line, so the control must be
// drawn right after it.
void row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(text);
    ImGui::SameLine();
}

}  // namespace

void font_list_popup(std::string& family, const std::vector<std::string>& offered) {
    for (const auto& name : offered)
        if (ImGui::Selectable(name.c_str(), name == family) && name != family) family = name;
}

void text_font_row(std::string& family, float& size, const std::vector<std::string>& offered) {
    row_label("Font");
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##font_family", family.c_str())) {
        font_list_popup(family, offered);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    row_label("Size");
    // The drag field clamps only what the user enters, so a size that arrives out of range is
    // corrected first: 1000 becomes 400 before it is shown.
    size = std::clamp(size, 2.0f, 400.0f);
    ImGui::SetNextItemWidth(90);
    ImGui::DragFloat("##size", &size, 0.25f, 2, 400, "%.1f", ImGuiSliderFlags_AlwaysClamp);
    size = std::clamp(size, 2.0f, 400.0f);
}

void text_style_row(bool& bold, bool& italic, Rgb8& colour) {
    ImGui::Checkbox("Bold", &bold);
    ImGui::SameLine();
    ImGui::Checkbox("Italic", &italic);
    ImGui::SameLine();
    row_label("Colour");
    // The picker works in floats with full opacity; only red, green and blue come back.
    float rgba[4] = {colour[0] / 255.0f, colour[1] / 255.0f, colour[2] / 255.0f, 1.0f};
    // The colour is written back only after a change. Rounding goes to the nearest step, so 0.5
    // gives 127.5 and is stored as 128, and an unchanged channel returns to its old value.
    if (ImGui::ColorEdit4("##colour", rgba, ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                                ImGuiColorEditFlags_NoAlpha))
        for (int i = 0; i < 3; ++i)
            colour[i] = static_cast<std::uint8_t>(std::lround(std::clamp(rgba[i], 0.0f, 1.0f) * 255));
}

}  // namespace ui::dialogs
