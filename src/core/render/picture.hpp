// Pictures in the formats MuPDF's image decoders read (GIF, BMP, TIFF, JPEG 2000, PNM, PSD,
// JBIG2) and WebP (libwebp), decoded to pixels for the importers, which store PNG and JPEG themselves.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

namespace core::render {

// 8-bit RGBA samples, row by row from the top.
struct PicturePixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Whether the bytes begin like a picture of a format the decoder takes (the first frame of an
// animated GIF, the first page of a TIFF). PNG and JPEG are named too.
bool is_decodable_picture(std::string_view bytes);

// The first frame or page as RGBA. A picture of more than `max_pixels` is refused before its
// pixels are decoded. Fails with a Damaged error (a TooLarge one past the limit).
pdf::CoreResult<PicturePixels> decode_picture_pixels(std::string_view bytes, uint64_t max_pixels);

}  // namespace core::render
