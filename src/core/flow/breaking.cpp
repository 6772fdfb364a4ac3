/*
 * Turns a flow paragraph into measured lines no wider than the column allows. break_lines first
 * settles the indents and line widths, then break_items cuts the runs into spaces, tabs, pictures
 * and unbreakable stretches of text, and LineFiller packs these greedily, going back to the last
 * place a break was allowed when one overflows. All three steps share one ParagraphGeometry, and
 * break_items adds the placed pictures to it, so it has to run before the filler. unbroken_width
 * reuses the same items to tell how wide a column must be for words to stay whole.
 */
#include "core/flow/breaking.hpp"
#include "core/base/utf.hpp"
#include "core/flow/fallback.hpp"
#include "core/flow/measure.hpp"
#include "core/flow/picture.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace core::flow {

namespace {

// Closing marks, small kana and iteration marks that may not begin a line. break_allowed consults
// both lists only when a neighbour is East Asian, so they play no part between two Latin letters.
constexpr std::u32string_view kNoBreakBefore =
    U"!%),.:;?]}、。，．：；！？）］｝〉》」』】〕〗〙〛”’…‥・ーぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々〻ヽヾゝゞ";
constexpr std::u32string_view kNoBreakAfter = U"([{（［｛〈《「『【〔〖〘〚“‘";

bool is_cjk(char32_t c) {
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3000 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FCF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool is_breaking_hyphen(char32_t c) { return c == 0x2D || c == 0x2010 || c == 0x2012 || c == 0x2013 || c == 0x2014; }

float advance_or_missing(FlowFont& font, char32_t c) {
    float advance = font.advance(c);
    return advance >= 0 ? advance : font.missing_advance;
}

// The latest place the current line may end. A space or text item resumes at the item after it,
// while a tab or picture resumes at itself, because the break lies before it.
struct Opportunity {
    enum Kind { None, Plain, Soft } kind = None;
    size_t keep = 0;    // pieces kept on the line
    size_t resume = 0;  // the item filling resumes from
};

class LineFiller {
public:
    LineFiller(FlowLayout& layout, const FlowParagraph& paragraph, const ParagraphGeometry& geometry,
               const std::vector<BreakItem>& items)
        : layout_(layout), paragraph_(paragraph), geometry_(geometry), items_(items) {}

    // Each pass either consumes item i, leaves it for a fresh line, or cuts the line and moves i
    // back to where the cut resumes.
    std::vector<FlowLine> fill() {
        size_t i = 0;
        std::optional<uint64_t> resume_at;  // inside a Text item being split
        while (i < items_.size()) {
            const BreakItem& item = items_[i];
            switch (item.kind) {
                case BreakKind::Space:
                    // Spaces that follow a wrap vanish, but those opening the paragraph or
                    // following a forced line break are kept as typed.
                    if (pieces_.empty() && began_by_wrapping_) {
                        ++i;
                        break;
                    }
                    // Added without testing the limit, so trailing spaces may hang past the edge;
                    // the next text then overflows and cuts back to just after them.
                    add(i, item.start, item.end, item.width);
                    opportunity_ = {Opportunity::Plain, pieces_.size(), i + 1};
                    ++i;
                    break;
                case BreakKind::LineBreak:
                    // Emits even with no pieces, so two breaks in a row give an empty line. A
                    // break ending the paragraph adds no further line.
                    emit(false);
                    began_by_wrapping_ = false;
                    ++i;
                    break;
                case BreakKind::Tab:
                case BreakKind::Picture: {
                    double width = item.width;
                    if (item.kind == BreakKind::Tab) {
                        const double interval = geometry_.tab_interval;
                        const double at = (first_ ? geometry_.first_line_indent : 0) + sum_;
                        // Moves to the next stop strictly beyond the current position, measured
                        // from the left indent: with stops every 36 points, 50 gives a width of
                        // 22, and 36 gives a full 36.
                        width = (std::floor(at / interval) + 1) * interval - at;
                    }
                    // Without an earlier opportunity the line is wrapped and the item tried again
                    // on an empty one, where a tab gets a new width. On an empty line it is added
                    // however wide it is.
                    if (sum_ + width > limit()) {
                        if (cut_at_opportunity()) break;
                        if (!pieces_.empty()) {
                            wrap();
                            break;
                        }
                    } else if (!pieces_.empty()) {
                        opportunity_ = {Opportunity::Plain, pieces_.size(), i};
                    }
                    add(i, item.start, item.end, width);
                    ++i;
                    break;
                }
                case BreakKind::Text: {
                    if (!resume_at && sum_ + item.width <= limit()) {
                        add(i, item.start, item.end, item.width);
                        after_text(i);
                        ++i;
                        break;
                    }
                    // Overflow: measure from the current start what still fits.
                    const uint64_t start = resume_at.value_or(item.start);
                    const std::string_view text = paragraph_.runs[item.run].text;
                    const double size = effective_size(paragraph_.runs[item.run]);
                    FlowFont& font = layout_.fonts[item.font];
                    // Can be negative when hanging spaces have passed the limit; then nothing fits
                    // and the line is cut.
                    const double room = limit() - sum_;
                    double fitted = 0;
                    uint64_t end = start;
                    while (end < item.end) {
                        base::Utf8At d = base::utf8_at(text, end);
                        double w = advance_or_missing(font, d.c) * size;
                        if (fitted + w > room) break;
                        fitted += w;
                        end = d.next;
                    }
                    // Reached by the tail of a split word, and also by a whole item whose summed
                    // character advances fit although its stored width, perhaps taken from shaped
                    // glyphs, did not.
                    if (end >= item.end) {
                        add(i, start, item.end, fitted);
                        after_text(i);
                        resume_at.reset();
                        // Breaking at an earlier opportunity is preferred to splitting a word.
                        // Items after the cut are read again from their start, so no split
                        // position may carry over.
                        ++i;
                    } else if (cut_at_opportunity()) {
                        resume_at.reset();
                    } else if (end > start) {
                        // Nowhere to break: the word is split where the room ends, and the next
                        // line goes on from that byte of the same item.
                        add(i, start, end, fitted);
                        wrap();
                        resume_at = end;
                    } else if (pieces_.empty()) {
                        // A line always makes progress: one character, however wide.
                        base::Utf8At d = base::utf8_at(text, start);
                        add(i, start, d.next, advance_or_missing(font, d.c) * size);
                        wrap();
                        if (d.next >= item.end) {
                            resume_at.reset();
                            ++i;
                        } else {
                            resume_at = d.next;
                        }
                    } else {
                        // Not one character fits behind the pieces already here, so the same
                        // position is tried again on an empty line.
                        wrap();
                    }
                    break;
                }
            }
            // A cut happens deep inside the switch, so the jump back to the resume item is made
            // here, after the case has finished.
            if (cut_) {
                cut_ = false;
                i = next_item_;
            }
        }
        // Guarantees at least one line, even for a paragraph without items; break_lines relies on
        // this when it calls front() and back().
        if (!pieces_.empty() || lines_.empty()) emit(false);
        return std::move(lines_);
    }

private:
    // The hundredth of a point absorbs rounding, as item widths are stored as floats and summed as
    // doubles.
    double limit() const { return (first_ ? geometry_.first_line_width : geometry_.full_width) + 0.01; }

    double hyphen_width(const BreakItem& item) {
        return advance_or_missing(layout_.fonts[item.font], U'-') * effective_size(paragraph_.runs[item.run]);
    }

    void add(size_t item, uint64_t start, uint64_t end, double width) {
        pieces_.push_back(LinePiece{item, start, end, width, false});
        sum_ += width;
    }

    void after_text(size_t i) {
        const BreakItem& item = items_[i];
        if (!item.break_after) return;
        if (item.soft_hyphen) {
            // A soft hyphen counts only if the hyphen it would show also fits. With a limit of
            // 100, a sum of 97 and a hyphen of 4, the earlier opportunity stays in force.
            if (sum_ + hyphen_width(item) <= limit()) opportunity_ = {Opportunity::Soft, pieces_.size(), i + 1};
        } else {
            opportunity_ = {Opportunity::Plain, pieces_.size(), i + 1};
        }
    }

    // Ends the line at the last opportunity; false when there is none.
    bool cut_at_opportunity() {
        if (opportunity_.kind == Opportunity::None) return false;
        // Drops the pieces after the opportunity. sum_ is not corrected here because wrap() resets
        // it at once.
        pieces_.resize(opportunity_.keep);
        if (opportunity_.kind == Opportunity::Soft && !pieces_.empty()) {
            LinePiece& last = pieces_.back();
            last.hyphen = true;
            last.width += hyphen_width(items_[last.item]);
        }
        next_item_ = opportunity_.resume;
        wrap();
        cut_ = true;
        return true;
    }

    void wrap() {
        emit(true);
        began_by_wrapping_ = true;
    }

    void emit(bool wrapped) {
        lines_.push_back(measure_line(layout_, paragraph_, geometry_, items_, pieces_, first_, wrapped));
        // Cleared after a forced break too, so the first-line indent and width apply to the
        // paragraph's first line alone.
        first_ = false;
        pieces_.clear();
        sum_ = 0;
        opportunity_ = {};
    }

    FlowLayout& layout_;
    const FlowParagraph& paragraph_;
    const ParagraphGeometry& geometry_;
    const std::vector<BreakItem>& items_;
    std::vector<LinePiece> pieces_;
    std::vector<FlowLine> lines_;
    double sum_ = 0;
    bool first_ = true;
    bool began_by_wrapping_ = false;
    Opportunity opportunity_;
    bool cut_ = false;
    // Meaningful only while cut_ is set.
    size_t next_item_ = 0;
};

std::vector<BreakItem> break_items(FlowLayout& layout, const FlowParagraph& paragraph, ParagraphGeometry& geometry) {
    std::vector<BreakItem> items;
    for (uint32_t r = 0; r < paragraph.runs.size(); ++r) {
        const FlowRun& run = paragraph.runs[r];
        const auto run_font = static_cast<uint16_t>(font_for_style(layout, run_style(run)));
        if (run.picture) {
            // Sized for the narrower of the two widths, since it is not yet known which line the
            // picture will land on.
            auto placed = place_picture(layout, *run.picture, std::min(geometry.first_line_width, geometry.full_width),
                                        0.9 * layout.content_height());
            if (placed) {
                geometry.pictures.push_back(InlinePicture{placed->picture, placed->width, placed->height});
                // A picture has no text range: its start field holds the index into
                // geometry.pictures instead.
                items.push_back(BreakItem{r, static_cast<uint32_t>(geometry.pictures.size() - 1), 0,
                                          static_cast<float>(placed->width), run_font, BreakKind::Picture});
            }
            continue;
        }
        const double size = effective_size(run);
        const std::string& text = run.text;
        // The text item being built. It keeps to one run and one font, and break_allowed permits
        // no break inside it.
        std::optional<BreakItem> chunk;
        char32_t previous = 0;
        auto end_chunk = [&](bool break_after, bool soft) {
            if (!chunk) return;
            // Joined, reordered and ligated text is as wide as its shaped glyphs.
            const std::string_view piece = std::string_view(text).substr(chunk->start, chunk->end - chunk->start);
            if (fonts::needs_shaping(piece))
                chunk->width = static_cast<float>(layout.fonts[chunk->font].font.text_width(piece, size));
            chunk->break_after = break_after;
            chunk->soft_hyphen = soft;
            items.push_back(*chunk);
            chunk.reset();
        };
        for (size_t at = 0; at < text.size();) {
            base::Utf8At d = base::utf8_at(text, at);
            const auto start = static_cast<uint32_t>(at), end = static_cast<uint32_t>(d.next);
            at = d.next;
            switch (char_class(d.c)) {
                case CharClass::Tab:
                    end_chunk(false, false);
                    // The width stays 0 because it depends on where the tab lands, which only the
                    // filler knows.
                    items.push_back(BreakItem{r, start, end, 0, run_font, BreakKind::Tab});
                    break;
                case CharClass::LineBreak:
                    end_chunk(false, false);
                    items.push_back(BreakItem{r, start, end, 0, run_font, BreakKind::LineBreak});
                    break;
                case CharClass::Space: {
                    end_chunk(false, false);
                    const auto width = static_cast<float>(advance_or_missing(layout.fonts[run_font], U' ') * size);
                    // Neighbouring spaces of one run merge into a single item, each as wide as
                    // U+0020 whichever space character it is.
                    if (!items.empty() && items.back().kind == BreakKind::Space && items.back().run == r &&
                        items.back().end == start) {
                        items.back().end = end;
                        items.back().width += width;
                    } else {
                        items.push_back(BreakItem{r, start, end, width, run_font, BreakKind::Space});
                    }
                    break;
                }
                // The soft hyphen itself stays outside the item's byte range; a hyphen appears
                // only if the line is cut here.
                case CharClass::SoftHyphen: end_chunk(true, true); break;
                case CharClass::ZeroWidthSpace: end_chunk(true, false); break;
                case CharClass::Invisible:
                    // Joiners and variation selectors steer the shaping of their neighbours.
                    if (chunk && (d.c == 0x200C || d.c == 0x200D || (d.c >= 0xFE00 && d.c <= 0xFE0F)))
                        chunk->end = end;
                    else
                        end_chunk(false, false);
                    break;
                case CharClass::Visible: {
                    CharFont cf = font_for_char(layout, run_font, d.c);
                    const auto width = static_cast<float>(cf.advance * size);
                    const auto font = static_cast<uint16_t>(cf.font);
                    if (chunk) {
                        // A change of font also ends the item, but without leave to break, so a
                        // word that needs a fallback font for one letter still holds together.
                        const bool allowed = break_allowed(previous, d.c);
                        if (!allowed && font == chunk->font) {
                            chunk->end = end;
                            chunk->width += width;
                        } else {
                            end_chunk(allowed, false);
                        }
                    }
                    if (!chunk) chunk = BreakItem{r, start, end, width, font, BreakKind::Text};
                    previous = d.c;
                    break;
                }
            }
        }
        // The end of a run is no break, so a word with its second half in another run is kept
        // whole where a line can hold it.
        end_chunk(false, false);
    }
    return items;
}

}  // namespace

bool break_allowed(char32_t previous, char32_t current) {
    // Tested before the East Asian rule. "well-known" may break after its hyphen, "2020-2021" may
    // not, as a digit is not alphabetic.
    if (is_breaking_hyphen(previous)) return u_hasBinaryProperty(static_cast<UChar32>(current), UCHAR_ALPHABETIC);
    if (is_cjk(previous) || is_cjk(current))
        return kNoBreakBefore.find(current) == std::u32string_view::npos &&
               kNoBreakAfter.find(previous) == std::u32string_view::npos;
    return false;
}

ParagraphGeometry paragraph_geometry(const FlowParagraph& paragraph, double width) {
    ParagraphGeometry g;
    // Each indent may take at most three quarters of what is left: at width 400 a left indent of
    // 350 becomes 300, and the right one is then held to 75. Non-finite values count as 0.
    g.left_indent = std::isfinite(paragraph.left_indent) ? std::clamp(paragraph.left_indent, 0.0, 0.75 * width) : 0;
    const double right = std::isfinite(paragraph.right_indent)
                             ? std::clamp(paragraph.right_indent, 0.0, std::max(0.75 * (width - g.left_indent), 0.0))
                             : 0;
    g.full_width = std::max(width - g.left_indent - right, 1.0);
    // A hanging indent reaches back no further than the column's edge, and makes the first line
    // wider than the others.
    g.first_line_indent = std::isfinite(paragraph.first_line_indent)
                              ? std::clamp(paragraph.first_line_indent, -g.left_indent, 0.75 * g.full_width)
                              : 0;
    g.first_line_width = g.full_width - g.first_line_indent;
    // Stands when the paragraph has no text run; otherwise the first one sets the size, even if
    // its text is empty.
    g.default_size = 11;
    for (const auto& run : paragraph.runs)
        if (!run.picture) {
            g.default_size = effective_size(run);
            break;
        }
    g.line_spacing = line_spacing(paragraph.line_spacing);
    g.tab_interval = tab_interval(paragraph.tab_interval);
    return g;
}

std::string title_from_runs(const FlowParagraph& paragraph) {
    std::string title;
    size_t visible = 0;
    for (const auto& run : paragraph.runs) {
        if (run.picture) continue;
        for (size_t at = 0; at < run.text.size();) {
            base::Utf8At d = base::utf8_at(run.text, at);
            std::string_view bytes(run.text.data() + at, d.next - at);
            at = d.next;
            if (u_isUWhiteSpace(static_cast<UChar32>(d.c)) || char_class(d.c) != CharClass::Visible) {
                if (!title.empty() && title.back() != ' ') title += ' ';
                continue;
            }
            // Checked before adding, so a title of exactly 200 visible characters gets no
            // ellipsis.
            if (visible == 200) {
                title += "\u2026";
                return title;
            }
            title += bytes;
            ++visible;
        }
    }
    while (!title.empty() && title.back() == ' ') title.pop_back();
    return title;
}

std::vector<FlowLine> break_lines(FlowLayout& layout, const FlowParagraph& paragraph, double width) {
    ParagraphGeometry geometry = paragraph_geometry(paragraph, width);
    if (paragraph.marker_at_indent && paragraph.list_marker) {
        // The hanging indent is a tab stop; a marker reaching past it moves the text on to
        // the next default stop, measured from the column's edge.
        const double start = geometry.left_indent + geometry.first_line_indent;
        const double end = start + list_marker_width(layout, paragraph);
        double text = geometry.left_indent;
        // With stops every 36 and text at 36, a marker ending at 28 leaves the text at 36, while
        // one ending at 43 moves it to 72. Without a hanging indent the next stop is always used.
        if (geometry.first_line_indent >= 0 || end > text)
            text = (std::floor(end / geometry.tab_interval + 1e-9) + 1) * geometry.tab_interval;
        // Leaves the first line at least a quarter of the full width, however wide the marker.
        text = std::min(text, geometry.left_indent + 0.75 * geometry.full_width);
        geometry.marker_x = start;
        geometry.first_line_indent = text - geometry.left_indent;
        geometry.first_line_width = geometry.full_width - geometry.first_line_indent;
    }
    std::vector<BreakItem> items = break_items(layout, paragraph, geometry);
    std::vector<FlowLine> lines = LineFiller(layout, paragraph, geometry, items).fill();

    // keep ties a line to the one before it, so the first two lines stay together and so do the
    // last two; a paragraph of two or three lines is never divided.
    if (lines.size() >= 2) {
        lines[1].keep = true;
        lines.back().keep = true;
    }
    lines.front().space_before = paragraph_space(paragraph.space_before);
    lines.back().space_after = paragraph_space(paragraph.space_after);
    if (paragraph.heading || paragraph.anchor) {
        AnchorItem anchor{paragraph.anchor, paragraph.heading_level, std::nullopt};
        if (paragraph.heading) {
            // A given outline title wins, even an empty one; then the paragraph's text, then the
            // anchor's name, then "Untitled".
            std::string title = paragraph.outline_title ? *paragraph.outline_title : title_from_runs(paragraph);
            if (!paragraph.outline_title && title.empty()) title = paragraph.anchor ? *paragraph.anchor : "Untitled";
            anchor.outline_title = std::move(title);
        }
        lines.front().items.push_back(std::move(anchor));
    }
    return lines;
}

double unbroken_width(FlowLayout& layout, const FlowParagraph& paragraph) {
    // Pictures are placed as the widest line would take them.
    ParagraphGeometry geometry = paragraph_geometry(paragraph, max_page_side);
    const std::vector<BreakItem> items = break_items(layout, paragraph, geometry);
    double widest = 0, piece = 0;
    bool joined = false;  // the item before may not be broken after
    for (const BreakItem& item : items) {
        if (item.kind == BreakKind::Text || item.kind == BreakKind::Picture) {
            // Adds up items with no break between them: a word set as 20 points in one run and 18
            // in the next needs 38.
            piece = (joined ? piece : 0) + item.width;
            widest = std::max(widest, piece);
            joined = item.kind == BreakKind::Text && !item.break_after;
            if (item.soft_hyphen) joined = false;
        } else {
            joined = false;
        }
    }
    // With 0.0 as the first argument, std::max turns a NaN indent into 0; an infinite one makes
    // the whole sum count as nothing.
    const double indents = std::max(0.0, paragraph.left_indent) + std::max(0.0, paragraph.right_indent) +
                           std::max(0.0, paragraph.first_line_indent);
    return widest + (std::isfinite(indents) ? std::min(indents, max_page_side) : 0);
}

}  // namespace core::flow
