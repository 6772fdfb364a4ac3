#include "ui/signing/sign_dialog.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/ids.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstring>

namespace ui::signing {

namespace {

void refresh_labels(App& app, SignDialogState& state) {
    list_store_certificates(app.digital_ids, static_cast<std::int64_t>(now_unix_seconds()));
    state.labels.clear();
    state.locked.clear();
    for (const auto& id : app.digital_ids.ids) {
        state.labels.push_back(digital_id_label(id));
        state.locked.push_back(locked_store_key(id) != nullptr);
    }
}

void text_row(const char* label, const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
    widgets::caption(label);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text, flags);
}

void sign_now(App& app, SignDialogState& state) {
    if (!app.active) return;
    if (state.selected >= app.digital_ids.ids.size()) {
        state.error = "Choose a digital ID first.";
        return;
    }
    const DigitalId& id = app.digital_ids.ids[state.selected];
    if (locked_store_key(id)) {
        auto unlocked = unlock_digital_id(id, state.pin);
        dialogs::wipe(state.pin);
        if (!unlocked) {
            state.error = unlocked.error();
            return;
        }
    }
    auto bytes = document_bytes_for_signing(*app.active);
    if (!bytes) {
        state.error = bytes.error();
        return;
    }
    const auto time = static_cast<std::int64_t>(now_unix_seconds());
    core::esign::SignatureOptions options;
    options.name = signer_name(id);
    options.reason = state.reason;
    options.location = state.location;
    if (state.certify) options.certify = 2;
    core::esign::VisibleLook look;
    if (state.has_look) look.look = app.signature_look;
    look.lines = core::esign::signature_lines(options.name, time, state.reason, state.location);
    auto credentials = id.credentials;  // the list may grow while the copy is being saved
    auto signed_bytes = core::esign::sign_field(*bytes, state.place, look, options, *credentials, time);
    if (!signed_bytes) {
        state.error = core::pdf::core_error_text(signed_bytes.error());
        return;
    }
    state.error.clear();
    choose_copy_path(app, std::move(*signed_bytes), kSignedSuffix);
}

void add_id_file(App& app, SignDialogState& state) {
    const std::filesystem::path path = state.id_path;
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) {
        state.error = core::pdf::core_error_text(bytes.error());
        return;
    }
    const std::string source = path.has_filename() ? path.filename().string() : path.string();
    auto index = open_digital_id_file(app.digital_ids.ids, pki::view(*bytes), state.id_password, source);
    dialogs::wipe(state.id_password);
    if (!index) {
        state.error = index.error();
        return;
    }
    state.error.clear();
    state.id_path.clear();
    refresh_labels(app, state);
    state.selected = *index;
}

}  // namespace

SignDialogState::~SignDialogState() {
    dialogs::wipe(pin);
    dialogs::wipe(id_password);
}

SignDialogAction sign_dialog(float width, SignDialogState& state) {
    SignDialogAction action = SignDialogAction::Stay;
    widgets::caption("Digital ID");
    ImGui::SetNextItemWidth(width);
    const char* preview = state.selected < state.labels.size() ? state.labels[state.selected].c_str()
                                                              : "No digital ID yet: add a file below";
    if (ImGui::BeginCombo("##digital id", preview)) {
        for (std::size_t i = 0; i < state.labels.size(); ++i)
            if (ImGui::Selectable(state.labels[i].c_str(), i == state.selected)) state.selected = i;
        ImGui::EndCombo();
    }
    if (state.selected < state.locked.size() && state.locked[state.selected])
        text_row("PIN of your certificate database", "##pin", state.pin, width, ImGuiInputTextFlags_Password);

    widgets::caption("Add a digital ID file (.pfx, .p12)");
    ImGui::SetNextItemWidth(width * 0.6f);
    ImGui::InputTextWithHint("##id path", "File path", &state.id_path);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(width * 0.4f - 80);
    ImGui::InputTextWithHint("##id password", "Password", &state.id_password, ImGuiInputTextFlags_Password);
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Add").clicked && !state.id_path.empty()) action = SignDialogAction::AddIdFile;

    text_row("Reason (optional)", "##reason", state.reason, width);
    text_row("Place (optional)", "##place", state.location, width);
    ImGui::Checkbox("Certify: only filling in and signing are allowed after this signature", &state.certify);
    ImGui::Checkbox("Show my handwritten signature beside the text", &state.has_look);
    ImGui::SameLine();
    if (widgets::button(icons::NO_ICON, "Create…").clicked) action = SignDialogAction::MakeLook;

    if (!state.error.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, widgets::ERROR_RED);
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
        ImGui::TextWrapped("%s", state.error.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
    }
    const std::uint8_t outcome = widgets::dialog_buttons("Sign", state.selected < state.labels.size());
    if (outcome == widgets::OUTCOME_CONFIRM) return SignDialogAction::Sign;
    if (outcome == widgets::OUTCOME_CLOSE) return SignDialogAction::Cancel;
    return action;
}

void open_sign_dialog(App& app, core::esign::SignPlace place) {
    SignDialogState state;
    state.place = std::move(place);
    state.has_look = app.signature_look.has_value();
    refresh_labels(app, state);
    app.dialog = std::move(state);
}

void run_sign_dialog_action(App& app, SignDialogState state, SignDialogAction action) {
    switch (action) {
        case SignDialogAction::Sign:
            sign_now(app, state);
            if (state.error.empty()) return;
            break;
        case SignDialogAction::AddIdFile:
            add_id_file(app, state);
            break;
        case SignDialogAction::MakeLook:
            app.dialog = dialogs::signature_dialog_start(std::move(state));
            return;
        default:
            return;
    }
    app.dialog = std::move(state);
}

}  // namespace ui::signing
