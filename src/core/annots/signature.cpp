/*
 * Fits a signature into a box on a page and writes it into the page content. `place_signature`
 * picks the path by the kind of look: strokes are measured, scaled and written as path operators,
 * a typed name is sized and drawn through `text_block`, and a picture goes through
 * `place_xobject`. Each path centres the look in the box and keeps its proportions. Strokes and
 * names are enclosed in a signature span whose matrix describes the area they cover, so the matrix
 * must be worked out from the same scale as the ink. `signature_aspect_ratio` uses the same stroke
 * bounds to propose a box shape beforehand.
 */
#include "core/annots/signature.hpp"

#include "core/base/utf.hpp"
#include "core/content/page_scan.hpp"
#include "core/content/picture.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::annots {
namespace {

// As long as no finite point has been added, the box is inverted, and the callers read x0 > x1 as
// "nothing to draw".
struct Bounds {
    pdf::Rect box = pdf::kNoBounds;  // of the finite points
    std::size_t points = 0;
};

// The unit square onto the view-space box, upright on the displayed page.
pdf::Matrix box_matrix(const pdf::PageGeometry& geometry, double cx, double cy, double w, double h) {
    // The first matrix stretches the unit square and centres it on the origin, so (0, 0) goes to
    // (-w/2, -h/2) and (1, 1) to (w/2, h/2). The second moves that centre to (cx, cy) on the page.
    return pdf::concat({w, 0, 0, h, -w / 2, -h / 2}, content::view_to_page_matrix(geometry, cx, cy, 0));
}

Bounds stroke_bounds(const DrawnLook& look) {
    Bounds b;
    for (const auto& stroke : look.strokes)
        for (auto [x, y] : stroke) {
            // Counted before the finite test: `points` is the number of points given, and the box
            // tells whether one of them was usable.
            ++b.points;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            b.box = pdf::unite(b.box, pdf::Point{x, y});
        }
    return b;
}

pdf::CoreResult<void> place_strokes(pdf::PdfDocument& doc, std::size_t page, const DrawnLook& look, const pdf::Rect& box,
                                    const content::Colour& ink) {
    const Bounds b = stroke_bounds(look);
    // A single tap is refused, while two taps are enough. This comes before the page is touched.
    if (b.points < 2 || b.box.x0 > b.box.x1) return std::unexpected(pdf::CoreError::invalid("draw your signature first"));
    auto id = pdf::page_id(doc, page);
    if (!id) return std::unexpected(id.error());
    const auto geometry = pdf::page_geometry(doc, *id);
    const auto n = pdf::upright_to_page_matrix(geometry);
    const auto [cx, cy] = box.centre();
    const double bw = box.width(), bh = box.height();
    const auto [mx, my] = b.box.centre();
    // The smaller ratio keeps the ink inside the box: ink of 200 by 50 in a box of 100 by 50 gives
    // 0.5. The lower bound avoids a division by zero for a flat or upright line, where the other
    // side then decides. If the points coincide, the scale is huge but the distances from the
    // centre are 0, so the ink lands in the middle.
    const double s = std::min(bw / std::max(b.box.width(), 1e-6), bh / std::max(b.box.height(), 1e-6));
    // The pen grows with the box: a height of 28 gives 1, 14 is raised to 0.7, and from 70 up it
    // stays at 2.5.
    const double line = std::clamp(bh / 28, 0.7, 2.5);
    // The span covers the ink, round caps included.
    std::string block = content::signature_mark_open(
        box_matrix(geometry, cx, cy, b.box.width() * s + line, b.box.height() * s + line));
    block += "q\n" + text::stroke_colour_op(ink) + pdf::write_number(line) + " w\n1 J\n1 j\n";
    for (const auto& stroke : look.strokes) {
        if (stroke.empty()) continue;
        std::vector<PathPoint> placed;
        for (auto [x, y] : stroke) {
            // Pad and view space both run downwards, so there is no flip here; `n` takes the point
            // on to page space. As the points are written in page space with no matrix operator of
            // their own, the line width is not scaled along with the ink.
            auto p = pdf::transform_point(n, {cx + (x - mx) * s, cy + (y - my) * s});
            placed.emplace_back(p.x, p.y);
        }
        // A dot needs a path with some length to be stroked dependably. With the round caps set
        // above, 0.01 shows as a dot about as wide as the pen.
        if (placed.size() == 1) {
            const auto [x, y] = placed.front();
            block += pdf::write_number(x) + " " + pdf::write_number(y) + " m\n" + pdf::write_number(x + 0.01) + " " +
                     pdf::write_number(y) + " l\nS\n";
        } else {
            block += ink_path(placed) + "S\n";
        }
    }
    // The span was opened before q, so Q has to come before EMC.
    block += "Q\nEMC\n";
    return content::append_page_content(doc, *id, block, false);
}

pdf::CoreResult<void> place_name(pdf::PdfDocument& doc, std::size_t page, const TypedLook& look, const pdf::Rect& box,
                                 const content::Colour& ink) {
    if (base::trim_unicode_white_space(look.name).empty())
        return std::unexpected(pdf::CoreError::invalid("type your name first"));
    auto id = pdf::page_id(doc, page);
    if (!id) return std::unexpected(id.error());
    double w = 0, h = 0;
    {
        // Measured with a font of its own that is never embedded: nothing refers to it.
        auto measuring = fonts::font_or_fallback(doc, look.face);
        if (!measuring) return std::unexpected(measuring.error());
        // Width and height are taken at size 1, so multiplying them by a font size gives the real
        // extent.
        w = measuring->text_width(look.name, 1);
        h = (measuring->ascender() - measuring->descender()) / measuring->units_per_em();
    }
    const auto [cx, cy] = box.centre();
    const double bw = box.width(), bh = box.height();
    // The largest size that fits both ways, but at least 4, so in a tiny box the name may stick
    // out. With w 5 and h 1.2, a box of 200 by 60 allows 40 and 50 and gets 40.
    const double s = std::max(std::min(bw / std::max(w, 1e-6), bh / std::max(h, 1e-6)), 4.0);
    TextPlacement placement;
    placement.text = look.name;
    placement.face = look.face;
    placement.size = s;
    placement.colour = ink;
    // The text starts at its top left corner, half its extent from the box centre. Nothing is on
    // the page yet, so the span can still be put around it.
    auto text = text_block(doc, page, cx - w * s / 2, cy - h * s / 2, placement, false);
    if (!text) return std::unexpected(text.error());
    const std::string block =
        content::signature_mark_open(box_matrix(pdf::page_geometry(doc, *id), cx, cy, w * s, h * s)) + text->ops + "EMC\n";
    return content::append_page_content(doc, *id, block, false);
}

pdf::CoreResult<void> place_picture(pdf::PdfDocument& doc, std::size_t page, const PictureLook& look, const pdf::Rect& box) {
    // Checked before the picture is added, so a wrong page number leaves no unused image object in
    // the document.
    if (auto id = pdf::page_id(doc, page); !id) return std::unexpected(id.error());
    const double r = static_cast<double>(look.width) / std::max<std::uint32_t>(look.height, 1);
    const auto [cx, cy] = box.centre();
    const double bw = box.width(), bh = box.height();
    // The height limits the fit when the box is flatter than the picture. At r = 2 a box of 100 by
    // 40 gives 80 by 40, and one of 100 by 100 gives 100 by 50.
    const double fw = bh < bw / r ? r * bh : bw, fh = bh < bw / r ? bh : bw / r;
    const auto image = content::image_xobject_from_picture(doc, look.picture);
    return place_xobject(doc, page, image, {cx - fw / 2, cy - fh / 2, cx + fw / 2, cy + fh / 2}, 0, 1, false);
}

}  // namespace

// A typed name is estimated at 0.45 per code point without loading a font, so 10 characters give
// 4.5. Strokes too few to place get 3. Names and strokes are kept within limits, while a picture
// has its exact ratio.
double signature_aspect_ratio(const SignatureLook& look) {
    if (const auto* picture = std::get_if<PictureLook>(&look))
        return static_cast<double>(picture->width) / (picture->height == 0 ? 1 : picture->height);
    if (const auto* typed = std::get_if<TypedLook>(&look))
        return std::clamp(0.45 * static_cast<double>(base::utf8_decode(typed->name).size()), 1.0, 12.0);
    const Bounds b = stroke_bounds(std::get<DrawnLook>(look));
    if (b.points < 2 || b.box.x0 > b.box.x1) return 3;
    return std::clamp(std::max(b.box.width(), 1.0) / std::max(b.box.height(), 1.0), 0.2, 12.0);
}

pdf::CoreResult<void> place_signature(pdf::PdfDocument& doc, std::size_t page, const SignatureLook& look,
                                      const pdf::Rect& box, const content::Colour& ink) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        // The ink colour applies to strokes and names; a picture keeps its own colours.
        if (const auto* drawn = std::get_if<DrawnLook>(&look)) return place_strokes(doc, page, *drawn, box, ink);
        if (const auto* typed = std::get_if<TypedLook>(&look)) return place_name(doc, page, *typed, box, ink);
        return place_picture(doc, page, std::get<PictureLook>(look), box);
    });
}

}  // namespace core::annots
