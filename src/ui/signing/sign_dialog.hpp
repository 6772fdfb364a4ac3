// "Sign with a digital ID": the ID to sign with (the digital-ID list's labels), the reason,
// the place, certification, the PIN of a locked certificate database, and a digital-ID file
// to add with its password. The dialog only edits this record; the application signs.
#pragma once

#include "core/esign/sign.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::signing {

inline constexpr std::string_view kSignDialogTitle = "Sign with a digital ID";

struct SignDialogState {
    core::esign::SignPlace place;
    std::vector<std::string> labels;  // the digital-ID list's, in its order
    std::vector<bool> locked;         // the ID's token asks for a PIN
    std::size_t selected = 0;
    std::string reason, location;
    bool certify = false;
    bool has_look = false;  // a handwritten look is kept to show beside the text
    std::string pin;
    std::string id_path, id_password;
    std::string error;  // shown in red under the fields

    SignDialogState() = default;
    SignDialogState(const SignDialogState&) = default;
    SignDialogState(SignDialogState&&) noexcept = default;
    SignDialogState& operator=(const SignDialogState&) = default;
    SignDialogState& operator=(SignDialogState&&) noexcept = default;
    ~SignDialogState();  // wipes the PIN and the password
};

enum class SignDialogAction : std::uint8_t { Stay, Cancel, Sign, AddIdFile, MakeLook };

// The content, drawn each frame.
SignDialogAction sign_dialog(float width, SignDialogState& state);

// Opens the dialog over a place of the active document, listing the IDs first.
void open_sign_dialog(App& app, core::esign::SignPlace place);

// Carries out what the dialog asked for; the dialog goes back on screen with its error
// when signing or adding the file failed.
void run_sign_dialog_action(App& app, SignDialogState state, SignDialogAction action);

}  // namespace ui::signing
