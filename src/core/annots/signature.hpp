// A handwritten signature made part of a page: drawn strokes, a typed name or a picture,
// fitted into a box of the page's upright view space and written into its content.
#pragma once

#include "core/annots/annots.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
// the placed look can be picked, moved, resized and removed again.
pdf::CoreResult<void> place_signature(pdf::PdfDocument& doc, std::size_t page, const SignatureLook& look,
                                      const pdf::Rect& box, const content::Colour& ink);

// The tag of that span, and its property list's key: a matrix that maps the unit square onto
// the look's box in the space the span opens in, as a picture's placement matrix does.
inline constexpr std::string_view kSignatureTag = "HandwrittenSignature";
inline constexpr std::string_view kSignatureMatrixKey = "Matrix";

// "/HandwrittenSignature <</Matrix [...]>> BDC" and a line feed.
std::string signature_mark_open(const content::Matrix& matrix);
// The matrix of a span that the operation opens, when it opens one.
std::optional<content::Matrix> signature_mark_matrix(const content::ContentOperation& operation);

}  // namespace core::annots
