/*
 * Geometry for pointer gestures on a page: it converts points between page space and page view
 * coordinates, tells a click from a drag, and works out the box or scale a drag leads to.
 * page_to_view and view_to_page undo one another, so a change to one needs the same change in the
 * other. Rectangles are converted by mapping corners and taking their bounds, because a turned
 * page changes which corner comes first. Nothing is kept between calls.
 */
#include "ui/view/gesture.hpp"

#include "core/annots/edit.hpp"
#include "core/paragraph/placement.hpp"
#include "ui/view/hit.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ui::view {

Rect spanned_rect(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

namespace {

}  // namespace

// On a crop box 0 0 600 800 turned by 90, page point (100, 200) shows at (200, 100). A rotation
// other than 90, 180 or 270 is handled as upright.
Point page_to_view(const core::pdf::PageGeometry& page, Point p) {
    const core::pdf::Rect& b = page.crop_box;
    switch (page.rotation) {
        case 90: return {p.y - b.y0, p.x - b.x0};
        case 180: return {b.x1 - p.x, p.y - b.y0};
        case 270: return {b.y1 - p.y, b.x1 - p.x};
        default: return {p.x - b.x0, b.y1 - p.y};
    }
}

Point view_to_page(const core::pdf::PageGeometry& page, Point v) {
    const core::pdf::Rect& b = page.crop_box;
    switch (page.rotation) {
        case 90: return {v.y + b.x0, v.x + b.y0};
        case 180: return {b.x1 - v.x, v.y + b.y0};
        case 270: return {b.x1 - v.y, b.y1 - v.x};
        default: return {v.x + b.x0, b.y1 - v.y};
    }
}

Rect view_rect_to_page(const core::pdf::PageGeometry& page, Point a, Point b) {
    Point corners[4] = {view_to_page(page, a), view_to_page(page, b), view_to_page(page, {a.x, b.y}),
                        view_to_page(page, {b.x, a.y})};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const auto& c : corners) out = core::pdf::unite(out, c);
    return out;
}

Rect placed_picture_box(double pixel_width, double pixel_height, double page_width, Point start, Point end) {
    const double ratio = pixel_width / std::max(pixel_height, 1.0);
    double w = 0, h = 0;
    const Rect drag = spanned_rect(start, end);
    const double dw = drag.x1 - drag.x0, dh = drag.y1 - drag.y0;
    // A drag too flat to hold any of the picture is taken as a click, not a box of no size.
    if (is_click(start, end) || !(ratio > 0) || dw < 1 || dh < 1) {
        // For 1000 x 500 pixels on a page 600 wide, 750 is cut to 300 and the height becomes 150.
        w = std::min(0.75 * pixel_width, page_width / 2);
        h = ratio > 0 ? w / ratio : w;
        return {start.x, start.y, start.x + w, start.y + h};
    }
    // The tighter side decides: a 200 x 50 drag for a picture of ratio 2 gives 100 x 50.
    if (dh < dw / ratio) w = dh * ratio, h = dh;
    else w = dw, h = dw / ratio;
    return {drag.x0, drag.y0, drag.x0 + w, drag.y0 + h};
}

std::optional<Rect> picture_fractions(const core::pdf::Matrix& placement, const Rect& page_box) {
    auto inverse = core::pdf::invert(placement);
    if (!inverse) return std::nullopt;
    // The result is not held to 0..1: a page box reaching past the picture gives fractions outside
    // that range.
    Rect out = core::pdf::kNoBounds;
    for (Point corner : {Point{page_box.x0, page_box.y0}, Point{page_box.x1, page_box.y0},
                         Point{page_box.x1, page_box.y1}, Point{page_box.x0, page_box.y1}})
        out = core::pdf::unite(out, core::pdf::transform_point(*inverse, corner));
    return out;
}

bool is_click(Point start, Point end) { return std::abs(end.x - start.x) < 4 && std::abs(end.y - start.y) < 4; }

bool moved_enough(Point start, Point current) {
    return std::abs(current.x - start.x) + std::abs(current.y - start.y) > 0.5;
}

std::optional<std::uint64_t> gesture_page(const PageGesture& gesture) {
    // The plain NoGesture lambda is preferred over the generic one, which needs a `page` member in
    // the other alternatives to compile.
    return std::visit(Overloaded{[](const NoGesture&) -> std::optional<std::uint64_t> { return std::nullopt; },
                                 [](const auto& g) -> std::optional<std::uint64_t> { return g.page; }},
                      gesture);
}

Point view_corner(const core::pdf::PageGeometry& page, const Rect& rect, unsigned corner) {
    Rect box = core::pdf::kNoBounds;
    for (Point p : {Point{rect.x0, rect.y0}, Point{rect.x1, rect.y0}, Point{rect.x1, rect.y1}, Point{rect.x0, rect.y1}})
        box = core::pdf::unite(box, page_to_view(page, p));
    switch (corner & 3u) {
        case 0: return {box.x0, box.y0};
        case 1: return {box.x1, box.y0};
        case 2: return {box.x1, box.y1};
        default: return {box.x0, box.y1};
    }
}

Rect moved_rect(const Rect& rect, double dx, double dy) {
    return {rect.x0 + dx, rect.y0 + dy, rect.x1 + dx, rect.y1 + dy};
}

double picture_scale(const core::content::Quad& corners, unsigned corner, Point pointer) {
    // Flipping bit 1 gives the opposite corner: 0 and 2, 1 and 3. Only distances from it count, so
    // dragging past it does not mirror the picture.
    const Point c = corners[corner & 3u], o = corners[(corner ^ 2u) & 3u];
    const double to_pointer = std::hypot(pointer.x - o.x, pointer.y - o.y);
    const double to_corner = std::max(std::hypot(c.x - o.x, c.y - o.y), 0.000001);
    return std::clamp(to_pointer / to_corner, 0.02, 50.0);
}

}  // namespace ui::view
