/*
 * Lays out the vertical thumbnail strip, paints single page tiles and works out the scroll that
 * brings a page into view. page_strip and strip_scroll_to step through the pages with the same two
 * helpers for cell size and next top, so a predicted position agrees with the drawn one.
 * page_strip returns the steps it used, in the form strip_scroll_to takes them. A click in the
 * strip changes the caller's current page and leaves a scroll request for the page column.
 */
#include "ui/pages/pages.hpp"

#include "core/pages/pages.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::pages {
namespace {

constexpr float kCellMargin = 4;
constexpr float kStripTopGap = 8;
constexpr float kLabelSize = 11.5f;
constexpr ImU32 kCurrentBlue = IM_COL32(13, 110, 253, 255);
constexpr ImU32 kHoverGrey = IM_COL32(154, 165, 180, 255);
constexpr ImU32 kLabelGrey = IM_COL32(90, 102, 118, 255);

}  // namespace

// The longer side becomes 110 units: a page of 400 by 800 is scaled by 0.1375 to 55 by 110, and
// its cell is 63 by 118.
ImVec2 strip_cell_size(const core::pdf::PageGeometry& page) {
    auto [w, h] = view::displayed_size(page);
    const double s = kStripThumbnailSide / std::max(w, h);
    return {static_cast<float>(s * w) + 2 * kCellMargin, static_cast<float>(s * h) + 2 * kCellMargin};
}

void paint_page_tile(ImDrawList& painter, view::Document& doc, std::uint64_t page, const view::ScreenRect& rect,
                     float pixels_per_point, bool ask) {
    painter.AddRectFilled({rect.left + 1, rect.top + 2}, {rect.right + 1, rect.bottom + 2}, IM_COL32(0, 0, 0, 40));
    // The sheet covers all but the shadow's right and bottom edges, and stands in for the page
    // while there is no texture.
    painter.AddRectFilled({rect.left, rect.top}, {rect.right, rect.bottom}, IM_COL32_WHITE);
    if (auto found = doc.thumbnails.show(page); found && found->texture)
        painter.AddImage(found->texture.id(), {rect.left, rect.top}, {rect.right, rect.bottom});
    if (ask) view::request_thumbnail(doc, page, view::thumbnail_scale(doc.pages[page], pixels_per_point));
}

// With top 8, a cell 118 high, spacing 4 and a label 11.5 high, the next top is 145, not 145.5.
// Without the rounding such differences would add up from page to page.
float next_strip_cell_top(float top, ImVec2 cell, const StripSteps& steps) {
    // As the layout steps: each item's bottom plus the spacing, rounded down.
    return std::floor(std::floor(top + cell.y + steps.spacing) + steps.label_height + steps.spacing);
}

// Walks over the pages before the current one, as their heights can differ. With spacing 4 and a
// view 400 high, a cell from 500 to 618 gives 222 when the scroll is 0, and 496 when it is 600.
std::optional<float> strip_scroll_to(const core::pdf::PageList& pages, std::uint64_t current,
                                     const StripSteps& steps, float scroll, float view_height) {
    if (current >= pages.size()) return std::nullopt;
    float top = steps.first_top;
    for (std::uint64_t p = 0; p < current; ++p) top = next_strip_cell_top(top, strip_cell_size(pages[p]), steps);
    const float bottom = top + strip_cell_size(pages[current]).y;
    // The edge that went out of view is brought back with one gap beside it.
    if (top < scroll) return std::max(top - steps.spacing, 0.0f);
    if (bottom > scroll + view_height) return bottom + steps.spacing - view_height;
    return std::nullopt;
}

StripSteps page_strip(view::Document& doc, float pixels_per_point, std::uint64_t& current_page,
                      std::optional<ScrollRequest>& scroll_request, bool current_changed, bool ask_thumbnails) {
    ImGui::Dummy({0, kStripTopGap});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* font = widgets::regular_font();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();
    doc.thumbnails.set_budget(view::thumbnail_budget((clip_max.x - clip_min.x) * pixels_per_point,
                                                     (clip_max.y - clip_min.y) * pixels_per_point));
    // Only the cells in view (and the current one when it must be scrolled to) are laid out
    // as items; the others are stepped over by their height, so a long document costs no
    // more a frame than a short one.
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // One digit is enough to measure, as the height of a one-line label does not depend on its
    // number.
    const float label_height = widgets::text_size(font, kLabelSize, "0").y;
    const float view_top = ImGui::GetScrollY(), view_bottom = view_top + ImGui::GetWindowHeight();
    float y = ImGui::GetCursorPosY();
    const StripSteps steps{y, spacing, label_height};
    for (std::uint64_t p = 0; p < doc.pages.size(); ++p) {
        const ImVec2 cell = strip_cell_size(doc.pages[p]);
        const float top = y;
        y = next_strip_cell_top(y, cell, steps);
        const bool current = p == current_page;
        // y is already the next cell's top here, so a cell with just its label in view still
        // counts.
        const bool in_view = y >= view_top && top <= view_bottom;
        if (!in_view && !(current && current_changed)) continue;
        // Skipped cells did not move the cursor, so the position is set outright.
        ImGui::SetCursorPosY(top);
        ImGui::PushID(static_cast<int>(p));
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - cell.x) * 0.5f, 0.0f));
        const bool clicked = ImGui::InvisibleButton("##thumbnail", cell);
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        if (ImGui::IsItemVisible()) {
            view::ScreenRect thumbnail{min.x + kCellMargin, min.y + kCellMargin, max.x - kCellMargin,
                                       max.y - kCellMargin};
            paint_page_tile(painter, doc, p, thumbnail, pixels_per_point, ask_thumbnails);
            if (current || hovered)
                painter.AddRect({thumbnail.left - 2, thumbnail.top - 2}, {thumbnail.right + 2, thumbnail.bottom + 2},
                                current ? kCurrentBlue : kHoverGrey, 3, 0, current ? 2.0f : 1.0f);
        }
        // This acts on the last item, so it has to come before the label's Dummy; after it, the
        // label would be brought into view instead of the thumbnail.
        if (current && current_changed) ImGui::ScrollToItem(ImGuiScrollFlags_KeepVisibleEdgeY);
        if (clicked) {
            scroll_request = ScrollRequest{p, 0};
            current_page = p;
        }
        const std::string label = std::to_string(p + 1);
        const ImVec2 size = widgets::text_size(font, kLabelSize, label);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max((width - size.x) * 0.5f, 0.0f));
        // Taken before the Dummy, which reserves the label's room and moves the cursor on.
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        if (ImGui::IsItemVisible())
            painter.AddText(font, kLabelSize, at, current ? kCurrentBlue : kLabelGrey, label.c_str());
        ImGui::PopID();
    }
    // The column is as long as with every cell laid out.
    ImGui::SetCursorPosY(y - spacing);
    // Moving the cursor does not by itself lengthen the content; this empty item does, so the
    // scroll range covers the skipped cells too.
    ImGui::Dummy({0, 0});
    return steps;
}

}  // namespace ui::pages
