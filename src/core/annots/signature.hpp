// A handwritten signature made part of a page: drawn strokes, a typed name or a picture,
// fitted into a box of the page's upright view space and written into its content.
#pragma once

#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace core::annots {

struct DrawnLook {
    std::vector<std::vector<PathPoint>> strokes;  // pad coordinates, y downwards
};
struct TypedLook {
    std::string name;
    fonts::FaceData face;
};
struct PictureLook {
    content::DecodedPicture picture;
    std::uint32_t width = 0, height = 0;  // pixels
};
// How the user's signature looks, as they set it up.
using SignatureLook = std::variant<DrawnLook, TypedLook, PictureLook>;

// The width-to-height ratio a box for the look should have.
double signature_aspect_ratio(const SignatureLook& look);

// The look fitted into the view-space box (x0, y0 top-left, x1, y1 bottom-right) in the ink
// colour (strokes and name), over the page's content. Strokes and a name are written inside
// a marked span that says where they lie (a picture is found as any picture is), so that
// the placed look can be picked, moved, resized and removed again (content::signature_mark_open).
pdf::CoreResult<void> place_signature(pdf::PdfDocument& doc, std::size_t page, const SignatureLook& look,
                                      const pdf::Rect& box, const content::Colour& ink);

}  // namespace core::annots
