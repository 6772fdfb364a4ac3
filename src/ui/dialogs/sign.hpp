// The sign dialog: the record it edits (what is signed, the look shown, the kind of
// signature, the digital ID with its chooser, the reason, the place, certification and the
// last error) and its content. The dialog only edits this record; the Sign tool fills it,
// lists the IDs and signs.
#pragma once

#include "core/esign/look.hpp"
#include "core/esign/sign.hpp"
#include "core/forms/forms.hpp"
#include "ui/dialogs/id_state.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui::dialogs {

inline constexpr std::string_view kSignDialogTitle = "Sign with a digital ID";
inline constexpr std::string_view kSignFieldTitle = "Sign this field";
inline constexpr std::string_view kInitialsTitle = "Add your initials";
inline constexpr float kSignDialogWidth = 500;

// One digital ID as the chooser offers it.
struct ChooserEntry {
    std::string label;     // "Name (issued by Issuer, source)"
    std::string validity;  // "Valid until 5 Mar 2030 · RSA 2048-bit"
    bool usable = true;    // valid now: expired and not-yet-valid IDs are shown, not used
    bool locked = false;   // its token asks for a PIN
};

// Choosing the digital ID to sign with, and the "Add another…" panel that adds one from a
// file or makes a self-made one. Shared by the sign and send dialogs.
struct DigitalIdChooser {
    std::vector<ChooserEntry> ids;  // the digital-ID list's, in its order
    std::string store_problem;      // the list's: why the certificate database's IDs are missing
    std::size_t selected = 0;
    std::string pin;
    bool adding = false;  // the add panel is open
    DigitalIdDialogState form;

    DigitalIdChooser() = default;
    DigitalIdChooser(const DigitalIdChooser&) = default;
    DigitalIdChooser(DigitalIdChooser&&) noexcept = default;
    DigitalIdChooser& operator=(const DigitalIdChooser&) = default;
    DigitalIdChooser& operator=(DigitalIdChooser&&) noexcept = default;
    ~DigitalIdChooser();  // wipes the PIN and the form's passwords
};

// The selected ID can sign: one is selected and it is valid now.
bool chosen_id_usable(const DigitalIdChooser& chooser);

enum class ChooserAction : std::uint8_t { None, PickFile, AddFile, CreateId };

// Draws the chooser: the list, "Add another…"/"Hide", the chosen ID's validity, and the add
// panel, which opens by itself while the list is empty.
ChooserAction digital_id_chooser(float width, DigitalIdChooser& chooser);

// Certification: the levels by number, and the segments in the order they are offered.
enum CertifyLevel : std::uint8_t { kNoCertification = 0, kFillInAndSign = 1, kChangeNothing = 2, kFillSignComment = 3 };
inline constexpr std::uint8_t kCertifyOrder[] = {kNoCertification, kFillSignComment, kFillInAndSign, kChangeNothing};
// The DocMDP permission P a level writes; none for no certification.
std::optional<std::uint8_t> certify_permission(std::uint8_t level);

struct SignDialogState {
    core::esign::SignPlace place;
    // Set for an empty signature field of a signature request: it may be signed by hand.
    std::optional<core::forms::FormField> request_field;
    bool initials = false;  // the request field asks for initials
    bool digital = true;    // false: the handwritten look goes into the field
    DigitalIdChooser chooser;
    std::string reason, location;
    std::uint8_t certify_level = kNoCertification;
    bool may_certify = false;  // the document carries no signature yet
    bool show_look = true;     // "Show it in the signature"
    // The look this dialog places: the initials look for initials, else the signature look.
    std::optional<core::esign::SignatureLook> look;
    std::string error;  // shown in red above the buttons
};

// The look's preview, a 250 × 84 box: "Nothing yet", the strokes fitted in, the name typed
// (in the interface's face), or "Picture (w × h)". The content points into the look or the
// "Your signature" dialog that it shows.
inline constexpr float kPreviewWidth = 250, kPreviewHeight = 84;
struct PreviewContent {
    const std::vector<core::esign::Stroke>* strokes = nullptr;
    std::string_view name;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> picture;  // pixel width, height
};
PreviewContent preview_content(const std::optional<core::esign::SignatureLook>& look);
void signature_preview(const PreviewContent& content);
std::string picture_preview_text(std::uint32_t width, std::uint32_t height);

// What the dialog shows for its state, top to bottom.
struct SignDialogView {
    std::string_view heading;
    std::string_view look_caption;  // "Your initials" or "Your handwritten signature"
    std::string_view look_button;   // "Create…" or "Change…"
    bool show_look_box = false;     // "Show it in the signature"
    bool kind_choice = false;       // "Signature only" / "Signature + digital ID"
    std::string_view kind_text;
    bool digital_part = false;
    bool certify_choice = false;
    bool certify_note = false;
    std::string_view confirm;
    bool confirm_enabled = false;
};
SignDialogView sign_dialog_view(const SignDialogState& state);

enum class SignDialogAction : std::uint8_t { Stay, Cancel, Sign, AddIdFile, PickIdFile, CreateId, MakeLook };

// The content, drawn each frame.
SignDialogAction sign_dialog(float width, SignDialogState& state);

}  // namespace ui::dialogs
