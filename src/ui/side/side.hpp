// The frame of the side panel's content.
#pragma once

#include <functional>

namespace ui::side {

// Insets the content by 1 point on the left, top and bottom and 11 on the right; no fill.
void side_panel_frame(const std::function<void()>& content);

}  // namespace ui::side
