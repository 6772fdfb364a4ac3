// Typed questions about pages: the page list, inherited attributes and page geometry.
#pragma once

#include "core/document.hpp"

#include <optional>
#include <vector>

namespace core::pages {

struct PageGeometry {
    double media_box[4] = {0, 0, 612, 792};
    double crop_box[4] = {0, 0, 612, 792};
    int rotation = 0;  // 0, 90, 180 or 270
};

// Every page in page-tree order; empty when the page tree cannot be read.
std::vector<ObjectId> page_ids(PdfDocument& doc);

// The value of a key on the page or the nearest ancestor holding it (at most 64 levels),
// with references followed.
std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc, ObjectId page, std::string_view key);

PageGeometry page_geometry(PdfDocument& doc, ObjectId page);

}  // namespace core::pages
