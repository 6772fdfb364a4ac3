// Sending a signature request on: the sender's "Send…" and a signer's "Finish…". The dialog
// shows where the file goes and takes the message; a delivery choice asks for the copy's
// name, records the step in the document, optionally seals it, writes and reopens the copy,
// and hands it to the mail program, the sharing panel or the user.
#pragma once

#include "core/esign/request.hpp"
#include "platform/shell/shell.hpp"
#include "ui/dialogs/send_state.hpp"
#include "ui/signing/sign_dialog.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::signing {

// The dialog's record belongs to the dialogs; the Sign tool knows it by these names.
using dialogs::Delivery;
using dialogs::SendDialogState;
using dialogs::SendResult;

// The checks of "Send…" against the active document's request, then the dialog.
void open_send_dialog(App& app);
// "Finish…" of the signer bar for that signer.
void open_finish_dialog(App& app, std::uint64_t signer);

// A delivery choice of the compose view: its checks, the copy's name asked for (the dialog
// waits in `App::pending_send`), then the delivery.
void start_delivery(App& app, SendDialogState state, Delivery delivery);

// One frame of the dialog in the App's slot; false when it is to close.
bool run_send_dialog(App& app);

// The save dialog's answer for the copy; a cancel puts the dialog back as it was.
void receive_send_path(App& app, const std::optional<std::filesystem::path>& chosen);

// How the desktop is reached; tests put their own in.
struct SendRoutes {
    decltype(&platform::shell::send_file_by_mail) send_file_by_mail = platform::shell::send_file_by_mail;
    decltype(&platform::shell::open_mail_link) open_mail_link = platform::shell::open_mail_link;
    decltype(&platform::shell::show_in_folder) show_in_folder = platform::shell::show_in_folder;
    bool (*sharing_available)() = nullptr;  // none: an application that opens PDF files is installed
};

// What the result view says after "Saved as NAME.", once the copy is written.
std::string delivery_text(const SendRoutes& routes, Delivery delivery,
                          const std::vector<core::esign::Recipient>& recipients, const core::esign::SendTexts& texts,
                          const std::string& path, const std::string& file_name);

}  // namespace ui::signing
