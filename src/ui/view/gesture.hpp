// What a pointer gesture on a page holds while the button is down, the coordinates it is
// kept in, and what it becomes when the button is released.
//
// Page space is the PDF user space of the page (y up). Page view coordinates are points at
// zoom 1 from the top-left corner of the crop box as displayed (rotation applied), y down.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/geometry.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui::view {

struct Document;
using Point = core::pdf::Point;
using Rect = core::pdf::Rect;

Point page_to_view(const core::pdf::PageGeometry& page, Point p);
Point view_to_page(const core::pdf::PageGeometry& page, Point v);
// The page-space bounding box of the view rectangle spanned by two view points.
Rect view_rect_to_page(const core::pdf::PageGeometry& page, Point a, Point b);

// A drag whose view rectangle is under 4 points both ways counts as a click, at any zoom.
bool is_click(Point start, Point end);

// The rectangle two corners span, smallest coordinates first.
Rect spanned_rect(Point a, Point b);
// Moves of 0.5 points or less (|dx| + |dy|) are taken for a hand's tremor.
bool moved_enough(Point start, Point current);

struct NoGesture {};
struct TextSelectGesture {
    std::uint64_t page = 0;
    std::size_t anchor = 0, current = 0;  // glyphs of the page's text layer
};
struct DragGesture {
    std::uint64_t page = 0;
    Point start, end;  // page view coordinates
};
struct StrokeGesture {
    std::uint64_t page = 0;
    std::vector<Point> points;  // page space
};
struct MoveCommentGesture {
    std::uint64_t page = 0;
    std::uint32_t object = 0;
    std::uint16_t generation = 0;
    Point start, current;  // page space
};
struct MovePictureGesture {
    std::uint64_t page = 0;
    std::uint64_t placement = 0;  // index in the page's picture list
    Point start, current;
};
struct ResizePictureGesture {
    std::uint64_t page = 0;
    std::uint64_t placement = 0;
    unsigned corner = 0;  // 0 to 3, in the order of the placement's corners
    Point point;
};
// A field of form design dragged by its body (page space) or by a corner handle (page view
// coordinates: the corner opposite the handle stays, the pointer gives the other).
struct MoveFieldGesture {
    std::uint64_t page = 0;
    std::uint32_t object = 0;
    std::uint16_t generation = 0;
    Point start, current;
};
struct ResizeFieldGesture {
    std::uint64_t page = 0;
    std::uint32_t object = 0;
    std::uint16_t generation = 0;
    Point anchor, point;
};
// A struct rather than an alias, so that the App can hold one by a declaration alone.
struct PageGesture : std::variant<NoGesture, TextSelectGesture, DragGesture, StrokeGesture, MoveCommentGesture,
                                  MovePictureGesture, ResizePictureGesture, MoveFieldGesture, ResizeFieldGesture> {
    using variant::variant;
};

// One visitor from several lambdas, for the gesture variant.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

std::optional<std::uint64_t> gesture_page(const PageGesture& gesture);

// The displayed corner of the rectangle's view box (0 top-left, 1 top-right, 2 bottom-right,
// 3 bottom-left), in page view coordinates.
Point view_corner(const core::pdf::PageGeometry& page, const Rect& rect, unsigned corner);
// The rectangle a field moved by (dx, dy) in page space gets.
Rect moved_rect(const Rect& rect, double dx, double dy);
// Handles of form design: a resize smaller than this either way is not made.
inline constexpr double kMinimumFieldSide = 6;

// A line or a measured gap shown while something is placed or moved.
struct SnapGuide {
    enum Kind : std::uint8_t { Vertical, Horizontal, Spacing } kind = Vertical;
    // Vertical: x. Horizontal: y. Spacing: x1, y1, x2, y2.
    core::pdf::Rect values{};
    friend bool operator==(const SnapGuide&, const SnapGuide&) = default;
};

// A crop dragged on a page, as `ui::canvas::apply_edit_crop` takes it.
struct PageCropRequest {
    std::uint64_t page = 0;
    Rect fractions{};  // of the displayed page, x0 y0 x1 y1 from the top-left
    bool all_pages = false;
    std::uint64_t page_count = 0;
};

// The view-space box for a new picture of these pixel sizes (a height of 0 counts as 1).
// A click (start and end under 4 apart) makes it 0.75 points a pixel, at most half the
// displayed page wide; a drag gives the largest box of the picture's proportions inside the
// dragged one. Either way its top-left corner is the click or the drag's top-left corner.
Rect placed_picture_box(double pixel_width, double pixel_height, double page_width, Point start, Point end);

// A page-space box in a placement's own unit square: the bounds of its corners mapped back
// through the placement's matrix. None for a placement without area.
std::optional<Rect> picture_fractions(const core::pdf::Matrix& placement, const Rect& page_box);

// The picture's four corners scaled about the corner opposite `corner` so that the dragged
// corner follows `pointer`; the factor s is held to 0.02..50.
double picture_scale(const core::content::Quad& corners, unsigned corner, Point pointer);

}  // namespace ui::view
