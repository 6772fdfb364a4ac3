// Image fills: the picture of an image brush stored once per document and drawn into the
// brush's viewport, clipped to the path.
#pragma once

#include "core/xps/brushes.hpp"

namespace core::xps {

// Appends "q", the clip, the placed picture and "Q"; false (nothing written) when the
// picture cannot be read, decoded or placed.
bool fill_image(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context);

}  // namespace core::xps
