/*
 * Turns the entries of a PDF comment into the content stream operators that draw it, along with
 * the box, opacity and blending the drawing goes with. comment_look picks a branch by subtype; the
 * branch builds its operators with the path and colour helpers and then either returns its own box
 * or falls through to the end, where the Rect, or the extent of the drawing when the Rect has no
 * size, becomes the box. FreeText is the exception: its text comes back as measured lines with
 * baselines, not as operators. Nothing here keeps state between calls, and an empty optional means
 * there is nothing to draw.
 */
#include "core/render/look.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace core::render {

namespace {

std::string n(double v) { return pdf::write_number(v); }

std::string point_op(double x, double y, std::string_view op) { return n(x) + " " + n(y) + " " + std::string(op) + "\n"; }

std::string components(const Rgb& c) { return n(c[0]) + " " + n(c[1]) + " " + n(c[2]); }

// t is not clamped. The callers pass fractions from 0.1 to 0.45, going from a lower corner to the
// upper one above it, to place a line within the height of the text.
PathPoint lerp(PathPoint a, PathPoint b, double t) {
    return {a.first + (b.first - a.first) * t, a.second + (b.second - a.second) * t};
}

// The number of components picks the colour space: one is grey, three RGB, four CMYK. CMYK 0 1 1
// 0.5 gives red (1 - 0) * (1 - 0.5) = 0.5 and no green or blue. Any other count, an empty array
// included, means no colour, which callers read as "not painted" or replace with their own
// default. Values outside 0 to 1 pass through as they are.
std::optional<Rgb> colour_of(const std::vector<double>& v) {
    auto f = [](double x) { return static_cast<float>(x); };
    switch (v.size()) {
    case 1: return Rgb{f(v[0]), f(v[0]), f(v[0])};
    case 3: return Rgb{f(v[0]), f(v[1]), f(v[2])};
    case 4: return Rgb{f((1 - v[0]) * (1 - v[3])), f((1 - v[1]) * (1 - v[3])), f((1 - v[2]) * (1 - v[3]))};
    default: return std::nullopt;
    }
}

std::vector<PathPoint> points_of(const std::vector<double>& v) {
    std::vector<PathPoint> points;
    // Testing k + 2 against the size, rather than k against the size less 2, keeps the unsigned
    // arithmetic from wrapping on an empty list. An odd number at the end has no partner and is
    // dropped.
    for (std::size_t k = 0; k + 2 <= v.size(); k += 2) points.emplace_back(v[k], v[k + 1]);
    return points;
}

// Advance widths of the standard Helvetica-Bold, in thousandths of an em.
double helvetica_bold_width(char c) {
    // Only capitals, digits and the space are told apart, which is all that stamp_text can
    // produce.
    static constexpr short kCapitals[26] = {722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833,
                                            722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611};
    if (c >= 'A' && c <= 'Z') return kCapitals[c - 'A'];
    if (c == ' ') return 278;
    return 556;  // the digits' width
}

// Advance widths of the standard Helvetica for the characters from the space to the tilde,
// in thousandths of an em; every other character counts as a digit.
double helvetica_width(char32_t c) {
    // One entry for each code from 0x20 to 0x7E, so the index is the code less 0x20: 'A' is 0x41,
    // entry 33, 667 wide.
    static constexpr short kWidths[95] = {
        278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556, 556,
        556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667, 611, 778,
        722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278,
        278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
        556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
    if (c >= 0x20 && c <= 0x7E) return kWidths[c - 0x20];
    return 556;
}

// The text broken into lines no wider than `width` at spaces (a word wider than that alone
// on its line), and at every line break it holds.
std::vector<std::u32string> wrap_helvetica(const std::u32string& text, double size, double width) {
    std::vector<std::u32string> lines;
    // At size 10, "Hello world" measures 22.78 + 2.78 + 23.89 = 49.45, so it stays on one line in
    // a width of 50 and breaks at the space in a width of 49.
    auto measure = [&](const std::u32string& s) {
        double w = 0;
        for (char32_t c : s) w += helvetica_width(c) / 1000 * size;
        return w;
    };
    std::u32string paragraph;
    auto flush = [&] {
        std::u32string line;
        std::size_t i = 0;
        // The bound takes in paragraph.size() itself so that an empty paragraph still makes one
        // pass and pushes one empty line. Blank lines in the text thus keep their place, and
        // comment_look counts them when it steps down the baselines.
        while (i <= paragraph.size()) {
            std::size_t space = paragraph.find(U' ', i);
            if (space == std::u32string::npos) space = paragraph.size();
            std::u32string word = paragraph.substr(i, space - i);
            std::u32string joined = line.empty() ? word : line + U" " + word;
            // The check on an empty line lets a word wider than the whole width through; without
            // it such a word would push an empty line ahead of itself.
            if (!line.empty() && measure(joined) > width) {
                lines.push_back(line);
                line = word;
            } else {
                line = joined;
            }
            i = space + 1;
        }
        lines.push_back(line);
        paragraph.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            // A carriage return followed by a line feed is one break; counted as two it would add
            // a blank line after each paragraph.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            flush();
        } else {
            paragraph += c == U'\t' ? U' ' : c;
        }
    }
    // The last paragraph has no break after it, so it is flushed here. Text that is empty or ends
    // in a break therefore gives an empty last line.
    flush();
    return lines;
}

// "NotForPublicRelease" as NOT FOR PUBLIC RELEASE: a space before each capital after the
// first, letters and digits only.
std::string stamp_text(const std::string& name) {
    std::string out;
    for (char c : name) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        // Dropping everything but ASCII letters and digits also means the result holds no
        // parenthesis or backslash, so comment_look can put it in a PDF string without escaping. A
        // name with nothing left gives an empty text, and no stamp is drawn.
        if (!letter && !(c >= '0' && c <= '9')) continue;
        // Each capital counts as the start of a word, so "TopSecret" becomes TOP SECRET but "TOP"
        // becomes T O P. A digit gets no space before it.
        if (c >= 'A' && c <= 'Z' && !out.empty()) out += ' ';
        out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    }
    return out;
}

// One quadrilateral of another program's markup (lower start, lower end, upper end, upper
// start) as other readers draw it when the file gives no appearance: a highlight filled
// with ends rounded outward, a line a sixteenth of the height thick under (at a seventh)
// or through (at three sevenths) the text, a squiggle of steps a seventh of the height.
std::string read_markup_drawing(MarkupKind kind, const std::array<PathPoint, 4>& q) {
    const PathPoint up{q[3].first - q[0].first, q[3].second - q[0].second};
    const double height = std::hypot(up.first, up.second);
    const double dx = q[1].first - q[0].first, dy = q[1].second - q[0].second;
    const double length = std::hypot(dx, dy);
    // Written as a negated comparison so that NaN is turned away along with zero. The height is a
    // divisor below, and a quadrilateral without one adds nothing to the content.
    if (!(height > 0) || !std::isfinite(height) || !std::isfinite(length)) return {};
    // With no length there is no direction to normalise, so the up vector turned a quarter
    // clockwise stands in: up (0, 10) gives along (1, 0).
    const PathPoint along = length > 0 ? PathPoint{dx / length, dy / length} : PathPoint{up.second / height, -up.first / height};
    auto at = [](PathPoint p, PathPoint a, double ka, PathPoint b, double kb) {
        return PathPoint{p.first + a.first * ka + b.first * kb, p.second + a.second * ka + b.second * kb};
    };
    auto pt = [](PathPoint p) { return n(p.first) + " " + n(p.second); };
    switch (kind) {
    case MarkupKind::Highlight: {
        // The curve's handles lie h / (3 sqrt 2) out along the text and in from the edges.
        const double k = height / (3 * std::sqrt(2.0));
        // Here up is scaled to unit length because k is already a distance. The squiggle below
        // uses up unscaled, so its factors are fractions of the height.
        const PathPoint in{up.first / height, up.second / height};
        return pt(q[0]) + " m\n" + pt(q[1]) + " l\n" + pt(at(q[1], along, k, in, k)) + " " + pt(at(q[2], along, k, in, -k)) +
               " " + pt(q[2]) + " c\n" + pt(q[3]) + " l\n" + pt(at(q[3], along, -k, in, -k)) + " " +
               pt(at(q[0], along, -k, in, k)) + " " + pt(q[0]) + " c\nf\n";
    }
    case MarkupKind::Underline:
    case MarkupKind::StrikeOut: {
        // For text 14 high the underline runs 2 above the lower edge and the strikeout 6 above it,
        // both 0.875 thick.
        const double t = kind == MarkupKind::Underline ? 1.0 / 7 : 3.0 / 7;
        return n(height / 16) + " w\n" + polyline_path({lerp(q[0], q[3], t), lerp(q[1], q[2], t)}, false) + "S\n";
    }
    case MarkupKind::Squiggly: {
        // Steps have a fixed size, and a remainder shorter than one is left undrawn: height 7 and
        // length 10.5 give ten steps of 1. The 1e-9 keeps a length that is an exact multiple from
        // losing its last step to rounding.
        const double step = height / 7;
        // A run too long to draw wave by wave is not text anyone selected: cap the waves.
        const auto count = static_cast<std::size_t>(std::min(std::floor(length / step + 1e-9), 100000.0));
        std::vector<PathPoint> points;
        // Even points lie on the lower edge and odd ones a seventh of the height above it, so each
        // step rises or falls as far as it runs. There is one more point than there are steps.
        for (std::size_t k = 0; k <= count; ++k)
            points.push_back(at(q[0], along, static_cast<double>(k) * step, up, k % 2 == 1 ? 1.0 / 7 : 0.0));
        return n(height / 16) + " w\n" + polyline_path(points, false) + "S\n";
    }
    }
    return {};
}

// The reach of a highlight drawn by read_markup_drawing: its quadrilateral and the rounded ends.
void add_markup_reach(MarkupKind kind, const std::array<PathPoint, 4>& q, std::vector<PathPoint>& reach) {
    const double height = std::hypot(q[3].first - q[0].first, q[3].second - q[0].second);
    const double dx = q[1].first - q[0].first, dy = q[1].second - q[0].second;
    const double length = std::hypot(dx, dy);
    // The rounded end bulges by three quarters of its handle length, height / (4 sqrt 2) or about
    // 0.177 of the height, so a quarter of the height covers it. For text 12 high the curve goes
    // out 2.12 and the reach 3. Other kinds stay at their corners.
    const double out = kind == MarkupKind::Highlight && length > 0 && std::isfinite(height) ? height / 4 : 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Corners 1 and 2 are at the end of the text and move forward along it; 0 and 3 are at the
        // start and move back.
        const double sign = i == 1 || i == 2 ? 1 : -1;
        reach.emplace_back(q[i].first + (out > 0 ? sign * dx / length * out : 0),
                           q[i].second + (out > 0 ? sign * dy / length * out : 0));
    }
}

}  // namespace

std::string ink_path(const std::vector<PathPoint>& stroke) {
    if (stroke.empty()) return {};
    if (stroke.size() == 1)
        return point_op(stroke[0].first, stroke[0].second, "m") + point_op(stroke[0].first + 0.01, stroke[0].second, "l");
    if (stroke.size() == 2) return polyline_path(stroke, false);
    std::string out = point_op(stroke[0].first, stroke[0].second, "m");
    auto [ax, ay] = stroke[0];
    // Inner points act as control points, and the curve passes through the midpoints between them,
    // which keeps the joins smooth. For (0,0), (10,10), (20,0) the one curve ends at the midpoint
    // (15,5) with handles (6.67,6.67) and (11.67,8.33), and the closing line goes on to (20,0).
    // The first and last points are met exactly.
    for (std::size_t i = 1; i + 1 < stroke.size(); ++i) {
        auto [px, py] = stroke[i];
        const double ex = (px + stroke[i + 1].first) * 0.5, ey = (py + stroke[i + 1].second) * 0.5;
        // The quadratic curve through the control point, raised to a cubic.
        const double k1x = ax + (px - ax) * 2 / 3, k1y = ay + (py - ay) * 2 / 3;
        const double k2x = ex + (px - ex) * 2 / 3, k2y = ey + (py - ey) * 2 / 3;
        out += n(k1x) + " " + n(k1y) + " " + n(k2x) + " " + n(k2y) + " " + n(ex) + " " + n(ey) + " c\n";
        ax = ex;
        ay = ey;
    }
    out += point_op(stroke.back().first, stroke.back().second, "l");
    return out;
}

std::string polyline_path(const std::vector<PathPoint>& points, bool closed) {
    std::string out;
    for (std::size_t i = 0; i < points.size(); ++i)
        out += point_op(points[i].first, points[i].second, i == 0 ? "m" : "l");
    if (closed) out += "h\n";
    return out;
}

std::string fill_rgb_op(const Rgb& colour) { return components(colour) + " rg\n"; }
std::string stroke_rgb_op(const Rgb& colour) { return components(colour) + " RG\n"; }

// Takes the corners in the same order as read_markup_drawing (lower start, lower end, upper end,
// upper start) but draws in different proportions: flat highlight ends, and lines with a least
// thickness. comment_look does not use it.
std::string markup_drawing(MarkupKind kind, const std::array<PathPoint, 4>& q) {
    // The floor of 1 also serves flat quadrilaterals: sizes derived from the height stay above
    // zero, while the offsets taken from the corners themselves shrink to nothing.
    const double height = std::max(std::hypot(q[3].first - q[0].first, q[3].second - q[0].second), 1.0);
    switch (kind) {
    case MarkupKind::Highlight: return polyline_path({q[0], q[1], q[2], q[3]}, true) + "f\n";
    case MarkupKind::Underline:
    case MarkupKind::StrikeOut: {
        const double t = kind == MarkupKind::Underline ? 0.12 : 0.45;
        return n(std::max(0.06 * height, 0.5)) + " w\n" + polyline_path({lerp(q[0], q[3], t), lerp(q[1], q[2], t)}, false) +
               "S\n";
    }
    case MarkupKind::Squiggly: {
        PathPoint a = lerp(q[0], q[3], 0.1), b = lerp(q[1], q[2], 0.1);
        const double length = std::hypot(b.first - a.first, b.second - a.second);
        // The segment count is rounded up and the segments are shrunk to fit, so the last point
        // lands exactly on the end. Height 10 and length 20 give 20 / 1.8, hence 12 segments of
        // 1.67. The count is at least 1, which keeps the division by it below defined.
        const double segments = std::max(1.0, std::ceil(length / std::max(0.18 * height, 1.0)));
        // A run too long to draw wave by wave is not text anyone selected: cap the waves.
        const auto count = static_cast<std::size_t>(std::min(segments, 100000.0));
        const double dx = 0.07 * (q[3].first - q[0].first), dy = 0.07 * (q[3].second - q[0].second);
        std::vector<PathPoint> points;
        for (std::size_t k = 0; k <= count; ++k) {
            const double f = static_cast<double>(k) / static_cast<double>(count);
            double x = a.first + f * (b.first - a.first), y = a.second + f * (b.second - a.second);
            if (k % 2 == 1) x += dx, y += dy;
            points.emplace_back(x, y);
        }
        return n(std::max(0.05 * height, 0.4)) + " w\n" + polyline_path(points, false) + "S\n";
    }
    }
    return {};
}

std::pair<std::string, pdf::Rect> shape_path(ShapeKind kind, PathPoint start, PathPoint end, double width,
                                                         bool filled, const Rgb& stroke) {
    const double min_x = std::min(start.first, end.first), max_x = std::max(start.first, end.first);
    const double min_y = std::min(start.second, end.second), max_y = std::max(start.second, end.second);
    const double hw = width * 0.5;
    // A stroke is centred on its path, so the path is inset by half the width and the outer edge
    // of the stroke falls on the box.
    pdf::Rect inner{min_x + hw, min_y + hw, max_x - hw, max_y - hw};
    // A width greater than the box turns the inset inside out: 0 to 4 with width 10 gives 5 and
    // -1. The swap makes that -1 to 5, so the width and the radii are never negative.
    if (inner.x0 > inner.x1) std::swap(inner.x0, inner.x1);
    if (inner.y0 > inner.y1) std::swap(inner.y0, inner.y1);
    // The paint operator stands on a line of its own; comment_look finds it by the line breaks
    // around it when a shape has no stroke.
    const std::string paint = filled ? "B\n" : "S\n";
    std::string path;
    pdf::Rect rect{min_x, min_y, max_x, max_y};
    if (kind == ShapeKind::Rectangle) {
        path = n(inner.x0) + " " + n(inner.y0) + " " + n(inner.width()) + " " + n(inner.height()) + " re\n" + paint;
    } else if (kind == ShapeKind::Ellipse) {
        const auto [cx, cy] = inner.centre();
        const double rx = inner.width() / 2, ry = inner.height() / 2;
        // The usual handle length, as a fraction of the radius, for drawing a quarter of an
        // ellipse as one cubic. The four curves start at the rightmost point and run
        // counterclockwise.
        const double k = 0.55228475;
        auto curve = [](double a, double b, double c, double d, double e, double f) {
            return n(a) + " " + n(b) + " " + n(c) + " " + n(d) + " " + n(e) + " " + n(f) + " c\n";
        };
        path = n(cx + rx) + " " + n(cy) + " m\n";
        path += curve(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
        path += curve(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
        path += curve(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
        path += curve(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
        path += "h\n" + paint;
    } else {
        // The shaft runs all the way to the end point and is stroked before the head is filled
        // over it. A line has no interior, so `filled` plays no part here.
        path = polyline_path({start, end}, false) + "S\n";
        double margin = hw + 1;
        if (kind == ShapeKind::Arrow) {
            const double vx = end.first - start.first, vy = end.second - start.second;
            // Start and end may coincide; the floor keeps the direction from dividing by zero.
            const double d = std::max(std::hypot(vx, vy), 1e-6);
            const double ux = vx / d, uy = vy / d;
            // The head is 4.5 widths long but at least 7, and never longer than the line, so it
            // cannot pass the start. Width 2 on a long line gives a length of 9 and a half-breadth
            // of 3.78.
            const double a = std::min(std::max(4.5 * width, 7.0), d), w = 0.42 * a;
            const double bx = end.first - a * ux, by = end.second - a * uy;
            // The head takes the stroke colour, which replaces any interior colour set before the
            // path.
            path += fill_rgb_op(stroke);
            path += polyline_path({end, {bx - w * uy, by + w * ux}, {bx + w * uy, by - w * ux}}, true) + "f\n";
            margin += w;
        }
        // Unlike a rectangle or ellipse, whose stroke stays within the given corners, a line
        // spills over its end points. With width 2 the margin is 1 + 1, and 3.78 more on every
        // side for an arrow.
        rect = {min_x - margin, min_y - margin, max_x + margin, max_y + margin};
    }
    return {path, rect};
}

// (x, y) is the lower left corner of a 20 by 20 cell. The drawing keeps between 2 and 18 in both
// directions, which leaves room for the outline's stroke: a box with a tail pointing down to (6,
// 2), then two lines of writing.
std::string note_icon(double x, double y, const Rgb& colour) {
    auto at = [&](double dx, double dy, std::string_view op) { return point_op(x + dx, y + dy, op); };
    std::string content = fill_rgb_op(colour) + "0.25 0.25 0.25 RG\n0.8 w\n1 j\n";
    content += at(2, 7, "m") + at(2, 18, "l") + at(18, 18, "l") + at(18, 7, "l") + at(10, 7, "l") + at(6, 2, "l") +
               at(6.5, 7, "l") + "h\nB\n0.6 w\n";
    content += at(5, 14.5, "m") + at(15, 14.5, "l") + at(5, 11, "m") + at(15, 11, "l") + "S\n";
    return content;
}

std::optional<CommentLook> comment_look(const CommentEntries& e) {
    const auto& rect = e.rect;
    // A Rect that is missing, empty or inverted counts as having no size. Subtypes that take their
    // shape from the Rect then draw nothing, while those with points of their own go on to the end
    // of the function.
    const bool sized = rect && rect->x1 - rect->x0 > 1e-6 && rect->y1 - rect->y0 > 1e-6;
    // The stroke as the entries give it: C (black when missing), IC, the border width, CA.
    const Rgb stroke = colour_of(e.colour).value_or(Rgb{0, 0, 0});
    std::optional<Rgb> fill = colour_of(e.interior);
    double width = e.border_width.value_or(1);
    // std::clamp would pass NaN on, so a width that is not finite goes back to 1 first.
    width = std::isfinite(width) ? std::clamp(width, 0.0, 100.0) : 1;
    // NaN compares false: it counts as opaque.
    double opacity = e.opacity && !std::isnan(*e.opacity) ? std::clamp(*e.opacity, 0.0, 1.0) : 1.0;
    // A shape without C is not stroked, only filled with its IC (when it has one).
    const bool stroked = colour_of(e.colour).has_value();
    auto unstroked = [&](std::string path) {
        if (stroked) return path;
        // Replacing one letter with another leaves the length and later positions unchanged, so
        // the search can step over the match. The caller has already made sure there is a fill, so
        // the path was painted with B and not S.
        for (std::size_t at = 0; (at = path.find("\nB\n", at)) != std::string::npos; at += 3) path[at + 1] = 'f';
        return path;
    };
    // The graphics state comes first, then colours, width, and round caps and joins, because each
    // has to be set before the path it applies to is begun. From 0.999 up the drawing counts as
    // opaque and /G0 is not named.
    auto shape_start = [&] {
        std::string prefix = opacity < 0.999 ? "/G0 gs\n" : "";
        prefix += stroke_rgb_op(stroke) + n(width) + " w\n1 J\n1 j\n";
        if (fill) prefix += fill_rgb_op(*fill);
        return prefix;
    };
    CommentLook look;
    look.opacity = opacity < 0.999 ? opacity : 1;
    look.group = opacity < 0.999;
    // Where the drawing goes, for a rectangle that is missing or empty: a box, or points.
    std::optional<pdf::Rect> extent;
    // Collects points for the box at the end of the function, where it is used only if the Rect
    // has no size and the branch gave no extent.
    std::vector<PathPoint> reach;
    const std::pair<const char*, MarkupKind> markups[] = {{"Highlight", MarkupKind::Highlight},
                                                          {"Underline", MarkupKind::Underline},
                                                          {"StrikeOut", MarkupKind::StrikeOut},
                                                          {"Squiggly", MarkupKind::Squiggly}};
    auto markup = std::find_if(std::begin(markups), std::end(markups), [&](auto& m) { return e.subtype == m.first; });
    if (markup != std::end(markups)) {
        // QuadPoints name each quadrilateral's corners upper start, upper end, lower start, lower end.
        const auto& v = e.quad_points;
        std::vector<std::array<PathPoint, 4>> quads;
        // Only whole groups of eight are read: 20 numbers make two quadrilaterals and the last
        // four are ignored.
        for (std::size_t i = 0; i + 8 <= v.size(); i += 8) {
            // Reorders the corners to lower start, lower end, upper end, upper start, as the
            // drawing helpers expect. Left in file order, the underline would come out near the
            // top of the text.
            quads.push_back({PathPoint{v[i + 4], v[i + 5]}, PathPoint{v[i + 6], v[i + 7]}, PathPoint{v[i + 2], v[i + 3]},
                             PathPoint{v[i], v[i + 1]}});
            for (std::size_t k = 0; k < 8; k += 2) reach.emplace_back(v[i + k], v[i + k + 1]);
        }
        if (quads.empty()) return std::nullopt;
        const bool highlight = markup->second == MarkupKind::Highlight;
        // Drawn in C (black without one) at CA; a highlight is multiplied over the text.
        const Rgb colour = colour_of(e.colour).value_or(Rgb{0, 0, 0});
        look.multiply = highlight;
        look.group = highlight || look.opacity < 1;
        look.content = look.multiply || look.opacity < 1 ? "/G0 gs\n" : "";
        look.content += highlight ? fill_rgb_op(colour) : stroke_rgb_op(colour);
        std::vector<PathPoint> drawn;
        for (const auto& q : quads) {
            look.content += read_markup_drawing(markup->second, q);
            add_markup_reach(markup->second, q, drawn);
        }
        reach = drawn;
        // The rounded ends reach past the quadrilaterals; the Rect grows to hold them.
        if (highlight && rect && !drawn.empty()) {
            pdf::Rect b = *rect;
            for (auto [x, y] : drawn) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
            if (b != *rect) {
                look.bbox = b;
                look.rect_changed = true;
                return look;
            }
        }
    } else if (e.subtype == "Square" || e.subtype == "Circle") {
        // With neither C nor IC nothing would be painted. This also guarantees a fill whenever
        // there is no stroke, which unstroked relies on.
        if (!sized || (!stroked && !fill)) return std::nullopt;
        auto kind = e.subtype == "Square" ? ShapeKind::Rectangle : ShapeKind::Ellipse;
        look.content = shape_start() + unstroked(shape_path(kind, {rect->x0, rect->y0}, {rect->x1, rect->y1},
                                                            width, fill.has_value(), stroke)
                                                     .first);
    } else if (e.subtype == "Line") {
        const auto& l = e.line;
        if (l.size() < 4 || !stroked) return std::nullopt;
        // Both endings get the same filled head at the end point; any other ending gives a plain
        // line.
        const bool arrow = e.line_end == "ClosedArrow" || e.line_end == "OpenArrow";
        auto [path, box] = shape_path(arrow ? ShapeKind::Arrow : ShapeKind::Line, {l[0], l[1]}, {l[2], l[3]}, width,
                                      fill.has_value(), stroke);
        look.content = shape_start() + path;
        extent = box;
    } else if (e.subtype == "Ink" || e.subtype == "Polygon" || e.subtype == "PolyLine") {
        const bool polygon = e.subtype == "Polygon";
        // An open path has no interior to paint, so IC is dropped before shape_start can write it.
        // Without C there is then nothing left to draw.
        if (!polygon) fill.reset();
        if (!stroked && !fill) return std::nullopt;
        std::vector<std::vector<PathPoint>> strokes;
        if (e.subtype == "Ink") {
            for (const auto& stroke_numbers : e.ink_list) strokes.push_back(points_of(stroke_numbers));
        } else {
            strokes.push_back(points_of(e.vertices));
        }
        look.content = shape_start();
        // Each stroke is painted by itself. A polygon with C and IC is filled and stroked with B,
        // with IC alone filled with f, and with C alone stroked with S.
        for (const auto& points : strokes) {
            if (points.empty()) continue;
            // Another program's strokes are drawn through their points, as other readers draw them.
            if (e.subtype == "Ink")
                look.content += (points.size() == 1 ? ink_path(points) : polyline_path(points, false)) + "S\n";
            else
                look.content += polyline_path(points, polygon) + (!stroked ? "f\n" : fill ? "B\n" : "S\n");
            reach.insert(reach.end(), points.begin(), points.end());
        }
        if (reach.empty()) return std::nullopt;
    } else if (e.subtype == "Caret") {
        // A mark of fixed size, 20 wide and 14 high, its sides curving in to the tip, in the
        // middle of the Rect whatever its size; C, black without one.
        if (!rect) return std::nullopt;
        const auto& r = *rect;
        // Only the centre of the Rect matters, so a Rect of no size still gets its mark. This
        // branch returns by itself and skips the size handling at the end.
        const pdf::Point c = r.centre();
        const double x = c.x - 10, y = c.y - 7;
        auto pt = [&](double dx, double dy) { return n(x + dx) + " " + n(y + dy); };
        look.content = (opacity < 0.999 ? "/G0 gs\n" : "") + fill_rgb_op(stroke) + pt(0, 0) + " m\n" + pt(10, 0) + " " +
                       pt(10, 7) + " " + pt(10, 14) + " c\n" + pt(10, 7) + " " + pt(10, 0) + " " + pt(20, 0) + " c\nf\n";
        look.bbox = {x, y, x + 20, y + 14};
        look.rect_changed = look.bbox != r;
        return look;
    } else if (e.subtype == "Stamp") {
        // The name, as large as fits, centred in a frame of C (a dark red when missing). A stamp
        // without a name is a Draft stamp: that is the entry's default.
        const std::string text = stamp_text(e.name.empty() ? std::string("Draft") : e.name);
        if (!sized || text.empty()) return std::nullopt;
        const auto& r = *rect;
        const double w = r.x1 - r.x0, h = r.y1 - r.y0;
        const Rgb colour = colour_of(e.colour).value_or(Rgb{0.75f, 0.1f, 0.1f});
        double em = 0;
        for (char c : text) em += helvetica_bold_width(c) / 1000;
        const double frame = std::max(std::min(w, h) * 0.06, 0.5);
        // The text takes 0.6 of the height unless the width, less two frame widths on each side,
        // is tighter. In 100 by 30, DRAFT is 3.388 em wide and the frame 1.8, so the size is the
        // smaller of 18 and 27.4. The text then starts 19.5 from the left, on a baseline 8.7 up,
        // with 0.7 of the size counted as the height of the letters.
        const double size = std::max(std::min(0.6 * h, (w - 4 * frame) / std::max(em, 0.1)), 0.1);
        look.content = (opacity < 0.999 ? "/G0 gs\n" : "") + stroke_rgb_op(colour) + fill_rgb_op(colour) + n(frame) +
                       " w\n" + n(r.x0 + frame / 2) + " " + n(r.y0 + frame / 2) + " " + n(w - frame) + " " +
                       n(h - frame) + " re\nS\nBT\n/Helv " + n(size) + " Tf\n" +
                       n(r.x0 + (w - em * size) / 2) + " " + n(r.y0 + (h - 0.7 * size) / 2) + " Td\n(" + text +
                       ") Tj\nET\n";
        // Goes with the /Helv that the content names as its font.
        look.helvetica = true;
    } else if (e.subtype == "FreeText") {
        // Filled with C only when it has one, framed as wide as its border in the text's colour,
        // the text inset by twice that width.
        if (!sized) return std::nullopt;
        const auto& r = *rect;
        const double w = r.x1 - r.x0, h = r.y1 - r.y0;
        // A size that is missing or not positive in the appearance string falls back to 12.
        const double size = std::clamp(appearance_text_size(e.appearance).value_or(12), 0.5, 1000.0);
        look.text_colour = appearance_text_colour(e.appearance).value_or(Rgb{0, 0, 0});
        look.content = opacity < 0.999 ? "/G0 gs\n" : "";
        if (auto fill_colour = colour_of(e.colour))
            look.content += fill_rgb_op(*fill_colour) + n(r.x0) + " " + n(r.y0) + " " + n(w) + " " + n(h) + " re\nf\n";
        if (width > 0)
            look.content += stroke_rgb_op(look.text_colour) + n(width) + " w\n" + n(r.x0 + width / 2) + " " +
                            n(r.y0 + width / 2) + " " + n(w - width) + " " + n(h - width) + " re\nS\n";
        const double inset = 2 * width;
        look.text_size = size;
        look.text_x = r.x0 + inset;
        look.text_width = std::max(w - 2 * inset, 0.0);
        look.text_align = std::clamp(e.quadding, 0, 2);
        // Wrapping uses a width of at least 4 even where a thick border leaves less, while
        // text_width keeps the true value.
        const auto lines = wrap_helvetica(base::utf8_decode(e.contents), size, std::max(look.text_width, 4.0));
        // The first baseline lies 0.8 of the size below the inset top; lines follow at 1.2 times it.
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const double y = r.y1 - inset - 0.8 * size - static_cast<double>(i) * 1.2 * size;
            // Lines run downward, so once a baseline is more than one text size below the lower
            // edge, this line and all after it are out of the box. With the top at 100, width 1
            // and size 10, the baselines are 90, 78, 66 and so on.
            if (y < r.y0 - size) break;
            if (!lines[i].empty()) look.text_lines.push_back({lines[i], y});
        }
    } else if (e.subtype == "Text") {
        // The icon keeps its size and hangs from the top-left corner, as viewers draw notes.
        if (!rect) return std::nullopt;
        // A Rect from (100, 200) to (130, 250) gives the box (100, 230) to (120, 250). The Rect
        // may be empty, since only its top-left corner is used.
        look.bbox = {rect->x0, rect->y1 - 20, rect->x0 + 20, rect->y1};
        look.content = note_icon(look.bbox.x0, look.bbox.y0, colour_of(e.colour).value_or(Rgb{1, 0.87f, 0.2f}));
        look.opacity = 1;
        look.rect_changed = true;
        return look;
    } else {
        return std::nullopt;
    }
    look.bbox = rect ? *rect : pdf::Rect{0, 0, 0, 0};
    // Only text markup, lines, ink, polygons and polylines can get here without a size; the others
    // have returned by now.
    if (!sized) {
        // A rectangle of no size shows nothing: the drawing's own extent takes its place.
        if (extent) {
            look.bbox = *extent;
        } else {
            if (reach.empty()) return std::nullopt;
            // Half the stroke lies outside the points, and 1 is added to spare. Points (10,10) and
            // (30,20) with width 2 give the box (8,8) to (32,22).
            const double margin = width * 0.5 + 1;
            auto& b = look.bbox;
            b = {reach[0].first, reach[0].second, reach[0].first, reach[0].second};
            for (auto [x, y] : reach) b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
            b = {b.x0 - margin, b.y0 - margin, b.x1 + margin, b.y1 + margin};
        }
        look.rect_changed = true;
    }
    return look;
}

// Reads backwards from the operator: in "/Helv 12 Tf 0 g" it steps over the space, then over the
// characters a number can hold, and gets 12. A size of 0, which in PDF asks for automatic sizing,
// counts as no size, so the caller's default applies.
std::optional<double> appearance_text_size(const std::string& da) {
    // The number just before the first Tf.
    const std::size_t tf = da.find("Tf");
    if (tf == std::string::npos) return std::nullopt;
    std::size_t end = tf;
    while (end > 0 && (da[end - 1] == ' ' || da[end - 1] == '\t' || da[end - 1] == '\n' || da[end - 1] == '\r')) --end;
    std::size_t start = end;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(da[start - 1])) || da[start - 1] == '.' ||
                         da[start - 1] == '-' || da[start - 1] == '+'))
        --start;
    if (start == end) return std::nullopt;
    char* stop = nullptr;
    const std::string number = da.substr(start, end - start);
    const double v = std::strtod(number.c_str(), &stop);
    if (stop == number.c_str() || !std::isfinite(v) || v <= 0) return std::nullopt;
    return v;
}

// Splits the string at white space, gathers numbers and lets each operator use them up. In "0 0 1
// rg /Helv 12 Tf" the rg takes 0 0 1 as blue, and the later tokens leave that colour alone.
std::optional<Rgb> appearance_text_colour(const std::string& da) {
    // The operands before the last colour operator, read back from it.
    std::optional<Rgb> colour;
    std::vector<double> numbers;
    std::size_t i = 0;
    while (i < da.size()) {
        while (i < da.size() && std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        std::size_t start = i;
        while (i < da.size() && !std::isspace(static_cast<unsigned char>(da[i]))) ++i;
        const std::string token = da.substr(start, i - start);
        if (token.empty()) break;
        char* stop = nullptr;
        const double v = std::strtod(token.c_str(), &stop);
        // The whole token has to parse, so "12x" counts as an operator and clears the numbers, as
        // do "inf" and "nan".
        if (stop == token.c_str() + token.size() && std::isfinite(v)) {
            numbers.push_back(v);
            continue;
        }
        // Takes the operands nearest the operator and ignores extra ones before them. With too few
        // it gives an empty list, which colour_of turns into no colour, so the operator also
        // undoes any colour found earlier.
        auto last = [&](std::size_t k) {
            return numbers.size() >= k ? std::vector<double>(numbers.end() - static_cast<std::ptrdiff_t>(k), numbers.end())
                                       : std::vector<double>{};
        };
        if (token == "g") colour = colour_of(last(1));
        else if (token == "rg") colour = colour_of(last(3));
        else if (token == "k") colour = colour_of(last(4));
        numbers.clear();
    }
    // Operands can be out of range, and colour_of does not limit them: "2 0 0 rg" becomes 1 0 0
    // here.
    if (colour)
        for (auto& c : *colour) c = std::clamp(c, 0.0f, 1.0f);
    return colour;
}

}  // namespace core::render
