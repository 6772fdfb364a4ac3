// Words, line measures, list markers and the paragraph under a point.
#include "core/base/utf.hpp"
#include "core/paragraph/words.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace core::paragraph {

// Joins glyphs in the order given, without sorting, so the caller's list must already be in
// reading order. A word ends at a blank glyph or at a gap wider than 0.2 of the size: at size 10,
// a gap of 2.1 splits and 1.9 does not.
std::vector<Word> line_words(const GlyphContext& context, const std::vector<std::size_t>& glyphs) {
    std::vector<Word> words;
    std::optional<std::size_t> previous;
    bool blank_passed = false;
    for (std::size_t index : glyphs) {
        const RotatedGlyph& g = context.rotated[index];
        if (g.blank) {
            blank_passed = true;
            continue;
        }
        const std::string& text = context.glyphs[index].text;
        if (previous) {
            const RotatedGlyph& p = context.rotated[*previous];
            // The same glyph painted twice (fake bold, shadows) is read once.
            if (context.glyphs[*previous].text == text && std::abs(p.start - g.start) < 0.08 * g.size &&
                std::abs(p.baseline - g.baseline) < 0.08 * g.size)
                continue;
        }
        if (words.empty() || blank_passed || g.start - context.rotated[*previous].end > 0.2 * g.size) {
            words.push_back({text, g.start, g.end});
        } else {
            words.back().text += text;
            // A glyph may end inside the one before it, so the end must not move back.
            words.back().end = std::max(words.back().end, g.end);
        }
        previous = index;
        blank_passed = false;
    }
    return words;
}

// Start and end are extremes over the glyphs, so their order does not matter for these; the word
// gap does depend on it, through line_words.
std::optional<LineMeasure> measure_line(const GlyphContext& context, const std::vector<std::size_t>& glyphs) {
    std::vector<double> baselines;
    LineMeasure out;
    for (std::size_t index : glyphs) {
        const RotatedGlyph& g = context.rotated[index];
        if (g.blank) continue;
        // An empty baselines list marks the first glyph, so the push must stay after both lines;
        // otherwise the initial 0 would enter the minimum.
        out.start = baselines.empty() ? g.start : std::min(out.start, g.start);
        out.end = baselines.empty() ? g.end : std::max(out.end, g.end);
        baselines.push_back(g.baseline);
    }
    if (baselines.empty()) return std::nullopt;
    // The median keeps a few raised or lowered glyphs, such as a footnote mark, from shifting the
    // line's baseline.
    out.baseline = upper_median(std::move(baselines));
    auto words = line_words(context, glyphs);
    if (words.size() >= 2) {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < words.size(); ++i) gaps.push_back(words[i].start - words[i - 1].end);
        out.word_gap = upper_median(std::move(gaps));
    }
    return out;
}

namespace {

constexpr char32_t kBullets[] = {0x2022, 0x25E6, 0x25AA, 0x25AB, 0x25A0, 0x25A1, 0x25CF, 0x25CB,
                                 0x25C6, 0x25C7, 0x25BA, 0x25B6, 0x27A2, 0x27A4, 0x2713, 0x2714,
                                 0x2756, 0x2219, 0x2043, 0x2023, 0x2981, 0xFFFD};

bool closing_char(char32_t c) { return c == U')' || c == U'.' || c == U']'; }

// Accepts parts of one to three digits joined by single dots: "1.2.10" passes, while "2024", ".5"
// and "1..2" fail. A final dot fails too, so list_marker strips it first.
bool is_number(std::u32string_view core) {
    std::size_t part = 0;
    for (char32_t c : core) {
        if (c == U'.') {
            if (part == 0) return false;
            part = 0;
        } else if (c >= U'0' && c <= U'9') {
            if (++part > 3) return false;
        } else {
            return false;
        }
    }
    return part > 0;
}

// Checks letters, not numeral order, so "iiii" passes; mixed case does not. A single "i" is left
// to the one-letter rule in list_marker.
bool is_roman(std::u32string_view core) {
    // Bytes and characters agree here: only ASCII letters qualify.
    if (core.size() < 2 || core.size() > 4) return false;
    const bool lower = std::all_of(core.begin(), core.end(), [](char32_t c) { return c == U'i' || c == U'v' || c == U'x'; });
    const bool upper = std::all_of(core.begin(), core.end(), [](char32_t c) { return c == U'I' || c == U'V' || c == U'X'; });
    return lower || upper;
}

}  // namespace

// Symbols are tried first, then brackets and closing signs are stripped and the core is judged.
// "1." and "(a)" are Strong, "1.2" and "a." Weak, "12" and "(3" None.
ListMarker list_marker(std::string_view word) {
    const std::u32string w = base::utf8_decode(word);
    if (w.size() == 1) {
        const char32_t c = w[0];
        if (std::find(std::begin(kBullets), std::end(kBullets), c) != std::end(kBullets)) return ListMarker::Strong;
        // Unicode's private use area, where symbol fonts often place their bullets.
        if (c >= 0xE000 && c <= 0xF8FF) return ListMarker::Strong;
        // These also occur as ordinary punctuation, so they are only weak evidence of a list.
        if (c == U'-' || c == U'*' || c == 0x2013 || c == 0x2014 || c == 0x00B7) return ListMarker::Weak;
    }
    if (w.empty()) return ListMarker::None;
    // Read from the whole word before stripping, since the core no longer shows whether a closing
    // sign followed.
    const bool closing = closing_char(w.back());
    std::size_t first = 0;
    while (first < w.size() && (w[first] == U'(' || w[first] == U'[')) ++first;
    if (first == w.size()) return ListMarker::None;
    std::size_t last = w.size();
    while (last > first && closing_char(w[last - 1])) --last;
    const std::u32string_view core(w.data() + first, last - first);
    if (core.empty()) return ListMarker::None;
    // Returns either way, so a bare "vi" or "xi" is not taken for a marker.
    if (is_roman(core)) return closing ? ListMarker::Strong : ListMarker::None;
    if (is_number(core)) {
        if (closing) return ListMarker::Strong;
        return core.find(U'.') != std::u32string_view::npos ? ListMarker::Weak : ListMarker::None;
    }
    // Letters of any script count. With a dot the letter could as well be an initial, hence Weak;
    // a bracket makes it Strong.
    if (core.size() == 1 && u_hasBinaryProperty(static_cast<UChar32>(core[0]), UCHAR_ALPHABETIC) && closing)
        return w.back() == U'.' ? ListMarker::Weak : ListMarker::Strong;
    return ListMarker::None;
}

std::optional<std::size_t> paragraph_at_point(const std::vector<PageParagraph>& paragraphs, double x, double y) {
    std::optional<std::size_t> chosen;
    double chosen_area = 0;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto& b = paragraphs[i].bbox;
        // Written as a negated test so that a box or point with NaN is skipped.
        if (!(b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1)) continue;
        const double area = std::max(b.x1 - b.x0, 0.0) * std::max(b.y1 - b.y0, 0.0);
        // The strict comparison lets the earlier of two equal boxes stand; the smaller area picks
        // an inner paragraph over one that encloses it.
        if (!chosen || area < chosen_area) {
            chosen = i;
            chosen_area = area;
        }
    }
    return chosen;
}

}  // namespace core::paragraph
