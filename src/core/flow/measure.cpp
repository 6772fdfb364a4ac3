#include "core/flow/measure.hpp"
#include "core/flow/fallback.hpp"

#include <algorithm>
#include <cmath>

namespace core::flow {

namespace {

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); i = decode_at(text, i).next) ++n;
    return n;
}

double shift_of(const FlowRun& run) {
    double size = run_size(run.size);
    if (run.vertical_position == 1) return 0.35 * size;
    if (run.vertical_position == 2) return -0.15 * size;
    return 0;
}

const FlowRun* first_text_run(const FlowParagraph& paragraph) {
    for (const auto& run : paragraph.runs)
        if (!run.picture) return &run;
    return nullptr;
}

// The marker's pieces, one a font, each with its width in `x` until it is placed.
std::vector<TextItem> marker_parts(FlowLayout& layout, const FlowParagraph& paragraph, double baseline, double& total) {
    FlowRun style;
    if (const FlowRun* run = first_text_run(paragraph)) style = *run;
    style.vertical_position = 0;
    const size_t marker_font = font_for_style(layout, run_style(style));
    const double m = run_size(style.size);
    std::vector<TextItem> parts;
    total = 0;
    size_t taken = 0;
    const std::string& text = *paragraph.list_marker;
    for (size_t i = 0; i < text.size() && taken < 64;) {
        Decoded d = decode_at(text, i);
        std::string_view bytes(text.data() + i, d.next - i);
        i = d.next;
        if (char_class(d.c) != CharClass::Visible && d.c != 0x20) continue;
        ++taken;
        CharFont cf = font_for_char(layout, marker_font, d.c);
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
    double x = geometry.marker_x ? *geometry.marker_x
                                 : std::max(geometry.left_indent + geometry.first_line_indent - total - 0.4 * m, 0.0);
    for (auto& part : parts) {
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
    const double t = std::max(0.0625 * e, 0.3);
    if (run.underline) out.push_back(FillRectItem{segment.x, yb + 0.1 * e, width, t, run.colour, false});
    if (run.strikethrough) out.push_back(FillRectItem{segment.x, yb - 0.3 * e, width, t, run.colour, true});
    if (run.link) {
        bool merged = false;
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
                ascent = std::max(ascent, e * font.ascent + s);
                descent = std::max(descent, e * font.descent - s);
                largest = std::max(largest, b);
                if (item.kind == BreakKind::Space)
                    spaces += char_count(std::string_view(run.text).substr(piece.start, piece.end - piece.start));
                break;
            }
            default: break;
        }
    }
    if (picture == 0 && ascent + descent == 0) {
        largest = geometry.default_size;
        ascent = 0.8 * largest;
        descent = 0.2 * largest;
    }
    const double leading = largest * geometry.line_spacing;
    const double y0 = (leading - ascent - descent) / 2 + ascent;
    FlowLine line;
    double baseline = y0;
    line.height = leading;
    if (picture > y0) {
        line.height = leading + (picture - y0);
        baseline = picture;
    }
    const double room = std::max((first_line ? geometry.first_line_width : geometry.full_width) - total, 0.0);
    double word_spacing = 0, offset = 0;
    if (justify_allowed && paragraph.justify && !has_tab && spaces > 0)
        word_spacing = room / static_cast<double>(spaces);
    else
        offset = paragraph.alignment == 0 ? 0 : paragraph.alignment == 1 ? room / 2 : room;
    double x = geometry.left_indent + (first_line ? geometry.first_line_indent : 0) + offset;

    if (paragraph.shading)
        line.items.push_back(FillRectItem{geometry.left_indent, 0, geometry.full_width, line.height, *paragraph.shading, false});
    if (first_line && paragraph.list_marker) add_marker(layout, paragraph, geometry, baseline, line.items);

    // The open segment; g++ 12 misreads an optional TextItem here, hence the flag.
    TextItem segment;
    bool open = false;
    const FlowRun* open_run = nullptr;
    uint32_t open_run_index = 0;
    double open_width = 0;
    auto close = [&] {
        if (!open) return;
        emit_text_segment(line.items, layout.fonts, *open_run, std::move(segment), open_width, line.height);
        open = false;
    };
    for (size_t k = 0; k < count; ++k) {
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
        if (open && (open_run_index != item.run || segment.font != item.font)) close();
        if (!open) {
            segment = TextItem{};
            segment.x = x;
            segment.font = item.font;
            segment.size = effective_size(run);
            segment.baseline = baseline - shift_of(run);
            segment.word_spacing = word_spacing;
            segment.colour = run.colour;
            segment.fake_bold = run.bold && !layout.fonts[item.font].bold;
            segment.fake_italic = run.italic && !layout.fonts[item.font].italic;
            open = true;
            open_run = &run;
            open_run_index = item.run;
            open_width = 0;
        }
        std::string_view bytes = std::string_view(run.text).substr(piece.start, piece.end - piece.start);
        if (item.kind == BreakKind::Text) {
            segment.text += bytes;
            if (piece.hyphen) segment.text += '-';
            x += piece.width;
            open_width += piece.width;
        } else {
            size_t n = char_count(bytes);
            segment.text.append(n, ' ');
            x += piece.width + n * word_spacing;
            open_width += piece.width + n * word_spacing;
        }
    }
    close();
    return line;
}

}  // namespace core::flow
