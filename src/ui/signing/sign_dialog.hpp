// "Sign with a digital ID" as the Sign tool runs it: the dialog opened over a place or a
// request field with the IDs listed, the chooser's IDs added and unlocked, and what the
// dialog asked for carried out. The record and its content are in dialogs/sign.hpp.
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

// The labels again from the App's list (the certificate database listed the first time).
void refresh_chooser(App& app, DigitalIdChooser& chooser);
// "Add": the file's ID joins the list and is selected; the error's sentence otherwise.
core::pdf::CoreResult<void> add_chooser_file(App& app, DigitalIdChooser& chooser);
// The selected ID, its token unlocked with the PIN typed; the sentence to show otherwise.
core::pdf::CoreResult<const DigitalId*> chosen_digital_id(App& app, DigitalIdChooser& chooser);

// Opens the dialog over a place of the active document, listing the IDs first.
void open_sign_dialog(App& app, core::esign::SignPlace place);
// Opens it for an empty signature field of a request: by hand first, initials for an
// "Initials" field.
void open_request_sign_dialog(App& app, const core::forms::FormField& field);

// Carries out what the dialog asked for; the dialog goes back on screen with its error
// when signing or adding the file failed.
void run_sign_dialog_action(App& app, SignDialogState state, SignDialogAction action);

}  // namespace ui::signing
