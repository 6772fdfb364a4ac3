// The page organiser: every page as a tile in a wrapping grid while the Pages tool is active;
// tiles are selected with clicks, dragged to a new place, and opened with a double click.
#pragma once

#include "ui/toolbar/toolbar.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace ui {
struct App;
}

namespace ui::shell {
class Shell;
}

namespace ui::pages {

inline constexpr float kTileWidth = 224, kTileHeight = 240;

// A click on page `page`: Shift selects the range from the anchor, Ctrl turns the page over
// and makes it the anchor, neither selects it alone. `selected` stays sorted.
void click_page(std::vector<std::uint64_t>& selected, std::uint64_t& anchor, std::uint64_t page, bool shift, bool ctrl);

// Where a drag released at `pointer` drops: before the first tile (grown by 4 units) that
// holds the pointer, or after it when the pointer is right of its middle; nothing when no
// tile does. The tiles are in page order.
std::optional<std::uint64_t> drop_target(const std::vector<view::ScreenRect>& tiles, ImVec2 pointer);

// The thumbnail rectangle of a page within its tile: 200 units on the longer side as shown,
// centred across and 10 units above the tile's middle.
view::ScreenRect tile_thumbnail(const view::ScreenRect& tile, const core::pdf::PageGeometry& page);

// What the grid asks of its host after a frame.
struct OrganiserResult {
    std::optional<std::uint64_t> drop_index;
    std::optional<std::uint64_t> open_page;
};

// The grid inside the host's vertical scroll area; paints only the visible tiles (which
// alone ask for thumbnails). The page being dragged survives between frames in the
// toolkit's storage.
OrganiserResult organiser_grid(view::Document& doc, float pixels_per_point, std::vector<std::uint64_t>& selected,
                               std::uint64_t& anchor, std::uint64_t& current_page);

// The central view for the Pages tool: the grid in its scroll area, then the drop (moving the
// selected pages) and the double click (reading that page in the View tool).
void organiser_view(App& app, shell::Shell& shell);

// What a double click on a tile does: the View tool with the page at the top of the column.
void open_page_in_view(App& app, std::uint64_t page);


}  // namespace ui::pages
