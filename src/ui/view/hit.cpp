/*
 * Finds what lies under the pointer on a page (fields, their corner handles, comments, pictures)
 * and lines up fields being moved or resized with their neighbours. Snapping collects candidate
 * positions from the other rectangles and the page middle, takes the nearest within a tolerance,
 * and returns the adjusted geometry together with guides, which paint_snap_guides later draws. Hit
 * tests on overlapping items search from the end of the list, so the later item wins. Rectangles
 * are expected with their smallest coordinates first.
 */
#include "ui/view/hit.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ui::view {
namespace {

constexpr ImU32 kGuideColour = IM_COL32(224, 90, 154, 255);

// Axis 0 is x and 1 is y, so the snapping code is written once for both and `1 - axis` is the
// direction across.
double lo(const Rect& r, int axis) { return axis == 0 ? r.x0 : r.y0; }
double hi(const Rect& r, int axis) { return axis == 0 ? r.x1 : r.y1; }

// The candidate nearest to one of `values` (tried in order), when within the tolerance.
struct Taken {
    double candidate = 0;
    double value = 0;
};
std::optional<Taken> closest(const std::vector<double>& candidates, std::initializer_list<double> values,
                             double tolerance) {
    std::optional<Taken> best;
    double best_distance = tolerance;
    for (double c : candidates)
        for (double v : values) {
            double d = std::abs(c - v);
            // Strictly less, so a distance equal to the tolerance does not snap and the first of
            // equal matches stays. Candidates 100 and 204 with values 98 and 201 and tolerance 5
            // give 100 for 98, at distance 2.
            if (d < best_distance) {
                best_distance = d;
                best = Taken{c, v};
            }
        }
    return best;
}

}  // namespace

std::optional<core::forms::FormField> field_at(const std::vector<core::forms::FormField>& fields, std::uint64_t page,
                                               Point p) {
    for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
        const auto& r = it->rect;
        if (it->page == page && p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1) return *it;
    }
    return std::nullopt;
}

// A field being dragged is passed as `leave_out`; otherwise it would snap to the place it is
// leaving.
std::vector<Rect> page_field_rects(const std::vector<core::forms::FormField>& fields, std::uint64_t page,
                                   std::optional<core::pdf::ObjectId> leave_out) {
    std::vector<Rect> out;
    for (const auto& f : fields)
        if (f.page == page && (!leave_out || f.widget != *leave_out)) out.push_back(f.rect);
    return out;
}

std::optional<unsigned> field_corner_at(const PagePlacement& placement, const core::forms::FormField& field,
                                        ImVec2 pointer) {
    const auto box = page_box_to_screen(placement, field.rect);
    // Top-left, top-right, bottom-right, bottom-left: the same numbering view_corner uses. The
    // reach of 8 is measured on screen, so handles are as easy to grab at any zoom, and on a tiny
    // field the lowest index wins.
    const ImVec2 corners[4] = {{box.left, box.top}, {box.right, box.top}, {box.right, box.bottom}, {box.left, box.bottom}};
    for (unsigned i = 0; i < 4; ++i)
        if (std::hypot(corners[i].x - pointer.x, corners[i].y - pointer.y) < 8) return i;
    return std::nullopt;
}

std::optional<PageAnnotation> comment_at(const std::vector<PageAnnotation>& annotations, Point p) {
    for (auto it = annotations.rbegin(); it != annotations.rend(); ++it) {
        const Rect& r = it->rect;
        // The margin of 2 points keeps very thin or flat comments within reach.
        if (p.x >= r.x0 - 2 && p.x <= r.x1 + 2 && p.y >= r.y0 - 2 && p.y <= r.y1 + 2) return *it;
    }
    return std::nullopt;
}

std::optional<std::size_t> picture_at(const std::vector<PagePicture>& pictures, Point p) {
    for (std::size_t i = pictures.size(); i-- > 0;) {
        // In the picture's own unit square the test also holds for turned or skewed pictures. One
        // drawn 200 x 100 at (50, 60) has page point (150, 110) at (0.5, 0.5). A picture without
        // area has no inverse and cannot be hit.
        auto inverse = core::pdf::invert(pictures[i].matrix);
        if (!inverse) continue;
        Point u = core::pdf::transform_point(*inverse, p);
        if (u.x >= 0 && u.x <= 1 && u.y >= 0 && u.y <= 1) return i;
    }
    return std::nullopt;
}

Point picture_centre(const PagePicture& picture) {
    Point c;
    for (const auto& corner : picture.quad) {
        c.x += corner.x / 4;
        c.y += corner.y / 4;
    }
    return c;
}

// There is no limit on the distance, so a far picture is still returned; an empty list gives none.
// Squared distances order the same way and save the root.
std::optional<std::size_t> picture_near(const std::vector<PagePicture>& pictures, Point p) {
    std::optional<std::size_t> best;
    double best_distance = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        Point c = picture_centre(pictures[i]);
        double d = (c.x - p.x) * (c.x - p.x) + (c.y - p.y) * (c.y - p.y);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

std::vector<double> snap_candidates(const std::vector<Rect>& rects, const Rect& page_box, int axis) {
    std::vector<double> out;
    out.reserve(rects.size() * 3 + 1);
    for (const auto& r : rects) {
        out.push_back(lo(r, axis));
        out.push_back(hi(r, axis));
        out.push_back((lo(r, axis) + hi(r, axis)) / 2);
    }
    // Page edges are not candidates. The page middle comes last, so a rectangle at the same
    // distance wins.
    out.push_back((lo(page_box, axis) + hi(page_box, axis)) / 2);
    return out;
}

SnappedPoint snap_point(const std::vector<Rect>& rects, const Rect& page_box, Point p, double tolerance) {
    SnappedPoint out{p, {}};
    if (auto x = closest(snap_candidates(rects, page_box, 0), {p.x}, tolerance)) {
        out.point.x = x->candidate;
        out.guides.push_back({SnapGuide::Vertical, {x->candidate, 0, 0, 0}});
    }
    if (auto y = closest(snap_candidates(rects, page_box, 1), {p.y}, tolerance)) {
        out.point.y = y->candidate;
        out.guides.push_back({SnapGuide::Horizontal, {y->candidate, 0, 0, 0}});
    }
    return out;
}

// Looks for a place where `moving` would repeat the gap between two neighbours, after the second
// or before the first. Neighbours must overlap it in the other direction; merely touching does not
// count. The result holds exactly two guides, the existing gap and the repeated one, and snap_rect
// relies on both.
std::optional<SpacingSnap> spacing_snap(const std::vector<Rect>& rects, const Rect& moving, double tolerance, int axis) {
    const int across = 1 - axis;
    std::vector<const Rect*> neighbours;
    for (const auto& q : rects)
        if (lo(q, across) < hi(moving, across) && lo(moving, across) < hi(q, across)) neighbours.push_back(&q);

    // A segment along the axis at the given cross position.
    auto segment = [axis](double from, double to, double at) {
        SnapGuide g{SnapGuide::Spacing, {}};
        if (axis == 0)
            g.values = {from, at, to, at};
        else
            g.values = {at, from, at, to};
        return g;
    };
    const double m = (lo(moving, across) + hi(moving, across)) / 2;
    std::optional<SpacingSnap> best;
    double best_size = tolerance;
    for (const Rect* r : neighbours)
        for (const Rect* s : neighbours) {
            if (r == s) continue;
            const double gap = lo(*s, axis) - hi(*r, axis);
            // Both orders of a pair are visited; the wrong one has a negative gap and drops out
            // here, as do overlapping, touching and very distant pairs.
            if (gap <= 0.5 || gap > 300) continue;
            const double r_middle = (lo(*r, across) + hi(*r, across)) / 2;
            const SnapGuide existing = segment(hi(*r, axis), lo(*s, axis), r_middle);
            // With neighbours at 0..50 and 70..120 the gap is 20, so a box starting at 143 gets
            // 120 + 20 - 143 = -3 and moves to 140.
            const double after = hi(*s, axis) + gap - lo(moving, axis);
            if (std::abs(after) < best_size) {
                best_size = std::abs(after);
                best = SpacingSnap{after, {existing, segment(hi(*s, axis), hi(*s, axis) + gap, m)}};
            }
            const double before = lo(*r, axis) - gap - hi(moving, axis);
            if (std::abs(before) < best_size) {
                best_size = std::abs(before);
                best = SpacingSnap{before, {existing, segment(lo(*r, axis) - gap, lo(*r, axis), m)}};
            }
        }
    return best;
}

SnappedRect snap_rect(const std::vector<Rect>& rects, const Rect& page_box, const Rect& moving, double tolerance) {
    SnappedRect out{moving, {}};
    double delta[2] = {0, 0};
    for (int axis = 0; axis < 2; ++axis) {
        const double a = lo(moving, axis), b = hi(moving, axis);
        // Lining up an edge or middle comes before equal spacing, even where the spacing is
        // nearer. A box at 97..147 beside one at 100..160 moves by 3 to 100..150, keeping its
        // size.
        if (auto taken = closest(snap_candidates(rects, page_box, axis), {a, b, (a + b) / 2}, tolerance)) {
            delta[axis] = taken->candidate - taken->value;
            out.guides.push_back(
                {axis == 0 ? SnapGuide::Vertical : SnapGuide::Horizontal, {taken->candidate, 0, 0, 0}});
        } else if (auto spaced = spacing_snap(rects, moving, tolerance, axis)) {
            delta[axis] = spaced->delta;
            out.guides.push_back(spaced->guides[0]);
            out.guides.push_back(spaced->guides[1]);
        }
    }
    out.rect = {moving.x0 + delta[0], moving.y0 + delta[1], moving.x1 + delta[0], moving.y1 + delta[1]};
    return out;
}

SnappedRect snap_field_rect(Document& doc, std::uint64_t page, core::pdf::ObjectId field, const Rect& rect,
                            double tolerance) {
    // For a page out of range the box stands in for the page, so its own middle matches at
    // distance 0 and it stays put.
    Rect page_box = rect;
    if (page < doc.pages.size()) {
        const core::pdf::Rect& c = doc.pages[page].crop_box;
        page_box = {c.x0, c.y0, c.x1, c.y1};
    }
    return snap_rect(page_field_rects(*form_fields(doc), page, field), page_box, rect, tolerance);
}

SnappedPoint snap_resize_corner(const std::vector<Rect>& rects, const Rect& page_box, Point anchor, Point point,
                                double tolerance) {
    SnappedPoint out = snap_point(rects, page_box, point, tolerance);
    bool lined_up[2] = {false, false};
    // This has to run before the size bars are added below, since a Spacing guide would be counted
    // as lining up y.
    for (const auto& g : out.guides) lined_up[g.kind == SnapGuide::Vertical ? 0 : 1] = true;
    for (int axis = 0; axis < 2; ++axis) {
        if (lined_up[axis]) continue;
        const double from = axis == 0 ? anchor.x : anchor.y;
        double& to = axis == 0 ? out.point.x : out.point.y;
        const double size = std::abs(to - from);
        const Rect* match = nullptr;
        double best = tolerance;
        for (const auto& r : rects) {
            const double d = std::abs((hi(r, axis) - lo(r, axis)) - size);
            if (d < best) {
                best = d;
                match = &r;
            }
        }
        if (!match) continue;
        const double matched = hi(*match, axis) - lo(*match, axis);
        // The anchor stays and the drag direction is kept: from anchor 100 with a matching width
        // of 80, a corner at 178 goes to 180 and one at 22 goes to 20.
        to = from + (to >= from ? matched : -matched);
        // A bar 3 points above each box across its width, or left of it down its height.
        auto bar = [axis](double a, double b, double beside) {
            SnapGuide g{SnapGuide::Spacing, {}};
            g.values = axis == 0 ? core::pdf::Rect{a, beside, b, beside} : core::pdf::Rect{beside, a, beside, b};
            return g;
        };
        const Rect resized{std::min(anchor.x, out.point.x), std::min(anchor.y, out.point.y),
                           std::max(anchor.x, out.point.x), std::max(anchor.y, out.point.y)};
        for (const Rect* r : {match, &resized}) {
            const double beside = axis == 0 ? hi(*r, 1) + 3 : lo(*r, 0) - 3;
            out.guides.push_back(bar(lo(*r, axis), hi(*r, axis), beside));
        }
    }
    return out;
}

void paint_snap_guides(ImDrawList& painter, const PagePlacement& placement, const std::vector<SnapGuide>& guides) {
    const core::pdf::Rect& box = placement.geometry.crop_box;
    auto screen = [&](double x, double y) {
        ScreenPoint s = page_point_to_screen(placement, x, y);
        return ImVec2{s.x, s.y};
    };
    for (const auto& guide : guides) {
        const auto& v = guide.values;
        if (guide.kind == SnapGuide::Vertical) {
            // Guides are in page space, so on a page turned by 90 a Vertical guide appears level
            // on screen.
            painter.AddLine(screen(v.x0, box.y0), screen(v.x0, box.y1), kGuideColour, 1.0f);
        } else if (guide.kind == SnapGuide::Horizontal) {
            painter.AddLine(screen(box.x0, v.x0), screen(box.x1, v.x0), kGuideColour, 1.0f);
        } else {
            ImVec2 a = screen(v.x0, v.y0), b = screen(v.x1, v.y1);
            painter.AddLine(a, b, kGuideColour, 2.0f);
            float dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
            // A gap of no length has no direction for its end ticks, and the next line would
            // divide by zero.
            if (length <= 0) continue;
            ImVec2 across{-dy / length * 4, dx / length * 4};
            for (ImVec2 end : {a, b})
                painter.AddLine({end.x - across.x, end.y - across.y}, {end.x + across.x, end.y + across.y},
                                kGuideColour, 2.0f);
        }
    }
}

// Equals the y that page_to_view gives for the point, so the rotation cases must stay in step with
// it.
double distance_below_top(const core::pdf::PageGeometry& page, double x, double y) {
    const core::pdf::Rect& box = page.crop_box;
    switch (page.rotation) {
        case 90: return x - box.x0;
        case 180: return y - box.y0;
        case 270: return box.x1 - x;
        default: return box.y1 - y;
    }
}

// The smallest corner distance is the displayed top edge, whichever side of the rectangle the
// rotation puts there. It is negative when the rectangle reaches above the crop box.
double rect_below_top(const core::pdf::PageGeometry& page, const Rect& r) {
    double top = distance_below_top(page, r.x0, r.y0);
    for (auto [x, y] : {std::pair{r.x1, r.y0}, std::pair{r.x0, r.y1}, std::pair{r.x1, r.y1}})
        top = std::min(top, distance_below_top(page, x, y));
    return top;
}

}  // namespace ui::view
