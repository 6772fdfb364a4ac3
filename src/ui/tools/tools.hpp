// Rows shared by the page-mark dialogs: which pages, and where on the line.
#pragma once

#include <cstdint>
#include <string>

namespace ui::tools {

// The label "Pages" and a 200-wide field editing `text` in place.
void page_range_field(std::string& text);
void page_range_row(std::string& text);

// "Position": Left, Centre or Right for 0, 1 and 2; a click stores its value.
void alignment_row(std::uint8_t& alignment);

}  // namespace ui::tools
