// Text layout and shrink-to-fit.
#include "core/paragraph/fit.hpp"

#include "core/base/utf.hpp"
#include "core/paragraph/words.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::paragraph {

namespace {

// With `keep_empty`, n separators give n + 1 pieces: "a\n\nb" gives "a", "" and "b", and an empty
// text gives one empty piece. Without it, runs of separators act as one and an empty text gives
// nothing.
std::vector<std::string> split(std::string_view text, char at, bool keep_empty) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (true) {
        const auto cut = text.find(at, from);
        const std::string_view piece = text.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
        if (keep_empty || !piece.empty()) out.emplace_back(piece);
        if (cut == std::string_view::npos) break;
        from = cut + 1;
    }
    return out;
}

std::size_t count_spaces(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), ' ')); }

// The UTF-8 length of the first character at `at`.
std::size_t char_length(std::string_view text, std::size_t at) {
    // Judged by the lead byte alone and cut to what is left of the text, so a sequence broken off
    // at the end cannot lead past it. `at` must lie inside the text.
    const auto b = static_cast<unsigned char>(text[at]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    return std::min(n, text.size() - at);
}

pdf::Point to_page(const pdf::Matrix& m, double x, double y) {
    return {x * m.a + y * m.c + m.e, x * m.b + y * m.d + m.f};
}

// Each line repeats the same four scale and rotation terms; only the origin differs. The font size
// is left to Tf.
void write_text_matrix(std::string& out, const pdf::Matrix& m, double x, double y) {
    const auto p = to_page(m, x, y);
    for (double v : {m.a, m.b, m.c, m.d}) out += pdf::write_number(v) + ' ';
    out += pdf::write_number(p.x) + ' ' + pdf::write_number(p.y) + " Tm\n";
}

// Cuts the text into stretches of one face and writes a TJ for each. Tf is written only when the
// face differs from fonts.current, which lives on between calls, so a caller that changes the size
// must first reset it to None, as write_text_block does.
void write_text_run(std::string& out, fonts::ParagraphFonts& fonts, std::string_view text, double size, double extra) {
    const std::u32string chars = base::utf8_decode(text);
    std::size_t k = 0;
    while (k < chars.size()) {
        auto uses = [&](char32_t c) {
            const auto* e = fonts.entry(c);
            return e && e->use_fallback;
        };
        const bool fallback = uses(chars[k]);
        std::size_t end = k;
        // Spaces stay inside a fallback stretch, so that a right-to-left line in the
        // fallback face is shaped, and ordered, as one.
        while (end < chars.size() && (uses(chars[end]) == fallback || (fallback && chars[end] == U' '))) ++end;
        const auto want = fallback ? fonts::CurrentFont::Fallback : fonts::CurrentFont::Main;
        if (fonts.current != want) {
            out += "/" + (fallback ? fonts.fallback_resource : fonts.main_resource) + " " + pdf::write_number(size) +
                   " Tf\n";
            fonts.current = want;
        }
        fonts::Font& font = fallback ? *fonts.fallback : fonts.main;
        const std::string stretch = base::utf32_to_utf8(std::u32string_view(chars).substr(k, end - k));
        // The font positions a shaped stretch itself, given the size and the justification's
        // extra. The character-by-character corrections below apply only to text that needs no
        // shaping.
        if (fonts::needs_shaping(stretch)) {
            out += font.show_text(stretch, size, extra);
            k = end;
            continue;
        }
        out += "[";
        std::string piece;
        for (std::size_t i = k; i < end; ++i) {
            base::append_utf8(piece, chars[i]);
            // What moves the next glyph to where the measures put it: the face's own advance
            // (widened by the scale) against the measured one and its kerning, and the
            // justification's extra after a space; in thousandths of the widened em.
            double shift = 0;
            // TJ numbers are subtracted from the position, so a positive shift pulls the next
            // glyph back. With an own advance of 0.5, a measured one of 0.55, kerning of -0.01 and
            // scale 1, the target is 0.54 and the shift -40, which pushes it 0.04 em on.
            if (const auto* e = fonts.entry(chars[i])) {
                double target = e->advance;
                if (i + 1 < chars.size())
                    if (auto kern = fonts.kerning.find({chars[i], chars[i + 1]}); kern != fonts.kerning.end())
                        target += kern->second;
                shift = 1000 * (e->own - target / fonts.scale);
            }
            // An extra of 1.2 at size 12 and scale 1 gives -100, a tenth of an em more room after
            // the space.
            if (chars[i] == U' ') shift -= 1000 * extra / (size * fonts.scale);
            // Glyphs gather in one string until a correction is due. The stretch's last character
            // flushes it in any case, or its tail would be lost.
            if (std::abs(shift) >= 0.0005 || i + 1 == end) {
                out += font.encode_text(piece);
                if (std::abs(shift) >= 0.0005) out += " " + pdf::write_number(shift) + " ";
                piece.clear();
            }
        }
        out += "] TJ\n";
        k = end;
    }
}

}  // namespace

double space_below(const ParagraphSurroundings& around, const LayoutParameters& p, double bottom, double old_size) {
    // The column is narrowed by half a unit on both sides so that boxes merely touching its edge
    // do not count, and a hanging indent widens it to the left. A box may overlap the old text's
    // bottom a little: with bottom 100 and old size 10, one whose top is at 102 counts as
    // following, one at 104 does not.
    const double left = p.x + std::min(p.i, 0.0) + 0.5, right = p.x + p.w - 0.5, reach = bottom + 0.3 * old_size;
    double top = around.crop_box.y0;
    bool follows = false;
    auto consider = [&](const pdf::Rect& b) {
        if (b.x1 > left && b.x0 < right && b.y1 <= reach && !std::isnan(b.y1)) {
            top = std::isnan(top) ? b.y1 : std::max(top, b.y1);
            follows = true;
        }
    };
    for (const auto& b : around.glyph_boxes) consider(b);
    for (const auto& b : around.painted_boxes) consider(b);
    // Whatever follows keeps at least the gap it had: the new text reaches no lower than the
    // old one did, and shrinks (where allowed) to stay above that. Only free space down to
    // the crop box may be taken.
    if (follows) return bottom;
    // With nothing below, the text may go down to the crop box, but the limit never rises above
    // the old bottom, even if that already lay under the crop box.
    return std::isnan(top) ? bottom : std::min(top, bottom);
}

// Fills lines greedily, one line feed at a time, then places each finished line by alignment.
// Words are numbered exactly as kept_line_breaks numbers them; if the two ways of splitting
// drifted apart, old breaks would land on the wrong words.
std::vector<LaidOutLine> layout_text(std::string_view text, const fonts::ParagraphFonts& fonts,
                                     const LayoutParameters& p, double s, std::span<const std::size_t> kept_breaks) {
    auto width = [&](std::string_view t) { return fonts.text_width(t, s); };
    const double sw = width(" ");
    // As far as a typesetter closes spaces up to keep a line's words together.
    const double closing = p.justify ? 0.4 * sw : 0;
    // The binary search needs the breaks in ascending order, which is how kept_line_breaks returns
    // them.
    auto kept = [&](std::size_t word) { return std::binary_search(kept_breaks.begin(), kept_breaks.end(), word); };
    std::size_t word_number = 0;
    bool on_kept_line = !kept_breaks.empty();
    std::vector<LaidOutLine> lines;
    const std::vector<std::string> sources = split(text, '\n', true);
    for (std::size_t src = 0; src < sources.size(); ++src) {
        const std::string& source = sources[src];
        // The text's very last line is stretched too where the paragraph breaks off here.
        const bool full_last = p.justify_last && src + 1 == sources.size();
        std::vector<std::string> words = split(source, ' ', false);
        // A list marker is set apart only when the hanging indent has room for it plus 0.15 of the
        // size. At size 10 with an indent of -18, a marker 8 wide needs 9.5 and qualifies: it goes
        // to x - 18 and the text starts at x.
        std::optional<std::string> marker;
        if (p.align == 0 && lines.empty() && words.size() >= 2 && list_marker(words[0]) != ListMarker::None &&
            -p.i >= width(words[0]) + 0.15 * s) {
            marker = words[0];
            words.erase(words.begin());
        }
        const bool unindented = p.align != 0 || marker.has_value();
        std::vector<std::string> made;
        // Only the very first line of the text carries the indent. With a width of 200, an indent
        // of 20 leaves it 180 and one of -20 gives it 220. This has to be asked anew for each
        // line, since adding to `made` ends the first line.
        auto allowance = [&] { return (lines.empty() && made.empty() && !unindented) ? p.w - p.i : p.w; };
        std::string current;
        // The marker was taken out of `words` but still counts as word 0.
        if (marker) ++word_number;
        for (const std::string& word : words) {
            const std::size_t number = word_number++;
            // Unless an edit shortened it well below the column's width, where it takes words up.
            if (!current.empty() && on_kept_line && kept(number) && width(current) >= 0.8 * allowance()) {
                made.push_back(std::move(current));
                current.clear();
            }
            const std::string candidate = current.empty() ? word : current + " " + word;
            // On a kept line the words may overrun by what closing the spaces can win back: with
            // spaces 3 wide, closing is 1.2, so a justified line with 8 of them may be 9.6 too
            // wide. The tiny constant absorbs rounding.
            const double room = allowance() + 0.000001 +
                                (on_kept_line && !current.empty() ? closing * static_cast<double>(count_spaces(candidate)) : 0);
            if (width(candidate) <= room) {
                current = candidate;
                continue;
            }
            if (!current.empty()) {
                made.push_back(std::move(current));
                current.clear();
            }
            // A line begun by overflow counts as kept only if its first word also began a line
            // before. After an edit has shifted the words, lines therefore fill normally until an
            // old line start comes round again.
            on_kept_line = kept(number);
            std::string_view rest = word;
            while (true) {
                // A word wider than the line is cut between characters. A single character is
                // accepted even when too wide, as it cannot be cut further.
                if (width(rest) <= allowance() + 0.000001 || char_length(rest, 0) == rest.size()) {
                    current = std::string(rest);
                    break;
                }
                // The first character is taken without measuring, so each round uses up some of
                // the word and the loop ends.
                std::size_t cut = char_length(rest, 0);
                while (cut < rest.size()) {
                    const std::size_t next = cut + char_length(rest, cut);
                    if (width(rest.substr(0, next)) > allowance() + 0.000001) break;
                    cut = next;
                }
                made.emplace_back(rest.substr(0, cut));
                rest = rest.substr(cut);
            }
        }
        // Added even when empty, so that a blank source line keeps its place as an empty line and
        // the result has at least one line.
        made.push_back(std::move(current));
        for (std::size_t k = 0; k < made.size(); ++k) {
            const bool first = lines.empty();
            const double w = width(made[k]);
            const std::size_t n = count_spaces(made[k]);
            LaidOutLine line{made[k]};
            if (p.align == 1) {
                line.text_x = p.x + (p.w - w) * 0.5;
            } else if (p.align != 0) {
                line.text_x = p.x + p.w - w;
            } else {
                if (p.justify && (k + 1 < made.size() || full_last) && n > 0) {
                    // The line's leftover width shared among its spaces: 200 wide, 188 used and 6
                    // spaces give 2 each.
                    const double e = (p.w - ((first && !unindented) ? p.i : 0) - w) / static_cast<double>(n);
                    // Stretching is dropped when a space would reach 0.95 of the size. At size 10
                    // with spaces of 2.5, an extra of 2 is fine, but 12 left to one space would
                    // make it 14.5 and the line stays ragged. A negative extra is taken only as
                    // far as the closing that the filling above allowed.
                    if ((e > 0 && 0.95 * s > sw + e) || (e < 0 && e >= -closing - 0.000001)) line.extra = e;
                }
                line.text_x = (first && !unindented) ? p.x + p.i : p.x;
            }
            if (first && marker) {
                line.marker = marker;
                line.marker_x = p.x + p.i;
            }
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// Matches old and new words by their longest common subsequence, then keeps a break only where the
// words on both sides of it survived as neighbours. Old lines "the quick" and "brown fox" against
// "the quick brown cat" keep word 2; against "the slow brown fox" they keep none.
std::vector<std::size_t> kept_line_breaks(const std::vector<std::vector<std::string>>& lines, std::string_view text) {
    std::vector<std::string> old_words, new_words;
    std::vector<bool> starts;
    for (const auto& line : lines)
        for (std::size_t k = 0; k < line.size(); ++k) {
            old_words.push_back(line[k]);
            // The paragraph's first word starts a line but has no word before it, so it is no
            // break.
            starts.push_back(k == 0 && old_words.size() > 1);
        }
    for (const std::string& source : split(text, '\n', true))
        for (auto& word : split(source, ' ', false)) new_words.push_back(std::move(word));
    // The table takes four bytes for each pair of words, so the limit on n * m holds it to about
    // 16 MB.
    const std::size_t n = old_words.size(), m = new_words.size();
    std::vector<std::size_t> kept;
    // Longer paragraphs than a page holds are set afresh rather than matched word by word.
    if (n < 2 || m < 2 || n * m > 4'000'000) return kept;
    // The longest common run of words, as a table of suffix lengths.
    std::vector<std::uint32_t> table((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return table[i * (m + 1) + j]; };
    // Filled from the end, because each cell needs those after it; the extra last row and column
    // stay zero for "nothing left".
    for (std::size_t i = n; i-- > 0;)
        for (std::size_t j = m; j-- > 0;)
            at(i, j) = old_words[i] == new_words[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));
    std::vector<std::optional<std::size_t>> match(m);
    // Walks the table forwards to pick one longest match. On a tie the old word is skipped first,
    // which makes the choice repeatable.
    for (std::size_t i = 0, j = 0; i < n && j < m;) {
        if (old_words[i] == new_words[j]) {
            match[j] = i;
            ++i, ++j;
        } else if (at(i + 1, j) >= at(i, j + 1)) {
            ++i;
        } else {
            ++j;
        }
    }
    for (std::size_t j = 1; j < m; ++j)
        if (match[j] && match[j - 1] && *match[j - 1] + 1 == *match[j] && starts[*match[j]]) kept.push_back(j);
    return kept;
}

std::string write_text_block(fonts::ParagraphFonts& fonts, const std::vector<LaidOutLine>& lines,
                             const pdf::Matrix& m, double b1, double s, double h,
                             const content::Colour& colour, const LayoutParameters& p) {
    // find_stored_blocks and block_layout read this back, so the tag must equal kBlockTag and the
    // BDC must come right after the q. The layout written is `p` as given, not the size and step
    // drawn: after shrinking, a later rewrite still starts from the unshrunk values.
    std::string out = "q\n/PelagrinPara <</X " + pdf::write_number(p.x) + " /W " + pdf::write_number(p.w) + " /I " +
                      pdf::write_number(p.i) + " /L " + pdf::write_number(p.l) + " /S " + pdf::write_number(p.s) +
                      " /A " + std::to_string(p.align) + " /J " + (!p.justify ? "0" : p.justify_last ? "2" : "1") +
                      ">> BDC\nBT\n";
    out += text::fill_colour_op(colour);
    // The block stands where the old text stood, so it meets the text state set there; its
    // glyphs are placed by the measures alone.
    out += "0 Tc 0 Tw 0 Ts 0 Tr " + pdf::write_number(100 * fonts.scale) + " Tz\n";
    // The new text object must choose its own font, so the first run has to write a Tf whatever
    // face an earlier block ended with.
    fonts.current = fonts::CurrentFont::None;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Counted by index, so an empty line writes nothing yet still takes up one step.
        const double y = b1 - static_cast<double>(i) * h;
        if (lines[i].marker) {
            write_text_matrix(out, m, lines[i].marker_x, y);
            write_text_run(out, fonts, *lines[i].marker, s, 0);
        }
        if (!lines[i].text.empty()) {
            write_text_matrix(out, m, lines[i].text_x, y);
            write_text_run(out, fonts, lines[i].text, s, lines[i].extra);
        }
    }
    out += "ET\nEMC\nQ\n";
    return out;
}

// Gives each line a box one em high, from 0.22 of the size below the baseline to 0.78 above, and
// joins them in the layout's own coordinates before going to the page.
pdf::Rect text_block_bounds(const fonts::ParagraphFonts& fonts, const std::vector<LaidOutLine>& lines,
                                        const pdf::Matrix& m, double b1, double s, double h) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    pdf::Rect block{inf, inf, -inf, -inf};  // before m takes it to the page
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        if (line.text.empty()) continue;
        // The justification's extra is not part of the measured width and has to be added for each
        // space.
        const double w = fonts.text_width(line.text, s) + line.extra * static_cast<double>(count_spaces(line.text));
        const double right = line.text_x + w, left = line.marker ? line.marker_x : line.text_x;
        const double y = b1 - static_cast<double>(i) * h;
        block.x0 = std::min({block.x0, left, right});
        block.x1 = std::max({block.x1, left, right});
        block.y0 = std::min(block.y0, y - 0.22 * s);
        block.y1 = std::max(block.y1, y + 0.78 * s);
    }
    // No line had text, so the box is still infinite; a single point on the first baseline stands
    // in for it.
    if (block.x0 == inf) block = {0, b1, 0, b1};
    // All four corners are taken to the page, since under a rotating matrix two opposite ones
    // would not span the box.
    pdf::Rect out = pdf::kNoBounds;
    for (double x : {block.x0, block.x1})
        for (double y : {block.y0, block.y1}) out = pdf::unite(out, to_page(m, x, y));
    return out;
}

// Lays the whole text out afresh at each scale, because smaller letters change where lines break,
// and stops at the first scale that stays above the floor or at the least one allowed.
FittedText fit_text(fonts::ParagraphFonts& fonts, std::string_view text, const FitInput& in,
                    const ParagraphSurroundings& around) {
    const auto& p = in.layout;
    // The old text's bottom uses the same 0.22 of the size as the new one's below, so that the two
    // compare like for like; 0.01 is left for rounding.
    const double floor =
        space_below(around, p, in.old_last_baseline - 0.22 * in.old_size, in.old_size) - 0.01;
    double scale = 1;
    while (true) {
        // Layout, output and bounds all use this one rounded size, so what is measured is what is
        // drawn.
        const double s = std::round(p.s * scale * 10000) / 10000;
        const double h = p.l * scale;
        auto lines = layout_text(text, fonts, p, s, in.kept_breaks);
        // layout_text returns at least one line, so the subtraction cannot wrap. Three lines from
        // 700 with step 12 and size 10 end at 700 - 24 - 2.2 = 673.8.
        const double bottom = in.first_baseline - static_cast<double>(lines.size() - 1) * h - 0.22 * s;
        // With a least scale of 1 the first pass is final and nothing shrinks. At the least scale
        // the result is returned even if it reaches too low, and `fits` tells the caller so.
        if (in.least_scale + 0.000000001 >= scale || bottom >= floor) {
            FittedText out;
            out.content = write_text_block(fonts, lines, in.to_page, in.first_baseline, s, h, in.colour, p);
            out.bounds = text_block_bounds(fonts, lines, in.to_page, in.first_baseline, s, h);
            out.size = s;
            out.scale = scale;
            out.line_count = lines.size();
            out.fits = bottom >= floor;
            return out;
        }
        // Goes 1, 0.975, 0.95 and so on; the maximum makes the last step land exactly on the least
        // scale instead of passing it.
        scale = std::max(scale - 0.025, in.least_scale);
    }
}

}  // namespace core::paragraph
