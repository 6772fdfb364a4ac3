// Picture blanking: a covered picture's placement draws a copy whose pixels under the areas
// take the cover colour, so the rest of the picture stays.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/redact/fonts.hpp"
#include "core/redact/redact.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::redact {

// A picture decoded to 8-bit samples, rows from the top: one byte per pixel when gray or a
// mask (255 painted), else R, G, B; alpha one byte per pixel when the picture has a soft mask.
struct DecodedImage {
    std::vector<std::uint8_t> samples;
    std::optional<std::vector<std::uint8_t>> alpha;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool gray = false;
    bool mask = false;
};

// Pictures above this many pixels are not decoded: their placements go whole.
inline constexpr std::uint64_t kMaxBlankedPixels = 40'000'000;

// The samples of an image stream in the kinds this program can repaint (gray, RGB and image
// masks, 1 or 8 bits, with an optional gray soft mask); nothing for any other.
std::optional<DecodedImage> decode_image(QPDFObjectHandle image);

// Paints the pixels under the areas (each grown half a unit) as seen through the placement
// `ctm`; false when the placement is degenerate.
bool paint_covered_pixels(DecodedImage& image, std::span<const pdf::Rect> areas, const pdf::Matrix& ctm,
                          std::optional<content::Colour> cover);

// Rows of ceil(width / 8) bytes, the most significant bit first; a bit is 1 where `test` holds.
std::string pack_bits(std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height,
                      bool (*test)(std::uint8_t));
inline bool light_bit(std::uint8_t sample) { return sample >= 128; }
inline bool clear_bit(std::uint8_t sample) { return sample < 128; }

// True when the filter names hold DCTDecode, DCT or JPXDecode.
bool has_jpeg_filter(const std::vector<std::string>& filters);

// A new image object for the placement: the picture, as the page interpreter of `decoder`
// decodes it, with its covered pixels painted and its masks kept at their own sizes (their
// covered pixels opaque, a colour key moved to a colour no blanked pixel has). Nothing when
// it cannot be decoded or the placement is degenerate; the caller then drops it.
std::optional<QPDFObjGen> blank_image(pdf::PdfDocument& doc, QPDFObjectHandle image, std::span<const pdf::Rect> areas,
                                      const pdf::Matrix& ctm, std::optional<content::Colour> cover,
                                      FontMeasurer& decoder);

}  // namespace core::redact
