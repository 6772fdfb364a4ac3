#include "core/pdf/page_geometry.hpp"

#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::pdf {

bool same_geometry(const PageGeometry& a, const PageGeometry& b) {
    return std::ranges::equal(a.media_box, b.media_box) && std::ranges::equal(a.crop_box, b.crop_box) &&
           a.rotation == b.rotation;
}

PageList::PageList(std::initializer_list<PageGeometry> pages) {
    reserve(pages.size());
    for (const PageGeometry& page : pages) push_back(page);
}

PageList::PageList(const std::vector<PageGeometry>& pages) {
    reserve(pages.size());
    for (const PageGeometry& page : pages) push_back(page);
}

PageList::PageList(std::size_t count, const PageGeometry& geometry) : shapes_{geometry}, index_(count, 0) {
    if (count == 0) shapes_.clear();
}

// The geometries seen last are searched first and only a few of them: a file whose pages all
// differ then keeps a geometry per page, as a plain list would, without a quadratic search.
std::uint32_t PageList::shape_of(const PageGeometry& geometry) {
    constexpr std::size_t kSearched = 16;
    const std::size_t searched = std::min(shapes_.size(), kSearched);
    for (std::size_t back = 1; back <= searched; ++back) {
        const std::size_t at = shapes_.size() - back;
        if (same_geometry(shapes_[at], geometry)) return static_cast<std::uint32_t>(at);
    }
    shapes_.push_back(geometry);
    return static_cast<std::uint32_t>(shapes_.size() - 1);
}

void PageList::push_back(const PageGeometry& geometry) {
    index_.push_back(shape_of(geometry));
}

void PageList::set(std::size_t page, const PageGeometry& geometry) {
    index_.at(page) = shape_of(geometry);
}

void PageList::clear() {
    shapes_.clear();
    index_.clear();
}

bool operator==(const PageList& a, const PageList& b) {
    return std::ranges::equal(a, b, same_geometry);
}

namespace {

std::optional<QPDFObjectHandle> attribute_within(PdfDocument& doc, ObjectId page, std::string_view key, int max_levels) {
    auto found = inherited_entry(doc.qpdf().getObject(page), key, max_levels);
    if (!found) return std::nullopt;
    return found->value;
}

}  // namespace

std::optional<QPDFObjectHandle> inherited_attribute(PdfDocument& doc, ObjectId page, std::string_view key) {
    return attribute_within(doc, page, key, kPageTreeLevels);
}


namespace {

int rotation_of(const std::optional<QPDFObjectHandle>& rotate) {
    if (!rotate) return 0;
    auto value = number_value(*rotate);
    if (!value || std::isnan(*value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    int r = static_cast<int>(std::clamp(std::trunc(*value), lo, hi));
    r = (r % 360 + 360) % 360;
    return r - r % 90;
}

}  // namespace

namespace {

PageGeometry geometry_within(PdfDocument& doc, ObjectId page, int max_levels) {
    auto attribute = [&](std::string_view key) { return attribute_within(doc, page, key, max_levels); };
    PageGeometry geometry;
    if (auto attr = attribute("/MediaBox")) {
        if (auto box = read_rect(*attr); box && (*box)[2] > (*box)[0] && (*box)[3] > (*box)[1])
            std::copy(box->begin(), box->end(), geometry.media_box);
    }
    std::copy(std::begin(geometry.media_box), std::end(geometry.media_box), geometry.crop_box);
    if (auto attr = attribute("/CropBox")) {
        if (auto box = read_rect(*attr)) {
            const double* m = geometry.media_box;
            double clipped[4] = {std::max((*box)[0], m[0]), std::max((*box)[1], m[1]), std::min((*box)[2], m[2]),
                                 std::min((*box)[3], m[3])};
            if (clipped[2] > clipped[0] && clipped[3] > clipped[1])
                std::copy(std::begin(clipped), std::end(clipped), geometry.crop_box);
        }
    }
    geometry.rotation = rotation_of(attribute("/Rotate"));
    return geometry;
}

}  // namespace

PageGeometry page_geometry(PdfDocument& doc, ObjectId page) { return geometry_within(doc, page, kPageTreeLevels); }

PageGeometry own_page_geometry(PdfDocument& doc, ObjectId page) { return geometry_within(doc, page, 1); }

std::array<double, 6> upright_to_page_matrix(const PageGeometry& geometry) {
    const double* c = geometry.crop_box;
    switch (geometry.rotation) {
    case 90:
        return {0, 1, 1, 0, c[0], c[1]};
    case 180:
        return {-1, 0, 0, 1, c[2], c[1]};
    case 270:
        return {0, -1, -1, 0, c[2], c[3]};
    default:
        return {1, 0, 0, -1, c[0], c[3]};
    }
}

namespace {

struct Corner {
    double x, y;
};

// The point under the matrix, as a content stream applies one.
Corner apply(const std::array<double, 6>& m, double x, double y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

}  // namespace

Rect page_box(const PageGeometry& geometry, const Rect& view) {
    const auto m = upright_to_page_matrix(geometry);
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (auto [x, y] : {Corner{view[0], view[1]}, {view[2], view[1]}, {view[0], view[3]}, {view[2], view[3]}}) {
        auto p = apply(m, x, y);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1, y1};
}

Rect view_box(const PageGeometry& geometry, const Rect& rect) {
    const auto m = upright_to_page_matrix(geometry);
    // The inverse of a quarter-turn matrix with unit entries.
    const double det = m[0] * m[3] - m[1] * m[2];
    const std::array<double, 6> inverse = {m[3] / det,  -m[1] / det, -m[2] / det, m[0] / det,
                                           (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det};
    auto a = apply(inverse, rect[0], rect[1]);
    auto b = apply(inverse, rect[2], rect[3]);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace core::pdf
