// Pages as tiles: the page thumbnail strip beside the page column and the painting of one
// thumbnail.
//
// WAITING FOR THE PAGE OPERATIONS ISSUE: deleting the selected pages joins this module there,
// and its own moving of the selected pages replaces the one here.
#pragma once

#include "ui/toolbar/toolbar.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>

namespace ui {
struct App;
}

namespace ui::pages {

// The longer side of a thumbnail in the strip, in screen units.
inline constexpr float kStripThumbnailSide = 110;
// The longer side of the image asked for, in screen units (the organiser's tiles use it too).
inline constexpr float kThumbnailImageSide = 200;

// The cell a page takes in the strip: its thumbnail with 4 units all round.
ImVec2 strip_cell_size(const core::pages::PageGeometry& page);

// Shadow, white sheet and the cached thumbnail over the rectangle; asks for the thumbnail
// when none of this generation exists.
void paint_page_tile(ImDrawList& painter, view::Document& doc, std::uint64_t page, const view::ScreenRect& rect,
                     float pixels_per_point);

// The strip's content, inside its vertical scroll area: every page's thumbnail with its number,
// the current page marked and brought into view when `current_changed`; a click on a page
// makes it current and scrolls the page column to its top.
void page_strip(view::Document& doc, float pixels_per_point, std::uint64_t& current_page,
                std::optional<ScrollRequest>& scroll_request, bool current_changed);

// The pages an operation acts on: the selected ones in order, else the current page alone.
std::vector<std::uint64_t> target_pages(const std::vector<std::uint64_t>& selected, std::uint64_t current_page);

// The page order (old indices) that puts `targets` (ascending) before the page now at
// `drop`, `drop` = `count` meaning after the last page; `first` comes back as the index of
// the first moved page in the new order.
std::vector<std::uint64_t> moved_page_order(std::uint64_t count, const std::vector<std::uint64_t>& targets,
                                            std::uint64_t drop, std::uint64_t& first);

// Moves the target pages before the page now at `drop` as one undoable edit; afterwards the
// moved block is selected and its first page current. An order that would not change makes
// no edit.
void move_selected_pages(App& app, std::uint64_t drop);

}  // namespace ui::pages
