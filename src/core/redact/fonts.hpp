// Code lengths and advances of a document's fonts, and the pixels of its pictures, as the
// page interpreter reads them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::redact {

struct MeasuredCode {
    std::size_t length = 1;  // bytes of the code in the shown string
    double width = 0;        // advance in thousandths of the text size
    bool space = false;      // the single-byte code 32, which word spacing widens
    double vertical = -1000; // vertical displacement in thousandths, for fonts written top to bottom
};

// A picture's samples as the interpreter decodes them (filters, bit depths, Decode arrays
// and palettes undone), rows from the top, `components` bytes a pixel.
struct PicturePixels {
    std::vector<std::uint8_t> samples;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;       // 1 gray, 3 RGB, 4 CMYK; 0 a stencil mask, one byte a pixel, 255 painted
    std::vector<bool> keyed;  // the pixels a colour key hides; empty without one
};

struct DecodedPicture {
    PicturePixels colour;
    std::optional<PicturePixels> mask;  // a soft or stencil mask as opacity, at its own size
};

class FontMeasurer {
public:
    // `bytes` is a serialisation of the document whose indirect fonts are measured.
    explicit FontMeasurer(std::string bytes);
    ~FontMeasurer();
    FontMeasurer(const FontMeasurer&) = delete;
    FontMeasurer& operator=(const FontMeasurer&) = delete;

    // The codes of `shown` in the font object `number`; nothing when the font cannot be loaded.
    std::optional<std::vector<MeasuredCode>> measure(int number, std::string_view shown);
    // True for fonts written top to bottom.
    bool vertical(int number);
    // The pixels of the image object `number`; nothing when the interpreter cannot decode it.
    std::optional<DecodedPicture> picture(int number);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace core::redact
