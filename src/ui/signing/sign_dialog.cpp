#include "ui/signing/sign_dialog.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/ids.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/state.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <cstring>

namespace ui::signing {

namespace {

constexpr core::content::Colour kInk{12 / 255.0f, 30 / 255.0f, 110 / 255.0f};

void text_row(const char* label, const char* id, std::string& text, float width, ImGuiInputTextFlags flags = 0) {
    widgets::caption(label);
    ImGui::SetNextItemWidth(width);
    ImGui::InputText(id, &text, flags);
}

// The digital outcome: a signed copy under a name the user chooses.
void sign_now(App& app, SignDialogState& state) {
    if (!app.active) return;
    auto chosen = chosen_digital_id(app, state.chooser);
    if (!chosen) {
        state.error = core::pdf::core_error_text(chosen.error());
        return;
    }
    const DigitalId& id = **chosen;
    auto bytes = document_bytes_for_signing(*app.active);
    if (!bytes) {
        state.error = core::pdf::core_error_text(bytes.error());
        return;
    }
    const auto time = static_cast<std::int64_t>(now_unix_seconds());
    core::esign::SignatureOptions options;
    options.name = signer_name(id);
    options.reason = state.reason;
    options.location = state.location;
    if (state.certify) options.certify = 2;
    core::esign::VisibleLook look;
    if (state.has_look) look.look = app.signing().signature_look;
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

// The handwritten outcome: the look goes into the request field as one undoable edit.
void sign_by_hand(App& app, const SignDialogState& state) {
    const auto& look = state.initials ? app.signing().initials_look : app.signing().signature_look;
    if (!app.active || !state.request_field || !look) return;
    const auto& field = *state.request_field;
    std::string name;
    if (auto request = view::signature_request(*app.active); request && field.signer && *field.signer < request->signers.size())
        name = request->signers[*field.signer].name;
    if (name.empty()) name = app.user_name;
    std::vector<std::string> lines;
    if (!state.initials && !name.empty())
        lines = {"Signed by " + name, core::esign::date_text(static_cast<std::int64_t>(now_unix_seconds()))};
    auto placed = apply_edit_to(*app.active, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
        return core::esign::place_request_signature(pdf, field, look, lines, kInk, name);
    }, app.edit_policy);
    if (!placed) return;
    set_status_text(app, state.initials ? "Initials added." : "Signed.");
    next_signer_field(app, false);
}

void add_id_file(App& app, SignDialogState& state) {
    auto added = add_chooser_file(app, state.chooser);
    if (!added) {
        state.error = core::pdf::core_error_text(added.error());
        return;
    }
    state.error.clear();
}

}  // namespace

DigitalIdChooser::~DigitalIdChooser() {
    dialogs::wipe(pin);
    dialogs::wipe(id_password);
}

void refresh_chooser(App& app, DigitalIdChooser& chooser) {
    list_store_certificates(app.signing().digital_ids, static_cast<std::int64_t>(now_unix_seconds()));
    chooser.labels.clear();
    chooser.locked.clear();
    for (const auto& id : app.signing().digital_ids.ids) {
        chooser.labels.push_back(digital_id_label(id));
        chooser.locked.push_back(locked_store_key(id) != nullptr);
    }
}

core::pdf::CoreResult<void> add_chooser_file(App& app, DigitalIdChooser& chooser) {
    if (!chooser.id_file) return std::unexpected(core::pdf::CoreError::invalid("Choose a digital-ID file first."));
    const std::filesystem::path path = *chooser.id_file;
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    const std::string source = path.has_filename() ? path.filename().string() : path.string();
    auto index = open_digital_id_file(app.signing().digital_ids.ids, pki::view(*bytes), chooser.id_password, source);
    dialogs::wipe(chooser.id_password);
    if (!index) return std::unexpected(index.error());
    chooser.id_file.reset();
    refresh_chooser(app, chooser);
    chooser.selected = *index;
    return {};
}

core::pdf::CoreResult<const DigitalId*> chosen_digital_id(App& app, DigitalIdChooser& chooser) {
    if (chooser.selected >= app.signing().digital_ids.ids.size())
        return std::unexpected(core::pdf::CoreError::invalid("Choose a digital ID first."));
    const DigitalId& id = app.signing().digital_ids.ids[chooser.selected];
    if (locked_store_key(id)) {
        auto unlocked = unlock_digital_id(id, chooser.pin);
        dialogs::wipe(chooser.pin);
        if (!unlocked) return std::unexpected(unlocked.error());
    }
    return &id;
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

void open_sign_dialog(App& app, core::esign::SignPlace place) {
    SignDialogState state;
    state.place = std::move(place);
    state.has_look = app.signing().signature_look.has_value();
    refresh_chooser(app, state.chooser);
    app.dialog() = std::move(state);
}

void open_request_sign_dialog(App& app, const core::forms::FormField& field) {
    SignDialogState state;
    state.place = field.name;
    state.request_field = field;
    state.initials = field.role == "Initials";
    state.digital = false;
    state.has_look = app.signing().signature_look.has_value();
    state.has_initials = app.signing().initials_look.has_value();
    refresh_chooser(app, state.chooser);
    app.dialog() = std::move(state);
}

void run_sign_dialog_action(App& app, SignDialogState state, SignDialogAction action) {
    switch (action) {
        case SignDialogAction::Sign:
            if (!state.digital) {
                sign_by_hand(app, state);
                return;
            }
            sign_now(app, state);
            if (state.error.empty()) return;
            break;
        case SignDialogAction::AddIdFile:
            add_id_file(app, state);
            break;
        case SignDialogAction::PickIdFile:
            state.error = ask_for_id_file(app).value_or("");
            break;
        case SignDialogAction::MakeLook:
            app.dialog() = dialogs::signature_dialog_start(std::move(state));
            return;
        default:
            return;
    }
    app.dialog() = std::move(state);
}

}  // namespace ui::signing
