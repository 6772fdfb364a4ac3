// Frame of the new text.
#include "core/paragraph/surroundings.hpp"

#include "core/base/utf.hpp"
#include "core/paragraph/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace core::paragraph {

namespace {

// NaN stands for "nothing found yet": accumulators start at it, keep_min and keep_max replace it
// with the first real number, and one that is still NaN after a loop tells that nothing matched.
// Test for it with std::isnan, as NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Minima and maxima that let NaN drop out.
void keep_min(double& acc, double v) {
    if (!std::isnan(v) && (std::isnan(acc) || v < acc)) acc = v;
}
void keep_max(double& acc, double v) {
    if (!std::isnan(v) && (std::isnan(acc) || v > acc)) acc = v;
}

// The x values swap places as well as signs, which keeps x0 the smaller: 10 to 30 becomes -30 to
// -10.
pdf::Rect mirrored(const pdf::Rect& b) { return {-b.x1, b.y0, -b.x0, b.y1}; }

}  // namespace

ParagraphFrame paragraph_frame(const Frame& frame) { return {frame.to_page(), frame.to_frame()}; }

std::string clean_typed_text(std::string_view text) {
    std::string out;
    for (char32_t c : base::utf8_decode(text)) {
        // Has to come before the control test below, which would drop the tab and run two words
        // together. A carriage return is not converted, so CR LF leaves a single line feed.
        if (c == U'\t' || c == 0xA0) c = U' ';
        if (c != U'\n' && (c < 0x20 || (c >= 0x7F && c <= 0x9F))) continue;
        base::append_utf8(out, c);
    }
    return out;
}

// Boxes go through to_frame here, once, so the measuring functions can compare plain x and y
// whatever the direction of the text. The paragraph's own glyphs are left out of glyph_boxes;
// otherwise its present text would count as an obstacle to its new text.
ParagraphSurroundings collect_surroundings(const render::PageText& text,
                                           const std::vector<std::vector<std::size_t>>& lines,
                                           const std::vector<pdf::Rect>& painted, const pdf::PageGeometry& geometry,
                                           const ParagraphFrame& frame) {
    ParagraphSurroundings out;
    const GlyphIndexSet own = glyph_index_set(lines);
    const auto& m = frame.to_frame;
    for (std::size_t k = 0; k < text.glyphs.size(); ++k) {
        const auto& g = text.glyphs[k];
        if (own.contains(k) || is_blank(g.text)) continue;
        // The quad's corners may come in any order, so the box is built from their extremes; a NaN
        // coordinate drops out.
        pdf::Rect box{kNaN, kNaN, kNaN, kNaN};
        for (const auto& p : g.quad) {
            keep_min(box.x0, p.x);
            keep_min(box.y0, p.y);
            keep_max(box.x1, p.x);
            keep_max(box.y1, p.y);
        }
        out.glyph_boxes.push_back(box_through(m, box));
    }
    // The remainder of a negative rotation is negative in C++: -90 becomes 270 here, and
    // find_paragraphs is then given 270 / 90 * 900 = 2700.
    std::int64_t r = geometry.rotation % 360;
    if (r < 0) r += 360;
    for (const auto& p : find_paragraphs(text, static_cast<std::uint32_t>(r / 90 * 900))) {
        // One shared glyph is enough to leave a found paragraph out, so a block that was cut
        // differently this time still does not stand in its own way.
        bool mine = false;
        for (const auto& line : p.lines)
            for (std::size_t k : line) mine = mine || own.contains(k);
        if (!mine) out.paragraph_boxes.push_back(box_through(m, p.bbox));
    }
    for (const auto& b : painted) out.painted_boxes.push_back(box_through(m, b));
    // Only the address is kept: the page text must outlive the returned value, since
    // own_line_words and measure_text_frame read it later.
    out.page_text = &text;
    out.crop_box = box_through(m, geometry.crop_box);
    out.frame = frame;
    return out;
}

// Works out the right side only. For the left side the boxes and the line are mirrored in x, the
// same steps run, and the result is negated at the end. The limit starts at the text edge or
// margin and is then only lowered by neighbours; each kind of neighbour has its own clearance.
double free_space_limit(const ParagraphSurroundings& around, const LineMeasure& line, double size, double leading,
                        Side side) {
    const bool left = side == Side::Left;
    auto flip = [&](const pdf::Rect& b) { return left ? mirrored(b) : b; };
    const pdf::Rect crop = flip(around.crop_box);
    // Start and end trade places when mirrored: a line from 100 to 300 runs from -300 to -100.
    const double start = left ? -line.end : line.start, end = left ? -line.start : line.end;
    const double a = size, b = leading, base = line.baseline;
    // The height the line's glyphs take up: at size 10 on baseline 100, from 97 to 107.8.
    const double band_lo = base - 0.3 * a, band_hi = base + 0.78 * a;
    std::vector<pdf::Rect> glyphs;
    glyphs.reserve(around.glyph_boxes.size());
    for (const auto& g : around.glyph_boxes) glyphs.push_back(flip(g));

    // The far margin copies the line's distance from the near crop edge, held between 18 and 72: a
    // line starting 100 in gets 72, so a crop box ending at 612 gives a limit of 540.
    const double margin = std::clamp(start - crop.x0, 18.0, 72.0);
    double u = kNaN;
    std::optional<double> below;
    if (glyphs.empty()) {
        u = crop.x1 - margin;
    } else {
        double furthest = kNaN;
        for (const auto& g : glyphs)
            if (g.x1 <= crop.x1) keep_max(furthest, g.x1);
        // The furthest text on the page marks the text edge, but only when it lies more than one
        // size beyond the line; otherwise it says nothing about free room and the margin is used.
        u = (!std::isnan(furthest) && end + a < furthest) ? furthest : crop.x1 - margin;
        // Start of the nearest glyph beside the line. The tolerance of a tenth of the size still
        // catches one that slightly overlaps the line's end.
        double next = kNaN;
        for (const auto& g : glyphs)
            if (g.x0 >= end - 0.1 * a && g.y0 < band_hi && g.y1 > band_lo) keep_min(next, g.x0);
        if (!std::isnan(next)) {
            int candidates = 0;
            bool gap = false;
            // Looks in nearby rows for glyphs that start where the neighbour starts, within 0.2 of
            // the size. If one of them has a gap of at least one size before it, the neighbour
            // stands at a column's edge and a smaller clearance will do. Eight such glyphs at most
            // are examined, as each one scans all glyphs again.
            for (const auto& c : glyphs) {
                if (candidates >= 8) break;
                if (c.y0 < band_hi && c.y1 > band_lo) continue;
                // Estimates the glyph's baseline from its box, at 22% of the height: a box from 90
                // to 100 gives 92.2.
                const double own_base = c.y0 + 0.22 * (c.y1 - c.y0);
                if (!(std::abs(own_base - base) <= 2.6 * a) || !(std::abs(c.x0 - next) <= 0.2 * a)) continue;
                ++candidates;
                double before = kNaN;
                for (const auto& o : glyphs)
                    if (std::abs(o.y0 - c.y0) <= 0.2 * a && o.x0 < c.x0 - 0.01) keep_max(before, o.x1);
                if (!std::isnan(before) && c.x0 - before >= a) gap = true;
            }
            // With size 10 and a neighbour at 400, the limit is at most 389 beside a column edge
            // and 374 otherwise.
            const double g = gap ? 1.1 : 2.6;
            keep_min(u, next - g * a);
        }
        // Top of the nearest text underneath that overlaps the line's width.
        double under = kNaN;
        for (const auto& g : glyphs)
            if (g.x1 > start && g.x0 < end && g.y1 <= base) keep_max(under, g.y1);
        if (!std::isnan(under)) below = under;
    }
    // Paragraph boxes count down to three leadings below the baseline, or to half a size above the
    // text underneath if that is higher. With baseline 100, leading 12 and size 10 the floor is
    // 64; text with its top at 86 raises it to 91.
    const double floor = below ? std::max(*below + 0.5 * a, base - 3 * b) : base - 3 * b;
    for (const auto& p0 : around.paragraph_boxes) {
        const pdf::Rect p = flip(p0);
        if (p.x0 >= end && p.y0 < band_hi && p.y1 > floor) keep_min(u, p.x0 - a);
    }
    // Painted boxes matter only at the height of the line itself, and text may come closer to
    // them, to 0.3 of the size.
    for (const auto& p0 : around.painted_boxes) {
        const pdf::Rect p = flip(p0);
        if (p.x0 >= end && p.y0 < band_hi && p.y1 > band_lo) keep_min(u, p.x0 - 0.3 * a);
    }
    // The line's present end is the least result, so a crowded line keeps the width it has.
    double result = std::isnan(u) ? end : std::max(u, end);
    return left ? -result : result;
}

double column_edge(const ParagraphSurroundings& around, const LineMeasure& line, double size) {
    const double band_lo = line.baseline - 0.3 * size, band_hi = line.baseline + 0.78 * size;
    double next = kNaN;
    for (const auto& g : around.glyph_boxes)
        if (g.x0 >= line.end && g.y0 < band_hi && g.y1 > band_lo) keep_min(next, g.x0);
    // Infinity lets the caller's std::min fall back on free_space_limit alone.
    if (std::isnan(next)) return std::numeric_limits<double>::infinity();
    double edge = line.end;
    // Takes in glyphs at any height on the page, but only those ending a full size short of the
    // neighbour: with size 10 and the neighbour at 320, text ending at 310 or before counts.
    for (const auto& g : around.glyph_boxes)
        if (g.x0 < line.end && g.x1 <= next - size) keep_max(edge, g.x1);
    return edge;
}

std::vector<std::vector<std::string>> own_line_words(const PageParagraph& paragraph,
                                                     const ParagraphSurroundings& around) {
    std::vector<std::vector<std::string>> out;
    if (!around.page_text) return out;
    const auto& glyphs = around.page_text->glyphs;
    // Recovers the direction from the matrix: an upright frame, with a = 1 and b = 0, gives 0 and
    // 1.
    const Frame f{-around.frame.to_frame.b, around.frame.to_frame.a};
    // Sized for the whole page so that glyph indices work unchanged, but only this paragraph's
    // entries are filled in. Do not use the context for other glyphs.
    std::vector<RotatedGlyph> rotated(glyphs.size());
    for (const auto& line : paragraph.lines)
        for (std::size_t k : line)
            if (k < glyphs.size()) rotated[k] = rotate_glyph(glyphs[k], f);
    const GlyphContext context{glyphs, rotated, glyphs.size()};
    for (const auto& line : paragraph.lines) {
        std::vector<std::string> words;
        for (auto& word : line_words(context, line)) words.push_back(std::move(word.text));
        // A line without words still adds an empty entry, so positions match paragraph.lines;
        // fit_own_lines relies on this to find the first line.
        out.push_back(std::move(words));
    }
    return out;
}

namespace {

std::vector<std::string> line_texts(const PageParagraph& paragraph, const ParagraphSurroundings& around) {
    std::vector<std::string> out;
    for (const auto& words : own_line_words(paragraph, around)) {
        std::string text;
        for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace

// Needs at least one measure, as the left-aligned case reads measures[0]. Several lines show the
// paragraph's width themselves; a single line does not, so its width is taken from the free space
// around it. The extra 0.01 keeps a line exactly as wide as the frame from breaking through
// rounding.
LayoutParameters measure_text_frame(const PageParagraph& paragraph, const std::vector<LineMeasure>& measures,
                                    const ParagraphSurroundings& around) {
    LayoutParameters out;
    double left = kNaN, right = kNaN;
    for (const auto& m : measures) {
        keep_min(left, m.start);
        keep_max(right, m.end);
    }
    const bool one = measures.size() == 1;
    const double size = paragraph.font_size, leading = paragraph.line_spacing;
    switch (paragraph.align) {
        case ParagraphAlign::Right: {
            // The right edge stays put and the frame grows to the left only.
            if (one) keep_min(left, free_space_limit(around, measures[0], size, leading, Side::Left));
            out.x = left - 0.01;
            out.w = right - out.x;
            out.i = 0;
            break;
        }
        case ParagraphAlign::Centre: {
            double mid = 0, widest = 0;
            for (const auto& m : measures) {
                mid += (m.start + m.end) / 2;
                widest = std::max(widest, m.end - m.start);
            }
            mid /= static_cast<double>(measures.size());
            double room = 0;
            if (one) {
                const double r = free_space_limit(around, measures[0], size, leading, Side::Right);
                const double l = free_space_limit(around, measures[0], size, leading, Side::Left);
                // The smaller side counts for both, which keeps the middle in place: mid 300 with
                // limits 100 and 540 gives 200 each way.
                room = std::min(r - mid, mid - l);
            }
            const double half = std::max(0.5 * widest, room);
            out.x = mid - half - 0.005;
            out.w = (mid + half + 0.005) - out.x;
            out.i = 0;
            break;
        }
        default: {
            if (!one) {
                double x = kNaN;
                // The first line is left out, because its offset from the others is the indent:
                // starts of 72, 90 and 90 give x = 90 and i = -18.
                for (std::size_t k = 1; k < measures.size(); ++k) keep_min(x, measures[k].start);
                out.x = x;
                out.i = measures[0].start - x;
                out.w = right + 0.01 - x;
            } else {
                // A single line has no second line to show a hanging indent, so a list marker
                // followed by a word stands in for it: a marker at 72 and text at 90 give x = 90
                // and i = -18.
                double text_start = left;
                if (around.page_text && !paragraph.lines.empty()) {
                    const auto& glyphs = around.page_text->glyphs;
                    const Frame f{-around.frame.to_frame.b, around.frame.to_frame.a};
                    std::vector<RotatedGlyph> rotated(glyphs.size());
                    for (std::size_t k : paragraph.lines[0])
                        if (k < glyphs.size()) rotated[k] = rotate_glyph(glyphs[k], f);
                    const GlyphContext context{glyphs, rotated, glyphs.size()};
                    const auto words = line_words(context, paragraph.lines[0]);
                    if (words.size() >= 2 && list_marker(words[0].text) != ListMarker::None)
                        text_start = words[1].start;
                }
                out.x = text_start;
                out.i = left - text_start;
                const double reach = std::min(free_space_limit(around, measures[0], size, leading, Side::Right),
                                              column_edge(around, measures[0], size));
                out.w = std::max(right, reach) + 0.01 - text_start;
            }
        }
    }
    out.l = leading;
    out.s = size;
    out.align = static_cast<std::uint8_t>(paragraph.align);
    // The test for justify_last asks for a word gap because a last line of one word has none to
    // stretch.
    out.justify = paragraph.justified;
    // A justified paragraph whose last line is as full as the others breaks off here.
    if (out.justify && measures.size() >= 2 && out.align == 0 && measures.back().word_gap)
        out.justify_last = measures.back().end >= right - 0.05 * size;
    return out;
}

// Runs after measure_text_frame and changes only x and w. The edge that the alignment holds fast
// stays where it is, and the width is not reduced.
void fit_own_lines(LayoutParameters& layout, const fonts::ParagraphFonts& fonts, const PageParagraph& paragraph,
                   const std::vector<LineMeasure>& measures, const ParagraphSurroundings& around) {
    if (measures.empty() || layout.justify) return;
    double need = 0;
    const auto texts = line_texts(paragraph, around);
    for (std::size_t k = 0; k < texts.size(); ++k) {
        double w = fonts.text_width(texts[k], layout.s);
        // Only a positive indent takes room from the first line; a hanging one starts left of x,
        // outside the width.
        if (k == 0 && layout.align == 0 && layout.i > 0) w += layout.i;
        keep_max(need, w);
    }
    // A quarter em to spare, so that an edit of a few letters (kerned apart from the pairs it
    // replaced) still fits where the same width did; less than any word that did not fit.
    need += 0.25 * layout.s;
    if (!(need > layout.w)) return;
    // The column is as wide as the page's other text in it (what overlaps the paragraph's
    // span), short of text beside the paragraph's lines.
    const double left_edge = layout.x, right_edge = layout.x + layout.w;
    double top = kNaN, bottom = kNaN;
    for (const auto& m : measures) {
        keep_max(top, m.baseline + 0.78 * layout.s);
        keep_min(bottom, m.baseline - 0.3 * layout.s);
    }
    // Two passes in this order: the first widens the room to the column's other text at any
    // height, the second pulls it back from text beside the lines. Swapped, the widening could
    // undo the limit.
    double room_left = left_edge, room_right = right_edge;
    for (const auto& g : around.glyph_boxes)
        if (g.x0 < right_edge && g.x1 > left_edge) {
            keep_min(room_left, g.x0);
            keep_max(room_right, g.x1);
        }
    for (const auto& g : around.glyph_boxes) {
        if (!(g.y0 < top && g.y1 > bottom)) continue;
        // One size of clearance, but not inside the present edge, so a close neighbour stops the
        // growth without shrinking the frame.
        if (g.x0 >= right_edge) keep_min(room_right, std::max(right_edge, g.x0 - layout.s));
        if (g.x1 <= left_edge) keep_max(room_left, std::min(left_edge, g.x1 + layout.s));
    }
    if (layout.align == 0) {
        // With x = 72, w = 200, need 210 and room up to 276, the width becomes 204.
        layout.w = std::min(need, room_right - left_edge);
    } else if (layout.align == 1) {
        const double mid = (left_edge + right_edge) / 2;
        // Grows equally on both sides, so the tighter side decides and the middle does not move.
        const double half = std::min({need / 2, mid - room_left, room_right - mid});
        if (half > layout.w / 2) {
            layout.x = mid - half;
            layout.w = 2 * half;
        }
    } else {
        layout.x = std::min(left_edge, std::max(right_edge - need, room_left));
        layout.w = right_edge - layout.x;
    }
}

}  // namespace core::paragraph
