/*
 * Reads a PDF rectangle array into a Rect with its corners in order, whichever two opposite
 * corners were written. Failures of any sort give nothing.
 */
#include "core/pdf/geometry.hpp"

#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>

namespace core::pdf {

namespace {

// A NaN end would poison min and max; the other end then stands for both.
double lower(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

double upper(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

}  // namespace

std::optional<Rect> read_rect(QPDFObjectHandle object) {
    try {
        object = follow_references(object);
        // Elements past the fourth are ignored.
        if (!object.isArray() || object.getArrayNItems() < 4) return std::nullopt;
        double v[4];
        for (int i = 0; i < 4; ++i) {
            auto number = number_value(follow_references(object.getArrayItem(i)));
            if (!number) return std::nullopt;
            v[i] = *number;
        }
        // Items 0 and 2 are paired, as are 1 and 3: [100 200 0 50] becomes {0, 50, 100, 200}. A
        // pair with two NaN ends stays NaN.
        return Rect{lower(v[0], v[2]), lower(v[1], v[3]), upper(v[0], v[2]), upper(v[1], v[3])};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace core::pdf
