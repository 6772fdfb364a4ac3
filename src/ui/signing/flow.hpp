// The Sign tool's row and the application's side of the signing dialogs: what a confirmed
// or cancelled dialog asks for, and the answers of the file dialogs they opened.
#pragma once

#include "ui/dialogs/dialogs.hpp"
#include "ui/native/dialog.hpp"
// TEMPORARY: the App and the frame reach the print dialog, the send dialog and the ID manager
// through this header until they include them themselves.
#include "ui/print/dialog.hpp"
#include "ui/signing/id_manager.hpp"
#include "ui/signing/send.hpp"

namespace ui {
struct App;
}

namespace ui::signing {

// "Create my signature" / "Change my signature" and "Sign with a digital ID".
void sign_row(App& app);

// Carries out a request of the signing dialogs; false for any other request.
bool run_signing_request(App& app, dialogs::DialogRequest& request);

// Takes the answer of a file dialog the signing flows opened; false for any other.
bool receive_signing_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::signing
