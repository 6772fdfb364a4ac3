// The document view's page column: the pages one below the other in a scrolled, zoomable
// area, the rules that place them, and the page view that draws the visible ones.
#pragma once

#include "ui/view/view.hpp"
#include "ui/zoom/zoom.hpp"

#include <imgui.h>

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
    std::vector<ScreenRect> pages;
};

// The largest displayed width over the pages, at least 1 point.
double widest_page(const core::pdf::PageList& pages);

// The zoom the fit mode asks for in a panel of `available` size; free zoom keeps `zoom`.
// Fit page fits the current page (the last one when it lies beyond). `pages` is not empty.
float fitted_zoom(zoom::FitMode fit, float zoom, ImVec2 available, const core::pdf::PageList& pages,
                  std::uint64_t current_page);

// How much narrower than the window the page column is as the program starts (the View
// tool, its panels as they start), in points.
inline constexpr float kStartColumnInset = 224;
// The scale the view asks a document's first page for in that column of a window
// `window_width` points wide, when the page is the widest: known before the window exists.
float start_page_scale(float window_width, double page_width, double page_height, float pixels_per_point);

// The pages stacked with 14 units between them, each centred in the content's width.
ColumnLayout layout_column(const core::pdf::PageList& pages, float zoom, float available_width);

// Ctrl+wheel or a pinch: the new zoom and the scroll position that keeps the content point
// under the pointer where it is. Nothing for a factor within 0.001 of 1.
struct PointerZoom {
    float zoom = 1;
    std::array<float, 2> scroll_restore{};
};
std::optional<PointerZoom> pointer_zoom(float zoom, float factor, ImVec2 pointer, std::array<float, 2> scroll_offset);

// Where the column scrolls for a request: its page's top less the gap, plus the offset in
// points, rounded up to a whole unit; the request's page is held to the last one. `x` is kept.
std::array<float, 2> scroll_request_target(const ColumnLayout& layout, const zoom::ScrollRequest& request, float x);

// The scroll that, after the column was laid out anew (another zoom or width), shows the
// content point at `anchor` of the view where it was: the same place of the same page, or the
// same distance above a page in the gap before it. `scroll` is the old layout's.
std::array<float, 2> keep_point_in_view(const ColumnLayout& before, const ColumnLayout& after,
                                        std::array<float, 2> scroll, ImVec2 anchor);

// The frame's zoom factor from the wheel while Ctrl is held; 1 without it.
float wheel_zoom_factor(const ImGuiIO& io);

// "This document cannot be displayed." and the render thread's message below it.
void render_failure_label(const std::string& message);

// ---- The comparison's two columns ----------------------------------------------------------

// The active document on the left, the other one on the right, page n beside page n, both at
// one scale that fits the widest page of either into its column. One row per page of the
// longer document, as tall as the taller of its two pages.
struct ComparisonLayout {
    float column_width = 0;
    float scale = 0;              // screen units per point
    std::vector<float> row_tops;  // from the content's top
    ImVec2 content_size;
};
ComparisonLayout layout_comparison(const core::pdf::PageList& left,
                                   const core::pdf::PageList& right, float available_width);

// The scroll position that brings a row to the top: its top less the gap, rounded up to a
// whole unit; the start for a row that does not exist.
float comparison_scroll_target(const ComparisonLayout& layout, std::uint64_t row);

// ---- The page view -----------------------------------------------------------------------

// The run of pages whose vertical extent meets [top, bottom] (touching counts), as first and
// last index; `pages` are in column order, in the same coordinates as top and bottom.
std::optional<std::pair<std::size_t, std::size_t>> visible_pages(const std::vector<ScreenRect>& pages, float top,
                                                                 float bottom);

// The page the user is on: the first visible page from whose top to 14 units below its
// bottom the middle of the view lies; the first visible page when none does.
std::uint64_t current_page_at(const std::vector<ScreenRect>& pages, std::pair<std::size_t, std::size_t> visible,
                              float middle);

}  // namespace ui::view
