/*
 * Puts a line of glyphs into reading order: each glyph's text is classed by its characters' ICU
 * direction, the whole line is reversed, then left-to-right stretches are reversed back. The line
 * must come in already ordered by position, which placed_left_to_right does; right_to_left_text
 * joins the resulting pieces.
 */
#include "core/tables/bidi.hpp"

#include "core/base/utf.hpp"

#include <unicode/uchar.h>

#include <algorithm>

namespace core::tables {

Strong strong_of(std::string_view text) {
    bool left = false;
    for (char32_t c : base::utf8_decode(text)) {
        switch (u_charDirection(static_cast<UChar32>(c))) {
            case U_RIGHT_TO_LEFT:
            // One right-to-left letter settles it, even after digits or Latin letters; Left has to
            // wait for the end of the scan.
            case U_RIGHT_TO_LEFT_ARABIC: return Strong::Right;
            case U_LEFT_TO_RIGHT:
            case U_EUROPEAN_NUMBER:
            case U_ARABIC_NUMBER: left = true; break;
            default: break;
        }
    }
    return left ? Strong::Left : Strong::Neutral;
}

bool mostly_right_to_left(std::string_view text) {
    std::size_t right = 0, left = 0;
    for (char32_t c : base::utf8_decode(text)) {
        const auto d = u_charDirection(static_cast<UChar32>(c));
        if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC) ++right;
        else if (d == U_LEFT_TO_RIGHT) ++left;
    }
    // A tie counts as right to left. Digits count for neither side, so text of digits alone gives
    // false.
    return right > 0 && right >= left;
}

std::vector<LogicalPiece> right_to_left_line(const render::PageText& text, std::span<const std::size_t> line) {
    std::vector<LogicalPiece> pieces;
    const render::Glyph* previous = nullptr;
    for (std::size_t g : line) {
        if (g >= text.glyphs.size() || text.glyphs[g].text.empty()) continue;
        const auto& glyph = text.glyphs[g];
        // A gap wider than a fifth of an em stands for a space.
        if (previous && glyph.quad[0].x - previous->quad[1].x > 0.2 * std::max(glyph.size, 1.0) && glyph.text != " " &&
            previous->text != " ")
            pieces.push_back({g, " ", Strong::Neutral, true});
        const Strong strong = strong_of(glyph.text);
        std::string shown = glyph.text;
        if (strong == Strong::Right) {
            // Reversed here so that reading the line from the right gives them as written.
            std::u32string chars = base::utf8_decode(shown);
            std::reverse(chars.begin(), chars.end());
            shown = base::utf32_to_utf8(chars);
        }
        pieces.push_back({g, std::move(shown), strong, false});
        // Skipped glyphs never get here, so the next gap is measured from the last glyph kept.
        previous = &glyph;
    }
    // A gap piece was pushed just before its glyph, so it still lies between the same two glyphs
    // once reversed.
    std::reverse(pieces.begin(), pieces.end());
    // Left-to-right stretches: from a Left piece to the last Left piece before a Right one.
    for (std::size_t i = 0; i < pieces.size();) {
        if (pieces[i].strong != Strong::Left) {
            ++i;
            continue;
        }
        // Neutral pieces after the last Left one stay outside the stretch. Placed as 1, 2, space,
        // alef, the line is now alef, space, 2, 1; only the last two turn, giving alef, space, 1,
        // 2.
        std::size_t last = i;
        std::size_t j = i + 1;
        for (; j < pieces.size() && pieces[j].strong != Strong::Right; ++j)
            if (pieces[j].strong == Strong::Left) last = j;
        std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i), pieces.begin() + static_cast<std::ptrdiff_t>(last + 1));
        i = last + 1;
    }
    return pieces;
}

std::string right_to_left_text(const render::PageText& text, std::span<const std::size_t> line) {
    std::string out;
    for (const auto& piece : right_to_left_line(text, line)) out += piece.text;
    return out;
}

std::vector<std::size_t> placed_left_to_right(const render::PageText& text, std::span<const std::size_t> line) {
    std::vector<std::size_t> out;
    for (std::size_t g : line)
        if (g < text.glyphs.size()) out.push_back(g);
    std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
        const auto& qa = text.glyphs[a].quad;
        const auto& qb = text.glyphs[b].quad;
        // Sums of the two corners order glyphs as their midpoints would; equal sums keep the
        // incoming order.
        return qa[0].x + qa[1].x < qb[0].x + qb[1].x;
    });
    return out;
}

}  // namespace core::tables
