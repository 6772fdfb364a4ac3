// The Forms tool's row: filling in or designing, the kind of field a click places, the Tab
// order of a page, flattening, and the form test ("Preview") with its way back.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ui {
struct App;
}

namespace ui::tools {

// A kind of field the design row places; its number is the PlaceField variant.
struct FieldKindButton {
    std::uint8_t icon;
    std::string_view label;
    std::string_view description;
};
inline constexpr std::array<FieldKindButton, 9> FIELD_KINDS = {{
    {22, "Text", "A box for one line of text"},
    {48, "Multi-line", "A larger box for several lines"},
    {31, "Number", "A box that only takes numbers"},
    {4, "Date", "A box that only takes a date"},
    {6, "Check box", "A box to tick"},
    {57, "Radio", "One of several choices; buttons placed in one go belong together"},
    {16, "Dropdown", "Pick one entry from a list that opens"},
    {43, "List", "Pick one entry from a list that is always visible"},
    {72, "Signature", "A place to sign"},
}};

// Picks a field kind to place: each pick starts a new radio group.
void choose_field_kind(App& app, std::uint8_t kind);
// The "Fill in" / "Design form" switch; the field settings show while designing.
void set_form_design(App& app, bool design);

void forms_row(App& app);

}  // namespace ui::tools
