/*
 * Turns page sizes in points into screen rectangles and works out the zoom and scroll positions
 * that go with them. A fit mode first gives a zoom, layout_column places the pages at that zoom,
 * and the scroll and visibility functions then read the finished layout. The comparison has its
 * own layout, with rows in place of single pages. No state is kept between calls, so a layout has
 * to be made anew whenever the zoom, the width or the pages change.
 */
#include "ui/view/column.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <utility>
#include <variant>

namespace ui::view {
namespace {

// Room beside and below a fitted page.
constexpr float kFitMarginX = 44;
// The 28 equals the gaps of 14 above and below one page; the 44 across is two such gaps plus the
// 16 of kContentInset. Changing a gap or the inset alone would make fitted pages overflow or sit
// loose.
constexpr float kFitMarginY = 28;
// The content is this much narrower than the panel, so that it fits beside the scroll bar.
constexpr float kContentInset = 16;
// Each wheel line multiplies the zoom by this while Ctrl is held.
constexpr float kWheelZoomStep = 1.2f;

}  // namespace

ComparisonLayout layout_comparison(const core::pdf::PageList& left,
                                   const core::pdf::PageList& right, float available_width) {
    // With 1016 units available each column is 500 wide, and a widest page of 612 points gives a
    // scale of (500 - 28) / 612, about 0.77. In a very narrow panel the numerator turns negative
    // and the clamp yields the lowest scale.
    ComparisonLayout layout;
    layout.column_width = (available_width - kContentInset) * 0.5f;
    const double widest = std::max(widest_page(left), widest_page(right));
    // The zoom range 0.1 to 4, in screen units per point.
    layout.scale = std::clamp(static_cast<float>((layout.column_width - 2 * kPageGap) / widest), 0.1f * kUnitsPerPoint,
                              4 * kUnitsPerPoint);
    const std::size_t rows = std::max(left.size(), right.size());
    layout.row_tops.reserve(rows);
    float y = kPageGap;
    for (std::size_t i = 0; i < rows; ++i) {
        layout.row_tops.push_back(y);
        // Stays 0 only for the document that has no page in this row; the longer one sets the
        // height. Pages 792 and 842 points tall at scale 0.5 put the next row 421 + 14 units
        // lower.
        double tallest = 0;
        for (const auto* pages : {&left, &right})
            if (i < pages->size()) tallest = std::max(tallest, displayed_size((*pages)[i]).second);
        y += static_cast<float>(tallest) * layout.scale + kPageGap;
    }
    layout.content_size = {std::max(available_width, 0.0f), y};
    return layout;
}

float comparison_scroll_target(const ComparisonLayout& layout, std::uint64_t row) {
    if (row >= layout.row_tops.size()) return -kPageGap;
    // Whole units, rounded up, as for the page column: the row above shows no sliver.
    return std::ceil(layout.row_tops[row] - kPageGap);
}

void render_failure_label(const std::string& message) {
    ImGui::TextWrapped("This document cannot be displayed.\n%s", message.c_str());
}

double widest_page(const core::pdf::PageList& pages) {
    // Starting at 1 keeps the divisions by this width away from zero, also for an empty list.
    double widest = 1;
    for (const auto& page : pages) widest = std::max(widest, displayed_size(page).first);
    return widest;
}

// A 612-point page is 816 units wide at 100 %, so a panel 860 wide gives (860 - 44) / 816, a zoom
// of 1.
float fitted_zoom(zoom::FitMode fit, float zoom, ImVec2 available, const core::pdf::PageList& pages,
                  std::uint64_t current_page) {
    if (fit == zoom::FitMode::Width)
        return zoom::clamp_zoom((available.x - kFitMarginX) / (kUnitsPerPoint * static_cast<float>(widest_page(pages))));
    if (fit == zoom::FitMode::Page && !pages.empty()) {
        auto [w, h] = displayed_size(pages[std::min<std::uint64_t>(current_page, pages.size() - 1)]);
        float across = (available.x - kFitMarginX) / (kUnitsPerPoint * static_cast<float>(w));
        float down = (available.y - kFitMarginY) / (kUnitsPerPoint * static_cast<float>(h));
        return zoom::clamp_zoom(std::min(across, down));
    }
    // Free zoom ends here, and so does Fit page without pages.
    return zoom;
}

// Repeats the Width branch of fitted_zoom for a single page, including the minimum width of 1. The
// two must stay in step, or the scale worked out beforehand differs from the one the view asks
// for.
float start_page_scale(float window_width, double page_width, double page_height, float pixels_per_point) {
    const float available = window_width - kStartColumnInset;
    const float zoom = zoom::clamp_zoom((available - kFitMarginX) / (kUnitsPerPoint * static_cast<float>(std::max(page_width, 1.0))));
    return render_scale(page_width, page_height, zoom * kUnitsPerPoint, pixels_per_point);
}

ColumnLayout layout_column(const core::pdf::PageList& pages, float zoom, float available_width) {
    ColumnLayout layout;
    layout.scale = zoom * kUnitsPerPoint;
    const float s = layout.scale;
    // At zoom 1 in a panel 860 wide, a 612-point page makes both values 844: a page fitted to the
    // width fills the content exactly, with 14 units on each side. Wider pages enlarge the content
    // instead.
    const float width =
        std::max(available_width - kContentInset, static_cast<float>(widest_page(pages)) * s + 2 * kPageGap);
    layout.pages.reserve(pages.size());
    float y = kPageGap;
    for (const auto& page : pages) {
        auto [w, h] = displayed_size(page);
        float shown_w = static_cast<float>(w) * s, shown_h = static_cast<float>(h) * s;
        float left = (width - shown_w) * 0.5f;
        layout.pages.push_back({left, y, left + shown_w, y + shown_h});
        y += shown_h + kPageGap;
    }
    // Here y already includes the gap below the last page.
    layout.content_size = {width, y};
    return layout;
}

std::optional<PointerZoom> pointer_zoom(float zoom, float factor, ImVec2 pointer, std::array<float, 2> scroll_offset) {
    // Written as a negated comparison so that a NaN factor also gives nothing.
    if (!(std::abs(factor - 1) > 0.001f)) return std::nullopt;
    PointerZoom out;
    out.zoom = zoom::clamp_zoom(zoom * factor);
    // Taken from the clamped zoom, not from the factor: at the end of the zoom range the ratio is
    // 1 and the scroll stays put. With ratio 1.2, scroll 100 and pointer 50, the new scroll is 1.2
    // × 150 - 50 = 130.
    float ratio = out.zoom / zoom;
    out.scroll_restore = {ratio * (scroll_offset[0] + pointer.x) - pointer.x,
                          ratio * (scroll_offset[1] + pointer.y) - pointer.y};
    return out;
}

std::array<float, 2> scroll_request_target(const ColumnLayout& layout, const zoom::ScrollRequest& request, float x) {
    if (layout.pages.empty()) return {x, 0};
    std::size_t page = std::min<std::uint64_t>(request.page, layout.pages.size() - 1);
    // The scroll area keeps whole units, rounding down: from a target with a fraction the page
    // would land lower by it, and the page above would show a sliver at the top of the view.
    return {x, std::ceil(layout.pages[page].top - kPageGap + static_cast<float>(request.offset) * layout.scale)};
}

std::array<float, 2> keep_point_in_view(const ColumnLayout& before, const ColumnLayout& after,
                                        std::array<float, 2> scroll, ImVec2 anchor) {
    // The same index is used in both layouts, so they must hold equally many pages; the scale is a
    // divisor below.
    if (before.pages.empty() || before.pages.size() != after.pages.size() || before.scale <= 0) return scroll;
    const float x = scroll[0] + anchor.x, y = scroll[1] + anchor.y;
    // Finds the first page that ends at or below the point; for a point in a gap that is the page
    // after it.
    auto below = std::partition_point(before.pages.begin(), before.pages.end(),
                                      [&](const ScreenRect& r) { return r.bottom < y; });
    // Below the last page the last one serves as the reference.
    const std::size_t i = below == before.pages.end() ? before.pages.size() - 1 : below - before.pages.begin();
    const ScreenRect& was = before.pages[i];
    const ScreenRect& now = after.pages[i];
    // Going from scale 1 to 2 with the first page's top at 14, scroll 64 and anchor 50 mean
    // content y 114; it moves to 14 + 100 × 2 = 214, so the new scroll is 164.
    const float ratio = after.scale / before.scale;
    // The gaps between pages keep their size at every zoom.
    const float new_y = y < was.top ? now.top - (was.top - y) : now.top + (y - was.top) * ratio;
    const float new_x = now.left + (x - was.left) * ratio;
    return {std::max(new_x - anchor.x, 0.0f), std::max(new_y - anchor.y, 0.0f)};
}

float wheel_zoom_factor(const ImGuiIO& io) {
    if (!io.KeyCtrl || io.MouseWheel == 0) return 1;
    // Two lines up give 1.44 and one line down about 0.83, so equal turns in both directions
    // cancel out.
    return std::pow(kWheelZoomStep, io.MouseWheel);
}

std::optional<std::pair<std::size_t, std::size_t>> visible_pages(const std::vector<ScreenRect>& pages, float top,
                                                                 float bottom) {
    // The pages go down the column in order, so the visible ones form one run.
    auto first = std::partition_point(pages.begin(), pages.end(), [&](const ScreenRect& r) { return r.bottom < top; });
    auto end = std::partition_point(first, pages.end(), [&](const ScreenRect& r) { return r.top <= bottom; });
    // Happens without pages, or when the whole range falls into a gap or beyond the column.
    if (first == end) return std::nullopt;
    return std::pair<std::size_t, std::size_t>(first - pages.begin(), end - pages.begin() - 1);
}

std::uint64_t current_page_at(const std::vector<ScreenRect>& pages, std::pair<std::size_t, std::size_t> visible,
                              float middle) {
    // A page's range reaches over the gap below it, so a middle inside a gap belongs to the page
    // above. On a shared edge the earlier page wins.
    for (std::size_t i = visible.first; i <= visible.second; ++i)
        if (pages[i].top <= middle && middle <= pages[i].bottom + kPageGap) return i;
    return visible.first;
}

}  // namespace ui::view
