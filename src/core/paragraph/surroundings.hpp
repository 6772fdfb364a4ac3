// Where the new text of a rewritten paragraph may go: the typed text made fit for a page,
// what lies around the paragraph, and the layout values of a paragraph that no earlier
// rewrite stored them for. All in the paragraph's upright frame.
#pragma once

#include "core/fonts/substitute.hpp"
#include "core/pages/pages.hpp"
#include "core/paragraph/records.hpp"
#include "core/paragraph/reread.hpp"
#include "core/paragraph/words.hpp"
#include "core/pdf/geometry.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core::paragraph {

// The layout of a paragraph's text, also stored with rewritten text as the properties
// X W I L S A J of its block.
struct LayoutParameters {
    double x = 0;   // left edge
    double w = 0;   // width
    double i = 0;   // first-line indent (negative for a hanging marker)
    double l = 0;   // leading
    double s = 0;   // size
    std::uint8_t align = 0;  // 0 left, 1 centre, 2 right
    bool justify = false;
    // The last line is set full as well: the paragraph goes on in another column or page
    // (stored as J 2).
    bool justify_last = false;
};

struct ParagraphFrame {
    pdf::Matrix to_page{1, 0, 0, 1, 0, 0};
    pdf::Matrix to_frame{1, 0, 0, 1, 0, 0};
};
ParagraphFrame paragraph_frame(const Frame& frame);

struct ParagraphSurroundings {
    std::vector<pdf::Rect> glyph_boxes;
    std::vector<pdf::Rect> paragraph_boxes;
    std::vector<pdf::Rect> painted_boxes;
    const render::PageText* page_text = nullptr;
    pdf::Rect crop_box{};
    ParagraphFrame frame;
};

// Tab and no-break space become spaces, line feeds stay, other control characters go.
std::string clean_typed_text(std::string_view text);

ParagraphSurroundings collect_surroundings(const render::PageText& text,
                                           const std::vector<std::vector<std::size_t>>& lines,
                                           const std::vector<pdf::Rect>& painted, const pdf::PageGeometry& geometry,
                                           const ParagraphFrame& frame);

enum class Side { Right, Left };

// How far a one-line paragraph may reach on that side before it meets something.
double free_space_limit(const ParagraphSurroundings& around, const LineMeasure& line, double size, double leading,
                        Side side);

LayoutParameters measure_text_frame(const PageParagraph& paragraph, const std::vector<LineMeasure>& measures,
                                    const ParagraphSurroundings& around);

// Where the column of a line ends when text stands beside it (another column): the
// furthest the page's other text reaches short of that text; unlimited without it.
double column_edge(const ParagraphSurroundings& around, const LineMeasure& line, double size);

// The words of each of the paragraph's lines, as they read in its frame.
std::vector<std::vector<std::string>> own_line_words(const PageParagraph& paragraph,
                                                     const ParagraphSurroundings& around);

// Widens a ragged paragraph's width so that each of its own lines, measured as the new text
// is, fits it with a little to spare: the same words then break where they did. Never past
// the page's other text in its column nor into text beside it; justified lines already span
// their width.
void fit_own_lines(LayoutParameters& layout, const fonts::ParagraphFonts& fonts, const PageParagraph& paragraph,
                   const std::vector<LineMeasure>& measures, const ParagraphSurroundings& around);

}  // namespace core::paragraph
