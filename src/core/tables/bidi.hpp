// Right-to-left lines read back into the order they were written. A page places glyphs left
// to right whatever the script; Arabic or Hebrew read from the right, with the numbers and
// Latin words inside them still reading left to right. Every export reads lines this way.
#pragma once

#include "core/render/render.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::tables {

enum class Strong : std::uint8_t { Neutral, Left, Right };

// Right for text with a right-to-left letter, Left for text with a left-to-right letter or a
// digit (digits read left to right inside right-to-left text), else Neutral.
Strong strong_of(std::string_view text);

// Text with right-to-left letters and no more left-to-right ones than those.
bool mostly_right_to_left(std::string_view text);

// One piece of a line in reading order: a glyph's text, or a space the gap before a glyph
// stands for (`glyph` is then that glyph's index too, `gap` set).
struct LogicalPiece {
    std::size_t glyph = 0;
    std::string text;
    Strong strong = Strong::Neutral;
    bool gap = false;
};

// The glyphs of one line, given left to right as placed, read from the right: each stretch of
// left-to-right text and numbers keeps its own order, and a glyph standing for several
// characters (lam with alef) keeps them as written.
std::vector<LogicalPiece> right_to_left_line(const render::PageText& text, std::span<const std::size_t> line);

// The same pieces joined into one text.
std::string right_to_left_text(const render::PageText& text, std::span<const std::size_t> line);

// The line's glyphs ordered left to right by where they stand, whatever order they were drawn in.
std::vector<std::size_t> placed_left_to_right(const render::PageText& text, std::span<const std::size_t> line);

}  // namespace core::tables
