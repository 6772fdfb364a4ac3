// A Path element: its geometry filled and stroked inside one q ... Q group, fill and stroke
// joined into one operator when they can be.
#pragma once

#include "core/xps/page.hpp"

namespace core::xps {

void draw_path(XpsPageWriter& writer, const xml::XmlNode& element);

}  // namespace core::xps
