// Describes one paragraph cut out of a block: text with line-end hyphens resolved, box, size,
// style, colour, line spacing, alignment and justification.
#pragma once

#include "core/paragraph/records.hpp"

#include <vector>

namespace core::paragraph {

PageParagraph build_paragraph(const render::PageText& text, const std::vector<RotatedGlyph>& rotated,
                              const GlyphLineTable& line_of_glyph, std::vector<std::vector<std::size_t>> lines,
                              double angle, bool turned);

// Appends one line's text to a paragraph's text: soft hyphens and hyphens that split a
// lower-case word join directly, everything else with one space.
void append_line_text(std::string& paragraph, const std::string& line);

}  // namespace core::paragraph
