// Form fields on the page: the checks a typed value passes before the form's scripts see it,
// the colours of the signers of a signature request, the short labels of field kinds, what
// the in-place field editor holds, the Tab order of the fillable fields, and the rules of
// request fields. Pure: the drawing and the clicks are in field_editor.hpp.
#pragma once

#include "core/forms/forms.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui::view {

using FieldFormat = core::forms::FieldFormat;
using FormField = core::forms::FormField;

struct FieldValue {
    std::string text;
};
struct FieldRefusal {
    std::string message;  // one sentence for the user
};
using FieldInput = std::variant<FieldValue, FieldRefusal>;

// The value to hand to the form's scripts, in its normal form (numbers without spaces,
// percentages as fractions, dates and times written by the pattern), or what the field takes.
// Text that is blank once trimmed clears the field without a check. Numbers are read in the
// "1,234.56" style of the standard formats: a comma only ever groups thousands.
FieldInput check_field_input(const FieldFormat& format, std::string_view typed);

// A signer's pair of colours by index (modulo 6): a light tint for backgrounds and the strong
// colour for outlines and labels, each 0xRRGGBB.
struct SignerColours {
    std::uint32_t tint = 0, strong = 0;
};
SignerColours signer_colours(std::uint64_t signer);
// Fields of no signer.
inline constexpr std::uint32_t kFieldGreen = 0x3D8023;
// The colour a field is drawn in: its signer's strong colour, else field green.
// The widget's object number and generation, as selections and `field_by_widget` name it.
inline std::uint32_t object_number(const FormField& field) { return static_cast<std::uint32_t>(field.widget.getObj()); }
inline std::uint16_t generation_number(const FormField& field) { return static_cast<std::uint16_t>(field.widget.getGen()); }

std::uint32_t field_colour(const FormField& field);

// The role of a request field's role text: 0 Signature, 1 Initials, 2 Date, 3 Name, 4 Text,
// 5 Check; none for any other text.
std::optional<std::uint8_t> signer_field_kind(std::string_view role);

// The short name of a field's kind shown on it while forms are designed: by its request role,
// else by kind ("Multi-line", the format's label for single-line text, "Check", "Radio",
// "Dropdown", "List", "Button", "Signature").
const char* field_kind_label(const FormField& field);

// The in-place editor of a text field, or the keyboard focus on a check box, radio button or
// list that Tab moved to: a copy of the field (with the value it had when the editor opened),
// the text being typed, and two one-shot wishes for its first frame.
struct FieldEditor {
    FormField field;
    std::string text;
    bool take_focus = true;
    bool select_all = false;
};

// What the page view asks of the form's scripts for a field.
struct SetText {
    std::string text;
};
struct SetChecked {
    bool on = false;
};
struct Press {};
using FieldInputAction = std::variant<SetText, SetChecked, Press>;

// Whether Tab stops at the field: text, check boxes, radio buttons and lists that are neither
// read-only nor hidden.
bool is_fillable(const FormField& field);

// Tab order: the fillable fields in `order` (indices into `fields`, as `field_tab_order`
// gives them). The one after the field whose widget is `current` (before it with
// `backwards`), wrapping around; none when that is the current field itself or nothing is
// fillable.
std::optional<std::size_t> next_fillable_field(const std::vector<FormField>& fields,
                                               const std::vector<std::size_t>& order, core::pdf::ObjectId current,
                                               bool backwards);

// The name of the signer at that index (a copy); none beyond the list.
std::optional<std::string> signer_name_at(std::optional<SignatureRequest> request, std::uint64_t signer);

// Whether the acting signer may fill a field of `signer`: there is an acting signer, it is in
// the list, not done, and it is that signer.
bool is_acting_signer(const SignatureRequest& request, std::optional<std::uint64_t> acting, std::uint64_t signer);

// "This field is for " and the signer's name (or "signer " and the index + 1 when it has no
// name or lies beyond the list) and ".".
std::string field_owner_notice(const SignatureRequest& request, std::uint64_t signer);

// What counts as empty in an active request field, by its role: a signature field for
// Signature and Initials, a blank value for Text, never for the others.
bool request_field_empty(const FormField& field);

}  // namespace ui::view
