/*
 * Turns a zoom factor into the label shown for it: a fit mode wins over the number, which
 * otherwise becomes a rounded percentage.
 */
#include "ui/zoom/zoom.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::zoom {

float clamp_zoom(float zoom) { return std::clamp(zoom, MIN_ZOOM, MAX_ZOOM); }

long zoom_percent(float zoom) { return std::lrint(static_cast<double>(zoom) * 100); }

std::string zoom_text(float zoom, FitMode fit) {
    if (fit == FitMode::Width) return "Fit width";
    if (fit == FitMode::Page) return "Fit page";
    return std::to_string(zoom_percent(zoom)) + "%";
}

}  // namespace ui::zoom
