/*
 * Draws a document's pages as a wrapping grid of tiles and turns mouse input into a selection, a
 * drop position or a page to open. organiser_view moves the document out of the app, runs
 * organiser_grid on it and puts it back before it carries out the result, because the follow-up
 * steps work on the app's document. The grid changes selection, anchor and current page directly,
 * and reports drops and double clicks in its result. A drag lives across frames as a page number
 * and a frame stamp in ImGui's state storage.
 */
#include "ui/pages/organiser.hpp"

#include "ui/app.hpp"
#include "ui/editing/form_commands.hpp"
#include "ui/pages/pages.hpp"
#include "ui/widgets/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <string>

namespace ui::pages {
namespace {

constexpr float kHitMargin = 4;
constexpr ImU32 kSelectedFill = widgets::rgb(236, 229, 252);
constexpr ImU32 kSelectedOutline = widgets::rgb(107, 70, 193);
constexpr ImU32 kHoverShade = widgets::from_premultiplied(0, 0, 0, 12);
constexpr ImU32 kNumberGrey = widgets::rgb(40, 40, 40);
constexpr ImU32 kInsertBlue = widgets::rgb(13, 110, 253);

// Neighbours in the grid's rows are 6 units apart and each grows by 4, so they overlap by 2 and
// the earlier tile wins. Rows are 10 apart, which leaves a band of 2 units where nothing is hit.
std::optional<std::size_t> tile_under(const std::vector<view::ScreenRect>& tiles, ImVec2 pointer) {
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const auto& t = tiles[i];
        if (pointer.x >= t.left - kHitMargin && pointer.x <= t.right + kHitMargin && pointer.y >= t.top - kHitMargin &&
            pointer.y <= t.bottom + kHitMargin)
            return i;
    }
    return std::nullopt;
}

bool contains(const std::vector<std::uint64_t>& selected, std::uint64_t page) {
    return std::binary_search(selected.begin(), selected.end(), page);
}

}  // namespace

// The Shift range is filled from its smaller end, so it comes out sorted: anchor 5 and page 2 give
// 2, 3, 4, 5. It returns before the anchor is set, so a further Shift click measures from the same
// page.
void click_page(std::vector<std::uint64_t>& selected, std::uint64_t& anchor, std::uint64_t page, bool shift, bool ctrl) {
    if (shift) {
        selected.clear();
        for (std::uint64_t p = std::min(anchor, page); p <= std::max(anchor, page); ++p) selected.push_back(p);
        return;
    }
    if (ctrl) {
        // lower_bound finds the page itself or the place it belongs in, so erasing and inserting
        // both keep the order that the binary search in contains() relies on.
        auto at = std::lower_bound(selected.begin(), selected.end(), page);
        if (at != selected.end() && *at == page) selected.erase(at);
        else selected.insert(at, page);
    } else {
        selected.assign(1, page);
    }
    anchor = page;
}

// The result is an insertion position from 0 to the tile count, not a page. The right half of tile
// 2 and the left half of tile 3 both give 3, so the overlap between neighbours does not matter.
std::optional<std::uint64_t> drop_target(const std::vector<view::ScreenRect>& tiles, ImVec2 pointer) {
    auto hit = tile_under(tiles, pointer);
    if (!hit) return std::nullopt;
    const auto& t = tiles[*hit];
    return pointer.x < (t.left + t.right) / 2 ? *hit : *hit + 1;
}

view::ScreenRect tile_thumbnail(const view::ScreenRect& tile, const core::pdf::PageGeometry& page) {
    auto [w, h] = view::displayed_size(page);
    // The lower bound of 1e-6 avoids a division by zero. A page of 400 by 800 gets the scale 0.25
    // and is drawn 100 by 200.
    const double s = kThumbnailImageSide / std::max(std::max(w, h), 1e-6);
    const float tw = static_cast<float>(s * w), th = static_cast<float>(s * h);
    // In a tile 240 high the centre lies at 110, so an upright page covers 10 to 210 and leaves
    // the bottom 30 units to the page number.
    const float cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2 - 10;
    return {cx - tw / 2, cy - th / 2, cx + tw / 2, cy + th / 2};
}

OrganiserResult organiser_grid(view::Document& doc, float pixels_per_point, std::vector<std::uint64_t>& selected,
                               std::uint64_t& anchor, std::uint64_t& current_page) {
    OrganiserResult result;
    const ImGuiIO& io = ImGui::GetIO();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID drag_key = ImGui::GetID("##dragged page");
    const ImGuiID frame_key = ImGui::GetID("##dragged in frame");
    const int stored = storage->GetInt(drag_key, -1);
    // A drag left behind when the grid was not drawn (another tool or tab) is over: it must
    // not drop anything when the grid comes back.
    const bool live = storage->GetInt(frame_key, -1) == ImGui::GetFrameCount() - 1;
    std::optional<std::uint64_t> dragged;
    if (stored >= 0 && live) dragged = static_cast<std::uint64_t>(stored);
    std::optional<ImVec2> pointer;
    if (ImGui::IsMousePosValid()) pointer = io.MousePos;
    // A press that went on to be a drag is not a click when it is released.
    const bool was_drag = io.MouseDragMaxDistanceSqr[0] >= io.MouseDragThreshold * io.MouseDragThreshold;

    ImGui::Dummy({0, 10 - ImGui::GetStyle().ItemSpacing.y});
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {6, 10});
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    ImFont* font = widgets::regular_font();
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 clip_min = painter.GetClipRectMin(), clip_max = painter.GetClipRectMax();
    doc.thumbnails.set_budget(view::thumbnail_budget((clip_max.x - clip_min.x) * pixels_per_point,
                                                     (clip_max.y - clip_min.y) * pixels_per_point));
    // n tiles need n * 224 + (n - 1) * 6 units, hence the added gap: a width of 684 gives 690 /
    // 230 = 3. A narrower window still gets one column.
    const std::size_t per_row =
        std::max<std::size_t>(1, static_cast<std::size_t>((width + 6) / (kTileWidth + 6)));
    const std::uint64_t count = doc.pages.size();
    std::vector<view::ScreenRect> tiles;
    tiles.reserve(count);
    bool released = false;
    for (std::uint64_t p = 0; p < count; ++p) {
        if (p % per_row != 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(p));
        const bool clicked = ImGui::InvisibleButton("##tile", {kTileWidth, kTileHeight});
        const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
        const view::ScreenRect tile{min.x, min.y, max.x, max.y};
        // Tiles out of view are recorded too, so that an index in this list equals the page
        // number.
        tiles.push_back(tile);
        const bool hovered = ImGui::IsItemHovered();
        if (ImGui::IsItemVisible()) {
            if (contains(selected, p)) {
                painter.AddRectFilled(min, max, kSelectedFill, 8);
                painter.AddRect(min, max, kSelectedOutline, 8, 0, 1.5f);
            } else if (hovered) {
                painter.AddRectFilled(min, max, kHoverShade, 8);
            }
            paint_page_tile(painter, doc, p, tile_thumbnail(tile, doc.pages[p]), pixels_per_point);
            const std::string number = std::to_string(p + 1);
            const ImVec2 size = widgets::text_size(font, 13, number);
            widgets::draw_text(painter, font, 13, {(min.x + max.x - size.x) / 2, max.y - 12 - size.y / 2}, kNumberGrey,
                               number);
        }
        if (clicked && !was_drag) {
            click_page(selected, anchor, p, io.KeyShift, io.KeyCtrl);
            // An anchor from before pages were taken away must not select pages that are gone.
            std::erase_if(selected, [&](std::uint64_t page) { return page >= count; });
            current_page = p;
        }
        if (hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) result.open_page = p;
        // Dragging an unselected page first makes it the whole selection, since the drop moves the
        // selected pages. A drag begun on a selected page takes the selection as it is.
        if (!dragged && ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
            if (!contains(selected, p)) {
                selected.assign(1, p);
                anchor = p;
            }
            dragged = p;
        }
        if (dragged == p && ImGui::IsItemDeactivated()) released = true;
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    // The button can also come up while the tile is not active (the window lost it).
    if (dragged && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) released = true;

    if (released) {
        if (dragged && pointer) result.drop_index = drop_target(tiles, *pointer);
        dragged.reset();
    } else if (dragged && pointer) {
        if (auto target = drop_target(tiles, *pointer)) {
            // A target equal to the count has no tile of its own, so the line goes right of the
            // last one. Otherwise it lies in the middle of the gap left of the target; past the
            // end of a full row it shows at the start of the next.
            const bool at_end = *target >= tiles.size();
            const view::ScreenRect& t = at_end ? tiles.back() : tiles[*target];
            const float x = at_end ? t.right + 3 : t.left - 3;
            ImGui::GetWindowDrawList()->AddLine({x, t.top + 4}, {x, t.bottom - 4}, kInsertBlue, 3);
        }
    }
    if (dragged) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    storage->SetInt(drag_key, dragged ? static_cast<int>(*dragged) : -1);
    // Stamped whether or not a page is dragged; the next frame continues a drag only if this
    // number is exactly one behind.
    storage->SetInt(frame_key, ImGui::GetFrameCount());
    return result;
}

void open_page_in_view(App& app, std::uint64_t page) {
    editing::enter_tool(app, Tool::View);
    if (!app.active || app.active->pages.empty()) return;
    // The check for an empty document keeps size() - 1 from wrapping. With 5 pages, a request for
    // index 7 shows index 4.
    const std::uint64_t shown = std::min<std::uint64_t>(page, app.active->pages.size() - 1);
    app.current_page = shown;
    app.scroll_request = ScrollRequest{shown, 0};
}

void organiser_view(App& app, shell::Shell& shell) {
    if (!app.active) return;
    view::Document doc = std::move(*app.active);
    // A moved-from optional still holds a value, so it is emptied here; app.active then reads as
    // no document while the grid runs.
    app.active.reset();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 0});
    // A child without a border ignores the window padding unless this flag is set.
    ImGui::BeginChild("##page organiser", ImGui::GetContentRegionAvail(), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    OrganiserResult result =
        organiser_grid(doc, shell.pixels_per_point(), app.selected_pages, app.selection_anchor, app.current_page);
    ImGui::EndChild();
    app.active = std::move(doc);
    if (result.drop_index) move_selected_pages(app, *result.drop_index);
    if (result.open_page) open_page_in_view(app, *result.open_page);
    // What changed shows in the next frame, which no input may bring.
    if (result.drop_index || result.open_page) shell.request_repaint();
}



}  // namespace ui::pages
