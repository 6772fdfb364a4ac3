/*
 * Builds watermark, header and footer marks as content operators and appends them to the listed
 * pages. Both public stampers run inside `guarded` and follow one path: the shared font or picture
 * is obtained once, then for each listed index that has a page a resource name is added, the
 * operators are composed in displayed-page coordinates, and the block is appended. `mark_open`
 * starts the artifact span and the stampers close it with EMC before their final Q, so both pairs
 * nest. A font is embedded only after the last page is drawn, because embedding consumes it.
 */
#include "core/annots/marks.hpp"

#include "core/base/utf.hpp"
#include "core/content/picture.hpp"
#include "core/pdf/date.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace core::annots {
namespace {

// Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
// unsigned they fail the second. An empty text counts as printable, and a line break does not.
bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

using pdf::guarded;

// Width and height of the page as displayed.
std::pair<double, double> displayed_size(const pdf::PageGeometry& g) {
    double w = g.crop_box.x1 - g.crop_box.x0, h = g.crop_box.y1 - g.crop_box.y0;
    // A quarter turn swaps the sides: a 595 by 842 crop box with rotation 90 is displayed 842 wide
    // and 595 high. At 0 or 180 they stay as they are.
    if (g.rotation == 90 || g.rotation == 270) std::swap(w, h);
    return {w, h};
}

// Gives at least one line, even for empty text, and keeps empty ones: "a\n" becomes "a" and "". A
// carriage return stays in its line.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const auto end = text.find('\n', from);
        lines.emplace_back(text.substr(from, end == std::string_view::npos ? end : end - from));
        if (end == std::string_view::npos) return lines;
        from = end + 1;
    }
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // The search goes on behind the inserted text, so a replacement that itself contains `what` is
    // not expanded again and the loop ends.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

pdf::CoreResult<std::uint64_t> stamp_text_watermark(pdf::PdfDocument& doc, const Watermark& w, const TextWatermark& t) {
    auto font = fonts::font_or_fallback(doc, fonts::face_for_text(t.face, t.face.name, t.text).value_or(t.face));
    if (!font) return std::unexpected(font.error());
    const auto lines = split_lines(t.text);
    const auto ids = pdf::page_ids(doc);
    std::uint64_t stamped = 0;
    // An index listed twice is stamped and counted twice. An error return leaves the marks of the
    // pages already handled in the document.
    for (std::uint64_t index : w.pages) {
        if (index >= ids.size()) continue;
        const auto id = ids[index];
        const auto geometry = pdf::page_geometry(doc, id);
        // The pages refer to the font by its object id, which is already fixed here although the
        // font is embedded after the loop.
        auto name = content::add_page_resource(doc, id, "Font", font->id());
        if (!name) return std::unexpected(name.error());
        auto state = content::opacity_gstate(doc, id, std::clamp(w.opacity, 0.0, 1.0));
        if (!state) return std::unexpected(state.error());
        const auto block = text::draw_text_lines(*font, *name, lines, t.size, t.colour, text::TextAlign::Centre, 1.2,
                                                 std::nullopt);
        const auto [width, height] = displayed_size(geometry);
        std::string mark = "q\n" + mark_open(kWatermarkSubtype, std::nullopt) + "/" + *state + " gs\n";
        mark += content::matrix_operator(content::view_to_page_matrix(geometry, width / 2, height / 2, w.angle));
        // The matrix before this puts the origin at the page centre, turned by the angle. The
        // block hangs down from its top left corner, so it moves left by half its width and up by
        // half its height: a 200 by 60 block gets "1 0 0 1 -100 30 cm". Since the shift lies
        // inside the turned system, the text turns about its own centre.
        mark += "1 0 0 1 " + pdf::write_number(-block.width / 2) + " " + pdf::write_number(block.height / 2) + " cm\n";
        mark += block.ops + "EMC\nQ\n";
        if (auto appended = content::append_page_content(doc, id, mark, w.behind); !appended)
            return std::unexpected(appended.error());
        ++stamped;
    }
    // `embed` takes the font by move, so nothing may draw with it or ask for its id after this.
    if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
    return stamped;
}

pdf::CoreResult<std::uint64_t> stamp_picture_watermark(pdf::PdfDocument& doc, const Watermark& w,
                                                       const PictureWatermark& p) {
    const auto image = content::image_xobject_from_picture(doc, p.picture);
    const double scale = std::clamp(p.scale, 0.02, 2.0);
    // A width of 0 would divide by zero; such a picture is treated as square.
    const double aspect = p.width > 0 ? static_cast<double>(p.height) / p.width : 1;
    const auto ids = pdf::page_ids(doc);
    std::uint64_t stamped = 0;
    for (std::uint64_t index : w.pages) {
        if (index >= ids.size()) continue;
        const auto id = ids[index];
        const auto geometry = pdf::page_geometry(doc, id);
        const auto [width, height] = displayed_size(geometry);
        // The width follows the displayed page and the height follows the picture. A 400 by 200
        // picture at scale 0.5 on a 600 by 800 page is 300 by 150, in the box 150, 325, 450, 475.
        // A tall picture may therefore reach beyond the page.
        const double pw = scale * width, ph = pw * aspect;
        const pdf::Rect box = {(width - pw) / 2, (height - ph) / 2, (width + pw) / 2, (height + ph) / 2};
        auto name = content::add_page_resource(doc, id, "XObject", image);
        if (!name) return std::unexpected(name.error());
        std::string mark = "q\n" + mark_open(kWatermarkSubtype, std::nullopt);
        // From 0.999 up the picture counts as opaque and the page gets no graphics state resource
        // for it.
        if (w.opacity < 0.999) {
            auto state = content::opacity_gstate(doc, id, std::max(w.opacity, 0.0));
            if (!state) return std::unexpected(state.error());
            mark += "/" + *state + " gs\n";
        }
        mark += xobject_ops(geometry, box, w.angle, *name) + "EMC\nQ\n";
        if (auto appended = content::append_page_content(doc, id, mark, w.behind); !appended)
            return std::unexpected(appended.error());
        ++stamped;
    }
    return stamped;
}

}  // namespace

pdf::CoreResult<std::uint64_t> stamp_watermark(pdf::PdfDocument& doc, const Watermark& watermark) {
    return guarded([&]() -> pdf::CoreResult<std::uint64_t> {
        if (const auto* text = std::get_if<TextWatermark>(&watermark.content))
            return stamp_text_watermark(doc, watermark, *text);
        return stamp_picture_watermark(doc, watermark, std::get<PictureWatermark>(watermark.content));
    });
}

std::string fill_placeholders(std::string_view text, std::int64_t page, std::int64_t pages, std::string_view date) {
    // "{page}" includes the closing brace, so it does not match inside "{pages}". The date goes in
    // last, so a "{page}" within the date text stays as written.
    std::string out(text);
    replace_all(out, "{page}", std::to_string(page));
    replace_all(out, "{pages}", std::to_string(pages));
    replace_all(out, "{date}", date);
    return out;
}

std::string local_date_text() {
    const auto now = pdf::local_date_time();
    return fmt::format("{:04}-{:02}-{:02}", now.year, now.month, now.day);
}

pdf::CoreResult<std::uint64_t> stamp_header_footer(pdf::PdfDocument& doc, const HeaderFooter& request) {
    return guarded([&]() -> pdf::CoreResult<std::uint64_t> {
        const auto ids = pdf::page_ids(doc);
        const auto count = static_cast<std::int64_t>(ids.size());
        auto font =
            fonts::font_or_fallback(doc, fonts::face_for_text(request.face, request.face.name, request.text).value_or(request.face));
        if (!font) return std::unexpected(font.error());
        // Values above 2 are taken as 2, which keeps the cast within the three alignments.
        const auto align = static_cast<text::TextAlign>(std::min<std::uint8_t>(request.align, 2));
        const auto subtype = request.bottom ? kFooterSubtype : kHeaderSubtype;
        std::uint64_t stamped = 0;
        for (std::uint64_t index : request.pages) {
            if (index >= ids.size()) continue;
            const auto id = ids[index];
            const auto geometry = pdf::page_geometry(doc, id);
            const auto [width, height] = displayed_size(geometry);
            // The offset moves the page number and the total alike: with 10 pages and an offset of
            // 5, index 0 is page 6 of 15.
            const std::string filled = fill_placeholders(request.text, static_cast<std::int64_t>(index) + 1 + request.offset,
                                                         count + request.offset, request.date);
            auto name = content::add_page_resource(doc, id, "Font", font->id());
            if (!name) return std::unexpected(name.error());
            // The lines are split after filling, so a line break in the date text counts too. The
            // width between the margins is kept at 10 or more, so large margins on a narrow page
            // cannot make it negative.
            const auto block = text::draw_text_lines(*font, *name, split_lines(filled), request.size, request.colour,
                                                     align, 1.2, std::max(width - 2 * request.margin, 10.0));
            // View space runs downwards from the top. A footer starts its own height above the
            // bottom margin, so more lines grow upwards: 842 high, margin 28 and a block of 12
            // give 802.
            const double top = request.bottom ? height - request.margin - block.height : request.margin;
            std::string mark = "q\n" + mark_open(subtype, std::nullopt);
            mark += content::matrix_operator(content::view_to_page_matrix(geometry, request.margin, top, 0));
            mark += block.ops + "EMC\nQ\n";
            if (auto appended = content::append_page_content(doc, id, mark, false); !appended)
                return std::unexpected(appended.error());
            ++stamped;
        }
        if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
        return stamped;
    });
}

void pdf_string(std::string& out, std::string_view bytes) {
    const auto printable = std::count_if(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
    // Nine tenths in whole numbers: of 20 bytes, 18 printable ones give 180 < 180, so the string
    // is literal; 17 give hexadecimal. No bytes at all give "()".
    if (static_cast<std::size_t>(printable) * 10 < bytes.size() * 9) {
        out += '<';
        for (unsigned char c : bytes) out += fmt::format("{:02X}", c);
        out += '>';
        return;
    }
    out += '(';
    for (unsigned char c : bytes) {
        // A bare carriage return inside a literal string would be read back as a line feed, so
        // line ends are escaped. Octal escapes have three digits, so a digit that follows cannot
        // be taken as part of them.
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '(' || c == ')' || c == '\\') out += '\\', out += static_cast<char>(c);
        else if (c < 0x20 || c > 0x7E) out += fmt::format("\\{:03o}", c);
        else out += static_cast<char>(c);
    }
    out += ')';
}

// Opens the span only; the caller has to write the EMC. The subtype goes in unescaped and must
// already be a valid PDF name.
std::string mark_open(std::string_view subtype, std::optional<std::string_view> text) {
    std::string out = "/Artifact <</Type /Pagination /Subtype /" + std::string(subtype);
    if (text) {
        out += " /Contents ";
        if (printable_ascii(*text)) {
            pdf_string(out, *text);
        } else {
            std::u32string wide = base::utf8_decode(*text);
            // The leading FE FF marks the string as UTF-16BE. "é" becomes the bytes FE FF 00 E9,
            // none of them printable ASCII, and is written as <FEFF00E9>.
            pdf_string(out, "\xFE\xFF" + base::utf16be_encode(wide));
        }
    }
    out += ">> BDC\n";
    return out;
}

}  // namespace core::annots
