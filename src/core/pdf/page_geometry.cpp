/*
 * Turns a page's MediaBox, CropBox and Rotate entries into one PageGeometry, stores such
 * geometries compactly, and maps boxes between view and page space. Each attribute goes through
 * the same bounded ancestor lookup, so the full and the own-entries geometry differ only in the
 * number of levels allowed. The two mapping functions share a single matrix built from the crop
 * box and rotation; one applies it, the other its inverse.
 */
#include "core/pdf/page_geometry.hpp"

#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::pdf {

bool same_geometry(const PageGeometry& a, const PageGeometry& b) {
    return a.media_box == b.media_box && a.crop_box == b.crop_box && a.rotation == b.rotation;
}

PageList::PageList(std::initializer_list<PageGeometry> pages) {
    reserve(pages.size());
    for (const PageGeometry& page : pages) push_back(page);
}

PageList::PageList(const std::vector<PageGeometry>& pages) {
    reserve(pages.size());
    for (const PageGeometry& page : pages) push_back(page);
}

// All pages point at shape 0. With a count of 0 the shape is dropped again, so an empty list holds
// no geometry.
PageList::PageList(std::size_t count, const PageGeometry& geometry) : shapes_{geometry}, index_(count, 0) {
    if (count == 0) shapes_.clear();
}

// The geometries seen last are searched first and only a few of them: a file whose pages all
// differ then keeps a geometry per page, as a plain list would, without a quadratic search.
std::uint32_t PageList::shape_of(const PageGeometry& geometry) {
    constexpr std::size_t kSearched = 16;
    const std::size_t searched = std::min(shapes_.size(), kSearched);
    // Goes from the newest shape backwards. A geometry further back than the searched ones is
    // stored a second time, so equal pages may carry different index values.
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
    // The replaced shape stays in shapes_, since other pages may still point at it; removing it
    // would shift their indices.
    index_.at(page) = shape_of(geometry);
}

void PageList::clear() {
    shapes_.clear();
    index_.clear();
}

bool operator==(const PageList& a, const PageList& b) {
    // Compares the geometries page by page, not the indices, because two equal lists may have
    // stored their shapes in a different order or more than once.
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
    // Clamped before the cast, as converting a double outside int's range is undefined. NaN was
    // refused above because clamp would let it through.
    int r = static_cast<int>(std::clamp(std::trunc(*value), lo, hi));
    // Brings negative and large turns into 0-359, then rounds down to a quarter turn: -90 gives
    // 270, 450 gives 90, 100 gives 90.
    r = (r % 360 + 360) % 360;
    return r - r % 90;
}

}  // namespace

namespace {

PageGeometry geometry_within(PdfDocument& doc, ObjectId page, int max_levels) {
    auto attribute = [&](std::string_view key) { return attribute_within(doc, page, key, max_levels); };
    PageGeometry geometry;
    if (auto attr = attribute("/MediaBox")) {
        // A box without width or height is ignored, which leaves the default 612 by 792.
        if (auto box = read_rect(*attr); box && box->x1 > box->x0 && box->y1 > box->y0) geometry.media_box = *box;
    }
    // Must follow the MediaBox step: the crop box falls back to the final media box and is clipped
    // to it. A CropBox lying wholly outside leaves the whole media box.
    geometry.crop_box = geometry.media_box;
    if (auto attr = attribute("/CropBox")) {
        if (auto box = read_rect(*attr)) {
            const Rect clipped = intersect(*box, geometry.media_box);
            if (!clipped.empty()) geometry.crop_box = clipped;
        }
    }
    geometry.rotation = rotation_of(attribute("/Rotate"));
    return geometry;
}

}  // namespace

PageGeometry page_geometry(PdfDocument& doc, ObjectId page) { return geometry_within(doc, page, kPageTreeLevels); }

PageGeometry own_page_geometry(PdfDocument& doc, ObjectId page) { return geometry_within(doc, page, 1); }

Matrix upright_to_page_matrix(const PageGeometry& geometry) {
    const Rect& c = geometry.crop_box;
    // With a crop box of 0 0 612 792, view point (10, 20) becomes (10, 772) unrotated and (20, 10)
    // at 90.
    switch (geometry.rotation) {
    case 90:
        return {0, 1, 1, 0, c.x0, c.y0};
    case 180:
        return {-1, 0, 0, 1, c.x1, c.y0};
    case 270:
        return {0, -1, -1, 0, c.x1, c.y1};
    default:
        return {1, 0, 0, -1, c.x0, c.y1};
    }
}

Rect page_box(const PageGeometry& geometry, const Rect& view) {
    const auto m = upright_to_page_matrix(geometry);
    Rect box = kNoBounds;
    for (Point corner : {Point{view.x0, view.y0}, {view.x1, view.y0}, {view.x0, view.y1}, {view.x1, view.y1}})
        box = unite(box, transform_point(m, corner));
    return box;
}

Rect view_box(const PageGeometry& geometry, const Rect& rect) {
    const auto m = upright_to_page_matrix(geometry);
    // A quarter turn with unit entries always has an inverse.
    const Matrix inverse = *invert(m);
    // Two opposite corners are enough, since a quarter turn keeps them opposite; min and max
    // restore their order. Unrotated on a 612 by 792 page, {10, 20, 110, 70} becomes {10, 722,
    // 110, 772}.
    auto a = transform_point(inverse, {rect.x0, rect.y0});
    auto b = transform_point(inverse, {rect.x1, rect.y1});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

}  // namespace core::pdf
