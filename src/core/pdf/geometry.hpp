// The points, rectangles and matrices every part of the core speaks in, and reading a
// rectangle out of a rectangle array.
#pragma once

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <compare>
#include <optional>

namespace core::pdf {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// Ordered and compared field by field, x0 first, so that sorted lists and keys stay as they
// were when rectangles were four numbers in a row.
struct Rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    double width() const { return x1 - x0; }
    double height() const { return y1 - y0; }
    Point centre() const { return {(x0 + x1) / 2, (y0 + y1) / 2}; }
    // Nothing inside: a zero or negative extent on either axis (or a NaN).
    bool empty() const { return !(x1 > x0 && y1 > y0); }
    // Edges count as inside.
    bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }

    friend auto operator<=>(const Rect&, const Rect&) = default;
};

// x0 <= x1 and y0 <= y1.
inline Rect normalised(const Rect& r) {
    return {std::min(r.x0, r.x1), std::min(r.y0, r.y1), std::max(r.x0, r.x1), std::max(r.y0, r.y1)};
}

// The common part of two normalised rectangles; empty() when they do not overlap.
inline Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The smallest rectangle holding both normalised rectangles.
inline Rect unite(const Rect& a, const Rect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// The smallest rectangle holding the rectangle and the point (std::min and std::max in the
// order unite uses).
inline Rect unite(const Rect& r, Point p) {
    return {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x), std::max(r.y1, p.y)};
}

// Where a bounding box starts: united with anything it becomes that thing, and it stays
// empty() while nothing was added.
inline constexpr Rect kNoBounds = {INFINITY, INFINITY, -INFINITY, -INFINITY};

// [a b c d e f]: (x, y) maps to (a·x + c·y + e, b·x + d·y + f). All zero until set.
struct Matrix {
    double a = 0;
    double b = 0;
    double c = 0;
    double d = 0;
    double e = 0;
    double f = 0;

    double determinant() const { return a * d - b * c; }

    friend auto operator<=>(const Matrix&, const Matrix&) = default;
};

inline constexpr Matrix identity_matrix = {1, 0, 0, 1, 0, 0};

// The matrix that maps by `first`, then by `then` (as "cm" puts a matrix before the CTM).
inline Matrix concat(const Matrix& first, const Matrix& then) {
    const Matrix& m = first;
    const Matrix& n = then;
    return {m.a * n.a + m.b * n.c,       m.a * n.b + m.b * n.d,       m.c * n.a + m.d * n.c,
            m.c * n.b + m.d * n.d,       m.e * n.a + m.f * n.c + n.e, m.e * n.b + m.f * n.d + n.f};
}

inline Point transform_point(const Matrix& m, Point p) {
    return {m.a * p.x + m.c * p.y + m.e, m.b * p.x + m.d * p.y + m.f};
}

// The bounding box of the rectangle's four corners once mapped.
inline Rect transform_rect(const Matrix& m, const Rect& r) {
    const Point corners[] = {transform_point(m, {r.x0, r.y0}), transform_point(m, {r.x1, r.y0}),
                             transform_point(m, {r.x1, r.y1}), transform_point(m, {r.x0, r.y1})};
    Rect out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
    for (const Point& p : corners) {
        out.x0 = std::min(out.x0, p.x);
        out.y0 = std::min(out.y0, p.y);
        out.x1 = std::max(out.x1, p.x);
        out.y1 = std::max(out.y1, p.y);
    }
    return out;
}

// Nothing when the matrix flattens the plane (a determinant below 1e-12 in size, or NaN).
inline std::optional<Matrix> invert(const Matrix& m) {
    const double det = m.determinant();
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    return Matrix{m.d / det, -m.b / det, -m.c / det, m.a / det, (m.c * m.f - m.d * m.e) / det,
                  (m.b * m.e - m.a * m.f) / det};
}

// The point that `m` maps onto `p`, solved directly rather than through invert's matrix (one
// rounding fewer per coordinate); nothing where invert gives nothing.
inline std::optional<Point> untransform_point(const Matrix& m, Point p) {
    const double det = m.determinant();
    if (!(std::abs(det) >= 1e-12)) return std::nullopt;
    const double x = p.x - m.e, y = p.y - m.f;
    return Point{(m.d * x - m.c * y) / det, (m.a * y - m.b * x) / det};
}

// A rectangle array (at least four numbers first; later entries ignored), normalised so
// that x0 <= x1 and y0 <= y1. Nothing for anything else.
std::optional<Rect> read_rect(QPDFObjectHandle object);

}  // namespace core::pdf
