#include "ui/signing/sign_dialog.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/ids.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/state.hpp"

#include <cstring>

namespace ui::signing {

namespace {

constexpr core::content::Colour kInk{12 / 255.0f, 30 / 255.0f, 110 / 255.0f};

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
