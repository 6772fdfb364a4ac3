// The sign dialog as the Sign tool runs it: opened over a place or a request field with the
// IDs listed and the look of its purpose, the chooser's IDs added, made and unlocked, and
// what the dialog asked for carried out. The record and its content are in dialogs/sign.hpp.
#pragma once

#include "core/esign/sign.hpp"
#include "core/forms/forms.hpp"
#include "ui/dialogs/sign.hpp"
#include "ui/signing/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::signing {

// The dialog's record and content belong to the dialogs; the Sign tool knows them by these names.
using dialogs::ChooserAction;
using dialogs::digital_id_chooser;
using dialogs::DigitalIdChooser;
using dialogs::SignDialogAction;
using dialogs::SignDialogState;

// "Valid until 5 Mar 2030", "Expired on 1 Feb 2024" or "Not valid before 3 Jan 2031" at `now`,
// then " · " and the key; whether the ID can sign at `now`.
std::string validity_text(const pki::x509::CertificateSummary& summary, std::int64_t now);
bool valid_at(const pki::x509::CertificateSummary& summary, std::int64_t now);

// The entries again from the App's list (the certificate database listed the first time); a
// selection past the end goes back to the first ID.
void refresh_chooser(App& app, DigitalIdChooser& chooser);
// A fresh chooser: the entries, and the add panel's form seeded from the settings.
DigitalIdChooser new_chooser(App& app);
// What the chooser asked for: the file dialog, adding the chosen file, or the save dialog of
// a new self-made ID. An ID added is selected and the panel closes; failures are shown in the
// panel's form.
void run_chooser_action(App& app, DigitalIdChooser& chooser, ChooserAction action);
// An ID added to the list (from a file, or made): selected, the panel closed.
void chooser_took_id(App& app, DigitalIdChooser& chooser, std::size_t index);
// The selected ID, usable now, its token unlocked with the PIN typed; the sentence to show
// otherwise.
core::pdf::CoreResult<const DigitalId*> chosen_digital_id(App& app, DigitalIdChooser& chooser);

// Opens the dialog over a place of the active document, listing the IDs first.
void open_sign_dialog(App& app, core::esign::SignPlace place);
// Opens it for an empty signature field of a request: by hand first, initials for an
// "Initials" field.
void open_request_sign_dialog(App& app, const core::forms::FormField& field);

// Carries out what the dialog asked for; the dialog goes back on screen with its error
// when signing or adding an ID failed.
void run_sign_dialog_action(App& app, SignDialogState state, SignDialogAction action);

}  // namespace ui::signing
