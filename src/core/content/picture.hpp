// Pictures decoded from PNG and JPEG files, pictures as image objects, and the matrices
// that place things on pages.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"
#include "core/pdf/page_geometry.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace core::content {

using Quad = std::array<pdf::Point, 4>;

// A JPEG that PDF can store as it is (DCTDecode): 8-bit gray or three-component colour.
struct KeptJpeg {
    std::string bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    bool grayscale = false;
};

// 8-bit RGBA samples, row by row from the top.
struct PicturePixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A picture ready to become an image object.
using DecodedPicture = std::variant<KeptJpeg, PicturePixels>;

// The most pixels a picture may have: beyond this a header is refused before decoding.
inline constexpr uint64_t kMaxPicturePixels = 100'000'000;

// "cannot decode image: <the cause's text>", of the cause's kind: a picture other than a JPEG.
pdf::CoreError undecodable_image(const pdf::CoreError& cause);

// A PNG or JPEG picture, recognised by its leading bytes, turned upright by its EXIF
// orientation. Fails as Damaged, TooLarge or Unsupported.
pdf::CoreResult<DecodedPicture> decode_picture(std::string_view bytes);

// A JPEG's pixels as stored (no turn by orientation), for work on the pixels themselves.
pdf::CoreResult<PicturePixels> jpeg_pixels(std::string_view bytes);

// A new image XObject holding the picture: a kept JPEG as DCTDecode, pixels as 8-bit gray
// or RGB samples (gray when every pixel is), with an SMask when any pixel is not opaque.
// Samples are deflated at zlib's `level`.
pdf::ObjectId image_xobject_from_picture(pdf::PdfDocument& doc, const DecodedPicture& picture, int level = 9);

// An image XObject over samples stored as given: the caller names their filter, if any.
QPDFObjectHandle new_image_stream(pdf::PdfDocument& doc, std::string data, uint32_t width, uint32_t height,
                                  QPDFObjectHandle colour_space, int bits);

// Reads and decodes a PNG or JPEG file.
pdf::CoreResult<DecodedPicture> read_picture_file(const std::filesystem::path& path);

// Places an object's own space (y up, origin at its anchor) turned `angle` degrees
// counter-clockwise with its anchor at the upright point (x, y).
pdf::Matrix view_to_page_matrix(const pdf::PageGeometry& geometry, double x, double y, double angle);

// The bounding box of the rectangle's corners under the matrix; NaN coordinates are ignored.
pdf::Rect transformed_bbox(const pdf::Matrix& m, const pdf::Rect& rect);

pdf::Point quad_centre(const Quad& quad);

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
