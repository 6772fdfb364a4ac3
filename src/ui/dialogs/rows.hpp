// Rows shared by the comment and page-mark dialogs: which pages, where on the line, the text
// size, a link's page and a muted note; and the spacing and wrapped text of the signing
// dialogs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ui::dialogs {

// The label "Pages" and a 200-wide field editing `text` in place.
void page_range_field(std::string& text);
void page_range_row(std::string& text);

// "Position": Left, Centre or Right for 0, 1 and 2; a click stores its value.
void alignment_row(std::uint8_t& alignment);

// "Text size" and a number from 5 to 72 that drags by 0.5; a value outside is brought in.
void text_size_row(float& size);

// The link's page field (60 wide, hint "page"), editable only for a page link, then "of "
// and the page count.
void link_page_row(bool web, std::string& page_text, std::size_t page_count);

// A muted line of text.
void note_line(std::string_view text);

// Space of `height` between two rows, the item spacing included.
void row_gap(float height);
// Text wrapped at `width` in the colour (packed RGBA).
void wrapped_text(std::uint32_t colour, std::string_view text, float width);

}  // namespace ui::dialogs
