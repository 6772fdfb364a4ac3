/*
 * Paints the logo as RGBA pixels by taking sixteen samples in each pixel and averaging the ones
 * that hit. paint_logo maps each sample into a 100 × 100 design square and asks sample for its
 * colour, which clips to the tile and then returns at the first shape hit, so the order of the
 * tests decides what lies in front. The shapes are convex polygons that inset_polygon shrinks by a
 * radius and contains grows back, which rounds their corners. They are built once, on the first
 * sample, and only read afterwards.
 */
#include "icon/icon.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

namespace icon {
namespace {

double cross(Point a, Point b) { return a.x * b.y - a.y * b.x; }

double segment_distance(Point p, Point a, Point b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    double length2 = dx * dx + dy * dy;
    // The clamp keeps the nearest point between the two ends, so distances past an end are
    // measured to the corner itself. Equal ends would divide by zero; t stays 0 and the distance
    // is to a.
    double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0.0;
    double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

struct Colour {
    double r, g, b;
};

Colour towards(Colour c, Colour target, double share) {
    return {c.r + (target.r - c.r) * share, c.g + (target.g - c.g) * share, c.b + (target.b - c.b) * share};
}

// A shape with the box it lies in: most samples fall outside a part's box, and would
// otherwise measure their distance to each of its edges. The margin past the radius only
// absorbs rounding, so the answer is the same as `contains` alone.
struct Part {
    InsetPolygon polygon;
    double left, top, right, bottom;
    explicit Part(InsetPolygon shape) : polygon(std::move(shape)) {
        const double reach = polygon.radius + 0.001;
        // The box starts inside out: the first point sets all four sides, and a polygon without
        // points rejects every sample.
        left = top = 1e300;
        right = bottom = -1e300;
        for (Point p : polygon.points) {
            left = std::min(left, p.x - reach);
            top = std::min(top, p.y - reach);
            right = std::max(right, p.x + reach);
            bottom = std::max(bottom, p.y + reach);
        }
    }
};

bool inside(const Part& part, Point p) {
    if (p.x < part.left || p.x > part.right || p.y < part.top || p.y > part.bottom) return false;
    return contains(part.polygon, p);
}

struct Shapes {
    // Corners run clockwise with y pointing down, as inset_polygon and contains need. Radius 21
    // gives an inner square from 23 to 77, whose grown edges lie at 2 and 98 again.
    Part tile{inset_polygon({{2, 2}, {98, 2}, {98, 98}, {2, 98}}, 21)};
    Part body{inset_polygon({{58, 6}, {86, 23}, {86, 69}, {43, 94}, {15, 79}, {15, 25}}, 6)};
    Part sheet{inset_polygon({{58, 6}, {62, 10}, {62, 37}, {15, 60}, {15, 25}}, 5)};
    Part face{inset_polygon({{60, 9}, {86, 23}, {86, 31}, {60, 44}}, 2)};
};

const Shapes& shapes() {
    static const Shapes s;
    return s;
}

// The colour of one sample at design point (x, y), or nothing outside the tile.
std::optional<Colour> sample(double x, double y) {
    const Shapes& s = shapes();
    if (!inside(s.tile, {x, y})) return std::nullopt;
    // Everything but the tile has its own frame, drawn at 74% about the centre: x = 87 gives X =
    // 50 + 50.5 = 100.5.
    const double X = (x - 50) / 0.74 + 50.5;
    const double Y = (y - 50) / 0.74 + 50;
    if (!inside(s.body, {X, Y})) {
        double h = std::min((x + y) / 150, 1.0);
        return Colour{18 - 7 * h, 44 - 13 * h, 82 - 23 * h};
    }
    if (inside(s.sheet, {X, Y})) {
        double c = std::clamp(((X - 15) / 47 + (Y - 6) / 54 - 0.9) / 0.9, 0.0, 1.0);
        return Colour{255 - 41 * c, 255 - 32 * c, 255 - 17 * c};
    }
    const Colour ink{11, 31, 59};
    // Testing a point 5.5 higher is the same as moving the sheet down by 5.5. The sheet itself has
    // already returned, so the shadow falls only beyond it.
    const bool shadow = inside(s.sheet, {X, Y - 5.5}) || inside(s.sheet, {X - 3, Y - 3});
    if (X > 61 && inside(s.face, {X, Y})) {
        double g = std::clamp((Y - 9) / 34, 0.0, 1.0);
        Colour c{176 - 56 * g, 192 - 42 * g, 224 - 10 * g};
        return shadow ? towards(c, ink, 0.25) : c;
    }
    double e = (Y - 47) / 25, r = std::abs(X - 59) / 11;
    // The half width as a share of 11 units: full down to e = 0.42, then curving in to 0 at e = 1;
    // at e = 0.71 it is about 0.84. Past e = 1 the max keeps a negative base out of pow, which
    // would give NaN.
    double limit = e < 0.42 ? 1.0 : std::pow(std::max(0.0, 1 - std::pow((e - 0.42) / 0.58, 2)), 0.62);
    if (e >= 0 && e <= 1 && r <= limit && e >= 0.07 * r) return Colour{255 - 29 * e, 255 - 21 * e, 255 - 8 * e};
    double t = std::clamp((86 - X) / 71 * 0.55 + (Y - 23) / 71 * 0.45, 0.0, 1.0);
    Colour c{44 - 35 * t, 138 - 60 * t, 255 - 41 * t};
    return shadow ? towards(c, ink, 0.55) : c;
}

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0)); }

}  // namespace

InsetPolygon inset_polygon(const std::vector<Point>& corners, double radius) {
    const std::size_t n = corners.size();
    std::vector<Point> starts(n), directions(n);
    for (std::size_t i = 0; i < n; ++i) {
        Point a = corners[i], b = corners[(i + 1) % n];
        Point d{b.x - a.x, b.y - a.y};
        double length = std::max(std::sqrt(d.x * d.x + d.y * d.y), 0.000001);
        // With y down, (-d.y, d.x) points into a clockwise polygon: the tile's top edge from (2,
        // 2) now starts at (2, 23).
        starts[i] = {a.x - d.y / length * radius, a.y + d.x / length * radius};
        directions[i] = d;
    }
    InsetPolygon result{std::vector<Point>(n), radius};
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t j = (k + n - 1) % n;
        Point u = directions[j], v = directions[k];
        double lu = std::max(std::sqrt(u.x * u.x + u.y * u.y), 0.000001);
        double lv = std::max(std::sqrt(v.x * v.x + v.y * v.y), 0.000001);
        // Edges in one line have no single crossing, and the division below would be by almost
        // zero. Unit vectors make the limit depend on the angle, not on the edge lengths.
        if (std::abs(cross({u.x / lu, u.y / lu}, {v.x / lv, v.y / lv})) < 0.000001) {
            result.points[k] = starts[k];
            continue;
        }
        Point ab{starts[k].x - starts[j].x, starts[k].y - starts[j].y};
        // Finds where edge j's shifted line meets edge k's. For the tile's first corner t = 7200 /
        // 9216 = 0.78125, which gives (23, 23).
        double t = cross(ab, v) / cross(u, v);
        result.points[k] = {starts[j].x + t * u.x, starts[j].y + t * u.y};
    }
    return result;
}

bool contains(const InsetPolygon& polygon, Point p) {
    const auto& pts = polygon.points;
    const std::size_t n = pts.size();
    if (n == 0) return false;
    bool inside = true;
    for (std::size_t i = 0; i < n && inside; ++i) {
        Point a = pts[i], b = pts[(i + 1) % n];
        if ((p.x - a.x) * (b.y - a.y) > (p.y - a.y) * (b.x - a.x)) inside = false;
    }
    if (inside) return true;
    // Within the radius of any edge is within it of the nearest: the first such edge answers.
    for (std::size_t i = 0; i < n; ++i)
        if (segment_distance(p, pts[i], pts[(i + 1) % n]) <= polygon.radius) return true;
    return false;
}

std::vector<std::uint8_t> paint_logo(int size) {
    if (size <= 0) return {};
    const auto n = static_cast<std::size_t>(size);
    std::vector<std::uint8_t> pixels(n * n * 4, 0);
    const double step = 100.0 / (4.0 * size);
    for (int i = 0; i < size; ++i) {
        for (int j = 0; j < size; ++j) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int k = 0; k < 4; ++k) {
                for (int l = 0; l < 4; ++l) {
                    auto c = sample((4 * j + l + 0.5) * step, (4 * i + k + 0.5) * step);
                    if (!c) continue;
                    r += c->r;
                    g += c->g;
                    b += c->b;
                    ++covered;
                }
            }
            if (covered == 0) continue;
            std::uint8_t* px = &pixels[(static_cast<std::size_t>(i) * n + static_cast<std::size_t>(j)) * 4];
            // Divided by the hits, not by 16: alpha alone carries the coverage, and counting it in
            // the colour too would darken the rim. Eight hits give alpha 127.5, rounded to 128.
            px[0] = channel(r / covered);
            px[1] = channel(g / covered);
            px[2] = channel(b / covered);
            px[3] = channel(covered / 16.0 * 255.0);
        }
    }
    return pixels;
}

}  // namespace icon
