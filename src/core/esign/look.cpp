/*
 * Turns near-white pixels transparent in a copy of the picture, leaving the colours as they are.
 */
#include "core/esign/look.hpp"

#include <algorithm>

namespace core::esign {

std::optional<content::PicturePixels> make_paper_transparent(const content::DecodedPicture& picture) {
    content::PicturePixels pixels;
    if (const auto* jpeg = std::get_if<content::KeptJpeg>(&picture)) {
        auto decoded = content::jpeg_pixels(jpeg->bytes);
        if (!decoded) return std::nullopt;
        pixels = std::move(*decoded);
    } else {
        pixels = std::get<content::PicturePixels>(picture);
    }
    // The loop below steps by four and reads up to i + 3, so the buffer must hold exactly four
    // bytes per pixel.
    if (pixels.width == 0 || pixels.height == 0 ||
        pixels.rgba.size() != static_cast<std::size_t>(pixels.width) * pixels.height * 4)
        return std::nullopt;
    for (std::size_t i = 0; i < pixels.rgba.size(); i += 4) {
        const unsigned lightness = (3u * pixels.rgba[i] + 6u * pixels.rgba[i + 1] + pixels.rgba[i + 2]) / 10;
        const unsigned margin = lightness <= 235 ? 235 - lightness : 0;
        // Lightness 220 gives a margin of 15 and a factor of 60, so an alpha of 255 becomes 60.
        const unsigned factor = std::min(255u, 4 * margin);
        pixels.rgba[i + 3] = static_cast<std::uint8_t>(pixels.rgba[i + 3] * factor / 255);
    }
    return pixels;
}

}  // namespace core::esign
