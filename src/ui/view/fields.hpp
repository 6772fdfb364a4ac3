// Form fields on the page: the checks a typed value passes before the form's scripts see it,
// and the colours of the signers of a signature request.
//
// WAITING FOR THE FORMS ISSUE: the field overlay, field clicks, the field editor with Tab
// order, and the field kind labels join here once `forms::FormField` and the document's field
// list exist; `FieldFormat` below then gives way to the forms model's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace ui::view {

// How a text field wants its value written.
struct FieldFormat {
    enum Kind : std::uint8_t { AnyText, Number, Date, Amount, Money, Percent, Time, Zip, Phone, Ssn, Scripted };
    Kind kind = AnyText;
    std::string pattern = {};  // Date ("dd/mm/yyyy" when empty), Time ("HH:MM"), Money's sign ("$")
    int decimals = 2;
};

struct FieldValue {
    std::string text;
};
struct FieldRefusal {
    std::string message;  // one sentence for the user
};
using FieldInput = std::variant<FieldValue, FieldRefusal>;

// The value to hand to the form's scripts, in its normal form (numbers without spaces,
// percentages as fractions, dates and times written by the pattern), or what the field takes.
// Text that is blank once trimmed clears the field without a check.
FieldInput check_field_input(const FieldFormat& format, std::string_view typed);

// A signer's pair of colours by index (modulo 6): a light tint for backgrounds and the strong
// colour for outlines and labels, each 0xRRGGBB.
struct SignerColours {
    std::uint32_t tint = 0, strong = 0;
};
SignerColours signer_colours(std::uint64_t signer);
// Fields of no signer.
inline constexpr std::uint32_t kFieldGreen = 0x3D8023;

}  // namespace ui::view
