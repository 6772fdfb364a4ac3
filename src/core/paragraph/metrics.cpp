// The metrics a paragraph's own glyphs show on the page.
#include "core/paragraph/metrics.hpp"

#include "core/base/utf.hpp"
#include "core/fonts/shape.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace core::paragraph {

namespace {

// Kerning is a small part of an em; a wider gap between two letters is no kerning.
constexpr double kMostKerning = 0.15;
// Two advances this close (em) are one letter's in the same metrics, up to rounding.
constexpr double kSameWidth = 0.02;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double thousandths(double em) { return std::round(em * 1000) / 1000; }

}  // namespace

OwnMetrics own_metrics(const render::PageText& text, const PageParagraph& paragraph, const Frame& frame) {
    std::map<char32_t, std::vector<double>> advances;
    std::map<std::pair<char32_t, char32_t>, std::vector<double>> kerning;
    std::vector<double> spaces;
    for (std::size_t l = 0; l < paragraph.lines.size(); ++l) {
        const bool natural = !paragraph.justified || l + 1 == paragraph.lines.size();
        struct Seen {
            char32_t c;
            RotatedGlyph g;
        };
        std::optional<Seen> previous;
        bool blank_between = false;
        for (std::size_t k : paragraph.lines[l]) {
            if (k >= text.glyphs.size()) continue;
            const auto& glyph = text.glyphs[k];
            const RotatedGlyph g = rotate_glyph(glyph, frame);
            if (g.blank) {
                blank_between = true;
                continue;
            }
            const std::u32string chars = base::utf8_decode(glyph.text);
            if (chars.size() != 1 || !(g.size > 0) || glyph.recognised) {
                // A ligature or a glyph of no one character tells nothing of its letters.
                previous.reset();
                continue;
            }
            const char32_t c = chars[0];
            advances[c].push_back((g.end - g.start) / g.size);
            if (previous && previous->g.size == g.size) {
                const double gap = (g.start - previous->g.end) / g.size;
                if (blank_between) {
                    if (natural) spaces.push_back(gap);
                } else if (std::abs(gap) <= kMostKerning) {
                    kerning[{previous->c, c}].push_back(gap);
                }
            }
            previous = Seen{c, g};
            blank_between = false;
        }
    }
    OwnMetrics out;
    for (auto& [c, values] : advances) out.advances[c] = {median(values), values.size()};
    for (auto& [pair, values] : kerning) out.kerning[pair] = median(values);
    if (!spaces.empty()) out.space = median(spaces);
    return out;
}

void adopt_metrics(fonts::ParagraphFonts& fonts, const OwnMetrics& metrics, std::string_view text) {
    if (fonts::needs_shaping(text)) return;
    auto set_in_main = [&](char32_t c) -> fonts::CharAdvance* {
        auto found = fonts.advances.find(c);
        if (found == fonts.advances.end() || found->second.use_fallback || !found->second.shown) return nullptr;
        return &found->second;
    };
    double shown = 0, own = 0;
    for (const auto& [c, advance] : metrics.advances)
        if (const auto* e = set_in_main(c); e && e->own > 0) {
            shown += advance.em * static_cast<double>(advance.count);
            own += e->own * static_cast<double>(advance.count);
        }
    if (!(own > 0) || !(shown > 0)) return;
    double scale = std::clamp(shown / own, 0.5, 2.0);
    if (std::abs(scale - 1) < 0.002) scale = 1;
    fonts.scale = scale;
    // A letter the face draws about as wide as the paragraph showed it (the same font, or a
    // metric twin) takes the paragraph's advance and kerning; one of another width keeps the
    // face's own, widened with the rest, so that no word is torn by gaps between its letters.
    std::set<char32_t> matched;
    for (auto& [c, e] : fonts.advances) {
        const auto seen = metrics.advances.find(c);
        if (c == U' ' && metrics.space) {
            e.advance = thousandths(std::max(*metrics.space, 0.0));
        } else if (seen != metrics.advances.end() && set_in_main(c) &&
                   std::abs(seen->second.em - e.own * scale) <= kSameWidth) {
            e.advance = thousandths(seen->second.em);
            matched.insert(c);
        } else {
            e.advance = thousandths(e.own * scale);
        }
    }
    for (const auto& [pair, kern] : metrics.kerning)
        if (matched.contains(pair.first) && matched.contains(pair.second)) fonts.kerning[pair] = thousandths(kern);
}

}  // namespace core::paragraph
