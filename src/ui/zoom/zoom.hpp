// The zoom model the bars and the page column share, and the scroll request a command hands
// the column: below the view, so that the App's own state can name them without it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ui::zoom {

// A page to bring into view and the offset in points below its top as shown; the page column
// takes it.
struct ScrollRequest {
    std::uint64_t page = 0;
    double offset = 0;
};

// ---- The zoom model ---------------------------------------------------------------------

enum class FitMode : std::uint8_t { None = 0, Width = 1, Page = 2 };

inline constexpr float MIN_ZOOM = 0.1f, MAX_ZOOM = 8.0f, ZOOM_STEP = 1.25f;
inline constexpr std::array<int, 7> ZOOM_PRESETS = {50, 75, 100, 125, 150, 200, 400};

float clamp_zoom(float zoom);
// The zoom × 100 to the nearest whole number, ties to even.
long zoom_percent(float zoom);
// "Fit width", "Fit page" or "156%".
std::string zoom_text(float zoom, FitMode fit);

}  // namespace ui::zoom
