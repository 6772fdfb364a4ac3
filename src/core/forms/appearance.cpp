/*
 * Draws the normal appearance of form widgets as PDF content streams: text and comb fields, list
 * boxes, push buttons, check boxes and radio buttons. For text, lists and buttons, a widget's size
 * and style are first read into a Prepared, a content function turns them into operators, and the
 * result waits in an AppearanceBatch. Its finish embeds the fonts and only then points the widgets
 * at their new streams, so the fonts are shared by the whole batch. Check boxes and radio buttons
 * take a separate path that needs no batch: their functions return object ids or an appearance
 * dictionary and leave the widget as it is.
 */
#include "core/forms/appearance.hpp"

#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/forms/forms.hpp"
#include "core/forms/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace core::forms {

using content::Operator;

namespace {

using pdf::write_number;

// Orders the corners, so a negative width or height still gives a rectangle with its lower-left
// corner first.
QPDFObjectHandle box_array(double w, double h) {
    return pdf::rect_to_array(std::min(0.0, w), std::min(0.0, h), std::max(0.0, w), std::max(0.0, h));
}

// The face every field appearance is set in, looked up once: reading a font file per
// widget would dominate filling a large form.
const fonts::FaceData& field_face() {
    // The flag makes the first caller do the search while others wait; afterwards the face is only
    // read.
    static std::once_flag once;
    static fonts::FaceData face;
    std::call_once(once, [] {
        for (std::string_view family : {"Arial", "Segoe UI", "Helvetica", "Liberation Sans", "DejaVu Sans", "Noto Sans"})
            if (auto found = fonts::find_face(family, false, fonts::FaceStyle::Normal)) {
                face = std::move(*found);
                return;
            }
        face = fonts::builtin_face();
    });
    return face;
}

// Each break becomes one space, so the length stays the same and a carriage return with a newline
// gives two spaces.
std::string single_line(std::string_view text) {
    std::string out(text);
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

// What the content functions need to know of a widget, read once. The handle refers to the widget
// in the document, so install can change it through this copy.
struct Prepared {
    QPDFObjectHandle widget;
    double w = 0;
    double h = 0;
    WidgetStyle style;
    std::uint32_t comb_cells = 0;  // a comb field's MaxLen; 0 for any other field
};

// Bits of the field's /Ff entry; PDF numbers them from 1, so 1 << 12 is its bit 13.
constexpr long long kMultilineFlag = 1 << 12, kPasswordFlag = 1 << 13, kFileSelectFlag = 1 << 20,
                    kCombFlag = 1 << 24;

// The number of cells of a comb field: its MaxLen, when the flags make it a comb.
std::uint32_t comb_cells(pdf::PdfDocument& doc, pdf::ObjectId id) {
    auto ff = inherited_field_entry(doc, id, "/Ff");
    auto max_len = inherited_field_entry(doc, id, "/MaxLen");
    if (!ff || !ff->value.isInteger() || !max_len || !max_len->value.isInteger()) return 0;
    const long long flags = ff->value.getIntValue();
    // The comb flag has a meaning only when multiline, password and file select are all clear.
    if (!(flags & kCombFlag) || (flags & (kMultilineFlag | kPasswordFlag | kFileSelectFlag))) return 0;
    const long long cells = max_len->value.getIntValue();
    // The upper bound limits the loops that draw a divider and a character for each cell.
    return cells > 0 && cells <= 10000 ? static_cast<std::uint32_t>(cells) : 0;
}

// Fails when the widget is not a dictionary or has no readable rectangle. A problem with style or
// comb entries is not an error: defaults are used instead.
pdf::CoreResult<Prepared> prepare(pdf::PdfDocument& doc, pdf::ObjectId id) {
    Prepared p;
    auto read = pdf::guarded([&]() -> pdf::CoreResult<void> {
        p.widget = doc.qpdf().getObject(id);
        // The throw is turned into an error result by the guard around this block.
        if (!p.widget.isDictionary()) pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary("the widget"));
        auto rect = p.widget.hasKey("/Rect") ? pdf::read_rect(p.widget.getKey("/Rect")) : std::nullopt;
        if (!rect) return std::unexpected(pdf::CoreError::damaged("field has no rectangle"));
        p.w = rect->x1 - rect->x0;
        p.h = rect->y1 - rect->y0;
        return {};
    });
    if (!read) return std::unexpected(read.error());
    p.style = read_widget_style(doc, id);
    try {
        p.comb_cells = comb_cells(doc, id);
    } catch (const std::exception&) {
        // No comb: the text is drawn as one line.
    }
    return p;
}

// The background is filled first so that the border lies over it. The border is one unit wide and
// inset by half of that: for a width of 100 it runs from 0.5 to 99.5, and its outer edge meets the
// box exactly.
std::string box_parts(const Prepared& p) {
    std::string out;
    if (p.style.background)
        out += text::fill_colour_op(*p.style.background) + "0 0 " + write_number(p.w) + " " + write_number(p.h) + " re\nf\n";
    if (p.style.border)
        out += text::stroke_colour_op(*p.style.border) + "1 w\n0.5 0.5 " + write_number(p.w - 1) + " " +
               write_number(p.h - 1) + " re\nS\n";
    return out;
}

// Stores the stream and points the widget at it.
void install(pdf::PdfDocument& doc, const Prepared& p, pdf::ObjectId font_id, const std::string& content) {
    // The stream's coordinates start at 0 0 in the widget's lower-left corner, as its BBox does.
    auto stream = QPDFObjectHandle::newStream(&doc.qpdf(), content);
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", box_array(p.w, p.h));
    auto fonts_dict = QPDFObjectHandle::newDictionary();
    // The content functions write text with the font name F0, so this key has to match the one
    // they pass to draw_text_lines.
    fonts_dict.replaceKey("/F0", doc.qpdf().getObject(font_id));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts_dict);
    dict.replaceKey("/Resources", resources);
    auto stored = doc.qpdf().makeIndirectObject(stream);
    // The whole AP entry is replaced, so rollover and down appearances the widget had are dropped
    // along with the old normal one.
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", stored);
    QPDFObjectHandle widget = p.widget;
    widget.replaceKey("/AP", ap);
}

// A comb field: one character centred in each of MaxLen equal cells, divided by the border
// colour when there is one. Characters past the last cell are not drawn.
std::string comb_content(fonts::Font& font, const Prepared& p, std::string_view value) {
    // The caller has checked that there is at least one cell and a positive width.
    const double cell = p.w / p.comb_cells;
    double size = p.style.font_size;
    // A size of 0.5 or less means automatic: the smallest of 12, the height less 4 and 1.2 cells,
    // but no less than 4. A height of 20 with cells 8 wide gives 9.6.
    if (size <= 0.5) size = std::max(4.0, std::min({12.0, p.h - 4, cell * 1.2}));
    std::string content = box_parts(p);
    // The dividers rely on the stroke colour and line width that box_parts has just set, so
    // nothing may restore the graphics state in between. With one cell there is no path, hence no
    // S.
    if (p.style.border)
        for (std::uint32_t i = 1; i < p.comb_cells; ++i)
            content += write_number(cell * i) + " 0 m\n" + write_number(cell * i) + " " + write_number(p.h) + " l\n";
    if (p.style.border && p.comb_cells > 1) content += "S\n";
    content += "/Tx BMC\nq\n0 0 " + write_number(p.w) + " " + write_number(p.h) + " re\nW n\n";
    auto code_points = base::utf8_decode(single_line(value));
    // Cells are counted in code points, so a combining mark takes a cell of its own.
    const std::size_t shown = std::min<std::size_t>(code_points.size(), p.comb_cells);
    for (std::size_t i = 0; i < shown; ++i) {
        std::string glyph;
        base::append_utf8(glyph, code_points[i]);
        auto block = text::draw_text_lines(font, "F0", {glyph}, size, p.style.text_colour, text::TextAlign::Centre,
                                           1.2, cell);
        // Each character is drawn in its own saved state, moved to the left edge of its cell;
        // centring within the cell is left to draw_text_lines. The block runs down from its
        // origin, so half the sum of both heights centres it: 20 and 14 give 17, leaving 3 above
        // and below.
        content += "q\n1 0 0 1 " + write_number(cell * static_cast<double>(i)) + " " +
                   write_number((p.h + block.height) / 2) + " cm\n" + block.ops + "Q\n";
    }
    return content + "Q\nEMC\n";
}

std::string text_content(fonts::Font& font, const Prepared& p, std::string_view value, bool multiline) {
    // The width test keeps comb_content from working with cells of no size.
    if (!multiline && p.comb_cells > 0 && p.w > 0) return comb_content(font, p, value);
    double size = p.style.font_size;
    if (size <= 0.5) {
        if (multiline) {
            size = 10;
        } else {
            // Starts from the height, between 4 and 12, then shrinks in proportion if the text is
            // too wide. At size 12, text 120 wide in a field 100 wide has 96 available, so the
            // size becomes 9.6. Below 4 it is not reduced further and the clip cuts off the rest.
            size = std::min(12.0, std::max(4.0, p.h - 4));
            const double measured = font.text_width(value, size);
            if (measured > p.w - 4 && measured > 0) size = std::max((p.w - 4) * size / measured, 4.0);
        }
    }
    std::vector<std::string> lines;
    if (multiline)
        lines = fonts::wrap_lines(font, value, size, true, std::max(p.w - 4, 4.0));
    else
        lines.push_back(single_line(value));
    // The style's alignment is 0, 1 or 2 as in the PDF /Q entry, and the cast relies on TextAlign
    // having the same order.
    auto block = text::draw_text_lines(font, "F0", lines, size, p.style.text_colour,
                                       static_cast<text::TextAlign>(p.style.alignment), 1.2, std::max(p.w - 4, 1.0));
    // Multiline text starts 2 below the top edge, while a single line is centred vertically.
    const double origin_y = multiline ? p.h - 2 : (p.h + block.height) / 2;
    // The clip lies 1 inside the box and the text starts 2 inside, which is why 4 is taken off the
    // width for wrapping and alignment.
    return box_parts(p) + "/Tx BMC\nq\n1 1 " + write_number(p.w - 2) + " " + write_number(p.h - 2) +
           " re\nW n\n1 0 0 1 2 " + write_number(origin_y) + " cm\n" + block.ops + "Q\nEMC\n";
}

std::string list_content(fonts::Font& font, const Prepared& p, const std::vector<std::string>& entries,
                         std::optional<std::size_t> selected) {
    const double size = p.style.font_size > 0.5 ? p.style.font_size : 10;
    std::vector<std::string> lines;
    // Line breaks inside an entry are removed so that one entry is one row; the highlight below
    // finds its place by counting rows.
    for (const auto& entry : entries) lines.push_back(single_line(entry));
    auto block = text::draw_text_lines(font, "F0", lines, size, p.style.text_colour, text::TextAlign::Left, 1.2,
                                       std::max(p.w - 4, 1.0));
    std::string content = box_parts(p) + "/Tx BMC\nq\n1 1 " + write_number(p.w - 2) + " " + write_number(p.h - 2) +
                          " re\nW n\n";
    if (selected) {
        // Must be the same 1.2 that draw_text_lines got as line spacing, or the highlight drifts
        // away from its entry.
        const double row = 1.2 * size;
        // Rows are counted down from 2 below the top. With a height of 100, size 10 and entry 1
        // selected, the row is 12 high and its lower edge is at 98 - 24 = 74. It is painted before
        // the text, which would otherwise be covered.
        content += "0.80 0.87 0.98 rg\n1 " + write_number((p.h - 2) - static_cast<double>(*selected + 1) * row) + " " +
                   write_number(p.w - 2) + " " + write_number(row) + " re\nf\n";
    }
    return content + "1 0 0 1 3 " + write_number(p.h - 2) + " cm\n" + block.ops + "Q\nEMC\n";
}

// A push button as other readers draw one that has no appearance: its MK background with a
// bevel two points wide inside the border, lighter above and left, darker below and right;
// the border in MK's border colour at the widget's border width; the caption centred, inset
// by the border and six points, at DA's size (12 without one) or, for a size of 0, as large
// as fits.
std::string button_content(fonts::Font& font, const Prepared& p, std::string_view caption) {
    const double w = p.w, h = p.h, b = p.style.border_width;
    auto num = [](double v) { return write_number(v); };
    auto pt = [&](double x, double y) { return num(x) + " " + num(y); };
    std::string out = "q\n" + num(b) + " w\n";
    if (p.style.background) out += text::fill_colour_op(*p.style.background) + "0 0 " + pt(w, h) + " re\nf\n";
    // Inset by half the border width, so the stroke's outer edge falls on the edge of the box.
    if (p.style.border && b > 0)
        out += text::stroke_colour_op(*p.style.border) + pt(b / 2, b / 2) + " " + pt(w - b, h - b) + " re\nS\n";
    if (const auto& bg = p.style.background) {
        // Light is halfway from the background to white and dark halfway to black: a component of
        // 0.6 gives 0.8 and 0.3.
        const content::Colour light{1 - (1 - bg->red) / 2, 1 - (1 - bg->green) / 2, 1 - (1 - bg->blue) / 2};
        const content::Colour dark{bg->red / 2, bg->green / 2, bg->blue / 2};
        // Each half of the bevel is one filled shape of six points, cut diagonally at the
        // upper-left... corners it shares with the other half, so the two meet without
        // overlapping.
        out += text::fill_colour_op(light) + pt(b, b) + " m\n" + pt(b, h - b) + " l\n" + pt(w - b, h - b) + " l\n" +
               pt(w - b - 2, h - b - 2) + " l\n" + pt(b + 2, h - b - 2) + " l\n" + pt(b + 2, b + 2) + " l\nf\n";
        out += text::fill_colour_op(dark) + pt(b, b) + " m\n" + pt(b + 2, b + 2) + " l\n" + pt(w - b - 2, b + 2) +
               " l\n" + pt(w - b - 2, h - b - 2) + " l\n" + pt(w - b, h - b) + " l\n" + pt(w - b, b) + " l\nf\n";
    }
    const std::string line = single_line(caption);
    const double pad = b + 6, inner_w = w - 2 * pad, inner_h = h - 2 * pad;
    double size = p.style.font_size > 0 ? p.style.font_size : 12;
    if (p.style.fit_size) {
        // Text width grows in proportion to size, so the width at size 1 gives the largest size
        // that fits across. With 86 by 16 inside and a width of 4 at size 1, 21.5 would fit across
        // but the height limits it to 16.
        const double em = font.text_width(line, 1);
        size = em > 0 ? std::min(inner_w / em, inner_h) : inner_h;
    }
    // A button too small for its padding gives a negative size when fitting; its caption is left
    // out and just the box is drawn.
    if (!line.empty() && size > 0 && std::isfinite(size)) {
        const double width = font.text_width(line, size);
        // Centres a line box as tall as the size, with the baseline a fifth of the size above its
        // bottom. With pad 7, inner height 16 and size 12 the box starts at 9 and the baseline is
        // at 11.4.
        const double baseline = pad + inner_h - 0.8 * size - (inner_h - size) / 2;
        const double ascent = font.ascender() / font.units_per_em() * size;
        // No alignment width is passed, because the horizontal centring is done in the matrix
        // below. The ascent is added there since the block is placed by its top rather than its
        // baseline.
        auto block = text::draw_text_lines(font, "F0", {line}, size, p.style.text_colour, text::TextAlign::Left, 1.2,
                                           std::nullopt);
        out += "0 0 " + pt(w, h) + " re\nW n\n1 0 0 1 " + pt(pad + (inner_w - width) / 2, baseline + ascent) + " cm\n" +
               block.ops;
    }
    return out + "Q\n";
}

}  // namespace

// Values are filled in step by step over the defaults, so when an entry throws, whatever was read
// before it is kept.
WidgetStyle read_widget_style(pdf::PdfDocument& doc, pdf::ObjectId id) {
    WidgetStyle style;
    try {
        std::string da;
        // The field's own or inherited DA comes first; the AcroForm's is used only when that is
        // missing or not a string.
        if (auto entry = inherited_field_entry(doc, id, "/DA"); entry && entry->value.isString()) {
            da = entry->value.getStringValue();
        } else {
            auto acroform = pdf::follow_references(doc.qpdf().getRoot().getKey("/AcroForm"));
            if (acroform.isDictionary()) {
                auto form_da = pdf::follow_references(acroform.getKey("/DA"));
                if (form_da.isString()) da = form_da.getStringValue();
            }
        }
        // DA is a fragment of page content, so the content parser reads it. If an operator occurs
        // twice the later one wins, and operators other than g, rg and Tf are ignored.
        for (const auto& op : content::parse_content(da)) {
            const auto& a = op.operands;
            // A missing or non-numeric operand counts as 0.
            auto num = [&](std::size_t i) -> float {
                return i < a.size() && a[i].number() ? static_cast<float>(*a[i].number()) : 0.0f;
            };
            if (op.op == Operator::g) {
                float g = num(0);
                style.text_colour = {g, g, g};
            } else if (op.op == Operator::rg) {
                style.text_colour = {num(0), num(1), num(2)};
            } else if (op.op == Operator::Tf) {
                style.font_size = a.size() >= 2 && a[1].number() ? *a[1].number() : 0;
                // Set only for a size written as 0; a Tf with no usable size also gives font_size
                // 0 but does not ask for fitting.
                style.fit_size = a.size() >= 2 && a[1].number() && *a[1].number() == 0;
            }
        }
        if (auto q = inherited_field_entry(doc, id, "/Q"); q && q->value.isInteger()) {
            auto v = q->value.getIntValue();
            // Any value other than 1 or 2 means left.
            style.alignment = v == 1 ? 1 : v == 2 ? 2 : 0;
        }
        auto widget = doc.qpdf().getObject(id);
        if (widget.isDictionary()) {
            auto mk = pdf::follow_references(widget.getKey("/MK"));
            if (mk.isDictionary()) {
                style.background = content::colour_from_array(mk.getKey("/BG"));
                style.border = content::colour_from_array(mk.getKey("/BC"));
            }
            auto bs = pdf::follow_references(widget.getKey("/BS"));
            auto border = pdf::follow_references(widget.getKey("/Border"));
            // The width in BS has priority; the third number of the older Border array is used
            // when BS gives none.
            auto width = bs.isDictionary() ? pdf::follow_references(bs.getKey("/W")) : QPDFObjectHandle::newNull();
            if (!width.isNumber() && border.isArray() && border.getArrayNItems() >= 3)
                width = pdf::follow_references(border.getArrayItem(2));
            // The finite test has to come first, because clamp would let a NaN through.
            if (width.isNumber() && std::isfinite(width.getNumericValue()))
                style.border_width = std::clamp(width.getNumericValue(), 0.0, 100.0);
        }
    } catch (const std::exception&) {
        // The default colours stand for unreadable ones.
    }
    return style;
}

// Makes a form stream with an empty Resources dictionary, which a caller may fill afterwards. The
// box is copied so that two streams made from one handle do not share an array.
pdf::ObjectId form_xobject(pdf::PdfDocument& doc, QPDFObjectHandle bbox, std::string_view content) {
    auto stream = QPDFObjectHandle::newStream(&doc.qpdf(), std::string(content));
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    dict.replaceKey("/BBox", bbox.shallowCopy());
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    return doc.qpdf().makeIndirectObject(stream).getObjGen();
}

// Returns the checked appearance first, then the unchecked one. The checked one is the same box
// with the mark added, so the two line up exactly.
std::pair<pdf::ObjectId, pdf::ObjectId> check_box_appearance(pdf::PdfDocument& doc, double w, double h, bool radio) {
    auto bbox = box_array(w, h);
    std::string off, mark;
    if (!radio) {
        off = "0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n0.5 0.5 " + write_number(w - 1) + " " + write_number(h - 1) + " re\nB\n";
        const double width = std::max(std::min(w, h) * 0.12, 1.0);
        mark = "0 0 0 RG\n" + write_number(width) + " w\n1 J\n1 j\n" + write_number(0.22 * w) + " " +
               write_number(0.52 * h) + " m\n" + write_number(0.42 * w) + " " + write_number(0.28 * h) + " l\n" +
               write_number(0.78 * w) + " " + write_number(0.76 * h) + " l\nS\n";
    } else {
        // Ordering the ends keeps the radii from becoming negative in a box less than 1 wide or
        // high.
        const double x0 = std::min(0.5, w - 0.5), x1 = std::max(0.5, w - 0.5);
        const double y0 = std::min(0.5, h - 0.5), y1 = std::max(0.5, h - 0.5);
        const double cx = (x0 + x1) / 2, rx = (x1 - x0) / 2, cy = (y0 + y1) / 2, ry = (y1 - y0) / 2;
        // The usual factor for drawing a quarter of an ellipse with one Bezier curve: control
        // points lie this share of the radius from each end.
        const double k = 0.5523;
        auto pt = [](double x, double y) { return write_number(x) + " " + write_number(y); };
        off = "0.4 0.4 0.4 RG\n1 w\n1 1 1 rg\n" + pt(cx + rx, cy) + " m\n" +
              pt(cx + rx, cy + k * ry) + " " + pt(cx + k * rx, cy + ry) + " " + pt(cx, cy + ry) + " c\n" +
              pt(cx - k * rx, cy + ry) + " " + pt(cx - rx, cy + k * ry) + " " + pt(cx - rx, cy) + " c\n" +
              pt(cx - rx, cy - k * ry) + " " + pt(cx - k * rx, cy - ry) + " " + pt(cx, cy - ry) + " c\n" +
              pt(cx + k * rx, cy - ry) + " " + pt(cx + rx, cy - k * ry) + " " + pt(cx + rx, cy) + " c\nh\nB\n";
        // The mark covers the middle of the box from 0.3 to 0.7 in each direction, so it is 4 by 4
        // in a box of 10 by 10.
        const double x = std::min(0.3 * w, 0.7 * w), y = std::min(0.3 * h, 0.7 * h);
        mark = "0 0 0 rg\n" + pt(x, y) + " " + write_number(std::max(0.3 * w, 0.7 * w) - x) + " " +
               write_number(std::max(0.3 * h, 0.7 * h) - y) + " re\nf\n";
    }
    auto on_id = form_xobject(doc, bbox, off + mark);
    auto off_id = form_xobject(doc, bbox, off);
    return {on_id, off_id};
}

// `on_state` is given without its slash. The caller has to store the returned dictionary as the
// widget's AP.
QPDFObjectHandle on_off_appearance(pdf::PdfDocument& doc, const std::string& on_state, double w, double h, bool radio) {
    auto pair = check_box_appearance(doc, w, h, radio);
    auto n = QPDFObjectHandle::newDictionary();
    n.replaceKey("/" + on_state, doc.qpdf().getObject(pair.first));
    n.replaceKey("/Off", doc.qpdf().getObject(pair.second));
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", n);
    return ap;
}

namespace {

// A circle inside the square of side `side` from the origin, inset by half of `inset`.
std::string circle_in_square(double side, double inset) {
    // Taking off half the inset keeps a stroke of that width inside the square: side 10 and inset
    // 1 give a radius of 4.5. Only the path is written, so the caller adds the painting operator.
    const double r = side / 2 - inset / 2, c = side / 2, k = r * 0.551915;
    auto pt = [](double x, double y) { return write_number(x) + " " + write_number(y); };
    return pt(c, c + r) + " m\n" + pt(c + k, c + r) + " " + pt(c + r, c + k) + " " + pt(c + r, c) + " c\n" +
           pt(c + r, c - k) + " " + pt(c + k, c - r) + " " + pt(c, c - r) + " c\n" + pt(c - k, c - r) + " " +
           pt(c - r, c - k) + " " + pt(c - r, c) + " c\n" + pt(c - r, c + k) + " " + pt(c - k, c + r) + " " +
           pt(c, c + r) + " c\n";
}

}  // namespace

// Unlike check_box_appearance this follows the widget's own colours and border width. The drawing
// fills a square as large as the shorter side, in the lower-left corner of the box.
QPDFObjectHandle shown_on_off_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget, const std::string& on_state,
                                         double w, double h, bool radio) {
    const WidgetStyle style = read_widget_style(doc, widget);
    const double s = std::max(std::min(w, h), 0.0), b = style.border_width;
    auto num = [](double v) { return write_number(v); };
    // This saved state stays open through the box and the mark; the Q added when the streams are
    // made closes it.
    std::string box = "q\n";
    if (style.background)
        box += text::fill_colour_op(*style.background) + (radio ? circle_in_square(s, 0) : "0 0 " + num(s) + " " + num(s) + " re\n") + "f\n";
    box += num(b) + " w\n";
    if (b > 0 && style.border)
        box += text::stroke_colour_op(*style.border) +
               (radio ? circle_in_square(s, b) + "s\n"
                      : num(b / 2) + " " + num(b / 2) + " " + num(s - b) + " " + num(s - b) + " re\nS\n");
    std::string mark;
    if (radio) {
        // A dot a quarter of the inside across, in the middle.
        const double r = (s - 2 * b) / 4;
        // The dot's radius is a quarter of the space inside the border: a side of 12 with border 1
        // gives 2.5, so the dot runs from 3.5 to 8.5. A border that fills the square leaves no
        // dot.
        if (r > 0) mark = "0 g\nq\n1 0 0 1 " + num(s / 2 - r) + " " + num(s / 2 - r) + " cm\n" + circle_in_square(2 * r, 0) + "f\nQ\n";
    } else if (s > 0) {
        // ZapfDingbats' check mark as tall as the square, inset by the border and a tenth of it.
        const double pad = b + s / 10, inner = s - 2 * pad;
        // With a side of 10 and border 1, pad is 2 and inner 6, which puts the baseline at 2 + 6 -
        // 8 + 2 = 2.
        const double y = pad + inner - 0.8 * s - (inner - s) / 2;
        mark = "BT\n/ZaDb " + num(s) + " Tf\n0 g\n" + num(pad) + " " + num(y) + " Td\n(3) Tj\nET\n";
    }
    auto bbox = box_array(w, h);
    auto on = doc.qpdf().getObject(form_xobject(doc, bbox, box + mark + "Q\n"));
    auto off = doc.qpdf().getObject(form_xobject(doc, bbox, box + "Q\n"));
    if (!radio) {
        // ZapfDingbats is one of the standard PDF fonts, so a plain reference without a font file
        // is enough. Only the checked stream contains text, so only its Resources get the font.
        auto font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
        auto fonts_dict = QPDFObjectHandle::newDictionary();
        fonts_dict.replaceKey("/ZaDb", font);
        on.getDict().getKey("/Resources").replaceKey("/Font", fonts_dict);
    }
    auto n = QPDFObjectHandle::newDictionary();
    n.replaceKey("/" + on_state, on);
    n.replaceKey("/Off", off);
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", n);
    return ap;
}

// What a batch collects between start and finish. Entries of `pending` without a pair in
// `pending_in_other` were drawn with `font`.
struct AppearanceBatch::State {
    pdf::PdfDocument& doc;
    fonts::Font font;
    std::vector<std::pair<Prepared, std::string>> pending;
    // Values in a script the field face lacks are set in a face that has them, each
    // such face one Font for the batch; the pending entries they drew, by index.
    std::vector<fonts::Font> others;
    std::vector<std::pair<size_t, size_t>> pending_in_other;  // pending entry, font in `others`

    // Returns the batch's own font when no other face is offered or the offered one cannot be
    // loaded. The reference may point into `others`, which can move when it grows, so it is good
    // only until the next call.
    fonts::Font& font_for(std::string_view text) {
        auto face = fonts::face_for_text(field_face(), "sans-serif", text);
        if (!face) return font;
        for (auto& other : others)
            if (other.name() == face->name) return other;
        auto made = fonts::Font::create(doc, std::move(*face));
        if (!made) return font;
        others.push_back(std::move(*made));
        return others.back();
    }
};

// These members are defined here because destroying or moving the unique_ptr needs State to be a
// complete type.
AppearanceBatch::AppearanceBatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
AppearanceBatch::AppearanceBatch(AppearanceBatch&&) noexcept = default;
AppearanceBatch& AppearanceBatch::operator=(AppearanceBatch&&) noexcept = default;
AppearanceBatch::~AppearanceBatch() = default;

pdf::CoreResult<AppearanceBatch> AppearanceBatch::start(pdf::PdfDocument& doc) {
    auto font = fonts::font_or_fallback(doc, field_face());
    if (!font) return std::unexpected(font.error());
    return AppearanceBatch(std::make_unique<State>(doc, std::move(*font), std::vector<std::pair<Prepared, std::string>>{}));
}

// Leaves the widget unchanged until finish. A widget that cannot be prepared is refused before a
// font is chosen for its text.
pdf::CoreResult<void> AppearanceBatch::add_text(pdf::ObjectId widget, std::string_view text, bool multiline) {
    auto prepared = prepare(state_->doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    fonts::Font& font = state_->font_for(text);
    auto content = text_content(font, *prepared, text, multiline);
    // The font's index is stored instead of its address, since `others` may reallocate later. The
    // entry's own index is the size of `pending`, so this has to run before the entry is added.
    if (&font != &state_->font)
        state_->pending_in_other.emplace_back(state_->pending.size(), static_cast<size_t>(&font - state_->others.data()));
    state_->pending.emplace_back(std::move(*prepared), std::move(content));
    return {};
}

pdf::CoreResult<void> AppearanceBatch::add_button(pdf::ObjectId widget, std::string_view caption) {
    auto prepared = prepare(state_->doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    fonts::Font& font = state_->font_for(caption);
    auto content = button_content(font, *prepared, caption);
    if (&font != &state_->font)
        state_->pending_in_other.emplace_back(state_->pending.size(), static_cast<size_t>(&font - state_->others.data()));
    state_->pending.emplace_back(std::move(*prepared), std::move(content));
    return {};
}

pdf::CoreResult<void> AppearanceBatch::add_list(pdf::ObjectId widget, const std::vector<std::string>& entries,
                                                std::optional<std::size_t> selected) {
    auto prepared = prepare(state_->doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    // Lists are set in the batch's own font, so nothing is recorded in `pending_in_other`.
    auto content = list_content(state_->font, *prepared, entries, selected);
    state_->pending.emplace_back(std::move(*prepared), std::move(content));
    return {};
}

pdf::CoreResult<void> AppearanceBatch::finish() && {
    auto& doc = state_->doc;
    // The ids must be collected now, because embedding moves the fonts away.
    std::vector<pdf::ObjectId> font_ids(state_->pending.size(), state_->font.id());
    for (auto [entry, other] : state_->pending_in_other) font_ids[entry] = state_->others[other].id();
    if (auto embedded = std::move(state_->font).embed(doc); !embedded) return embedded;
    for (auto& other : state_->others)
        if (auto embedded = std::move(other).embed(doc); !embedded) return embedded;
    // Reached only when every font was embedded, so a failure there leaves the widgets with the
    // appearances they had.
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        for (size_t i = 0; i < state_->pending.size(); ++i)
            install(doc, state_->pending[i].first, font_ids[i], state_->pending[i].second);
        return {};
    });
}

pdf::CoreResult<void> text_field_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget, std::string_view value,
                                            bool multiline) {
    // Checks the widget before the batch creates a font for the document; the result is otherwise
    // unused, as add_text prepares the widget again.
    auto prepared = prepare(doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (auto added = batch->add_text(widget, value, multiline); !added) return added;
    return std::move(*batch).finish();
}

pdf::CoreResult<void> list_box_appearance(pdf::PdfDocument& doc, pdf::ObjectId widget,
                                          const std::vector<std::string>& entries, std::optional<std::size_t> selected) {
    // The same early check as for text fields, so a bad widget fails before any font is created.
    auto prepared = prepare(doc, widget);
    if (!prepared) return std::unexpected(prepared.error());
    auto batch = AppearanceBatch::start(doc);
    if (!batch) return std::unexpected(batch.error());
    if (auto added = batch->add_list(widget, entries, selected); !added) return added;
    return std::move(*batch).finish();
}

}  // namespace core::forms
