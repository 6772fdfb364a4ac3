// Questions asked of a page's text layer: its text, hit tests, search and selection shapes.
// Pure functions over a PageText that never change it.
#include "core/render/render.hpp"
#include "core/base/utf.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>

namespace core::render {

namespace {

bool ends_with(const std::string& text, char c) { return !text.empty() && text.back() == c; }

// A page's coordinates are far from where hypot's care for overflow would matter.
double distance(const pdf::Point& a, const pdf::Point& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

bool is_search_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Scripts written without spaces between words (Han, kana, Bopomofo) and their full-width
// and vertical punctuation. Hangul is written with spaces and is not among them.
bool unspaced_script(char32_t c) {
    return (c >= 0x3001 && c <= 0x303F) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3100 && c <= 0x312F) ||
           (c >= 0x31A0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE1F) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF01 && c <= 0xFF60) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Whether a gap between two glyphs is a space between words: never between two characters of
// an unspaced script, however widely they are set.
bool gap_is_space(const std::string& before, const std::string& after) {
    if (before.empty() || after.empty()) return true;
    // An ASCII character on either side, as in most text, is of a spaced script.
    if (static_cast<unsigned char>(before.back()) < 0x80 || static_cast<unsigned char>(after.front()) < 0x80) return true;
    std::u32string a = base::utf8_decode(before), b = base::utf8_decode(after);
    return a.empty() || b.empty() || !(unspaced_script(a.back()) && unspaced_script(b.front()));
}

bool right_to_left(char32_t c) {
    const auto d = u_charDirection(static_cast<UChar32>(c));
    return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC;
}

// A line is right to left when it has right-to-left letters and no more left-to-right ones;
// nullopt for a line without any, which keeps the drawing order. Bytes below 0xD6 lead only
// characters before U+0590, so Latin, Greek and Cyrillic text is never decoded.
std::optional<bool> line_base_rtl(const PageText& page, const TextLine& line) {
    std::size_t right = 0, left = 0;
    for (std::size_t k = line.start; k < line.end && k < page.glyphs.size(); ++k) {
        const std::string& t = page.glyphs[k].text;
        if (std::none_of(t.begin(), t.end(), [](char b) { return static_cast<unsigned char>(b) >= 0xD6; })) {
            left += static_cast<std::size_t>(std::count_if(t.begin(), t.end(), [](char b) {
                return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || static_cast<unsigned char>(b) >= 0xC3;
            }));
            continue;
        }
        for (char32_t c : base::utf8_decode(t)) {
            if (right_to_left(c)) ++right;
            else if (u_charDirection(static_cast<UChar32>(c)) == U_LEFT_TO_RIGHT) ++left;
        }
    }
    if (right == 0) return std::nullopt;
    return right >= left;
}

struct MappedChar {
    char32_t c;
    std::int64_t glyph;  // -1 for an inserted space
};

// The glyphs [start, end) of a line holding right-to-left text, in the order they were
// typed. They are taken in their places along the line (a writer may draw right-to-left
// text from either end), and the characters so seen are put back into logical order by the
// bidirectional algorithm run inversely; a glyph of several characters (lam with alef) holds
// them as seen, the last first, so they turn with it.
std::vector<MappedChar> logical_chars(const PageText& page, std::size_t start, std::size_t end, bool base_rtl) {
    std::vector<std::size_t> order(end - start);
    std::iota(order.begin(), order.end(), start);
    const Quad& first = page.glyphs[start].quad;
    const double dx = first[1].x - first[0].x, dy = first[1].y - first[0].y;
    auto along = [&](std::size_t k) { return page.glyphs[k].quad[0].x * dx + page.glyphs[k].quad[0].y * dy; };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return along(a) < along(b); });
    std::vector<MappedChar> seen;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const Glyph& g = page.glyphs[order[i]];
        if (i > 0) {
            const Glyph& p = page.glyphs[order[i - 1]];
            const bool spaced = !seen.empty() && seen.back().c == U' ';
            if (distance(p.quad[1], g.quad[0]) > 0.2 * g.size && !spaced && !g.text.starts_with(' ') &&
                gap_is_space(p.text, g.text))
                seen.push_back({U' ', -1});
        }
        for (char32_t c : base::utf8_decode(g.text)) seen.push_back({c, static_cast<std::int64_t>(order[i])});
    }
    std::u16string units;
    std::vector<std::size_t> unit_char;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        base::append_utf16_unchecked(units, seen[i].c);
        unit_char.resize(units.size(), i);
    }
    UErrorCode status = U_ZERO_ERROR;
    const auto length = static_cast<int32_t>(units.size());
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(length, 0, &status), ubidi_close);
    std::vector<int32_t> map(units.size(), -1);
    if (U_SUCCESS(status)) {
        ubidi_setReorderingMode(bidi.get(), UBIDI_REORDER_INVERSE_LIKE_DIRECT);
        ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()), length, base_rtl ? 1 : 0, nullptr,
                      &status);
    }
    // No marks are asked for, so the result is as long as the text and fits the map.
    if (U_SUCCESS(status) && ubidi_getResultLength(bidi.get()) == length)
        ubidi_getVisualMap(bidi.get(), map.data(), &status);
    if (U_FAILURE(status)) return seen;
    std::vector<MappedChar> logical;
    logical.reserve(seen.size());
    std::size_t last = seen.size();
    for (int32_t from : map) {
        if (from < 0 || from >= length) continue;
        const std::size_t i = unit_char[static_cast<std::size_t>(from)];
        // The two halves of a surrogate pair come out together, in either order.
        if (i != last) logical.push_back(seen[i]);
        last = i;
    }
    return logical.size() == seen.size() ? logical : seen;
}

// The vowel signs that Indic scripts draw before the consonant they follow in writing
// (Devanagari's i, Bengali's e and ai, Tamil's e…).
bool prebase_vowel(char32_t c) {
    switch (c) {
        case 0x093F: case 0x09BF: case 0x09C7: case 0x09C8: case 0x0A3F: case 0x0ABF: case 0x0B47:
        case 0x0BC6: case 0x0BC7: case 0x0BC8: case 0x0D46: case 0x0D47: case 0x0D48: case 0x0DD9:
        case 0x0DDB: case 0x1031: return true;
        default: return false;
    }
}

bool letter(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_OTHER_LETTER; }

// A reader takes a line's glyphs as drawn, so a pre-base vowel sign comes before its
// consonant; no word is written so (the sign always follows a consonant), and seen there it
// is put back after the consonant and whatever a virama or a nukta joins to it.
void put_prebase_vowels_in_writing_order(std::vector<MappedChar>& chars) {
    for (std::size_t i = 0; i + 1 < chars.size(); ++i) {
        if (!prebase_vowel(chars[i].c) || !letter(chars[i + 1].c)) continue;
        std::size_t j = i + 2;
        while (j < chars.size()) {
            const auto joining = u_getCombiningClass(static_cast<UChar32>(chars[j].c));
            if (joining == 7) {  // nukta
                ++j;
            } else if (joining == 9 && j + 1 < chars.size() && letter(chars[j + 1].c)) {  // virama
                j += 2;
            } else {
                break;
            }
        }
        std::rotate(chars.begin() + static_cast<std::ptrdiff_t>(i), chars.begin() + static_cast<std::ptrdiff_t>(i + 1),
                    chars.begin() + static_cast<std::ptrdiff_t>(j));
        i = j - 1;
    }
}

}  // namespace

TextWithMap text_of_glyphs(const PageText& page, std::size_t from, std::size_t to) {
    TextWithMap out;
    to = std::min(to, page.glyphs.size());
    std::vector<MappedChar> chars;  // one line's, its room kept for the next
    for (const auto& line : page.lines) {
        std::size_t start = std::max(line.start, from);
        std::size_t end = std::min(line.end, to);
        if (start >= end) continue;
        if (!out.text.empty() && !ends_with(out.text, '\n')) {
            out.text += '\n';
            out.map.push_back(-1);
        }
        if (const auto rtl = line_base_rtl(page, line)) {
            for (const MappedChar& m : logical_chars(page, start, end, *rtl)) {
                base::append_utf8(out.text, m.c);
                out.map.push_back(m.glyph);
            }
            continue;
        }
        chars.clear();
        for (std::size_t k = start; k < end; ++k) {
            const Glyph& g = page.glyphs[k];
            if (k != start) {
                double gap = distance(page.glyphs[k - 1].quad[1], g.quad[0]);
                const bool spaced = !chars.empty() ? chars.back().c == U' ' : ends_with(out.text, ' ');
                if (gap > 0.2 * g.size && !spaced && !(g.text.starts_with(' ')) &&
                    gap_is_space(page.glyphs[k - 1].text, g.text))
                    chars.push_back({U' ', -1});
            }
            const auto glyph = static_cast<std::int64_t>(k);
            if (std::all_of(g.text.begin(), g.text.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; }))
                for (char b : g.text) chars.push_back({static_cast<char32_t>(b), glyph});
            else
                for (char32_t c : base::utf8_decode(g.text)) chars.push_back({c, glyph});
        }
        put_prebase_vowels_in_writing_order(chars);
        for (const MappedChar& m : chars) {
            base::append_utf8(out.text, m.c);
            out.map.push_back(m.glyph);
        }
    }
    return out;
}

std::string plain_text(const PageText& page, std::size_t from, std::size_t to) {
    return text_of_glyphs(page, from, to).text;
}

std::optional<std::size_t> nearest_glyph(const std::vector<Glyph>& glyphs, double x, double y) {
    std::optional<std::size_t> best;
    double best_score = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        pdf::Rect b = pdf::kNoBounds;
        // A coordinate that is not a number compares false: it is passed over.
        for (const auto& p : glyphs[i].quad) b = pdf::unite(b, p);
        double dx = std::max({x - b.x1, b.x0 - x, 0.0});
        double dy = std::max({y - b.y1, b.y0 - y, 0.0});
        double score = 4 * dy + dx;
        if (!best) {
            best = i;
            best_score = score;
        } else if (score < best_score || (std::isnan(best_score) && !std::isnan(score))) {
            best = i;
            best_score = score;
        }
    }
    return best;
}

std::optional<std::size_t> line_at_point(const std::vector<TextLine>& lines, double x, double y) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].box.contains({x, y})) return i;
    return std::nullopt;
}

std::u32string search_chars(std::string_view text, std::uint8_t flags) {
    std::u32string chars = base::utf8_decode(text);
    if (flags & kMatchCase) return chars;
    for (auto& c : chars) {
        if (c >= U'A' && c <= U'Z') c += 32;
        else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c += 32;
        else if (c >= 0x80) c = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
    return chars;
}

std::vector<std::vector<std::size_t>> find_text(const PageText& page, std::string_view query, std::uint8_t flags) {
    std::vector<std::vector<std::size_t>> matches;
    TextWithMap whole = text_of_glyphs(page, 0, page.glyphs.size());
    std::u32string hay = search_chars(whole.text, flags);
    std::u32string needle = search_chars(query, flags);
    for (auto* s : {&hay, &needle})
        for (auto& c : *s)
            if (is_search_space(c)) c = U' ';
    if (needle.empty() || needle.size() > hay.size() || whole.map.size() != hay.size()) return matches;
    std::size_t p = 0;
    while (p + needle.size() <= hay.size()) {
        if (std::equal(needle.begin(), needle.end(), hay.begin() + static_cast<std::ptrdiff_t>(p))) {
            std::vector<std::size_t> glyphs;
            for (std::size_t i = p; i < p + needle.size(); ++i) {
                std::int64_t k = whole.map[i];
                if (k >= 0) glyphs.push_back(static_cast<std::size_t>(k));
            }
            // Right-to-left text reads against the glyphs' order; in page order the glyphs
            // next to each other make one selection box.
            std::sort(glyphs.begin(), glyphs.end());
            glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
            if (!glyphs.empty()) matches.push_back(std::move(glyphs));
            p += needle.size();
        } else {
            ++p;
        }
    }
    return matches;
}

std::vector<Quad> selection_rects(const PageText& page, const std::vector<std::size_t>& selected) {
    std::vector<Quad> quads;
    for (const auto& line : page.lines) {
        auto in_line = [&](std::size_t k) { return k >= line.start && k < line.end && k < page.glyphs.size(); };
        auto first = std::find_if(selected.begin(), selected.end(), in_line);
        if (first == selected.end()) continue;
        std::vector<std::size_t> run;
        auto emit = [&] {
            const Glyph& a = page.glyphs[run.front()];
            const Glyph& b = page.glyphs[run.back()];
            quads.push_back(Quad{a.quad[0], b.quad[1], b.quad[2], a.quad[3]});
            run.clear();
        };
        for (auto it = first; it != selected.end(); ++it) {
            if (!in_line(*it)) continue;
            if (!run.empty() && *it != run.back() + 1) emit();
            run.push_back(*it);
        }
        emit();
    }
    return quads;
}

}  // namespace core::render
