// What lies under the pointer on a page, the snapping of placed and moved boxes to the other
// boxes of the page with the guides that show it, and two small numeric helpers.
#pragma once

#include "ui/view/gesture.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <optional>
#include <vector>

namespace ui::view {

// Later entries lie on top: each list is scanned from its end and the first hit wins.
// A comment or link is hit within 2 points of its rectangle, edges included.
std::optional<PageAnnotation> comment_at(const std::vector<PageAnnotation>& annotations, Point p);
// A placement is hit when the point maps into its unit square; degenerate ones never are.
// Gives the placement's index in the list.
std::optional<std::size_t> picture_at(const std::vector<PagePicture>& pictures, Point p);

// The form field under a page-space point on the page: hit when x0 <= x <= x1 and y0 <= y <= y1
// (no margin). `fields` is the document's list; the last hit in list order wins.
std::optional<core::forms::FormField> field_at(const std::vector<core::forms::FormField>& fields, std::uint64_t page,
                                               Point p);
// The widget rectangles of the page's fields in list order, leaving out one widget if given.
std::vector<Rect> page_field_rects(const std::vector<core::forms::FormField>& fields, std::uint64_t page,
                                   std::optional<core::pdf::ObjectId> leave_out = std::nullopt);
// The corner of the field's screen box within 8 units of the pointer (0 top-left, 1 top-right,
// 2 bottom-right, 3 bottom-left; the first in that order wins).
std::optional<unsigned> field_corner_at(const PagePlacement& placement, const core::forms::FormField& field,
                                        ImVec2 pointer);

// The placement whose centre is nearest the point (the first of equal ones); none for none.
std::optional<std::size_t> picture_near(const std::vector<PagePicture>& pictures, Point p);
Point picture_centre(const PagePicture& picture);


// The x (axis 0) or y (axis 1) lines a box may snap to: each rectangle's two edges and
// middle, then the page's middle. The page's own edges are not offered.
std::vector<double> snap_candidates(const std::vector<Rect>& rects, const Rect& page_box, int axis);

struct SnappedPoint {
    Point point;
    std::vector<SnapGuide> guides;
};
// Each coordinate taken to the closest candidate nearer than `tolerance` (the first of equals).
SnappedPoint snap_point(const std::vector<Rect>& rects, const Rect& page_box, Point p, double tolerance);

struct SpacingSnap {
    double delta = 0;
    std::array<SnapGuide, 2> guides;
};
// Repeats a gap between two neighbours in the moving box's row (axis 0) or column (axis 1)
// on the far side of either of them, when that is within `tolerance`. Gaps of 0.5 or less and
// over 300 are not offered.
std::optional<SpacingSnap> spacing_snap(const std::vector<Rect>& rects, const Rect& moving, double tolerance, int axis);

struct SnappedRect {
    Rect rect{};
    std::vector<SnapGuide> guides;
};
// The box moved so that an edge or middle meets a line of the others, or failing that a gap
// is repeated; per axis, x first.
SnappedRect snap_rect(const std::vector<Rect>& rects, const Rect& page_box, const Rect& moving, double tolerance);

// A field of the document moved to `rect`, snapped to the page's other fields and its middle
// (the field itself is left out; a page out of range only offers the box's own middle).
SnappedRect snap_field_rect(Document& doc, std::uint64_t page, core::pdf::ObjectId field, const Rect& rect,
                            double tolerance);

// A resize handle dragged to `point` while the opposite corner stays at `anchor`: the point
// snaps to the lines of the others; an axis without a line takes the closest width (or height)
// of another box within the tolerance, with two segments above (or left of) both boxes.
SnappedPoint snap_resize_corner(const std::vector<Rect>& rects, const Rect& page_box, Point anchor, Point point,
                                double tolerance);

// Four screen units in points at this zoom.
inline double snap_tolerance(float zoom) { return 4.0 / (static_cast<double>(zoom) * 1.3333334); }

// The guides in the page's screen placement: lines across the crop box, gaps with end ticks.
void paint_snap_guides(ImDrawList& painter, const PagePlacement& placement, const std::vector<SnapGuide>& guides);

// The distance of a page-space point below the top of the page as shown.
double distance_below_top(const core::pdf::PageGeometry& page, double x, double y);
// The least such distance over a rectangle's corners (x0, y0, x1, y1): its top edge as shown.
double rect_below_top(const core::pdf::PageGeometry& page, const Rect& rect);

}  // namespace ui::view
