// The font and style rows of the text dialog: family and size; bold, italic and colour.
#pragma once

#include "ui/dialogs/marks.hpp"

#include <string>
#include <vector>

namespace ui::dialogs {

// The open "font_family" drop-down's entries: a click makes the name the family (the text
// is only replaced when it differs).
void font_list_popup(std::string& family, const std::vector<std::string>& offered);

// "Font", the "font_family" drop-down (200 wide), "Size" and a size field kept within 2..400.
void text_font_row(std::string& family, float& size, const std::vector<std::string>& offered);

// "Bold", "Italic", "Colour" and an opaque colour button.
void text_style_row(bool& bold, bool& italic, Rgb8& colour);

}  // namespace ui::dialogs
