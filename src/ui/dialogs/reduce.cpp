#include "ui/dialogs/reduce.hpp"

#include "ui/widgets/widgets.hpp"

#include <imgui.h>

#include <array>

namespace ui::dialogs {

std::string_view reduce_level_text(std::size_t level) {
    switch (level) {
        case 0: return "For printing: pictures keep 220 dots per inch. The difference is hardly visible.";
        case 2: return "Smallest file: pictures keep 96 dots per inch and lose visible detail when zoomed in.";
        default: return "For reading on screen and e-mail: pictures keep 150 dots per inch.";
    }
}

// Wrapped text on a filled, rounded frame.
void framed_note(float width, ImU32 fill, ImU32 colour, std::string_view text) {
    constexpr float kSideMargin = 12;
    constexpr float kTopMargin = 9;
    ImFont* font = ImGui::GetFont();
    const float size = ImGui::GetFontSize();
    const float wrap = width - 2 * kSideMargin;
    const ImVec2 extent = font->CalcTextSizeA(size, wrap, wrap, text.data(), text.data() + text.size());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end{at.x + width, at.y + extent.y + 2 * kTopMargin};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.AddRectFilled(at, end, fill, 8);
    painter.AddText(font, size, {at.x + kSideMargin, at.y + kTopMargin}, colour, text.data(), text.data() + text.size(),
                    wrap);
    ImGui::Dummy({width, end.y - at.y});
}

std::uint8_t reduce_size_dialog(ReduceSizeOptions& options) {
    const float width = kReduceSizeWidth;
    dialog_title(width, kReduceSizeTitle);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextWrapped(
        "Pictures that hold more detail than is needed are made smaller, and data stored twice is kept once. Text "
        "and drawings stay exactly as they are.");
    ImGui::Dummy({0, 8 - ImGui::GetStyle().ItemSpacing.y});
    constexpr std::array<std::string_view, 3> kLevelNames = {"Light", "Balanced", "Strong"};
    widgets::segmented_choice(options.level, kLevelNames);
    ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleColor(ImGuiCol_Text, widgets::rgb(90, 102, 118));
    ImGui::TextWrapped("%s", std::string(reduce_level_text(options.level)).c_str());
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (options.signed_file) {
        ImGui::Dummy({0, 6 - ImGui::GetStyle().ItemSpacing.y});
        framed_note(width, widgets::rgb(255, 241, 204), widgets::rgb(138, 90, 0),
                    "This document is digitally signed. A smaller file has to be written anew, and the signatures "
                    "will no longer be valid.");
    }
    return widgets::dialog_buttons("Reduce size", true);
}

std::optional<DialogRequest> reduce_size_frame(Dialog& slot, ReduceSizeOptions options) {
    const std::uint8_t outcome = show_modal([&] { return reduce_size_dialog(options); });
    if (outcome == widgets::OUTCOME_CONFIRM) return StartReduceSize{options.level};
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = options;
    return std::nullopt;
}

}  // namespace ui::dialogs
