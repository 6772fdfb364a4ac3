// Page content helpers. For now: reading a colour array.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <optional>

namespace core::content {

struct Colour {
    float red = 0;
    float green = 0;
    float blue = 0;

    friend bool operator==(const Colour&, const Colour&) = default;
};

// A gray, RGB or CMYK colour array as RGB; non-numbers in the array are skipped. Nothing
// for any other count of numbers. Values are not clamped.
std::optional<Colour> colour_from_array(QPDFObjectHandle object);

}  // namespace core::content
