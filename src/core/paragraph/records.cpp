// Frames, rotated glyphs and the small numeric rules every paragraph step shares.
#include "core/base/utf.hpp"
#include "core/paragraph/records.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>

namespace core::paragraph {

// Supplies the turned frames and the numeric rules for paragraph geometry. frame_of gives a sine
// and cosine, Frame turns them into a matrix, and box_through carries a box's corners through it,
// while rotate_glyph reduces a glyph's quad to a start, an end and a baseline in the same frame.
// The functions keep no state.
Frame frame_of(double degrees) {
    const double k = std::round(degrees / 90.0);
    if (std::abs(degrees - 90.0 * k) < 1e-9) {
        // fmod comes before the cast so that a huge angle cannot overflow the integer. -90 gives k
        // = -1, then q = 3, the same frame as 270.
        long long q = static_cast<long long>(std::fmod(k, 4.0));
        if (q < 0) q += 4;
        switch (q) {
            case 1: return {1, 0};
            case 2: return {0, -1};
            case 3: return {-1, 0};
            default: return {0, 1};
        }
    }
    const double r = degrees * 0.017453292519943295;
    return {std::sin(r), std::cos(r)};
}

pdf::Rect box_through(const pdf::Matrix& m, const pdf::Rect& box) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    pdf::Rect out{nan, nan, nan, nan};
    const double xs[2] = {box.x0, box.x1};
    const double ys[2] = {box.y0, box.y1};
    for (double x : xs)
        for (double y : ys) {
            const auto [u, v] = pdf::transform_point(m, {x, y});
            // Each axis is judged alone, so a corner with a NaN u can still widen the v range. The
            // NaN start values give way to the first number seen.
            if (!std::isnan(u)) {
                out.x0 = std::isnan(out.x0) ? u : std::min(out.x0, u);
                out.x1 = std::isnan(out.x1) ? u : std::max(out.x1, u);
            }
            if (!std::isnan(v)) {
                out.y0 = std::isnan(out.y0) ? v : std::min(out.y0, v);
                out.y1 = std::isnan(out.y1) ? v : std::max(out.y1, v);
            }
        }
    return out;
}

pdf::Rect box_in_frame(const Frame& frame, const pdf::Rect& box) {
    return box_through(frame.to_frame(), box);
}

std::uint32_t display_rotation_tenths(std::int64_t rotate) {
    std::int64_t r = rotate % 360;
    if (r < 0) r += 360;
    // The integer division drops any part of a quarter turn: -90 becomes 270 and gives 2700, while
    // 100 gives 900.
    return static_cast<std::uint32_t>(r / 90 * 900);
}

bool is_blank(std::string_view text) {
    for (char32_t c : base::utf8_decode(text))
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) return false;
    return true;
}

RotatedGlyph rotate_glyph(const render::Glyph& glyph, const Frame& frame) {
    const auto& q = glyph.quad;
    // The baseline is taken 22% of the way up each side of the quad: an upright glyph from y 100
    // to 110 has it at 102.2. baseline_start in the rewrite uses the same share, and the two must
    // agree for origins to match.
    const double sx = q[0].x + 0.22 * (q[3].x - q[0].x), sy = q[0].y + 0.22 * (q[3].y - q[0].y);
    const double ex = q[1].x + 0.22 * (q[2].x - q[1].x), ey = q[1].y + 0.22 * (q[2].y - q[1].y);
    const double us = frame.u(sx, sy), ue = frame.u(ex, ey);
    RotatedGlyph out;
    out.start = std::min(us, ue);
    out.end = std::max(us, ue);
    out.baseline = (frame.v(sx, sy) + frame.v(ex, ey)) / 2;
    out.size = glyph.size;
    out.blank = is_blank(glyph.text);
    return out;
}

// Unlike `<`, this puts -0 before +0 and gives NaN a fixed place, which the sorts need for a
// consistent order.
bool total_less(double a, double b) { return std::strong_order(a, b) < 0; }

double round_thousandths(double value) { return std::round(value * 1000) / 1000; }

double upper_median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::stable_sort(values.begin(), values.end(), total_less);
    return values[values.size() / 2];
}

}  // namespace core::paragraph
