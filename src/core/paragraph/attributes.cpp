// Paragraph attributes.
#include "core/paragraph/attributes.hpp"

#include "core/base/utf.hpp"
#include "core/paragraph/words.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <tuple>

namespace core::paragraph {
namespace {

// The key with the most votes; ties go to the greatest key.
template <typename Key>
std::optional<Key> winner(const std::map<Key, std::size_t>& votes) {
    // An empty vote map leaves this unset, so the caller can tell that nothing voted. The map
    // iterates in ascending key order, and that order is what makes the tie rule work.
    std::optional<Key> best;
    std::size_t most = 0;
    for (const auto& [key, count] : votes)
        if (count >= most) {
            // With >= a later, greater key replaces an equal count: votes {10000: 3, 12000: 3}
            // give 12000. A plain > would keep 10000.
            best = key;
            most = count;
        }
    return best;
}

// NaN becomes 0 and values beyond the range, infinities included, clamp to the nearest limit. Both
// checks must come before the cast, which is undefined for a double that does not fit in 64 bits.
std::int64_t saturating_round(double value) {
    if (std::isnan(value)) return 0;
    const double r = std::round(value);
    if (r >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
    if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(r);
}

bool lower_letter(char32_t c) {
    if (c >= U'a' && c <= U'z') return true;
    // U+00AA is the first code point after 'z' with the Unicode lowercase property, so anything
    // between them is rejected without a lookup.
    return c >= 0xAA && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

double spread(const std::vector<double>& values) {
    // On an empty vector minmax_element returns end iterators, which must not be dereferenced.
    if (values.empty()) return 0;
    auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return *hi - *lo;
}

}  // namespace

void append_line_text(std::string& paragraph, const std::string& line) {
    if (paragraph.empty()) {
        paragraph += line;
        return;
    }
    static constexpr std::string_view kSoftHyphen = "\xC2\xAD";
    // A soft hyphen marks only a possible break, so it is dropped and the halves are joined
    // whatever letters surround it.
    if (paragraph.ends_with(kSoftHyphen)) {
        paragraph.resize(paragraph.size() - kSoftHyphen.size());
        paragraph += line;
        return;
    }
    if (paragraph.back() == '-' && !line.empty()) {
        const std::u32string before = base::utf8_decode(std::string_view(paragraph).substr(0, paragraph.size() - 1));
        const std::u32string next = base::utf8_decode(line);
        // Only the last space-separated piece matters: in "a well-made exam-" the piece is "exam",
        // so the earlier hyphen does not block the join.
        const std::size_t space = before.rfind(U' ');
        const std::u32string_view piece =
            space == std::u32string::npos ? std::u32string_view(before) : std::u32string_view(before).substr(space + 1);
        // A hard hyphen is removed only between two lowercase letters and when the piece has no
        // other hyphen: "exam-" and "ple" give "example", while "A-" and "b" keep the hyphen.
        if (!before.empty() && lower_letter(before.back()) && !next.empty() && lower_letter(next.front()) &&
            piece.find(U'-') == std::u32string_view::npos) {
            paragraph.pop_back();
            paragraph += line;
            return;
        }
    }
    paragraph += ' ';
    paragraph += line;
}

PageParagraph build_paragraph(const render::PageText& text, const std::vector<RotatedGlyph>& rotated,
                              const GlyphLineTable& line_of_glyph, std::vector<std::vector<std::size_t>> lines,
                              double angle, bool turned) {
    const GlyphContext context{text.glyphs, rotated, text.glyphs.size()};
    PageParagraph out;

    std::map<std::int64_t, std::size_t> sizes;
    std::map<std::tuple<bool, bool, bool, bool>, std::size_t> styles;
    std::map<std::array<std::uint8_t, 3>, std::size_t> colours;
    for (const auto& line : lines)
        for (std::size_t index : line) {
            // Blank glyphs cast no vote on size, style or colour, though they still count towards
            // the box below.
            if (rotated[index].blank) continue;
            const render::Glyph& g = text.glyphs[index];
            // Sizes vote as whole thousandths, so tiny differences share one key: 11.9996 and 12.0
            // both count as 12000.
            ++sizes[saturating_round(g.size * 1000)];
            ++styles[{g.style.serif, g.style.mono, g.style.bold, g.style.italic}];
            ++colours[g.rgb];
        }
    // If no glyph voted, the three winners are empty and the fields keep their defaults.
    if (auto size = winner(sizes)) out.font_size = static_cast<double>(*size) / 1000;
    if (auto style = winner(styles)) std::tie(out.serif, out.mono, out.bold, out.italic) = *style;
    if (auto colour = winner(colours)) out.colour = *colour;

    std::vector<LineMeasure> measures;
    for (const auto& line : lines)
        if (auto m = measure_line(context, line)) measures.push_back(*m);
    const std::size_t n = measures.size();
    const double s = out.font_size;
    if (n >= 2) {
        // Edges count as aligned within 0.15 of the font size, which is 1.8 at size 12.
        const double t = 0.15 * s;
        std::vector<double> starts, ends, centres, gaps;
        for (const auto& m : measures) {
            starts.push_back(m.start);
            ends.push_back(m.end);
            centres.push_back((m.start + m.end) / 2);
            if (m.word_gap) gaps.push_back(*m.word_gap);
        }
        const double start_spread = spread(starts);
        // Leaving out the first line lets an indented paragraph still count as left-aligned. With
        // two lines only one start remains and the spread is always 0, so that case tests
        // start_spread instead.
        const double start_spread_after_first = spread({starts.begin() + 1, starts.end()});
        const double end_spread = spread(ends);
        const double end_spread_before_last = spread({ends.begin(), ends.end() - 1});
        const bool gaps_vary = !gaps.empty() && spread(gaps) > 0.02 * s;
        // The last line may stop short, but may not run past the first line's end by more than t.
        const bool flush = end_spread_before_last <= t && ends.back() <= ends.front() + t;
        // Four flush lines are evidence enough; with two or three, the word gaps must also differ
        // from line to line.
        const bool justify = flush && (n >= 4 || gaps_vary);
        if ((n == 2 && t >= start_spread) || (n > 2 && t >= start_spread_after_first)) {
            out.align = ParagraphAlign::Left;
            out.justified = justify;
        } else if (t >= end_spread) {
            // Two lines with matching ends but different starts could be right-aligned or an
            // indented, justified pair. Uneven word gaps decide for the latter, and justify is
            // then true because flush holds.
            if (n == 2 && gaps_vary) {
                out.align = ParagraphAlign::Left;
                out.justified = justify;
            } else {
                out.align = ParagraphAlign::Right;
            }
        } else if (spread(centres) <= 0.2 * s) {
            out.align = ParagraphAlign::Centre;
        } else {
            // No alignment matched, so out.align keeps its default.
            out.justified = justify;
        }
        std::vector<double> steps;
        // A step is positive when the next baseline has a smaller y. Since n is at least 2 here,
        // steps is never empty.
        for (std::size_t i = 0; i + 1 < n; ++i) steps.push_back(measures[i].baseline - measures[i + 1].baseline);
        out.line_spacing = round_thousandths(upper_median(std::move(steps)));
    } else {
        // With fewer than two measured lines there is no step to measure, so spacing is taken as
        // 1.2 times the size: 12 gives 14.4.
        out.line_spacing = round_thousandths(1.2 * s);
    }

    // Indexed by source line and grown on demand, so each source line is listed once, in order of
    // first appearance.
    std::vector<bool> seen;
    bool any = false;
    for (const auto& line : lines) {
        for (std::size_t index : line) {
            if (index < line_of_glyph.size() && line_of_glyph[index]) {
                const std::size_t l = *line_of_glyph[index];
                if (l >= seen.size()) seen.resize(l + 1, false);
                if (!seen[l]) {
                    seen[l] = true;
                    out.source_lines.push_back(l);
                }
            }
            for (const auto& p : text.glyphs[index].quad) {
                // The first corner seeds the box; starting from a default box could wrongly
                // stretch it to the origin.
                if (!any) {
                    out.bbox = {p.x, p.y, p.x, p.y};
                    any = true;
                    continue;
                }
                out.bbox.x0 = std::min(out.bbox.x0, p.x);
                out.bbox.y0 = std::min(out.bbox.y0, p.y);
                out.bbox.x1 = std::max(out.bbox.x1, p.x);
                out.bbox.y1 = std::max(out.bbox.y1, p.y);
            }
        }
        std::string line_text;
        for (const auto& word : line_words(context, line)) {
            if (!line_text.empty()) line_text += ' ';
            line_text += word.text;
        }
        append_line_text(out.text, line_text);
    }

    // The move must stay after the loops above, which still read lines.
    out.lines = std::move(lines);
    out.angle = angle;
    out.turned = turned;
    return out;
}

}  // namespace core::paragraph
