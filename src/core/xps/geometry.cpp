/*
 * Turns XPS path text and PathGeometry markup into PDF path operators. Scanner pulls the numbers
 * out, parse_path_data and path_geometry_element decide which segment they describe, and both feed
 * a GeometryBuilder that writes operators and keeps the current point, the bounds and a point
 * count. Quadratic curves and arcs end up as cubics, because PDF has no operator for either.
 * begin_figure has to come before any segment, since the quadratic and arc arithmetic starts from
 * the current point, and finish then consumes the builder. Matrices and stroke attributes go
 * through the same number reading.
 */
#include "core/xps/geometry.hpp"

#include "core/pdf/objects.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace core::xps {

namespace {

std::string num(double x) { return pdf::write_number(x); }

bool is_sep(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\n'; }

// Cursor over text it does not own. Separators are skipped before each read, so commas and white
// space are interchangeable and may repeat.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    void skip() {
        while (pos < text.size() && is_sep(text[pos])) ++pos;
    }
    bool done() {
        skip();
        return pos >= text.size();
    }
    // On failure the cursor stays in front of the unreadable piece, so a loop over numbers has to
    // stop there or it would never end.
    std::optional<double> number() {
        skip();
        const char* begin = text.data() + pos;
        const char* end = text.data() + text.size();
        // from_chars takes a minus sign but no leading plus, so the plus is stepped over first.
        if (begin < end && *begin == '+') ++begin;
        double value = 0;
        auto [stop, ec] = std::from_chars(begin, end, value);
        // from_chars also reads "inf" and "nan"; the finite test keeps both out of the
        // coordinates.
        if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
        pos = static_cast<size_t>(stop - text.data());
        // The clamp leaves room for later products: 1e9 multiplied by itself four times is 1e36,
        // well inside the range of a double.
        return std::clamp(value, -1e9, 1e9);
    }
    bool starts_number() {
        skip();
        if (pos >= text.size()) return false;
        const char c = text[pos];
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
    }
};

}  // namespace

// The text must hold exactly one number. Separators around it are accepted, while "5 6" and "5px"
// give none.
std::optional<double> parse_number(std::string_view text) {
    Scanner s{text};
    auto value = s.number();
    if (!value || !s.done()) return std::nullopt;
    return value;
}

// An empty piece fails parse_number and drops out, so "1,,2" gives 1 and 2. A bad piece does not
// end the list, unlike in numbers_of.
std::vector<double> parse_number_list(std::string_view text) {
    std::vector<double> out;
    while (!text.empty()) {
        const size_t end = text.find_first_of(", \t\n\v\f\r");
        if (auto v = parse_number(text.substr(0, end))) out.push_back(*v);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// The filled copy is kept from the first figure on, because whether it is needed is known only
// once an unfilled figure turns up.
void GeometryBuilder::write(std::string_view text) {
    result_.path += text;
    if (figure_filled_) filled_ += text;
}

// Control points pass through here too, so the bounds enclose the control polygon: they contain
// the curve but can be larger than it. A cubic counts as three points towards the limit.
void GeometryBuilder::add_point(double x, double y) {
    ++points_;
    auto& b = result_.bounds;
    if (!b) b = pdf::Rect{x, y, x, y};
    else *b = {std::min(b->x0, x), std::min(b->y0, y), std::max(b->x1, x), std::max(b->y1, y)};
    current_ = {x, y};
}

void GeometryBuilder::begin_figure(double x, double y, bool filled) {
    // Must be set before write, which uses it to decide whether the moveto also goes into the
    // filled copy.
    figure_filled_ = filled;
    if (!filled) any_unfilled_ = true;
    write(num(x) + " " + num(y) + " m\n");
    add_point(x, y);
    start_ = {x, y};
    open_ = true;
}

void GeometryBuilder::line_to(double x, double y) {
    write(num(x) + " " + num(y) + " l\n");
    add_point(x, y);
}

void GeometryBuilder::curve_to(double x1, double y1, double x2, double y2, double x3, double y3) {
    write(num(x1) + " " + num(y1) + " " + num(x2) + " " + num(y2) + " " + num(x3) + " " + num(y3) + " c\n");
    add_point(x1, y1);
    add_point(x2, y2);
    add_point(x3, y3);
}

void GeometryBuilder::quad_to(double x1, double y1, double x2, double y2) {
    const auto p = current_;
    // Raises the quadratic to a cubic by placing both handles two thirds of the way towards the
    // single control point. From 0,0 with control 3,3 and end 6,0 the handles are 2,2 and 4,2.
    curve_to(p.x + 2.0 / 3 * (x1 - p.x), p.y + 2.0 / 3 * (y1 - p.y), x2 + 2.0 / 3 * (x1 - x2), y2 + 2.0 / 3 * (y1 - y2),
             x2, y2);
}

// Endpoint to centre form, then one cubic per quarter turn at most.
void GeometryBuilder::arc_to(double rx, double ry, double rotation, bool large, bool sweep, double x, double y) {
    const auto p0 = current_;
    rx = std::fabs(rx);
    ry = std::fabs(ry);
    // An arc that ends where it starts draws nothing, whatever its radii. A zero radius becomes a
    // straight line, which also keeps rx and ry out of the divisions below as zeros.
    if ((p0.x == x && p0.y == y)) return;
    if (rx == 0 || ry == 0) {
        line_to(x, y);
        return;
    }
    const double phi = rotation * std::numbers::pi / 180;
    const double cs = std::cos(phi), sn = std::sin(phi);
    // Half the chord, then rotated into the ellipse's own axes, where the centre is easier to
    // solve for.
    const double dx = (p0.x - x) / 2, dy = (p0.y - y) / 2;
    const double x1p = cs * dx + sn * dy, y1p = -sn * dx + cs * dy;
    const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
    // Radii too small to span the chord grow in proportion until they just do. For a chord of 20
    // and radii of 5, lambda is 100 / 25 = 4, so both radii double to 10.
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double num_ = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
    const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
    // With scaled radii num_ is zero in theory but can round to just below it; the max keeps the
    // square root real.
    double coef = den == 0 ? 0 : std::sqrt(std::max(0.0, num_ / den));
    // Two ellipses of this shape pass through both end points; the two flags together choose
    // between their centres.
    if (large == sweep) coef = -coef;
    const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
    const double cx = cs * cxp - sn * cyp + (p0.x + x) / 2, cy = sn * cxp + cs * cyp + (p0.y + y) / 2;
    auto angle = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta = angle(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
    double delta = angle((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
    // atan2 returns an angle between minus and plus half a turn. When its sign disagrees with the
    // sweep, a full turn is added or removed: -90 degrees with sweep set becomes 270.
    if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
    if (sweep && delta < 0) delta += 2 * std::numbers::pi;
    // Extremely small radii can overflow lambda. The line fallback keeps non-finite numbers out of
    // the path and out of the integer cast below.
    if (!std::isfinite(delta) || !std::isfinite(cx) || !std::isfinite(cy)) {
        line_to(x, y);
        return;
    }
    // The small slack absorbs rounding, so a half turn gives two segments and not three.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-9)));
    const double step = delta / segments;
    // Handle length, relative to the radius, with which a cubic follows an arc of this angle;
    // about 0.5523 for a quarter turn.
    const double k = 4.0 / 3 * std::tan(step / 4);
    auto point = [&](double t, double ex, double ey) {
        return pdf::Point{cx + cs * rx * ex - sn * ry * ey, cy + sn * rx * ex + cs * ry * ey};
        (void)t;
    };
    double t = theta;
    for (int i = 0; i < segments; ++i) {
        const double t2 = t + step;
        const auto c1 = point(t, std::cos(t) - k * std::sin(t), std::sin(t) + k * std::cos(t));
        const auto c2 = point(t2, std::cos(t2) + k * std::sin(t2), std::sin(t2) - k * std::cos(t2));
        // The last end point is taken as given, not computed, so rounding cannot shift the start
        // of the next segment.
        const auto e = i + 1 == segments ? pdf::Point{x, y} : point(t2, std::cos(t2), std::sin(t2));
        curve_to(c1.x, c1.y, c2.x, c2.y, e.x, e.y);
        t = t2;
    }
}

void GeometryBuilder::close() {
    if (!open_) return;
    write("h\n");
    // The PDF operator h moves the current point back to the figure's start; following it here
    // makes a relative command after a close count from the right place.
    current_ = start_;
}

GeometryPath GeometryBuilder::finish(bool even_odd) && {
    result_.even_odd = even_odd;
    // If no figure is filled, filled_path is present but empty, which differs from absent, where
    // path serves for filling too.
    if (any_unfilled_) result_.filled_path = std::move(filled_);
    return std::move(result_);
}

// Each round reads one segment. A letter sets the command, and a number in its place repeats the
// previous one, so "L 1,1 2,2" draws two lines. A failure ends the loop but keeps the segments
// already built; none is returned only when no moveto was read.
std::optional<GeometryPath> parse_path_data(std::string_view text) {
    Scanner s{text};
    GeometryBuilder b;
    bool even_odd = true;
    bool started = false;
    char command = 0;
    pdf::Point last_control{};
    char last_command = 0;
    while (!s.done() && !b.full()) {
        char c = s.text[s.pos];
        if (std::isalpha(static_cast<unsigned char>(c))) {
            command = c;
            ++s.pos;
            if (command == 'F') {
                auto rule = s.number();
                if (!rule) break;
                even_odd = *rule == 0;
                // Clearing the command means a new letter must follow; a bare number after the
                // rule, or after a close, ends the reading.
                command = 0;
                continue;
            }
            if (command == 'Z' || command == 'z') {
                b.close();
                last_command = command;
                command = 0;
                continue;
            }
        } else if (command == 0 || !s.starts_number()) {
            break;
        }
        const bool rel = std::islower(static_cast<unsigned char>(command));
        // Taken once per segment: every pair of a relative curve counts from the point where the
        // segment starts, not from the pair before it.
        const auto cur = b.current();
        const double ox = rel ? cur.x : 0, oy = rel ? cur.y : 0;
        auto pair = [&](double& x, double& y) {
            auto a = s.number();
            if (!a) return false;
            auto bb = s.number();
            if (!bb) return false;
            x = *a + ox;
            y = *bb + oy;
            return true;
        };
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        if (up != 'M' && !started) break;
        bool ok = true;
        double x = 0, y = 0;
        switch (up) {
            case 'M':
                if ((ok = pair(x, y))) {
                    b.begin_figure(x, y, true);
                    started = true;
                    command = rel ? 'l' : 'L';  // further pairs are lines
                }
                break;
            case 'L':
                if ((ok = pair(x, y))) b.line_to(x, y);
                break;
            case 'H': {
                auto v = s.number();
                if ((ok = v.has_value())) b.line_to(*v + ox, cur.y);
                break;
            }
            case 'V': {
                auto v = s.number();
                if ((ok = v.has_value())) b.line_to(cur.x, *v + oy);
                break;
            }
            case 'C': {
                double x1, y1, x2, y2;
                if ((ok = pair(x1, y1) && pair(x2, y2) && pair(x, y))) {
                    b.curve_to(x1, y1, x2, y2, x, y);
                    last_control = {x2, y2};
                }
                break;
            }
            case 'S': {
                double x2, y2;
                if ((ok = pair(x2, y2) && pair(x, y))) {
                    const char lu = static_cast<char>(std::toupper(static_cast<unsigned char>(last_command)));
                    // The first handle mirrors the previous cubic's second one about the current
                    // point: with the point at 10,0 and the old handle at 8,4 it becomes 12,-4.
                    // After any other command it is the current point itself.
                    pdf::Point c1 = (lu == 'C' || lu == 'S') ? pdf::Point{2 * cur.x - last_control.x, 2 * cur.y - last_control.y} : cur;
                    b.curve_to(c1.x, c1.y, x2, y2, x, y);
                    last_control = {x2, y2};
                }
                break;
            }
            case 'Q': {
                double x1, y1;
                if ((ok = pair(x1, y1) && pair(x, y))) b.quad_to(x1, y1, x, y);
                break;
            }
            case 'A': {
                // Declarators are initialised left to right, so the five numbers are read in text
                // order; passing the calls as function arguments would not guarantee that.
                auto rx = s.number(), ry = s.number(), rot = s.number(), large = s.number(), sweep = s.number();
                if ((ok = rx && ry && rot && large && sweep && pair(x, y))) {
                    b.arc_to(*rx, *ry, *rot, *large != 0, *sweep != 0, x, y);
                }
                break;
            }
            default: ok = false;
        }
        if (!ok) break;
        last_command = up == 'M' ? 'M' : command;
    }
    if (!started) return std::nullopt;
    return std::move(b).finish(even_odd);
}

namespace {

// Stops at the first unreadable piece and keeps what came before it. The cap is two numbers for
// each point a geometry may hold.
std::vector<double> numbers_of(std::string_view text) {
    std::vector<double> out;
    Scanner s{text};
    while (!s.done() && out.size() < 2 * max_geometry_points) {
        auto v = s.number();
        if (!v) break;
        out.push_back(*v);
    }
    return out;
}

// The fallback applies only to an absent attribute; a present one with any value but the two
// spellings below counts as false.
bool attribute_flag(const xml::XmlNode& e, std::string_view name, bool fallback) {
    auto v = xml::attribute(e.attributes, name);
    if (!v) return fallback;
    return *v == "true" || *v == "True";
}

}  // namespace

std::optional<GeometryPath> path_geometry_element(const xml::XmlNode& element) {
    const auto rule = xml::attribute(element.attributes, "FillRule");
    const bool even_odd = !rule || *rule != "NonZero";
    // The Figures attribute wins over child elements, and FillRule, or its even-odd default,
    // replaces an F rule inside the text.
    if (auto figures = xml::attribute(element.attributes, "Figures")) {
        auto path = parse_path_data(*figures);
        if (path) path->even_odd = even_odd;
        return path;
    }
    GeometryBuilder b;
    bool any = false;
    for (const auto& figure : element.children) {
        if (!figure.is_element() || xml::local_name(figure.name) != "PathFigure" || b.full()) continue;
        auto start = numbers_of(xml::attribute(figure.attributes, "StartPoint").value_or(""));
        // Without a start point the figure is dropped together with its segments.
        if (start.size() < 2) continue;
        b.begin_figure(start[0], start[1], attribute_flag(figure, "IsFilled", true));
        any = true;
        for (const auto& seg : figure.children) {
            // The limit is tested between segments, so one that has begun is written out whole.
            if (!seg.is_element() || b.full()) continue;
            const auto name = xml::local_name(seg.name);
            if (name == "ArcSegment") {
                auto p = numbers_of(xml::attribute(seg.attributes, "Point").value_or(""));
                auto size = numbers_of(xml::attribute(seg.attributes, "Size").value_or(""));
                auto rot = parse_number(xml::attribute(seg.attributes, "RotationAngle").value_or("0")).value_or(0);
                if (p.size() < 2 || size.size() < 2) continue;
                auto sweep = xml::attribute(seg.attributes, "SweepDirection").value_or("");
                b.arc_to(size[0], size[1], rot, attribute_flag(seg, "IsLargeArc", false), sweep == "Clockwise", p[0], p[1]);
                continue;
            }
            // An incomplete group at the end is ignored: seven numbers in a PolyBezierSegment give
            // one curve and the seventh is unused.
            auto pts = numbers_of(xml::attribute(seg.attributes, "Points").value_or(""));
            if (name == "PolyLineSegment") {
                for (size_t i = 0; i + 1 < pts.size(); i += 2) b.line_to(pts[i], pts[i + 1]);
            } else if (name == "PolyBezierSegment") {
                for (size_t i = 0; i + 5 < pts.size(); i += 6) b.curve_to(pts[i], pts[i + 1], pts[i + 2], pts[i + 3], pts[i + 4], pts[i + 5]);
            } else if (name == "PolyQuadraticBezierSegment") {
                for (size_t i = 0; i + 3 < pts.size(); i += 4) b.quad_to(pts[i], pts[i + 1], pts[i + 2], pts[i + 3]);
            }
        }
        if (attribute_flag(figure, "IsClosed", false)) b.close();
    }
    if (!any) return std::nullopt;
    return std::move(b).finish(even_odd);
}

std::optional<pdf::Matrix> parse_matrix(std::string_view text) {
    auto values = numbers_of(text);
    // Five or seven numbers give none; missing entries are not filled in from the identity.
    if (values.size() != 6) return std::nullopt;
    return pdf::Matrix{values[0], values[1], values[2], values[3], values[4], values[5]};
}

std::string stroke_attributes(const xml::XmlNode& element) {
    double width = 1;
    if (auto t = xml::attribute(element.attributes, "StrokeThickness")) {
        // A zero, negative or unreadable thickness leaves the width at 1.
        if (auto v = parse_number(*t); v && *v > 0) width = *v;
    }
    // PDF has a single cap style for both ends and for dashes, so the start cap decides for all of
    // them. Names other than Round and Square become flat.
    auto cap = [](std::string_view v) {
        if (v == "Round") return 1;
        if (v == "Square") return 2;
        return 0;
    };
    std::string out = num(width) + " w\n";
    out += std::to_string(cap(xml::attribute(element.attributes, "StrokeStartLineCap").value_or("Flat"))) + " J\n";
    const auto join = xml::attribute(element.attributes, "StrokeLineJoin").value_or("Miter");
    out += (join == "Round" ? "1" : join == "Bevel" ? "2" : "0") + std::string(" j\n");
    double miter = parse_number(xml::attribute(element.attributes, "StrokeMiterLimit").value_or("10")).value_or(10);
    // PDF needs a miter limit of at least 1.
    out += num(std::max(1.0, miter)) + " M\n";
    if (auto dashes = xml::attribute(element.attributes, "StrokeDashArray")) {
        auto values = numbers_of(*dashes);
        bool usable = !values.empty() && values.size() <= 1000;
        double sum = 0;
        for (double v : values) {
            if (v < 0) usable = false;
            sum += v;
        }
        // A pattern that is all zeros or holds a negative length is not valid in PDF; in that case
        // no dash operator is written.
        if (usable && sum > 0) {
            out += "[";
            // Dash lengths are multiples of the stroke thickness: "2 1" at thickness 3 becomes
            // dashes of 6 and gaps of 3. The offset scales the same way.
            for (size_t i = 0; i < values.size(); ++i) out += (i ? " " : "") + num(values[i] * width);
            const double offset = parse_number(xml::attribute(element.attributes, "StrokeDashOffset").value_or("0")).value_or(0);
            out += "] " + num(offset * width) + " d\n";
        }
    }
    return out;
}

}  // namespace core::xps
