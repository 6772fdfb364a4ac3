// The row of tabs drawn inside the tab strip, apart from the App so that it can be drawn
// with the shared widgets (the strip that owns it is in tabs.hpp).
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace ui::tabs {

// What a tab shows of its document.
struct TabLabel {
    std::string name;  // the file name, "Untitled.pdf" without a file
    bool modified = false;
};

// Collected while the row is drawn, acted on after it.
struct TabRequests {
    std::optional<std::size_t> close;  // position in the row
    std::optional<std::size_t> show;
    bool open_another = false;  // the new-tab button: the open-dialog file action
};

// (strip width − 60) shared by the tabs, kept within 110..220.
float tab_width(float strip_width, std::size_t count);

// `text` as it fits in `max_width` at `size` points: whole, or cut and ended with "…".
std::string fitted_label(ImFont* font, float size, float max_width, const std::string& text);

// The tabs left to right, the active one at `active`, then the new-tab button. `strip_width`
// and `strip_height` are the strip's.
void tab_row(float strip_width, float strip_height, std::span<const TabLabel> tabs, std::size_t active,
             TabRequests& requests);

}  // namespace ui::tabs
