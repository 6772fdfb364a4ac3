// Pictures into the output: one picture file checked, decoded and stored as an image
// XObject; and pictures of the flow sized to fit, each distinct picture stored once.
#pragma once

#include "core/flow/layout.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace core::flow {

// Pixels a picture may have, exactly this many included.
inline constexpr uint64_t max_picture_pixels = 120'000'000;

struct PictureSize {
    uint32_t width = 0;
    uint32_t height = 0;
};

// The pixel size a PNG (IHDR) or JPEG (frame header) declares, read without decoding;
// nothing for any other format or a header that cannot be read.
std::optional<PictureSize> picture_header_size(std::string_view bytes);

struct PictureObject {
    pdf::ObjectId id;
    uint32_t width = 0;
    uint32_t height = 0;
};

// PNG, JPEG and the other formats the picture decoder reads (GIF, BMP, TIFF, JPEG 2000,
// WebP); a zero side or more than max_picture_pixels is refused before any pixel is decoded.
// JPEG and a PNG without transparency are stored as they came, other pictures as samples
// with a soft mask for transparency. Never says why a picture was refused.
std::optional<PictureObject> picture_xobject(pdf::PdfDocument& doc, std::string_view bytes);

// SipHash-1-3 with a zero key over the length (64-bit little-endian) and then the bytes.
uint64_t picture_hash(std::string_view bytes);

struct PlacedPicture {
    size_t picture = 0;
    double width = 0;
    double height = 0;
};

// The picture at the size it asks for (a width or height counts when positive and finite;
// the other follows the picture's proportions; 0.75 pt per pixel when neither is given),
// shrunk to fit the maximum size but never enlarged. Nothing when it cannot be shown; a
// refusal is remembered for the same bytes.
std::optional<PlacedPicture> place_picture(FlowLayout& layout, const FlowPicture& picture, double max_width,
                                           double max_height);

}  // namespace core::flow
