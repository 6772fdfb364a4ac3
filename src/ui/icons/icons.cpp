#include "ui/icons/icons.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cmath>
#include <numbers>
#include <charconv>

namespace ui::icons {
namespace {

constexpr std::array<std::string_view, ICON_COUNT> DEFINITIONS = {
    "p M12 4l9 16H3z|p M12 10v5M12 17.500v.500",  // 0 warning triangle with an exclamation mark
    "p M4 4v16|r 7 6 12 4 1|r 7 14 7 4 1",  // 1 vertical bar at the left with a long and a short horizontal bar
    "p M5 19L19 5|p M11 5h8v8",  // 2 straight arrow pointing up and right
    "c 12 9 6|p M8.500 14L7 22l5-3 5 3-1.500-8|p M9.500 9l2 2 3-4",  // 3 rosette badge with a check mark and two ribbons
    "r 4 5 16 15 2|p M4 10h16M8 3v4M16 3v4",  // 4 calendar
    "p M5 12l5 5 9-10",  // 5 check mark
    "r 4 4 16 16 2|p M8 12l3 3 5-6",  // 6 ticked check box
    "c 12 12 9|p M12 7v5l3 2",  // 7 clock face with hands
    "p M4 5h16a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1h-8l-5 4v-4H4a1 1 0 0 1-1-1V6a1 1 0 0 1 1-1z",  // 8 speech bubble
    "r 3 4 7 16 1|r 14 4 7 16 1",  // 9 two tall panes side by side
    "r 8 8 12 12 2|p M16 8V6a2 2 0 0 0-2-2H6a2 2 0 0 0-2 2v8a2 2 0 0 0 2 2h2",  // 10 two overlapping sheets
    "p M7 3v14h14|p M3 7h14v14",  // 11 crop marks
    "p M5 3l14 7-6 2-2 6z",  // 12 pointer arrow
    "C 5 12 1.200|C 12 12 1.200|C 19 12 1.200",  // 13 three filled dots in a row
    "p M5 9l7 7 7-7",  // 14 chevron pointing down
    "p M12 3s6 6.500 6 11a6 6 0 0 1-12 0c0-4.500 6-11 6-11z",  // 15 drop
    "r 3 7 18 10 1.500|p M14 11l2 2 2-2",  // 16 field box with a small chevron
    "p M4 20l1-5L16 4l4 4L9 19z|p M14 6l4 4",  // 17 pencil
    "e 12 12 8 6",  // 18 ellipse
    "p M4 16l9-10 7 6-7 8H8z|p M4 20h16",  // 19 eraser on a base line
    "p M13 21H6V3h9l4 4v6|p M15 18h7M19 15l3 3-3 3",  // 20 page with an arrow leaving it
    "p M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z|c 12 12 3",  // 21 eye
    "r 3 8 18 8 1.500|p M7 11v2",  // 22 one-line field with a caret
    "p M6 3h9l4 4v14H6z|p M15 3v4h4",  // 23 page with a folded corner
    "p M6 3h9l4 4v14H6z|p M15 3v4h4|p M12 11v6M9 14h6",  // 24 page with a plus sign
    "p M4 9V4h5M20 9V4h-5M4 15v5h5M20 15v5h-5",  // 25 four corner brackets
    "r 6 3 12 18 1.500|p M10 8l2-2 2 2M10 16l2 2 2-2",  // 26 tall page with arrows up and down
    "p M12 3v18|p M9 7L4 17h5zM15 7l5 10h-5z",  // 27 two triangles mirrored about a vertical line
    "p M3 12h18|p M7 9l10-5v5zM7 15l10 5v-5z",  // 28 two triangles mirrored about a horizontal line
    "p M3 7a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v8a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z",  // 29 folder
    "r 3 4 18 6 1.5|r 3 14 18 6 1.5|p M7 7h4",  // 30 two stacked fields
    "p M9 4L7 20M17 4l-2 16M4 9h17M3 15h17",  // 31 number sign
    "r 5 3 14 18 1.500|p M8 7h8M8 17h8",  // 32 page with a header line and a footer line
    "p M14 4l6 6-8 8H6v-6z|p M4 21h16",  // 33 highlighter
    "p M4 11l8-7 8 7v9h-5v-6H9v6H4z",  // 34 house
    "r 3 5 18 14 2|c 8.500 10 1.500|p M21 16l-5-5-8 8",  // 35 picture frame with a sun and a mountain
    "c 12 12 9|p M12 11v6M12 7.500v.500",  // 36 letter i in a circle
    "p M3 17l3-10 3 10M4 14h4|p M14 7v10h3.500a2.500 2.500 0 0 0 0-5H14M14 7h3a2.500 2.500 0 0 1 0 5",  // 37 letters A and B
    "c 8 15 4|p M11 12l9-9M17 6l3 3M14 9l2 2",  // 38 key
    "p M12 4l9 5-9 5-9-5z|p M3 14l9 5 9-5",  // 39 two stacked layers
    "p M15 5l-7 7 7 7",  // 40 chevron pointing left
    "p M5 19L19 5",  // 41 straight line
    "p M10 14a4 4 0 0 0 5.700 0l3-3a4 4 0 0 0-5.700-5.700l-1 1|p M14 10a4 4 0 0 0-5.700 0l-3 3a4 4 0 0 0 5.700 5.700l1-1",  // 42 chain link
    "r 3 4 18 16 1.500|p M3 9.500h18M3 14.500h18",  // 43 box with three rows
    "r 5 11 14 10 2|p M8 11V8a4 4 0 0 1 8 0v3",  // 44 closed padlock
    "r 3 5 18 14 2|p M3 7l9 6 9-6",  // 45 envelope
    "p M6 4v5a4 4 0 0 0 4 4h4a4 4 0 0 0 4-4V4|p M12 13v7M9 17l3 3 3-3",  // 46 two lines joining into one arrow pointing down
    "p M12 3v18M3 12h18M9 6l3-3 3 3M9 18l3 3 3-3M6 9l-3 3 3 3M18 9l3 3-3 3",  // 47 four-way move arrows
    "r 3 4 18 16 1.500|p M7 9h10M7 13h10M7 17h5",  // 48 box with three text lines
    "p M4 4h16v11l-5 5H4z|p M15 20v-5h5",  // 49 sticky note with a folded corner
    "p M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3|p M9 9h6M12 9v7",  // 50 scan corners around the letter T
    "p M4 6h3v4H4zM4 14h3v4H4z|p M11 8h9M11 16h9",  // 51 two small boxes each followed by a line
    "r 4 3 12 15 1.5|p M8 21h10a2 2 0 0 0 2-2V8",  // 52 two stacked pages
    "r 3 4 18 16 2|p M15 4v16",  // 53 frame with a side bar on the right
    "p M3 16c2-5 4-8 6-6s-1 6 2 6 4-8 7-8 2 4 3 5",  // 54 freehand squiggle
    "p M12 5v14M5 12h14",  // 55 plus sign
    "p M7 8V3h10v5|r 3 8 18 9 2|p M7 14h10v7H7z",  // 56 printer
    "c 12 12 8|C 12 12 3",  // 57 ring with a filled dot
    "r 4 6 16 12 1",  // 58 rectangle
    "p M6 3h9l4 4v14H6z|R 8.500 11 8 3.500 0",  // 59 page with a filled bar
    "p M16 6l5 5-5 5|p M21 11H10a5 5 0 0 0 0 10h3",  // 60 curved arrow turning right
    "p M4 9a8 8 0 0 1 14-3l2 2|p M20 4v4h-4|p M20 15a8 8 0 0 1-14 3l-2-2|p M4 20v-4h4",  // 61 two circular arrows
    "p M9 5l7 7-7 7",  // 62 chevron pointing right
    "p M20 12a8 8 0 1 1-3-6.200|p M20 4v5h-5",  // 63 circular arrow turning clockwise
    "p M4 12a8 8 0 1 0 3-6.200|p M4 4v5h5",  // 64 circular arrow turning anticlockwise
    "p M5 3h11l3 3v13a2 2 0 0 1-2 2H7a2 2 0 0 1-2-2z|p M8 3v5h7V3|p M8 21v-7h8v7",  // 65 floppy disk
    "c 11 11 7|p M21 21l-5-5",  // 66 magnifying glass
    "p M4 8V5a1 1 0 0 1 1-1h3M16 4h3a1 1 0 0 1 1 1v3M20 16v3a1 1 0 0 1-1 1h-3M8 20H5a1 1 0 0 1-1-1v-3|p M8 12l3 3 5-6",  // 67 corner brackets around a check mark
    "p M21 3L3 10l7 3 3 7z|p M10 13l5-5",  // 68 paper plane
    "p M12 15V3|p M8 7l4-4 4 4|p M5 12v7a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2v-7",  // 69 arrow pointing up out of an open box
    "p M12 3l8 3v6c0 5-3.500 8-8 9-4.500-1-8-4-8-9V6z|p M9 12l2 2 4-4.500",  // 70 shield with a check mark
    "r 3 4 18 16 2|p M9 4v16",  // 71 frame with a side bar on the left
    "p M3 16c3-6 5-9 6-8s-2 7 0 7 3-4 5-4 1 3 3 3 3-1 4-2|p M3 20h18",  // 72 signature stroke above a line
    "p M12 4v7M12 11a4 4 0 0 0-4 4v5M12 11a4 4 0 0 1 4 4v5|p M6 18l2 2 2-2M14 18l2 2 2-2",  // 73 one line forking into two arrows
    "p M4 19c2-3 3-3 4 0s3 3 4 0 3-3 4 0 3 3 4 0|p M7 4v6a5 5 0 0 0 10 0V4",  // 74 letter U above a wavy line
    "p M9 3h6v6l2 4H7l2-4z|p M5 17h14v3H5z",  // 75 stamp
    "p M7 5h10M12 5v14|p M4 12h16",  // 76 letter T crossed by a horizontal line
    "c 12 12 4|p M12 3v2M12 19v2M3 12h2M19 12h2M5.500 5.500l1.500 1.500M17 17l1.500 1.500M5.500 18.500L7 17M17 7l1.500-1.500",  // 77 sun with eight rays
    "p M5 5h14M12 5v14M9 19h6",  // 78 letter T
    "r 3 5 18 14 2|p M8 10h8M12 10v6",  // 79 box containing the letter T
    "r 4 4 6.500 6.500 1.500|r 13.500 4 6.500 6.500 1.500|r 4 13.500 6.500 6.500 1.500|r 13.500 13.500 6.500 6.500 1.500",  // 80 four rounded squares in a grid
    "p M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13",  // 81 waste bin
    "p M7 4v7a5 5 0 0 0 10 0V4|p M5 20h14",  // 82 letter U above a line
    "p M8 6L3 11l5 5|p M3 11h11a5 5 0 0 1 0 10h-3",  // 83 curved arrow turning left
    "r 5 11 14 10 2|p M8 11V8a4 4 0 0 1 7.500-2",  // 84 open padlock
    "p M5 15l7-7 7 7",  // 85 chevron pointing up
    "p M12 16V5M8 9l4-4 4 4|p M4 16v3a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-3",  // 86 arrow pointing up out of an open tray
    "c 12 8 4|p M4 21a8 8 0 0 1 16 0",  // 87 person
    "p M6 6l12 12M18 6L6 18",  // 88 cross
    "c 11 11 7|p M21 21l-5-5M11 8v6M8 11h6",  // 89 magnifying glass with a plus sign
    "c 11 11 7|p M21 21l-5-5M8 11h6",  // 90 magnifying glass with a minus sign
};

// Reads the numbers of an operand text: a sign, digits and at most one point; whatever else
// separates them. A lone sign or point is no number.
std::vector<float> read_numbers(std::string_view text) {
    std::vector<float> numbers;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c != '+' && c != '-' && c != '.' && !std::isdigit(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::size_t start = i;
        if (c == '+' || c == '-') ++i;
        bool point = false, digits = false;
        while (i < text.size()) {
            char d = text[i];
            if (std::isdigit(static_cast<unsigned char>(d))) digits = true;
            else if (d == '.' && !point) point = true;
            else break;
            ++i;
        }
        if (!digits) continue;
        // from_chars takes no "+" and, unlike strtof, no notice of the locale.
        std::size_t from = text[start] == '+' ? start + 1 : start;
        float value = 0;
        std::from_chars(text.data() + from, text.data() + i, value);
        numbers.push_back(value);
    }
    return numbers;
}

Shape rounded_rectangle(const std::vector<float>& n, bool filled) {
    float x = n[0], y = n[1], w = n[2], h = n[3];
    float radius = std::min({n.size() > 4 ? n[4] : 0.0f, w / 2, h / 2});
    Shape shape{.closed = true, .filled = filled};
    if (radius <= 0.01f) {
        shape.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
        return shape;
    }
    const std::array<std::pair<ImVec2, float>, 4> corners = {{
        {{x + w - radius, y + radius}, -90.0f},
        {{x + w - radius, y + h - radius}, 0.0f},
        {{x + radius, y + h - radius}, 90.0f},
        {{x + radius, y + radius}, 180.0f},
    }};
    for (auto [centre, start] : corners)
        for (int step = 0; step <= 5; ++step) {
            float angle = (start + 18.0f * step) * std::numbers::pi_v<float> / 180.0f;
            shape.points.push_back({centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle)});
        }
    return shape;
}

Shape ellipse(float cx, float cy, float rx, float ry, bool filled) {
    Shape shape{.closed = true, .filled = filled};
    for (int i = 0; i < 28; ++i) {
        float angle = 2 * std::numbers::pi_v<float> * i / 28;
        shape.points.push_back({cx + rx * std::cos(angle), cy + ry * std::sin(angle)});
    }
    return shape;
}

class PathBuilder {
public:
    explicit PathBuilder(Icon& out) : out_(out) {}

    void command(char letter, const std::vector<float>& n) {
        bool relative = std::islower(static_cast<unsigned char>(letter));
        char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
        ImVec2 base = relative ? current_ : ImVec2(0, 0);
        switch (kind) {
            case 'M':
                for (std::size_t i = 0; i + 1 < n.size(); i += 2) {
                    ImVec2 p = relative ? ImVec2(current_.x + n[i], current_.y + n[i + 1]) : ImVec2(n[i], n[i + 1]);
                    if (i == 0) {
                        finish_open();
                        start_ = p;
                    }
                    add(p);
                }
                break;
            case 'L':
                for (std::size_t i = 0; i + 1 < n.size(); i += 2)
                    add(relative ? ImVec2(current_.x + n[i], current_.y + n[i + 1]) : ImVec2(n[i], n[i + 1]));
                break;
            case 'H':
                for (float v : n) add({relative ? current_.x + v : v, current_.y});
                break;
            case 'V':
                for (float v : n) add({current_.x, relative ? current_.y + v : v});
                break;
            case 'C':
                for (std::size_t i = 0; i + 5 < n.size(); i += 6) {
                    base = relative ? current_ : ImVec2(0, 0);
                    cubic({base.x + n[i], base.y + n[i + 1]}, {base.x + n[i + 2], base.y + n[i + 3]},
                          {base.x + n[i + 4], base.y + n[i + 5]});
                }
                return;  // the last control point stays the curve's
            case 'S':
                for (std::size_t i = 0; i + 3 < n.size(); i += 4) {
                    base = relative ? current_ : ImVec2(0, 0);
                    ImVec2 first(2 * current_.x - control_.x, 2 * current_.y - control_.y);
                    cubic(first, {base.x + n[i], base.y + n[i + 1]}, {base.x + n[i + 2], base.y + n[i + 3]});
                }
                return;
            case 'A':
                for (std::size_t i = 0; i + 6 < n.size(); i += 7) {
                    ImVec2 end = relative ? ImVec2(current_.x + n[i + 5], current_.y + n[i + 6])
                                          : ImVec2(n[i + 5], n[i + 6]);
                    arc(n[i], n[i + 1], n[i + 3] != 0, n[i + 4] != 0, end);
                }
                break;
            case 'Z':
                if (polyline_.size() >= 2) {
                    out_.push_back({std::move(polyline_), true, false});
                    polyline_ = {start_};
                } else {
                    polyline_ = {start_};
                }
                current_ = start_;
                break;
            default:
                return;
        }
        control_ = current_;
    }

    void finish_open() {
        if (polyline_.size() >= 2) out_.push_back({std::move(polyline_), false, false});
        polyline_.clear();
    }

private:
    void add(ImVec2 p) {
        polyline_.push_back(p);
        current_ = p;
    }

    void cubic(ImVec2 c1, ImVec2 c2, ImVec2 end) {
        ImVec2 p0 = current_;
        for (int step = 1; step <= 10; ++step) {
            float t = step / 10.0f, u = 1 - t;
            float a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
            add({a * p0.x + b * c1.x + c * c2.x + d * end.x, a * p0.y + b * c1.y + c * c2.y + d * end.y});
        }
        control_ = c2;
    }

    // Endpoint to centre form of an unrotated elliptic arc.
    void arc(float rx, float ry, bool large, bool sweep, ImVec2 end) {
        rx = std::abs(rx);
        ry = std::abs(ry);
        if (rx < 0.0001f || ry < 0.0001f) {
            add(end);
            return;
        }
        ImVec2 start = current_;
        double x1 = (start.x - end.x) / 2.0, y1 = (start.y - end.y) / 2.0;
        double lambda = x1 * x1 / (double(rx) * rx) + y1 * y1 / (double(ry) * ry);
        double rxd = rx, ryd = ry;
        if (lambda > 1) {
            rxd *= std::sqrt(lambda);
            ryd *= std::sqrt(lambda);
        }
        double numerator = std::max(0.0, rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1);
        double denominator = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
        double factor = denominator > 0 ? std::sqrt(numerator / denominator) : 0.0;
        if (large == sweep) factor = -factor;
        double cx1 = factor * rxd * y1 / ryd, cy1 = -factor * ryd * x1 / rxd;
        double cx = cx1 + (start.x + end.x) / 2.0, cy = cy1 + (start.y + end.y) / 2.0;
        double theta1 = std::atan2((y1 - cy1) / ryd, (x1 - cx1) / rxd);
        double theta2 = std::atan2((-y1 - cy1) / ryd, (-x1 - cx1) / rxd);
        double delta = theta2 - theta1;
        if (sweep && delta < 0) delta += 2 * std::numbers::pi;
        if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
        int segments = std::max(static_cast<int>(std::ceil(std::abs(delta) / 0.26)), 2);
        for (int i = 1; i <= segments; ++i) {
            double theta = theta1 + i * delta / segments;
            add({static_cast<float>(cx + rxd * std::cos(theta)), static_cast<float>(cy + ryd * std::sin(theta))});
        }
    }

    Icon& out_;
    std::vector<ImVec2> polyline_;
    ImVec2 current_{0, 0}, start_{0, 0}, control_{0, 0};
};

void parse_path(std::string_view data, Icon& out) {
    PathBuilder builder(out);
    std::size_t i = 0;
    while (i < data.size() && !std::isalpha(static_cast<unsigned char>(data[i]))) ++i;
    while (i < data.size()) {
        char letter = data[i++];
        std::size_t end = i;
        while (end < data.size() && !std::isalpha(static_cast<unsigned char>(data[end]))) ++end;
        builder.command(letter, read_numbers(data.substr(i, end - i)));
        i = end;
    }
    builder.finish_open();
}

}  // namespace

std::string_view icon_definition(int number) {
    assert(number >= 0 && number < ICON_COUNT);
    return DEFINITIONS[static_cast<std::size_t>(number)];
}

Icon parse_icon(std::string_view definition) {
    Icon icon;
    while (!definition.empty()) {
        std::size_t bar = definition.find('|');
        std::string_view item = definition.substr(0, bar);
        definition = bar == std::string_view::npos ? std::string_view{} : definition.substr(bar + 1);
        if (item.empty()) continue;
        char kind = item[0];
        std::string_view rest = item.substr(1);
        if (kind == 'p') {
            parse_path(rest, icon);
            continue;
        }
        std::vector<float> n = read_numbers(rest);
        if ((kind == 'r' || kind == 'R') && n.size() >= 4) icon.push_back(rounded_rectangle(n, kind == 'R'));
        else if ((kind == 'c' || kind == 'C') && n.size() >= 3) icon.push_back(ellipse(n[0], n[1], n[2], n[2], kind == 'C'));
        else if (kind == 'e' && n.size() >= 4) icon.push_back(ellipse(n[0], n[1], n[2], n[3], false));
    }
    return icon;
}

const std::vector<Icon>& build_icon_set() {
    // A function-local static is the process-wide one-time initialisation.
    static const std::vector<Icon> set = [] {
        std::vector<Icon> icons;
        icons.reserve(ICON_COUNT);
        for (std::string_view definition : DEFINITIONS) icons.push_back(parse_icon(definition));
        return icons;
    }();
    return set;
}

float stroke_width(float side) { return std::max(1.7f * side / 24.0f, 1.15f); }

void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, int number, ImU32 colour) {
    assert(number >= 0 && number < ICON_COUNT);
    const Icon& icon = build_icon_set()[static_cast<std::size_t>(number)];
    float side = std::min(max.x - min.x, max.y - min.y);
    float k = side / 24.0f;
    ImVec2 origin((min.x + max.x - side) / 2, (min.y + max.y - side) / 2);
    float width = stroke_width(side);
    std::vector<ImVec2> points;
    for (const Shape& shape : icon) {
        points.clear();
        for (ImVec2 p : shape.points) {
            ImVec2 q(origin.x + k * p.x, origin.y + k * p.y);
            // A repeated point has no direction and makes ImGui's thick-line joins spike.
            if (!points.empty() && std::abs(points.back().x - q.x) < 1e-3f && std::abs(points.back().y - q.y) < 1e-3f)
                continue;
            points.push_back(q);
        }
        if (shape.closed && points.size() > 2 && std::abs(points.back().x - points[0].x) < 1e-3f &&
            std::abs(points.back().y - points[0].y) < 1e-3f)
            points.pop_back();
        int count = static_cast<int>(points.size());
        if (shape.filled) painter.AddConvexPolyFilled(points.data(), count, colour);
        else painter.AddPolyline(points.data(), count, colour, shape.closed ? ImDrawFlags_Closed : ImDrawFlags_None, width);
    }
}

}  // namespace ui::icons
