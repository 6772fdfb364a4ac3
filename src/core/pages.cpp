/*
 * Lists a document's pages and works out their boxes and rotation, reading the page tree through
 * qpdf. The geometry asks the inherited lookup, which climbs from the page through its ancestors,
 * and falls back to defaults when a value is missing or unusable. Exceptions caught in the list
 * and the lookup become an empty list or no value.
 */
#include "core/pages.hpp"

#include "core/forms.hpp"
#include "core/objects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::pages {

std::vector<ObjectId> page_ids(PdfDocument& doc) {
    std::vector<ObjectId> ids;
    try {
        // The cache would otherwise hide edits made to the page tree since the last call.
        doc.qpdf().updateAllPagesCache();
        for (auto& page : doc.qpdf().getAllPages()) ids.push_back(page.getObjGen());
    } catch (const std::exception&) {
        return {};
    }
    return ids;
}

std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc, ObjectId page, std::string_view key) {
    constexpr int max_levels = 64;
    const std::string name = pdf_key(key);
    try {
        ObjectId id = page;
        // The limit ends the climb when /Parent links form a loop.
        for (int level = 0; level < max_levels; ++level) {
            auto dict = doc.qpdf().getObject(id);
            if (!dict.isDictionary()) return std::nullopt;
            if (dict.hasKey(name)) return follow_references(dict.getKey(name));
            auto parent = dict.getKey("/Parent");
            if (!parent.isIndirect()) return std::nullopt;
            id = parent.getObjGen();
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

namespace {

int rotation_of(const std::optional<QPDFObjectHandle>& rotate) {
    if (!rotate) return 0;
    auto value = number_value(*rotate);
    if (!value || std::isnan(*value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    // Clamped first, because converting a double outside int's range is undefined. After that -90
    // becomes 270, and 100 is rounded down to 90.
    int r = static_cast<int>(std::clamp(std::trunc(*value), lo, hi));
    r = (r % 360 + 360) % 360;
    return r - r % 90;
}

}  // namespace

PageGeometry page_geometry(PdfDocument& doc, ObjectId page) {
    PageGeometry geometry;
    if (auto attr = inherited_attribute(doc, page, "/MediaBox")) {
        // The nearest /MediaBox decides: if it is unusable, the default size stays and no further
        // ancestor is asked.
        if (auto box = forms::read_rect(*attr); box && (*box)[2] > (*box)[0] && (*box)[3] > (*box)[1])
            std::copy(box->begin(), box->end(), geometry.media_box);
    }
    std::copy(std::begin(geometry.media_box), std::end(geometry.media_box), geometry.crop_box);
    if (auto attr = inherited_attribute(doc, page, "/CropBox")) {
        if (auto box = forms::read_rect(*attr)) {
            const double* m = geometry.media_box;
            // Only the part inside the media box counts: -10 20 700 500 on a 612 by 792 page
            // becomes 0 20 612 500. Without an overlap the crop stays equal to the media box.
            double clipped[4] = {std::max((*box)[0], m[0]), std::max((*box)[1], m[1]), std::min((*box)[2], m[2]),
                                 std::min((*box)[3], m[3])};
            if (clipped[2] > clipped[0] && clipped[3] > clipped[1])
                std::copy(std::begin(clipped), std::end(clipped), geometry.crop_box);
        }
    }
    geometry.rotation = rotation_of(inherited_attribute(doc, page, "/Rotate"));
    return geometry;
}

}  // namespace core::pages
