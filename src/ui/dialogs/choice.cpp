// The choice dialog of a list or dropdown form field: one row per option, the chosen one
// marked; an editable dropdown also takes a text of one's own.
#include "ui/dialogs/dialogs.hpp"

#include "ui/shell/shell.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_stdlib.h>

#include <algorithm>
#include <string>

namespace ui::dialogs {

bool choice_list(const std::vector<std::pair<std::string, std::string>>& options, std::string& current) {
    bool changed = false;
    for (std::size_t i = 0; i < options.size(); ++i) {
        const auto& [value, text] = options[i];
        const std::string& shown = text.empty() ? value : text;
        shell::note_text(shown);
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(shown.c_str(), current == value) && current != value) {
            current = value;
            changed = true;
        }
        ImGui::PopID();
    }
    return changed;
}

std::uint8_t choice_dialog_body(ChoiceDialog& dialog) {
    const auto* choice = std::get_if<core::forms::kind::Choice>(&dialog.field.kind);
    dialog_title(360, dialog.field.name.empty() ? "Choose a value" : dialog.field.name);
    if (!choice) return widgets::dialog_buttons("OK", false);
    // A long list scrolls; "OK" stays in view below it.
    const float row = ImGui::GetTextLineHeightWithSpacing();
    const float height = std::min(300.0f, row * static_cast<float>(std::max<std::size_t>(choice->options.size(), 1)) +
                                              ImGui::GetStyle().FramePadding.y * 2);
    if (ImGui::BeginListBox("##options", {360, height})) {
        choice_list(choice->options, dialog.value);
        ImGui::EndListBox();
    }
    if (choice->editable) {
        if (dialog.take_focus) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(360);
        ImGui::InputTextWithHint("##own", "or type a value", &dialog.value);
    }
    dialog.take_focus = false;
    return widgets::dialog_buttons("OK", true);
}

std::optional<DialogRequest> choice_dialog_frame(Dialog& slot, ChoiceDialog dialog) {
    // Only a list or dropdown has values to choose from: anything else closes at once.
    if (!std::holds_alternative<core::forms::kind::Choice>(dialog.field.kind)) return std::nullopt;
    auto outcome = show_modal([&] { return choice_dialog_body(dialog); });
    if (outcome == widgets::OUTCOME_CONFIRM) {
        if (dialog.value == dialog.field.value) return std::nullopt;
        return SetFieldChoice{std::move(dialog.field), std::move(dialog.value)};
    }
    if (outcome == widgets::OUTCOME_STAY && std::holds_alternative<NoDialog>(slot)) slot = std::move(dialog);
    return std::nullopt;
}

}  // namespace ui::dialogs
