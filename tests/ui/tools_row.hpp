// Where the last frame put the buttons of the Tools row: the centre of each, left to right.
#pragma once

#include "ui/widgets/widgets.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>
#include <vector>

namespace test_tools_row {

// The ribbon's scroll area as the App's frame draws it; none when no ribbon was drawn.
inline ImGuiWindow* ribbon_row() {
    for (ImGuiWindow* window : GImGui->Windows)
        if (window->Active && std::string_view(window->Name).starts_with("##ribbon/ribbon")) return window;
    return nullptr;
}

struct Button {
    std::string_view label;
    ImVec2 centre;
};

// Each button is its label's width plus 42, 3 apart; a separator takes 9 more and 3 again.
inline std::vector<Button> tools_buttons(const ImGuiWindow& row) {
    static constexpr std::string_view kLabels[] = {"Recognize text", "Compare", "Merge files", "Split",
                                                   "Reduce size",    "Export",  "Print",       "Properties",
                                                   "New blank",      "Close"};
    std::vector<Button> out;
    float x = row.Pos.x - row.Scroll.x;
    const float y = row.Pos.y + row.Size.y / 2;
    for (std::string_view label : kLabels) {
        const float width = ui::widgets::text_size(ui::widgets::regular_font(), 13, label).x + 42;
        out.push_back({label, {x + width / 2, y}});
        x += width + 3 + (label == "Export" || label == "Properties" ? 9 + 3 : 0);
    }
    return out;
}

}  // namespace test_tools_row
