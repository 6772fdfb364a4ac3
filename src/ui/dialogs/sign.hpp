// "Sign with a digital ID": the record the dialog edits (the ID to sign with, the reason, the
// place, certification, the PIN of a locked certificate database, and a digital-ID file to
// add with its password) and its content. The dialog only edits this record; the Sign tool
// fills it and signs.
#pragma once

#include "core/esign/sign.hpp"
#include "core/forms/forms.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::dialogs {

inline constexpr std::string_view kSignDialogTitle = "Sign with a digital ID";

// Choosing the digital ID to sign with: the list's labels, the PIN of a locked token and a
// digital-ID file, picked with the system's file dialog, to add with its password. Shared by
// the sign and send dialogs.
struct DigitalIdChooser {
    std::vector<std::string> labels;  // the digital-ID list's, in its order
    std::vector<bool> locked;         // the ID's token asks for a PIN
    std::size_t selected = 0;
    std::string pin;
    std::optional<std::filesystem::path> id_file;
    std::string id_password;

    DigitalIdChooser() = default;
    DigitalIdChooser(const DigitalIdChooser&) = default;
    DigitalIdChooser(DigitalIdChooser&&) noexcept = default;
    DigitalIdChooser& operator=(const DigitalIdChooser&) = default;
    DigitalIdChooser& operator=(DigitalIdChooser&&) noexcept = default;
    ~DigitalIdChooser();  // wipes the PIN and the password
};

enum class ChooserAction : std::uint8_t { None, PickFile, AddFile };

// Draws the chooser: "Choose file…" asks the host for the file dialog, "Add" (with a file
// chosen) for the ID to be added.
ChooserAction digital_id_chooser(float width, DigitalIdChooser& chooser);

struct SignDialogState {
    core::esign::SignPlace place;
    // Set for an empty signature field of a signature request: it may be signed by hand.
    std::optional<core::forms::FormField> request_field;
    bool initials = false;  // the request field asks for initials
    bool digital = true;    // false: the handwritten look goes into the field
    DigitalIdChooser chooser;
    std::string reason, location;
    bool certify = false;
    bool has_look = false;  // a handwritten look is kept to show beside the text
    bool has_initials = false;
    std::string error;      // shown in red under the fields
};

enum class SignDialogAction : std::uint8_t { Stay, Cancel, Sign, AddIdFile, PickIdFile, MakeLook };

// The content, drawn each frame.
SignDialogAction sign_dialog(float width, SignDialogState& state);

}  // namespace ui::dialogs
