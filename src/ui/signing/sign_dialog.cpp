/*
 * Builds the sign dialog's record and carries out what the user asked of it: a copy signed with a
 * digital ID, a look placed in a request field, or a change to the list of IDs. The record is
 * handed over by value and is back on screen only where it is put into app.dialog() again; an
 * empty error text in it counts as success. The chooser's entries follow the order of the App's
 * digital ID list, so one index serves both, and refresh_chooser has to run after that list
 * changes.
 */
#include "ui/signing/sign_dialog.hpp"

#include "ui/app.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/signing/copies.hpp"
#include "ui/signing/details.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/ids.hpp"
#include "ui/signing/requests.hpp"
#include "ui/signing/state.hpp"
#include "ui/view/view.hpp"

#include <cstring>
#include <exception>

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
    // One reading of the clock serves both the visible lines and the signature, so the two cannot
    // name different moments.
    const auto time = static_cast<std::int64_t>(now_unix_seconds());
    core::esign::SignatureOptions options;
    options.name = signer_name(id);
    options.reason = state.reason;
    options.location = state.location;
    // The core ignores certification once the file is signed; the dialog offers none then.
    if (state.may_certify) options.certify = dialogs::certify_permission(state.certify_level);
    core::esign::VisibleLook look;
    // A request field shows the look whether or not show_look is set; the text lines below are
    // filled in either way.
    if (state.look && (state.show_look || state.request_field)) look.look = state.look;
    look.lines = core::esign::signature_lines(options.name, time, state.reason, state.location);
    auto credentials = id.credentials;  // the list may grow while the copy is being saved
    auto signed_bytes =
        core::esign::sign_field(*bytes, state.place, look, options, *credentials, time, signing_password(*app.active));
    if (!signed_bytes) {
        state.error = core::pdf::core_error_text(signed_bytes.error());
        return;
    }
    // run_sign_dialog_action reads an empty error as success, so a message left by an earlier
    // attempt must go, or the dialog would come back after a good signature.
    state.error.clear();
    choose_copy_path(app, std::move(*signed_bytes), kSignedSuffix);
}

// The handwritten outcome: the look goes into the request field as one undoable edit.
void sign_by_hand(App& app, const SignDialogState& state) {
    const auto& look = state.look;
    if (!app.active || !state.request_field || !look) return;
    const auto& field = *state.request_field;
    std::string name;
    // The field's signer is an index that may lie outside the request: with two signers listed, 0
    // and 1 find a name, while 2 falls back to the user's own name.
    if (auto request = view::signature_request(*app.active); request && field.signer && *field.signer < request->signers.size())
        name = request->signers[*field.signer].name;
    if (name.empty()) name = app.user_name;
    std::vector<std::string> lines;
    // Initials carry no text lines, and neither does a signature for which no name was found.
    if (!state.initials && !name.empty())
        lines = {"Signed by " + name, core::esign::date_text(static_cast<std::int64_t>(now_unix_seconds()))};
    auto placed = apply_edit_to(*app.active, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
        return core::esign::place_request_signature(pdf, field, look, lines, kInk, name);
    }, app.edit_policy);
    if (!placed) return;
    set_status_text(app, state.initials ? "Initials added." : "Signed.");
    next_signer_field(app, false);
}

bool document_signed(App& app) {
    if (!app.active) return false;
    try {
        // The Signatures panel's rule: a choice it would call ignored is never offered.
        return core::esign::carries_signatures(app.active->pdf);
    } catch (const std::exception&) {
        return true;  // unreadable: offer nothing the core might ignore
    }
}

SignDialogState new_state(App& app, core::esign::SignPlace place) {
    SignDialogState state;
    state.place = std::move(place);
    state.chooser = new_chooser(app);
    state.may_certify = !document_signed(app);
    return state;
}

}  // namespace

// Both ends count as valid: with not_after at 1000, the ID passes at 1000 and fails at 1001.
bool valid_at(const pki::x509::CertificateSummary& summary, std::int64_t now) {
    return summary.not_before <= now && now <= summary.not_after;
}

// The strict comparisons mirror valid_at, so at the exact moment of either end the text still says
// "Valid until".
std::string validity_text(const pki::x509::CertificateSummary& summary, std::int64_t now) {
    std::string text = summary.not_after < now    ? "Expired on " + date_text(summary.not_after)
                       : now < summary.not_before ? "Not valid before " + date_text(summary.not_before)
                                                  : "Valid until " + date_text(summary.not_after);
    if (!summary.key_description.empty()) text += " \xC2\xB7 " + summary.key_description;
    return text;
}

void refresh_chooser(App& app, DigitalIdChooser& chooser) {
    const auto now = static_cast<std::int64_t>(now_unix_seconds());
    // Runs before the entries are copied, since it works on the list and the store_problem read
    // below.
    list_store_certificates(app.signing().digital_ids, now);
    chooser.ids.clear();
    chooser.store_problem = app.signing().digital_ids.store_problem;
    for (const auto& id : app.signing().digital_ids.ids)
        chooser.ids.push_back({digital_id_label(id), validity_text(id.summary, now), valid_at(id.summary, now),
                               locked_store_key(id) != nullptr});
    // A selection of 5 with three IDs left becomes 0. An empty list also gives 0, which
    // chosen_digital_id still refuses because 0 is not below its size.
    if (chooser.selected >= chooser.ids.size()) chooser.selected = 0;
}

DigitalIdChooser new_chooser(App& app) {
    DigitalIdChooser chooser;
    chooser.form = new_id_dialog_state(app.settings);
    refresh_chooser(app, chooser);
    return chooser;
}

void chooser_took_id(App& app, DigitalIdChooser& chooser, std::size_t index) {
    refresh_chooser(app, chooser);
    // The index refers to the list as refreshed above and is not checked here; chosen_digital_id
    // checks it before use.
    chooser.selected = index;
    chooser.adding = false;
    chooser.form = new_id_dialog_state(app.settings);
}

void run_chooser_action(App& app, DigitalIdChooser& chooser, ChooserAction action) {
    switch (action) {
        case ChooserAction::PickFile:
            chooser.form.error = ask_for_id_file(app).value_or("");
            return;
        case ChooserAction::AddFile:
            // Without an index the chooser is left alone, so the panel stays open with the form as
            // add_id_from_file left it.
            if (auto index = add_id_from_file(app, chooser.form)) chooser_took_id(app, chooser, *index);
            return;
        case ChooserAction::CreateId:
            chooser.form.error = ask_where_to_save_id(app, chooser.form).value_or("");
            return;
        case ChooserAction::None:
            return;
    }
}

// Checks the range, then the dates, then unlocks. The result points into the App's list, so it
// holds only until that list changes.
core::pdf::CoreResult<const DigitalId*> chosen_digital_id(App& app, DigitalIdChooser& chooser) {
    if (chooser.selected >= app.signing().digital_ids.ids.size())
        return std::unexpected(core::pdf::CoreError::invalid("Choose a digital ID first."));
    const DigitalId& id = app.signing().digital_ids.ids[chooser.selected];
    const auto now = static_cast<std::int64_t>(now_unix_seconds());
    // Judged afresh, because an entry's flag dates from the last refresh and the dialog may have
    // stood open past the end date.
    if (!valid_at(id.summary, now))
        return std::unexpected(core::pdf::CoreError::invalid(
            id.summary.not_after < now ? "This digital ID has expired; choose another one or add a new one."
                                       : "This digital ID is not valid yet; choose another one or add a new one."));
    if (locked_store_key(id)) {
        auto unlocked = unlock_digital_id(id, chooser.pin);
        // Wiped before the result is looked at, so a refused PIN is not kept either.
        dialogs::wipe(chooser.pin);
        if (!unlocked) return std::unexpected(unlocked.error());
    }
    return &id;
}

void open_sign_dialog(App& app, core::esign::SignPlace place) {
    SignDialogState state = new_state(app, std::move(place));
    state.look = app.signing().signature_look;
    app.dialog() = std::move(state);
}

void open_request_sign_dialog(App& app, const core::forms::FormField& field) {
    // The field's name serves as the place, so a digital signature would go into this same field.
    SignDialogState state = new_state(app, field.name);
    state.request_field = field;
    state.initials = field.role == "Initials";
    state.digital = false;
    state.look = state.initials ? app.signing().initials_look : app.signing().signature_look;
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
            run_chooser_action(app, state.chooser, ChooserAction::AddFile);
            break;
        case SignDialogAction::PickIdFile:
            run_chooser_action(app, state.chooser, ChooserAction::PickFile);
            break;
        case SignDialogAction::CreateId:
            run_chooser_action(app, state.chooser, ChooserAction::CreateId);
            break;
        case SignDialogAction::MakeLook:
            app.dialog() = dialogs::signature_dialog_start(std::move(state));
            return;
        default:
            return;
    }
    // Reached after a failed digital signature and after each ID action, successful or not, so the
    // user sees the message or the new entry and can go on.
    app.dialog() = std::move(state);
}

}  // namespace ui::signing
