#include "ui/dialogs/sign.hpp"

#include "ui/dialogs/protect.hpp"
#include "ui/icons/icons.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

namespace ui::dialogs {

namespace {

void text_row(const char* label, const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
    widgets::caption(label);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text, flags);
}

}  // namespace

DigitalIdChooser::~DigitalIdChooser() {
    wipe(pin);
    wipe(id_password);
}

ChooserAction digital_id_chooser(float width, DigitalIdChooser& chooser) {
    ChooserAction action = ChooserAction::None;
    widgets::caption("Digital ID");
    ImGui::SetNextItemWidth(width);
    const char* preview = chooser.selected < chooser.labels.size() ? chooser.labels[chooser.selected].c_str()
                                                                  : "No digital ID yet: add a file below";
    if (ImGui::BeginCombo("##digital id", preview)) {
        for (std::size_t i = 0; i < chooser.labels.size(); ++i)
            if (ImGui::Selectable(chooser.labels[i].c_str(), i == chooser.selected)) chooser.selected = i;
        ImGui::EndCombo();
    }
    if (chooser.selected < chooser.locked.size() && chooser.locked[chooser.selected])
        text_row("PIN of your certificate database", "##pin", chooser.pin, width, ImGuiInputTextFlags_Password);

    widgets::caption("Add a digital ID file (.pfx, .p12)");
    if (widgets::button(29, "Choose file\xE2\x80\xA6").clicked) action = ChooserAction::PickFile;
    ImGui::SameLine();
    const std::string chosen = chooser.id_file ? chooser.id_file->filename().string() : "No file chosen";
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(chosen.c_str());
    ImGui::SetNextItemWidth(width - 80);
    ImGui::InputTextWithHint("##id password", "Password of that file", &chooser.id_password, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    ImGui::BeginDisabled(!chooser.id_file);
    if (widgets::button(icons::NO_ICON, "Add").clicked) action = ChooserAction::AddFile;
    ImGui::EndDisabled();
    return action;
}

SignDialogAction sign_dialog(float width, SignDialogState& state) {
    SignDialogAction action = SignDialogAction::Stay;
    if (state.request_field) {
        std::size_t way = state.digital ? 1 : 0;
        static constexpr std::string_view kWays[] = {"By hand", "With a digital ID"};
        if (widgets::segmented_choice(way, kWays)) state.digital = way == 1;
    }
    bool ready = true;
    if (state.digital) {
        switch (digital_id_chooser(width, state.chooser)) {
            case ChooserAction::PickFile: action = SignDialogAction::PickIdFile; break;
            case ChooserAction::AddFile: action = SignDialogAction::AddIdFile; break;
            case ChooserAction::None: break;
        }
        text_row("Reason (optional)", "##reason", state.reason, width);
        text_row("Place (optional)", "##place", state.location, width);
        if (!state.request_field)
            ImGui::Checkbox("Certify: only filling in and signing are allowed after this signature", &state.certify);
        ImGui::Checkbox("Show my handwritten signature beside the text", &state.has_look);
        ImGui::SameLine();
        if (widgets::button(icons::NO_ICON, "Create\xE2\x80\xA6").clicked) action = SignDialogAction::MakeLook;
        ready = state.chooser.selected < state.chooser.labels.size();
    } else {
        const bool have = state.initials ? state.has_initials : state.has_look;
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextWrapped("%s", have ? (state.initials ? "Your initials go into this field."
                                                        : "Your handwritten signature goes into this field.")
                                      : (state.initials ? "Create your initials first." : "Create your signature first."));
        ImGui::PopTextWrapPos();
        if (widgets::button(icons::NO_ICON, have ? "Change\xE2\x80\xA6" : "Create\xE2\x80\xA6").clicked)
            action = SignDialogAction::MakeLook;
        ready = have;
    }

    if (!state.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, widgets::ERROR_RED);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextWrapped("%s", state.error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    const std::uint8_t outcome = widgets::dialog_buttons("Sign", ready);
    if (outcome == widgets::OUTCOME_CONFIRM) return SignDialogAction::Sign;
    if (outcome == widgets::OUTCOME_CLOSE) return SignDialogAction::Cancel;
    return action;
}

}  // namespace ui::dialogs
