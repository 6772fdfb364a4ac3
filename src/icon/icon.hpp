// The program's logo, painted by code at any square size (the window icon and the "logo"
// texture); the program carries no picture files.
#pragma once

#include <cstdint>
#include <vector>

namespace icon {

struct Point {
    double x = 0, y = 0;
};

// A convex polygon with arc corners: the inner polygon grown by the radius.
struct InsetPolygon {
    std::vector<Point> points;
    double radius = 0;
};

// Moves every edge of a clockwise polygon inwards by `radius`.
InsetPolygon inset_polygon(const std::vector<Point>& corners, double radius);

// Whether the point lies in the arc-cornered polygon.
bool contains(const InsetPolygon& polygon, Point p);

// size × size pixels, RGBA, straight alpha, rows from the top.
std::vector<std::uint8_t> paint_logo(int size);

}  // namespace icon
