/*
 * Turns the pieces chosen for one line into positioned items: text, rules, boxes, pictures and
 * link areas. measure_line first settles height and baseline from the largest content, then the
 * horizontal start and word spacing, then the visual order, and last gathers neighbouring pieces
 * into text segments, which emit_text_segment writes out with their decoration. A list marker goes
 * through marker_parts both when its width is asked for and when it is drawn, so the two agree.
 * The fonts, with their cached advances, are shared through the layout.
 */
#include "core/flow/measure.hpp"
#include "core/base/utf.hpp"
#include "core/flow/fallback.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace core::flow {

namespace {

// Counts characters, not bytes: a two-byte letter adds one.
size_t char_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i = base::utf8_at(text, i).next) ++n;
    return n;
}

// The rise above the baseline in points, negative for a lowered run: at size 12, position 1 gives
// 4.2 and position 2 gives -1.8. As y grows downwards, callers subtract it from the baseline.
double shift_of(const FlowRun& run) {
    double size = run_size(run.size);
    if (run.vertical_position == 1) return 0.35 * size;
    if (run.vertical_position == 2) return -0.15 * size;
    return 0;
}

// Characters no installed face has are drawn as glyph 0 of the run's face; where that glyph
// is empty, a box in the text's colour stands in its place, so the gap never hides them.
void box_missing_characters(FlowLayout& layout, std::vector<LineItem>& out, std::string_view text, size_t font_index,
                            const FlowRun& run, double x, double width, double baseline, bool rtl) {
    FlowFont& font = layout.fonts[font_index];
    // Glyph 0 has an outline, so the face shows a box by itself.
    if (font.missing_drawn) return;
    const double e = effective_size(run);
    const double t = std::max(0.05 * e, 0.3);
    double offset = 0;
    for (size_t at = 0; at < text.size();) {
        const base::Utf8At d = base::utf8_at(text, at);
        at = d.next;
        // Characters with a glyph are measured too, since the offset has to pass them to reach the
        // missing ones.
        const float known = font.advance(d.c);
        const double advance = (known >= 0 ? known : font.missing_advance) * e;
        if (known < 0 && char_class(d.c) == CharClass::Visible) {
            // Inside the character's own advance, so that neighbouring boxes stay apart.
            const double w = advance > 0 ? 0.8 * advance : 0.3 * e, h = 0.7 * e;
            // Right-to-left text starts at the right edge, so the offset counts back from there.
            // At size 10 with an advance of 5, the box is 4 wide and starts 0.5 inside the
            // character's space.
            const double left = (rtl ? x + width - offset - advance : x + offset) + (advance - w) / 2;
            const double top = baseline - h;
            for (const auto& [bx, by, bw, bh] : {std::array{left, top, w, t}, std::array{left, baseline - t, w, t},
                                                  std::array{left, top, t, h}, std::array{left + w - t, top, t, h}})
                out.push_back(FillRectItem{bx, by, bw, bh, run.colour, true});
        }
        offset += advance;
    }
}

// Null when the paragraph has no runs or holds only pictures.
const FlowRun* first_text_run(const FlowParagraph& paragraph) {
    for (const auto& run : paragraph.runs)
        if (!run.picture) return &run;
    return nullptr;
}

// Whether the paragraph's first strong character is right to left.
bool paragraph_is_rtl(const FlowParagraph& paragraph) {
    for (const auto& run : paragraph.runs) {
        if (run.picture) continue;
        for (size_t i = 0; i < run.text.size();) {
            base::Utf8At d = base::utf8_at(run.text, i);
            i = d.next;
            // Digits, spaces and punctuation decide nothing, so a paragraph that opens with a
            // number takes its direction from the first letter after it. With no strong character
            // at all it is left to right.
            switch (u_charDirection(static_cast<UChar32>(d.c))) {
                case U_LEFT_TO_RIGHT: return false;
                case U_RIGHT_TO_LEFT:
                case U_RIGHT_TO_LEFT_ARABIC: return true;
                default: break;
            }
        }
    }
    return false;
}

// The bidirectional level of each of the first `count` pieces, all 0 for a left-to-right
// line of text no right-to-left character or control can enter.
std::vector<uint8_t> piece_levels(const FlowParagraph& paragraph, const std::vector<BreakItem>& items,
                                  const std::vector<LinePiece>& pieces, size_t count, bool rtl) {
    std::vector<uint8_t> levels(count, rtl ? 1 : 0);
    std::u16string units;
    // Where each piece starts in the UTF-16 text; a final entry with the total length closes the
    // last piece's range.
    std::vector<size_t> first_unit;
    bool plain = !rtl;
    for (size_t k = 0; k < count; ++k) {
        first_unit.push_back(units.size());
        const BreakItem& item = items[pieces[k].item];
        if (item.kind == BreakKind::Tab) {
            units += u'\t';
            continue;
        }
        if (item.kind != BreakKind::Text && item.kind != BreakKind::Space) {
            // A picture or other non-text piece is represented by one neutral object character, so
            // it takes part in the ordering and has a level of its own.
            units += u'\uFFFC';
            continue;
        }
        const std::string_view text =
            std::string_view(paragraph.runs[item.run].text).substr(pieces[k].start, pieces[k].end - pieces[k].start);
        for (size_t i = 0; i < text.size();) {
            base::Utf8At d = base::utf8_at(text, i);
            i = d.next;
            // Below U+0590 every character is left to right or neutral.
            if (d.c >= 0x590) plain = false;
            if (d.c < 0x10000) {
                units += static_cast<char16_t>(d.c);
            } else {
                units += static_cast<char16_t>(U16_LEAD(d.c));
                units += static_cast<char16_t>(U16_TRAIL(d.c));
            }
        }
        if (pieces[k].hyphen) units += u'-';
    }
    if (plain || units.empty()) return levels;
    first_unit.push_back(units.size());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, void (*)(UBiDi*)> bidi(ubidi_openSized(static_cast<int32_t>(units.size()), 0, &status),
                                                   ubidi_close);
    if (U_SUCCESS(status))
        ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()),
                      rtl ? 1 : 0, nullptr, &status);
    const UBiDiLevel* unit_levels = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    // If ICU fails, the pieces keep the paragraph's base level and the line is still produced.
    if (U_FAILURE(status) || !unit_levels) return levels;
    for (size_t k = 0; k < count; ++k) {
        // A piece without text has no levels to compare, and reading the minimum of an empty range
        // would be invalid.
        if (first_unit[k] == first_unit[k + 1]) continue;
        // In a right-to-left piece that mixes letters at level 1 with digits at level 2, the piece
        // takes 1.
        levels[k] = *std::min_element(unit_levels + first_unit[k], unit_levels + first_unit[k + 1]);
    }
    return levels;
}

// The marker's pieces, one a font, each with its width in `x` until it is placed.
std::vector<TextItem> marker_parts(FlowLayout& layout, const FlowParagraph& paragraph, double baseline, double& total) {
    // The marker looks like the first text run, or like a default run when there is none, but is
    // never raised or lowered with it.
    FlowRun style;
    if (const FlowRun* run = first_text_run(paragraph)) style = *run;
    style.vertical_position = 0;
    const size_t marker_font = font_for_style(layout, run_style(style));
    const double m = run_size(style.size);
    std::vector<TextItem> parts;
    total = 0;
    size_t taken = 0;
    const std::string& text = *paragraph.list_marker;
    // At most 64 characters are taken; skipped ones do not count towards that limit.
    for (size_t i = 0; i < text.size() && taken < 64;) {
        base::Utf8At d = base::utf8_at(text, i);
        std::string_view bytes(text.data() + i, d.next - i);
        i = d.next;
        if (char_class(d.c) != CharClass::Visible && d.c != 0x20) continue;
        ++taken;
        CharFont cf = font_for_char(layout, marker_font, d.c);
        // A fallback face for some character starts a new part, because a text item has a single
        // font.
        if (parts.empty() || parts.back().font != cf.font) {
            TextItem item;
            item.font = cf.font;
            item.size = m;
            item.colour = style.colour;
            item.baseline = baseline;
            item.fake_bold = style.bold && !layout.fonts[cf.font].bold;
            item.fake_italic = style.italic && !layout.fonts[cf.font].italic;
            parts.push_back(item);
        }
        parts.back().text += bytes;
        parts.back().x += cf.advance * m;
        total += cf.advance * m;
    }
    return parts;
}

void add_marker(FlowLayout& layout, const FlowParagraph& paragraph, const ParagraphGeometry& geometry, double baseline,
                std::vector<LineItem>& out) {
    double total = 0;
    auto parts = marker_parts(layout, paragraph, baseline, total);
    const double m = parts.empty() ? 0 : parts.front().size;
    // Without a fixed position the marker ends 0.4 of its size before the first line's text: an
    // indent of 36, a width of 8 and size 10 put it at 24. A wide marker stops at 0 rather than
    // leaving the area on the left.
    double x = geometry.marker_x ? *geometry.marker_x
                                 : std::max(geometry.left_indent + geometry.first_line_indent - total - 0.4 * m, 0.0);
    for (auto& part : parts) {
        // Until now x held the part's width; it is read before the position overwrites it.
        double width = part.x;
        part.x = x;
        x += width;
        out.push_back(std::move(part));
    }
}

}  // namespace

double list_marker_width(FlowLayout& layout, const FlowParagraph& paragraph) {
    if (!paragraph.list_marker) return 0;
    double total = 0;
    // The parts are thrown away, so the baseline passed here does not matter.
    marker_parts(layout, paragraph, 0, total);
    return total;
}

void emit_text_segment(std::vector<LineItem>& out, const std::vector<FlowFont>& fonts, const FlowRun& run,
                       TextItem segment, double width, double line_height) {
    const FlowFont& font = fonts[segment.font];
    const double e = segment.size;
    const double yb = segment.baseline;
    if (run.highlight)
        out.push_back(FillRectItem{segment.x, yb - e * font.ascent, width, e * (font.ascent + font.descent),
                                   *run.highlight, false});
    // A sixteenth of the size, but at least 0.3 points: 0.75 at size 12, 0.3 at size 4.
    const double t = std::max(0.0625 * e, 0.3);
    if (run.underline) out.push_back(FillRectItem{segment.x, yb + 0.1 * e, width, t, run.colour, false});
    if (run.strikethrough) out.push_back(FillRectItem{segment.x, yb - 0.3 * e, width, t, run.colour, true});
    if (run.link) {
        bool merged = false;
        // A link running over several segments becomes one area as long as they touch within half
        // a point; a gap such as a tab starts a new one. The test for y 0 admits areas that begin
        // at the line's top, as those of text do.
        for (auto it = out.rbegin(); it != out.rend(); ++it) {
            auto* area = std::get_if<LinkAreaItem>(&*it);
            if (area && area->target == *run.link && area->y == 0 &&
                std::fabs(area->x + area->width - segment.x) < 0.5) {
                area->width += width;
                merged = true;
                break;
            }
        }
        if (!merged) out.push_back(LinkAreaItem{*run.link, segment.x, 0, width, line_height});
    }
    // Moved last, since the decoration above still reads the segment's position.
    out.push_back(std::move(segment));
}

FlowLine measure_line(FlowLayout& layout, const FlowParagraph& paragraph, const ParagraphGeometry& geometry,
                      const std::vector<BreakItem>& items, const std::vector<LinePiece>& pieces, bool first_line,
                      bool justify_allowed) {
    // Trailing spaces are neither measured nor drawn.
    size_t count = pieces.size();
    while (count > 0 && items[pieces[count - 1].item].kind == BreakKind::Space) --count;

    double total = 0, picture = 0, ascent = 0, descent = 0, largest = 0;
    size_t spaces = 0;
    bool has_tab = false;
    for (size_t k = 0; k < count; ++k) {
        const LinePiece& piece = pieces[k];
        const BreakItem& item = items[piece.item];
        total += piece.width;
        switch (item.kind) {
            case BreakKind::Tab: has_tab = true; break;
            case BreakKind::Picture: picture = std::max(picture, geometry.pictures[item.start].height); break;
            case BreakKind::Text:
            case BreakKind::Space: {
                const FlowRun& run = paragraph.runs[item.run];
                const double b = run_size(run.size);
                const double e = effective_size(run);
                const double s = shift_of(run);
                const FlowFont& font = layout.fonts[item.font];
                // A raised run reaches further up and less far down, so the shift is added to the
                // ascent and taken from the descent.
                ascent = std::max(ascent, e * font.ascent + s);
                descent = std::max(descent, e * font.descent - s);
                largest = std::max(largest, b);
                // Trailing spaces are already cut off, so justification shares the room among the
                // spaces that will be drawn.
                if (item.kind == BreakKind::Space)
                    spaces += char_count(std::string_view(run.text).substr(piece.start, piece.end - piece.start));
                break;
            }
            default: break;
        }
    }
    // A line without text or picture still needs a height, taken from the default size: 11 at a
    // spacing of 1.2 gives 13.2.
    if (picture == 0 && ascent + descent == 0) {
        largest = geometry.default_size;
        ascent = 0.8 * largest;
        descent = 0.2 * largest;
    }
    const double leading = largest * geometry.line_spacing;
    // The text is centred in its leading: size 10 at 1.2 gives 12, and with ascent 8 and descent 2
    // the baseline lies at 9.
    const double y0 = (leading - ascent - descent) / 2 + ascent;
    FlowLine line;
    double baseline = y0;
    line.height = leading;
    // A picture stands on the baseline and pushes it down when it is taller than the space above.
    // With the baseline at 9 in a leading of 12, a picture of 30 gives a height of 33 and leaves
    // the 3 below the baseline unchanged.
    if (picture > y0) {
        line.height = leading + (picture - y0);
        baseline = picture;
    }
    const bool rtl = paragraph_is_rtl(paragraph);
    // An overfull line has no room to share, and the clamp keeps it from being shifted left or its
    // spaces from shrinking.
    const double room = std::max((first_line ? geometry.first_line_width : geometry.full_width) - total, 0.0);
    double word_spacing = 0, offset = 0;
    // A room of 30 over 6 spaces adds 5 to each. A tab rules this out, as wider spaces would move
    // the text off its tab position.
    if (justify_allowed && paragraph.justify && !has_tab && spaces > 0)
        word_spacing = room / static_cast<double>(spaces);
    else
        offset = paragraph.alignment == 0 ? (rtl ? room : 0) : paragraph.alignment == 1 ? room / 2 : room;
    // A right-to-left paragraph starts at the right, and its first-line indent with it.
    double x = geometry.left_indent + (first_line && !rtl ? geometry.first_line_indent : 0) + offset;

    // Comes first in the list, ahead of the marker and text it lies behind.
    if (paragraph.shading)
        line.items.push_back(FillRectItem{geometry.left_indent, 0, geometry.full_width, line.height, *paragraph.shading, false});
    if (first_line && paragraph.list_marker) add_marker(layout, paragraph, geometry, baseline, line.items);

    // Pieces are placed in visual order: each piece takes the lowest bidirectional level of
    // its characters (the shaper orders what lies inside a piece), and a segment only
    // gathers neighbours of one level, so right-to-left text reads from the right.
    const std::vector<uint8_t> levels = piece_levels(paragraph, items, pieces, count, rtl);
    std::vector<size_t> order(count);
    for (size_t k = 0; k < count; ++k) order[k] = k;
    if (std::any_of(levels.begin(), levels.end(), [](uint8_t level) { return level != 0; })) {
        std::vector<int32_t> map(count);
        // Fills the map from visual to logical position: levels 0, 1, 1, 0 give the order 0, 2, 1,
        // 3.
        ubidi_reorderVisual(levels.data(), static_cast<int32_t>(count), map.data());
        for (size_t v = 0; v < count; ++v) order[v] = static_cast<size_t>(map[v]);
    }

    // The open segment; g++ 12 misreads an optional TextItem here, hence the flag.
    TextItem segment;
    bool open = false;
    const FlowRun* open_run = nullptr;
    uint32_t open_run_index = 0;
    size_t open_last = 0;  // the logical index of the piece placed last
    double open_width = 0;
    // Does nothing when no segment is open, so it can be called before every tab and picture and
    // once at the end.
    auto close = [&] {
        if (!open) return;
        emit_text_segment(line.items, layout.fonts, *open_run, std::move(segment), open_width, line.height);
        open = false;
    };
    for (size_t v = 0; v < count; ++v) {
        const size_t k = order[v];
        const LinePiece& piece = pieces[k];
        const BreakItem& item = items[piece.item];
        const FlowRun& run = paragraph.runs[item.run];
        if (item.kind == BreakKind::Tab) {
            close();
            x += piece.width;
            continue;
        }
        if (item.kind == BreakKind::Picture) {
            close();
            const InlinePicture& inline_picture = geometry.pictures[item.start];
            const double top = baseline - inline_picture.height;
            line.items.push_back(PictureItem{x, top, inline_picture.width, inline_picture.height, inline_picture.picture});
            if (run.link) line.items.push_back(LinkAreaItem{*run.link, x, top, inline_picture.width, inline_picture.height});
            x += piece.width;
            continue;
        }
        if (item.kind != BreakKind::Text && item.kind != BreakKind::Space) continue;
        const bool piece_rtl = (levels[k] & 1) != 0;
        // Right-to-left pieces are met in falling logical order, so the expected neighbour is the
        // one before the last piece placed. Any other jump closes the segment, because its text
        // must stay contiguous in logical order.
        const bool follows = piece_rtl ? k + 1 == open_last : k == open_last + 1;
        if (open && (open_run_index != item.run || segment.font != item.font || segment.rtl != piece_rtl || !follows))
            close();
        if (!open) {
            segment = TextItem{};
            segment.x = x;
            segment.font = item.font;
            segment.size = effective_size(run);
            // Each segment has its own baseline, so raised and lowered runs can share a line.
            segment.baseline = baseline - shift_of(run);
            segment.word_spacing = word_spacing;
            segment.colour = run.colour;
            segment.fake_bold = run.bold && !layout.fonts[item.font].bold;
            segment.fake_italic = run.italic && !layout.fonts[item.font].italic;
            segment.rtl = piece_rtl;
            open = true;
            open_run = &run;
            open_run_index = item.run;
            open_width = 0;
        }
        open_last = k;
        std::string_view bytes = std::string_view(run.text).substr(piece.start, piece.end - piece.start);
        std::string text;
        double advance = piece.width;
        if (item.kind == BreakKind::Text) {
            text = bytes;
            if (piece.hyphen) text += '-';
            // Called before x moves on, and without the added hyphen, which is not part of the
            // run's text.
            box_missing_characters(layout, line.items, bytes, item.font, run, x, piece.width, segment.baseline, piece_rtl);
        } else {
            size_t n = char_count(bytes);
            // Every kind of space is written as a plain one, and each receives the word spacing;
            // the segment's width grows with it, so underlines and link areas cover the widened
            // gaps.
            text.assign(n, ' ');
            advance += static_cast<double>(n) * word_spacing;
        }
        // A right-to-left segment is met from its logical end: its text grows at the front.
        if (piece_rtl)
            segment.text.insert(0, text);
        else
            segment.text += text;
        x += advance;
        open_width += advance;
    }
    // The last segment is still open when the pieces run out.
    close();
    return line;
}

}  // namespace core::flow
