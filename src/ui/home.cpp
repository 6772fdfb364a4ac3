/*
 * Draws the start screen's open button and places a caller's task picker behind a left margin
 * computed from the content width.
 */
#include "ui/home.hpp"

#include <algorithm>
#include <cmath>

namespace ui::home {

widgets::Response open_file_button() { return widgets::primary_button(29, "Open a file", widgets::PRIMARY_BLUE); }

ColumnLayout task_column_layout(float available_width) {
    float width = std::min(std::max(available_width - 48, 420.0f), 980.0f);
    // The margin stays at 16 or more: 400 available gives a 420 column and margin 16, not -10.
    float margin = std::max((available_width - width) / 2, 16.0f);
    return {width, std::round(margin * 32) / 32};  // std::round takes halves away from zero
}

void task_column(const std::function<void(float width)>& task_picker) {
    ColumnLayout layout = task_column_layout(ImGui::GetContentRegionAvail().x);
    ImGui::Dummy({0, 26});
    ImGui::Dummy({layout.margin, 0});
    ImGui::SameLine(0, 0);
    ImGui::BeginGroup();
    if (task_picker) task_picker(layout.width);
    ImGui::EndGroup();
}

}  // namespace ui::home
