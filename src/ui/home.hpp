// Pieces of the start screen shown while no document is open.
#pragma once

#include "ui/widgets.hpp"

#include <functional>

namespace ui::home {

// The "Open a file" button; the start screen carries out its click.
widgets::Response open_file_button();

// The task column's width and left margin for an available width.
struct ColumnLayout {
    float width = 0;
    float margin = 0;  // to the nearest 1/32 point
};
ColumnLayout task_column_layout(float available_width);

// Centres the task picker in a column of bounded width; the picker gets the column's width.
void task_column(const std::function<void(float width)>& task_picker);

}  // namespace ui::home
