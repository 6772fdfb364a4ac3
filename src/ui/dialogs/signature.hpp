// "Your signature": the user's handwritten look drawn on a pad, typed in a handwriting face
// or taken from a picture; and the frames of the signing dialogs.
#pragma once

#include "core/esign/look.hpp"
#include "ui/dialogs/sign.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::dialogs {

inline constexpr std::string_view kSignatureTitle = "Your signature";
inline constexpr float kSignatureWidth = 480;

enum class SignatureMode : std::uint8_t { Draw = 0, Type = 1, Picture = 2 };

struct SignatureDialogState {
    std::vector<core::esign::Stroke> strokes;
    std::string typed_name;
    std::string picture_status;
    std::optional<core::content::DecodedPicture> picture;
    std::size_t mode = 0;
    // The sign dialog that asked for a look and comes back when this one ends.
    std::shared_ptr<SignDialogState> waiting;
    bool transparent = true;
    bool choose_picture = false;  // set for one frame by "Choose picture…"
};

SignatureDialogState signature_dialog_start(std::optional<SignDialogState> waiting = std::nullopt);

// The body: 1 "Use this signature", 0 "Cancel" or Escape, 2 open.
std::uint8_t signature_dialog(SignatureDialogState& state, float width, std::string_view title);
void signature_pad_footer(std::vector<core::esign::Stroke>& strokes);
void signature_picture_row(SignatureDialogState& state);

// Whether the chosen mode has enough to make a look.
bool signature_mode_valid(const SignatureDialogState& state);

// A stroke point joins only when it moved more than one point (|dx| + |dy|) from the last.
void add_stroke_point(core::esign::Stroke& stroke, double x, double y);

// The picture as it goes into the look: as it is, or as RGBA with its paper made transparent.
std::optional<core::content::DecodedPicture> load_signature_picture(bool transparent,
                                                                  const core::content::DecodedPicture& picture);

// The look the confirmed dialog makes; none when the picture cannot be made transparent.
std::optional<core::esign::SignatureLook> make_signature_look(const SignatureDialogState& state);

// "Cannot use that picture: <why>", wherever a chosen picture is refused.
std::string unusable_picture_text(std::string_view why);

// A chosen picture file read into the dialog, or its error shown in the status.
void take_signature_picture(SignatureDialogState& state, const std::filesystem::path& path);

}  // namespace ui::dialogs
