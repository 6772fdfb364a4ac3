// A page's inherited attributes and its geometry: the boxes and rotation, and the way
// between the upright (view) space a page is displayed in and its own space.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/rect.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace core::pdf {

struct PageGeometry {
    double media_box[4] = {0, 0, 612, 792};
    double crop_box[4] = {0, 0, 612, 792};
    int rotation = 0;  // 0, 90, 180 or 270
};

// The value of a key on the page or the nearest ancestor holding it (at most 64 levels),
// with references followed.
std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc, ObjectId page, std::string_view key);

PageGeometry page_geometry(PdfDocument& doc, ObjectId page);

// Upright (view) space to page space for the page as displayed, as the six numbers of a
// content-stream matrix: origin at the crop box's top-left corner after the rotation, y
// downwards. Rotations other than 90, 180 and 270 count as 0.
std::array<double, 6> upright_to_page_matrix(const PageGeometry& geometry);

// The page-space bounding box of a view-space box, and the view-space box of a page-space
// rectangle (the rotations are quarter turns, so both are exact).
Rect page_box(const PageGeometry& geometry, const Rect& view);
Rect view_box(const PageGeometry& geometry, const Rect& rect);

}  // namespace core::pdf
