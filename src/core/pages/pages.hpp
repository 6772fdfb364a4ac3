// Typed questions about pages: the page list, inherited attributes and page geometry.
#pragma once

#include "core/pdf/document.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::pages {

struct PageGeometry {
    double media_box[4] = {0, 0, 612, 792};
    double crop_box[4] = {0, 0, 612, 792};
    int rotation = 0;  // 0, 90, 180 or 270
};

// Every page in page-tree order; empty when the page tree cannot be read.
std::vector<pdf::ObjectId> page_ids(pdf::PdfDocument& doc);

// The value of a key on the page or the nearest ancestor holding it (at most 64 levels),
// with references followed.
std::optional<QPDFObjectHandle> inherited_attribute(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view key);

PageGeometry page_geometry(pdf::PdfDocument& doc, pdf::ObjectId page);

// Deletes the objects and turns every remaining reference to them, anywhere in the document
// or its trailer, into null. Ids the document does not hold are ignored.
// WAITING FOR THE PAGE OPERATIONS ISSUE: the rest of that module joins here.
void remove_objects(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& ids);

// Puts the pages in `order` (old indices, each page exactly once) under the root of the page
// tree, each keeping what it inherited. Fails, changing nothing, for an index past the last
// page or an order that leaves out or repeats a page.
// WAITING FOR THE PAGE OPERATIONS ISSUE: its `set_page_order`, which also keeps only some of
// the pages (deleting the rest), replaces this reordering.
pdf::CoreResult<void> set_page_order(pdf::PdfDocument& doc, const std::vector<std::uint64_t>& order);

// A JPEG that PDF can store as it is (DCTDecode): 8-bit gray or three-component colour.
struct KeptJpeg {
    std::string bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    bool grayscale = false;
};

// 8-bit RGBA samples, row by row from the top.
struct PicturePixels {
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
};

// A picture ready to become an image object.
using DecodedPicture = std::variant<KeptJpeg, PicturePixels>;

// A PNG or JPEG picture, recognised by its leading bytes. Fails with a Message error.
pdf::CoreResult<DecodedPicture> decode_picture(std::string_view bytes);

}  // namespace core::pages
