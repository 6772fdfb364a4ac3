// Gradient fills: a linear or radial gradient brush as a shading object drawn inside the
// fill's clip, each stop colour interpolated in sRGB.
#pragma once

#include "core/xps/brushes.hpp"

namespace core::xps {

// Appends "q", the clip, the shading and "Q"; false (nothing written) when the brush has no
// usable stops or points, or the document's budget is spent.
bool fill_gradient(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context);

}  // namespace core::xps
