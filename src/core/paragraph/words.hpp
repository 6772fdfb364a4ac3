// Words of a glyph list, the measure of a line, list markers, and the paragraph under a point.
#pragma once

#include "core/paragraph/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::paragraph {

struct Word {
    std::string text;
    double start = 0;
    double end = 0;
};

struct LineMeasure {
    std::optional<double> word_gap;  // median gap between words; none below two words
    double start = 0;
    double end = 0;
    double baseline = 0;  // median
};

enum class ListMarker : std::uint8_t { None = 0, Weak = 1, Strong = 2 };

std::vector<Word> line_words(const GlyphContext& context, const std::vector<std::size_t>& glyphs);

// Nothing when the list holds no glyph that is not blank.
std::optional<LineMeasure> measure_line(const GlyphContext& context, const std::vector<std::size_t>& glyphs);

ListMarker list_marker(std::string_view word);

// The smallest paragraph box holding the point (edges count), the earliest of equal areas.
std::optional<std::size_t> paragraph_at_point(const std::vector<PageParagraph>& paragraphs, double x, double y);

}  // namespace core::paragraph
