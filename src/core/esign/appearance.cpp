/*
 * Draws a signature's look and its text lines into one content stream and wraps that in a Form
 * XObject. The width is split first: the look is fitted into a box on the left and the lines go in
 * the column to its right. Each drawing helper appends its operators to the same string, inside
 * its own q and Q, and enters the fonts or image it uses in a shared set of resources. Those
 * resources are attached once everything is drawn.
 */
#include "core/esign/appearance.hpp"

#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"
#include "pki/x509.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace core::esign {

namespace {

using pdf::write_number;

// Tried in this order; the first family found is used for the lines.
constexpr std::array<std::string_view, 6> kLineFamilies = {"Arial",       "Segoe UI",    "Helvetica",
                                                           "Liberation Sans", "DejaVu Sans", "Noto Sans"};
// The lines keep this colour whatever ink is chosen; the ink applies to strokes and typed names.
constexpr content::Colour kLineColour{0.16f, 0.19f, 0.25f};

// Fits the strokes' bounding box into `box` with one scale for both axes, centred. Strokes
// spanning 200 x 50 in a box of 100 x 40 get min(0.5, 0.8) = 0.5 and cover 100 x 25.
void draw_strokes(std::string& out, const SignatureLook::Drawn& drawn, const pdf::Rect& box, const content::Colour& ink) {
    std::size_t points = 0;
    double minx = 0, miny = 0, maxx = 0, maxy = 0;
    for (const auto& stroke : drawn.strokes)
        for (auto [x, y] : stroke) {
            // The first point sets the bounds; starting from zero would stretch them to the
            // origin.
            if (points++ == 0) {
                minx = maxx = x;
                miny = maxy = y;
            }
            minx = std::min(minx, x), maxx = std::max(maxx, x);
            miny = std::min(miny, y), maxy = std::max(maxy, y);
        }
    // Fewer than two points in all make no line, so nothing is drawn.
    if (points < 2) return;
    const double px = (minx + maxx) / 2, py = (miny + maxy) / 2;
    // The tiny divisor covers a flat stroke: with no height its vertical scale becomes huge and
    // the width decides.
    const double k = std::min(box.width() / std::max(maxx - minx, 1e-6), box.height() / std::max(maxy - miny, 1e-6));
    const double lw = std::clamp(box.height() / 26, 0.6, 2.2);
    const pdf::Point centre = box.centre();
    out += "q\n" + text::stroke_colour_op(ink) + write_number(lw) + " w\n1 J\n1 j\n";
    std::vector<annots::PathPoint> mapped;
    for (const auto& stroke : drawn.strokes) {
        if (stroke.empty()) continue;
        mapped.clear();
        // The y is subtracted because the strokes' y grows downwards while a PDF's grows upwards.
        for (auto [x, y] : stroke) mapped.emplace_back(centre.x + (x - px) * k, centre.y - (y - py) * k);
        out += annots::ink_path(mapped) + "S\n";
    }
    out += "Q\n";
}

// The names FS (typed name), FT (lines) and Im0 (picture) differ, so a look and the lines can
// share these dictionaries.
struct Resources {
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
};

// Sets the name as large as the box allows. A blank name draws nothing and is no error.
pdf::CoreResult<void> draw_typed(pdf::PdfDocument& doc, std::string& out, const SignatureLook::Typed& typed,
                                 const pdf::Rect& box, const content::Colour& ink, Resources& resources) {
    const std::string name = pki::x509::trim_white_space(typed.name);
    if (name.empty()) return {};
    auto font = fonts::font_or_fallback(doc, typed.face);
    if (!font) return std::unexpected(font.error());
    const double w1 = font->text_width(name, 1);
    const double e = (font->ascender() - font->descender()) / font->units_per_em();
    // Width and height are measured at size 1, so dividing the box by them gives the largest size
    // that fits. A name 5 wide and 1.2 high in a box of 100 x 30 gets min(20, 25) = 20. The floor
    // of 3 wins over fitting, so a long name in a tiny box can run past it.
    const double size = std::max(3.0, std::min(box.width() / std::max(w1, 1e-6), box.height() / std::max(e, 1e-6)));
    auto block = text::draw_text_lines(*font, "FS", {name}, size, ink, text::TextAlign::Left, 1.2, std::nullopt);
    const pdf::Point centre = box.centre();
    out += "q\n1 0 0 1 " + write_number(centre.x - block.width / 2) + " " + write_number(centre.y + block.height / 2) +
           " cm\n" + block.ops + "Q\n";
    // The id is taken before the next line, which gives the font away.
    resources.fonts.replaceKey("/FS", doc.qpdf().getObject(font->id()));
    return std::move(*font).embed(doc);
}

// Fits the picture into the box without distorting it, centred on both axes.
void draw_picture(pdf::PdfDocument& doc, std::string& out, const SignatureLook::Picture& picture, const pdf::Rect& box,
                  Resources& resources) {
    const pdf::ObjectId image = content::image_xobject_from_picture(doc, picture.picture);
    resources.xobjects.replaceKey("/Im0", doc.qpdf().getObject(image));
    const auto [w, h] = std::visit([](const auto& p) { return std::pair<double, double>(p.width, p.height); },
                                   picture.picture);
    const double aspect = w / std::max(h, 1.0);
    double dw = box.width(), dh = box.width() / aspect;
    // Full width is tried first, and the height decides only when that is too tall. In a box of
    // 100 x 40, a 400 x 100 picture becomes 100 x 25 and a square one 40 x 40.
    if (box.height() < box.width() / aspect) {
        dh = box.height();
        dw = aspect * box.height();
    }
    const pdf::Point centre = box.centre();
    out += "q\n" + write_number(dw) + " 0 0 " + write_number(dh) + " " + write_number(centre.x - dw / 2) + " " +
           write_number(centre.y - dh / 2) + " cm\n/Im0 Do\nQ\n";
}

fonts::FaceData line_face() {
    for (auto family : kLineFamilies)
        if (auto face = fonts::find_face(family, false, fonts::FaceStyle::Normal)) return std::move(*face);
    return fonts::builtin_face();
}

// `lines` must not be empty, as its count is a divisor; the caller checks. `graphic` is where the
// column starts and `column` its width.
pdf::CoreResult<void> draw_lines(pdf::PdfDocument& doc, std::string& out, const std::vector<std::string>& lines,
                                 double height, double graphic, double column, Resources& resources) {
    auto font = fonts::font_or_fallback(doc, line_face());
    if (!font) return std::unexpected(font.error());
    // The height sets the first size, between 3 and 9: four lines in a height of 40 give 36 /
    // 4.88, about 7.4.
    const double s0 = std::clamp((height - 4) / (static_cast<double>(lines.size()) * 1.22), 3.0, 9.0);
    double wide = 0;
    for (const auto& line : lines) wide = std::max(wide, font->text_width(line, s0));
    const double room = std::max(column - 4, 4.0);
    // Text width grows in step with the size, so one division fits the widest line: 180 wide at
    // size 9 with room for 120 gives size 6. Below 3 it stops shrinking.
    const double size = room < wide ? std::max(s0 * room / wide, 3.0) : s0;
    auto block = text::draw_text_lines(*font, "FT", lines, size, kLineColour, text::TextAlign::Left, 1.22, std::nullopt);
    // The block hangs from its top edge, so this y centres it: a block 30 high in a field of 50
    // starts at 40, leaving 10 above and below.
    out += "q\n1 0 0 1 " + write_number(graphic + 2) + " " + write_number((block.height + height) / 2) + " cm\n" +
           block.ops + "Q\n";
    resources.fonts.replaceKey("/FT", doc.qpdf().getObject(font->id()));
    return std::move(*font).embed(doc);
}

}  // namespace

double text_column_width(double width, double height, bool has_look, bool has_lines) {
    if (!has_lines) return 0;
    if (!has_look) return width;
    return std::max(0.54 * width, width - 3.2 * height);
}

pdf::CoreResult<pdf::ObjectId> build_signature_appearance(pdf::PdfDocument& doc, double width, double height,
                                                          const std::optional<SignatureLook>& look,
                                                          const std::vector<std::string>& lines,
                                                          const content::Colour& ink) {
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        const double column = text_column_width(width, height, look.has_value(), !lines.empty());
        const double graphic = width - column;
        // A margin of 2 surrounds the look, which also leaves room for half the thickest stroke,
        // 1.1. The far edges never fall below 3, so the box keeps a positive size when there is no
        // look or the field is tiny.
        const pdf::Rect box{2, 2, std::max(graphic - 2, 3.0), std::max(height - 2, 3.0)};

        std::string content;
        Resources resources;
        if (look) {
            if (const auto* drawn = std::get_if<SignatureLook::Drawn>(&look->value)) {
                draw_strokes(content, *drawn, box, ink);
            } else if (const auto* typed = std::get_if<SignatureLook::Typed>(&look->value)) {
                if (auto drawn_name = draw_typed(doc, content, *typed, box, ink, resources); !drawn_name)
                    return std::unexpected(drawn_name.error());
            } else {
                draw_picture(doc, content, std::get<SignatureLook::Picture>(look->value), box, resources);
            }
        }
        if (!lines.empty())
            if (auto drawn_lines = draw_lines(doc, content, lines, height, graphic, column, resources); !drawn_lines)
                return std::unexpected(drawn_lines.error());

        auto resource_dict = QPDFObjectHandle::newDictionary();
        // A kind of resource that nothing used is left out rather than written as an empty
        // dictionary.
        if (resources.fonts.getKeys().size()) resource_dict.replaceKey("/Font", resources.fonts);
        if (resources.xobjects.getKeys().size()) resource_dict.replaceKey("/XObject", resources.xobjects);
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&doc.qpdf(), content);
        QPDFObjectHandle dict = stream.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        // The corners are put in order, so a negative width or height still gives a proper
        // rectangle.
        dict.replaceKey("/BBox", pdf::rect_to_array(std::min(0.0, width), std::min(0.0, height), std::max(0.0, width),
                                                    std::max(0.0, height)));
        dict.replaceKey("/Resources", resource_dict);
        return doc.qpdf().makeIndirectObject(stream).getObjGen();
    });
}

}  // namespace core::esign
