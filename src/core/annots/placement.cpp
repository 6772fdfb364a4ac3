// Content written straight into a page: XObjects and text blocks placed in the upright view
// space, and the path text of strokes and polylines.
#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"

#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::annots {
namespace {

// "q", the opacity state when it is not opaque.
pdf::CoreResult<std::string> block_start(pdf::PdfDocument& doc, pdf::ObjectId page, double opacity) {
    // The saved state stays open: callers add their operators and then the matching "Q", so that
    // neither opacity nor matrices reach the content that follows.
    std::string block = "q\n";
    // Nearly opaque counts as opaque and adds no graphics state to the page. Negative opacity is
    // raised to 0.
    if (opacity < 0.999) {
        auto state = content::opacity_gstate(doc, page, std::max(opacity, 0.0));
        if (!state) return std::unexpected(state.error());
        block += "/" + *state + " gs\n";
    }
    return block;
}

using pdf::guarded;

}  // namespace

// An XObject such as a picture fills the unit square, so the second matrix scales it and centres
// it on the origin: a box 100 by 40 gives "100 0 0 40 -50 -20 cm". The first matrix then carries
// the origin to the box centre, which makes the angle turn it about that centre. The operators
// change the current matrix, so the caller must enclose them in q and Q.
std::string xobject_ops(const pdf::PageGeometry& geometry, const pdf::Rect& box, double angle, std::string_view name) {
    const double cx = (box.x0 + box.x1) * 0.5, cy = (box.y0 + box.y1) * 0.5;
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    return content::matrix_operator(content::view_to_page_matrix(geometry, cx, cy, angle)) + pdf::write_number(w) + " 0 0 " +
           pdf::write_number(h) + " " + pdf::write_number(w * -0.5) + " " + pdf::write_number(h * -0.5) + " cm\n/" +
           std::string(name) + " Do\n";
}

pdf::CoreResult<void> place_xobject(pdf::PdfDocument& doc, std::size_t page, pdf::ObjectId xobject, const pdf::Rect& box,
                                    double angle, double opacity, bool behind) {
    return guarded([&]() -> pdf::CoreResult<void> {
        auto id = pdf::page_id(doc, page);
        if (!id) return std::unexpected(id.error());
        auto geometry = pdf::page_geometry(doc, *id);
        // The resource name has to exist before the operators are composed, as they call the
        // XObject by the name returned here.
        auto name = content::add_page_resource(doc, *id, "XObject", xobject);
        if (!name) return std::unexpected(name.error());
        auto block = block_start(doc, *id, opacity);
        if (!block) return std::unexpected(block.error());
        *block += xobject_ops(geometry, box, angle, *name) + "Q\n";
        return content::append_page_content(doc, *id, *block, behind);
    });
}

// Adds the font and any opacity state to the page's resources and embeds the font, but appends no
// content. The caller has to append the returned operators to the same page, since the resource
// names in them belong to it. This lets `place_name` enclose the text in a marked span first.
pdf::CoreResult<TextBlock> text_block(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                      const TextPlacement& placement, bool baseline_anchor) {
    return guarded([&]() -> pdf::CoreResult<TextBlock> {
        auto id = pdf::page_id(doc, page);
        if (!id) return std::unexpected(id.error());
        auto geometry = pdf::page_geometry(doc, *id);
        auto font = fonts::font_or_fallback(doc, fonts::face_for_text(placement.face, placement.face.name, placement.text)
                                                          .value_or(placement.face));
        if (!font) return std::unexpected(font.error());
        auto name = content::add_page_resource(doc, *id, "Font", font->id());
        if (!name) return std::unexpected(name.error());
        // Without a maximum width wrapping is switched off, and the 0 passed on is only a filler.
        auto lines = fonts::wrap_lines(*font, placement.text, placement.size, placement.max_width.has_value(),
                                       placement.max_width.value_or(0));
        // Larger values are taken as 2, the last alignment.
        auto align = static_cast<text::TextAlign>(std::min<std::uint8_t>(placement.align, 2));
        auto drawn = text::draw_text_lines(*font, *name, lines, placement.size, placement.colour, align,
                                           placement.line_height, placement.max_width);
        auto block = block_start(doc, *id, placement.opacity);
        if (!block) return std::unexpected(block.error());
        *block += content::matrix_operator(content::view_to_page_matrix(geometry, x, y, placement.angle));
        // The text normally hangs from y by its top. Raising it by the scaled ascent puts the
        // first baseline on y instead: size 12 with an ascender of 800 in 1000 units moves it up
        // 9.6. The shift comes after the placement matrix and so follows the angle.
        if (baseline_anchor)
            *block += "1 0 0 1 0 " + pdf::write_number(placement.size * font->ascender() / font->units_per_em()) + " cm\n";
        *block += drawn.ops + "Q\n";
        // This consumes the font, so it comes after the last use of its metrics above.
        if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
        // Sorting the corners keeps x0 <= x1 and y0 <= y1 even if a drawn extent were negative.
        const double ex = x + drawn.width, ey = y + drawn.height;
        return TextBlock{std::move(*block), {std::min(x, ex), std::min(y, ey), std::max(x, ex), std::max(y, ey)}};
    });
}

pdf::CoreResult<pdf::Rect> place_text(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                const TextPlacement& placement, bool baseline_anchor) {
    // The text is built first, under the guard `text_block` has of its own; the append below needs
    // a second one. If the append fails, the font and resources added by the first step remain in
    // the document.
    auto block = text_block(doc, page, x, y, placement, baseline_anchor);
    if (!block) return std::unexpected(block.error());
    return guarded([&]() -> pdf::CoreResult<pdf::Rect> {
        auto id = pdf::page_id(doc, page);
        if (!id) return std::unexpected(id.error());
        if (auto appended = content::append_page_content(doc, *id, block->ops, false); !appended)
            return std::unexpected(appended.error());
        return block->box;
    });
}

}  // namespace core::annots
