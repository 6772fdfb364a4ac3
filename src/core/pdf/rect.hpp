// The rectangle every part of the core speaks in, and reading one out of a rectangle array.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <array>
#include <optional>

namespace core::pdf {

using Rect = std::array<double, 4>;  // x0, y0, x1, y1

// A rectangle array (at least four numbers first; later entries ignored), normalised so
// that x0 <= x1 and y0 <= y1. Nothing for anything else.
std::optional<Rect> read_rect(QPDFObjectHandle object);

}  // namespace core::pdf
