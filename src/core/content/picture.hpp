// Pictures as image objects, and the matrices that place things on pages.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/rect.hpp"
#include "core/pages/pages.hpp"

#include <array>
#include <filesystem>
#include <utility>
#include <vector>

namespace core::content {

using Quad = std::array<content::Point, 4>;

// A new image XObject holding the picture: a kept JPEG as DCTDecode, pixels as 8-bit gray
// or RGB samples (gray when every pixel is), with an SMask when any pixel is not opaque.
pdf::ObjectId image_xobject_from_picture(pdf::PdfDocument& doc, const pages::DecodedPicture& picture);

// Reads and decodes a PNG or JPEG file.
pdf::CoreResult<pages::DecodedPicture> read_picture_file(const std::filesystem::path& path);

// Places an object's own space (y up, origin at its anchor) turned `angle` degrees
// counter-clockwise with its anchor at the upright point (x, y).
content::Matrix view_to_page_matrix(const pages::PageGeometry& geometry, double x, double y, double angle);

// The bounding box of the rectangle's corners under the matrix; NaN coordinates are ignored.
pdf::Rect transformed_bbox(const content::Matrix& m, const pdf::Rect& rect);

content::Point quad_centre(const Quad& quad);

// The positions of the entries that are not empty, in each of the two lists.
template <class A, class B>
std::pair<std::vector<size_t>, std::vector<size_t>> nonempty_indices_pair(const A& first, const B& second) {
    auto indices = [](const auto& list) {
        std::vector<size_t> out;
        size_t i = 0;
        for (const auto& entry : list) {
            if (!std::empty(entry)) out.push_back(i);
            ++i;
        }
        return out;
    };
    return {indices(first), indices(second)};
}

}  // namespace core::content
