// The document view's page column: the pages one below the other in a scrolled, zoomable
// area, the rules that place them, and the page view that draws the visible ones.
#pragma once

#include "ui/app.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::view {

// A point shows as 4/3 screen units at 100 %.
inline constexpr float kUnitsPerPoint = 1.3333334f;
// Above, between and below the pages.
inline constexpr float kPageGap = 14;

// Where every page lies this frame, relative to the content's top-left corner.
struct ColumnLayout {
    float scale = 0;  // screen units per point: zoom × 4/3
    ImVec2 content_size;
    std::vector<ImRect> pages;
};

// The largest displayed width over the pages, at least 1 point.
double widest_page(const std::vector<core::pages::PageGeometry>& pages);

// The zoom the fit mode asks for in a panel of `available` size; free zoom keeps `zoom`.
// Fit page fits the current page (the last one when it lies beyond). `pages` is not empty.
float fitted_zoom(FitMode fit, float zoom, ImVec2 available, const std::vector<core::pages::PageGeometry>& pages,
                  std::uint64_t current_page);

// The pages stacked with 14 units between them, each centred in the content's width.
ColumnLayout layout_column(const std::vector<core::pages::PageGeometry>& pages, float zoom, float available_width);

// Ctrl+wheel or a pinch: the new zoom and the scroll position that keeps the content point
// under the pointer where it is. Nothing for a factor within 0.001 of 1.
struct PointerZoom {
    float zoom = 1;
    std::array<float, 2> scroll_restore{};
};
std::optional<PointerZoom> pointer_zoom(float zoom, float factor, ImVec2 pointer, std::array<float, 2> scroll_offset);

// Where the column scrolls for a request: its page's top less the gap, plus the offset in
// points; the request's page is held to the last one. `x` is kept.
std::array<float, 2> scroll_request_target(const ColumnLayout& layout, const ScrollRequest& request, float x);

// The frame's zoom factor from the wheel while Ctrl is held; 1 without it.
float wheel_zoom_factor(const ImGuiIO& io);

}  // namespace ui::view
