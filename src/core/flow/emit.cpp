/*
 * Turns placed lines, table rows and pictures into PDF content operators, flipping positions
 * measured down from the page's top into PDF's upward y axis. For an ordinary page, emit_page
 * collects operators, links and anchors in a local PageContent by way of emit_line and emit_row,
 * then builds the resource dictionaries from the indices noted on the way. Links and anchors wait
 * until the page has been added, because they are stored with its object id. A picture page skips
 * PageContent and writes its own small stream.
 */
#include "core/flow/emit.hpp"
#include "core/base/utf.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"
#include "core/zip/zip.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace core::flow {

namespace {

using pdf::write_number;

content::Colour to_content(const Colour& c) { return {c[0], c[1], c[2]}; }

// Repeats are dropped, so a font used by twenty runs on a page still gets one resource entry.
void note_use(std::vector<size_t>& used, size_t index) {
    if (std::find(used.begin(), used.end(), index) == used.end()) used.push_back(index);
}

// Every bordered cell draws one: appended piece by piece rather than formatted.
std::string rect_ops(double x, double y, double w, double h, std::string_view paint) {
    std::string out;
    out.reserve(48 + paint.size());
    for (double v : {x, y, w, h}) {
        out += write_number(v);
        out += ' ';
    }
    out += "re\n";
    out += paint;
    out += '\n';
    return out;
}

// Writes just the state that differs from the run before, which works because a page's text shares
// one BT/ET block and font and colour carry over between runs. Two neighbouring runs in font 2 at
// 11 points give a single Tf; a change of size alone brings a new one.
void emit_text(FlowLayout& layout, PageContent& page, const TextItem& run, double x0, double b) {
    if (run.text.empty()) return;
    std::string& out = page.text;
    if (!page.font || page.font->first != run.font || !(page.font->second == run.size)) {
        out += fmt::format("/F{} {} Tf\n", run.font, write_number(run.size));
        page.font = std::pair{run.font, run.size};
        note_use(page.fonts_used, run.font);
    }
    if (!page.colour || !((*page.colour)[0] == run.colour[0] && (*page.colour)[1] == run.colour[1] &&
                          (*page.colour)[2] == run.colour[2])) {
        out += text::fill_colour_op(to_content(run.colour));
        page.colour = run.colour;
    }
    // Fake bold fills and strokes the glyphs (mode 2) with a pen of 3% of the size, 0.36 points at
    // 12. Pen and stroke colour are written again for each bold run, as both depend on it; the
    // mode is reset once, at the first plain run after a bold one.
    if (run.fake_bold)
        out += fmt::format("2 Tr\n{} w\n{}", write_number(run.size * 0.03), text::stroke_colour_op(to_content(run.colour)));
    else if (page.fake_bold)
        out += "0 Tr\n";
    page.fake_bold = run.fake_bold;
    // Tm places the run absolutely, so its position does not depend on how far earlier text
    // advanced. The 0.2 slants fake italics: a point 10 units above the baseline moves 2 to the
    // right.
    out += fmt::format("1 0 {} 1 {} {} Tm\n", run.fake_italic ? "0.2" : "0", write_number(x0 + run.x),
                       write_number(b - run.baseline));

    out += layout.fonts[run.font].font.show_text(
        run.text, run.size, run.word_spacing,
        run.rtl ? fonts::BaseDirection::RightToLeft : fonts::BaseDirection::LeftToRight);
}

}  // namespace

std::string PageContent::assemble() const {
    std::string out;
    // The 16 extra bytes are the fixed operators below: 6 for BT and ET, 10 for pen width and
    // stroke colour, line ends included.
    out.reserve(background.size() + text.size() + overlay.size() + 16);
    out += background;
    if (!text.empty()) {
        out += "BT\n";
        out += text;
        out += "ET\n";
    }
    if (!overlay.empty()) {
        // Fake bold text may have left its own pen width and stroke colour behind, and ET does not
        // restore them, so the strokes set theirs here.
        out += "0.5 w\n0 G\n";
        out += overlay;
    }
    return out;
}

void emit_line(FlowLayout& layout, PageContent& page, const FlowLine& line, double x0, double top) {
    const double h = layout.frame.height;
    // The line's top in page space; item offsets grow downwards and are subtracted from it. On a
    // page 800 high with top 100, b is 700, and a rectangle with y 2 and height 10 has its lower
    // edge at 688.
    const double b = h - top;
    // 4 points of room above the line, never above the page.
    const double anchor_y = std::isnan(b + 4) ? h : std::isnan(h) ? b + 4 : std::min(h, b + 4);
    for (const auto& item : line.items) {
        if (const auto* t = std::get_if<TextItem>(&item)) {
            emit_text(layout, page, *t, x0, b);
        } else if (const auto* r = std::get_if<FillRectItem>(&item)) {
            std::string ops = text::fill_colour_op(to_content(r->colour)) +
                              rect_ops(x0 + r->x, b - r->y - r->height, r->width, r->height, "f");
            (r->over_text ? page.overlay : page.background) += ops;
        } else if (const auto* f = std::get_if<FrameItem>(&item)) {
            page.overlay += rect_ops(x0 + f->x, b - f->y - f->height, f->width, f->height, "S");
        } else if (const auto* p = std::get_if<PictureItem>(&item)) {
            note_use(page.pictures_used, p->picture);
            // An image fills the unit square, so the matrix scales it to width by height and moves
            // its lower left corner into place; q and Q keep that matrix from what is drawn next.
            page.background += fmt::format("q\n{} 0 0 {} {} {} cm\n/Im{} Do\nQ\n", write_number(p->width),
                                           write_number(p->height), write_number(x0 + p->x),
                                           write_number(b - p->y - p->height), p->picture);
        } else if (const auto* l = std::get_if<LinkAreaItem>(&item)) {
            page.links.push_back({{x0 + l->x, b - l->y - l->height, x0 + l->x + l->width, b - l->y}, l->target});
        } else if (const auto* a = std::get_if<AnchorItem>(&item)) {
            page.anchors.push_back({a->anchor, a->heading_level, a->outline_title, anchor_y});
        }
    }
}

void emit_row(FlowLayout& layout, PageContent& page, const TableRowItem& row, double top) {
    const double h = layout.frame.height;
    const double left = layout.frame.margin_left;
    // The row's lower edge, shared by its cells: backgrounds and borders span the full row height
    // however little text a cell holds.
    const double y = h - top - row.height;
    for (const auto& cell : row.cells) {
        if (cell.background)
            page.background += text::fill_colour_op(to_content(*cell.background)) +
                               rect_ops(cell.x + left, y, cell.width, row.height, "f");
        // Borders go to the overlay, so the background of the next cell cannot cover half of a
        // shared edge.
        if (row.borders) page.overlay += rect_ops(cell.x + left, y, cell.width, row.height, "S");
        double line_top = top + cell_line_offset(cell, row.height);
        for (size_t i = 0; i < cell.lines.size(); ++i) {
            if (i > 0)
                line_top += cell.lines[i - 1].height +
                            stacked_gap(cell.lines[i - 1].space_after, cell.lines[i].space_before);
            // Text starts 3 points inside the cell's left edge. Cell lines take the same path as
            // body lines, so links and anchors inside tables are collected too.
            emit_line(layout, page, cell.lines[i], cell.x + left + 3, line_top);
        }
    }
}

bool is_safe_uri(std::string_view target) {
    auto scheme = zip::uri_scheme(base::trim_unicode_white_space(target));
    if (!scheme) return false;
    std::string lower(*scheme);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "http" || lower == "https" || lower == "ftp" || lower == "mailto";
}

void emit_page(FlowLayout& layout, std::vector<FlowPageItem>& items) {
    PageContent page;
    for (const auto& placed : items) {
        if (const auto* line = std::get_if<FlowLine>(&placed.item.content))
            emit_line(layout, page, *line, layout.frame.margin_left, placed.top);
        else if (const auto* row = std::get_if<TableRowItem>(&placed.item.content))
            emit_row(layout, page, *row, placed.top);
    }
    items.clear();

    pdf::PdfDocument& doc = layout.output.document();
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    if (!page.fonts_used.empty()) {
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        // The names must match those written by emit_text: font index 2 is F2 in both. Pages refer
        // to the font by id, and its embedding follows in finish_document.
        for (size_t i : page.fonts_used)
            pdf::dict_set_reference(doc, fonts, fmt::format("F{}", i), layout.fonts[i].font.id());
        resources.replaceKey("/Font", fonts);
    }
    if (!page.pictures_used.empty()) {
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        for (size_t i : page.pictures_used)
            pdf::dict_set_reference(doc, xobjects, fmt::format("Im{}", i), layout.pictures[i]);
        resources.replaceKey("/XObject", xobjects);
    }
    const pdf::ObjectId id =
        layout.output.add_page(layout.frame.width, layout.frame.height, page.assemble(), resources);

    std::vector<QPDFObjectHandle> uri_links;
    for (auto& link : page.links) {
        // "#notes" is kept as a link to the anchor "notes" and resolved by attach_internal_links,
        // since the anchor may lie on a page that is not written yet.
        if (!link.target.empty() && link.target[0] == '#') {
            layout.pending_links.push_back({link.box, id, link.target.substr(1)});
        } else if (is_safe_uri(link.target)) {
            uri_links.push_back(add_uri_link(doc, id, link.box, link.target));
        }
        // Any other target (javascript:, file:, relative, empty) stays plain text.
    }
    add_page_annotations(doc, id, std::move(uri_links));

    for (auto& marker : page.anchors) {
        // The first anchor of a name wins and later duplicates are ignored. Headings are appended
        // without such a check, in the order met.
        if (marker.name) layout.anchors.try_emplace(*marker.name, AnchorTarget{id, marker.y});
        if (marker.title) layout.headings.push_back({*marker.title, id, marker.y, marker.level});
    }
}

void emit_picture_page(FlowLayout& layout, const PicturePageItem& item) {
    pdf::PdfDocument& doc = layout.output.document();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    // Resource names are local to a page, so the single picture is Im0 whatever its index in the
    // layout.
    pdf::dict_set_reference(doc, xobjects, "Im0", layout.pictures[item.picture]);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    std::string content =
        fmt::format("q\n{} 0 0 {} 0 0 cm\n/Im0 Do\nQ\n", write_number(item.width), write_number(item.height));
    const pdf::ObjectId id = layout.output.add_page(item.width, item.height, std::move(content), resources);
    if (item.anchor) layout.anchors.try_emplace(*item.anchor, AnchorTarget{id, item.height});
}

}  // namespace core::flow
