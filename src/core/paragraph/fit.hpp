// The new text of a rewritten paragraph set into lines in the paragraph's column, shrunk
// step by step when allowed and needed, and written as one marked block that records its
// layout for later rewrites.
#pragma once

#include "core/content/content.hpp"
#include "core/fonts/substitute.hpp"
#include "core/paragraph/surroundings.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::paragraph {

struct LaidOutLine {
    std::string text;
    double marker_x = 0;
    std::optional<std::string> marker;
    double text_x = 0;
    double extra = 0;  // added after every space (justification)
};

struct FittedText {
    std::string content;
    double size = 0;
    double scale = 1;
    std::size_t line_count = 0;
    bool fits = true;
    pdf::Rect bounds{};  // page space
};

// How low the new text may reach: the highest obstacle under the column, never above the
// old text's last em bottom `bottom`.
double space_below(const ParagraphSurroundings& around, const LayoutParameters& p, double bottom, double old_size);

// `kept_breaks` are the words (counted over the whole text) that began a line of the
// paragraph being rewritten, where the words around them are still its own: a line that
// began at one ends at the next (unless an edit left it under four fifths of the width), and
// a justified one may close its spaces up a little, as its typesetter did, to hold the words
// it held.
std::vector<LaidOutLine> layout_text(std::string_view text, const fonts::ParagraphFonts& fonts,
                                     const LayoutParameters& p, double size,
                                     std::span<const std::size_t> kept_breaks = {});

// The words of `text` (split at spaces and line feeds, counted over the whole text) that
// begin a line in `lines`, the words of the paragraph's own lines, where both the word and
// the one before it are unchanged.
std::vector<std::size_t> kept_line_breaks(const std::vector<std::vector<std::string>>& lines, std::string_view text);

std::string write_text_block(fonts::ParagraphFonts& fonts, const std::vector<LaidOutLine>& lines,
                             const pdf::Matrix& to_page, double first_baseline, double size, double step,
                             const content::Colour& colour, const LayoutParameters& p);

pdf::Rect text_block_bounds(const fonts::ParagraphFonts& fonts, const std::vector<LaidOutLine>& lines,
                                        const pdf::Matrix& to_page, double first_baseline, double size,
                                        double step);

struct FitInput {
    LayoutParameters layout;
    pdf::Matrix to_page{1, 0, 0, 1, 0, 0};
    double first_baseline = 0;
    double old_size = 0;
    double old_last_baseline = 0;
    double least_scale = 1;
    content::Colour colour;
    std::vector<std::size_t> kept_breaks;
};

FittedText fit_text(fonts::ParagraphFonts& fonts, std::string_view text, const FitInput& in,
                    const ParagraphSurroundings& around);

}  // namespace core::paragraph
