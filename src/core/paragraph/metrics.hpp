// The metrics a paragraph's own glyphs show on the page: how far each character advances,
// the kerning between pairs and the space between words. A rewrite measures and sets its
// text in them, so that the same words fill the same lines to the same edge whatever face
// stands in for the paragraph's font.
#pragma once

#include "core/fonts/substitute.hpp"
#include "core/paragraph/records.hpp"

#include <map>
#include <optional>
#include <utility>

namespace core::paragraph {

struct OwnMetrics {
    struct Advance {
        double em = 0;  // the median over the occurrences
        std::size_t count = 0;
    };
    std::map<char32_t, Advance> advances;
    std::map<std::pair<char32_t, char32_t>, double> kerning;  // em, medians
    std::optional<double> space;                              // em, between words
};

// Read in the frame the paragraph's lines run in. The space is taken from lines that were
// not stretched: the last line of a justified paragraph, every line of another.
OwnMetrics own_metrics(const render::PageText& text, const PageParagraph& paragraph, const Frame& frame);

// The fonts measure and set text in those metrics: the face widened by the ratio of the
// paragraph's advances to its own, and every character the paragraph showed at the advance
// it showed. Nothing changes for text shaped as a whole (a script whose letters join), nor
// when the paragraph showed no character the face has.
void adopt_metrics(fonts::ParagraphFonts& fonts, const OwnMetrics& metrics, std::string_view text);

}  // namespace core::paragraph
