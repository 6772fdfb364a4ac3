// The Protect tool's row: what protection the next save writes, and the buttons that set,
// change or remove it.
#pragma once

#include <string_view>

namespace ui {
struct App;
}
namespace ui::view {
struct Document;
}

namespace ui::tools {

// The state line for the active document (none: not protected).
std::string_view protect_state_line(const view::Document* doc);

void protect_row(App& app);

}  // namespace ui::tools
