// The program's pictograms: 91 short definitions on a 24 × 24 grid in a compact notation of
// our own, parsed once into point lists and painted at any size and colour.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace ui::icons {

inline constexpr int ICON_COUNT = 91;
// Plain and primary buttons take this in place of an icon number.
inline constexpr std::uint8_t NO_ICON = 255;

struct Shape {
    std::vector<ImVec2> points;  // grid units
    bool closed = false;
    bool filled = false;  // filled shapes are always closed
};

using Icon = std::vector<Shape>;

// The definition text of icon `number` (0 to 90).
std::string_view icon_definition(int number);

// One definition into its shapes; items that do not fit the notation are left out.
Icon parse_icon(std::string_view definition);

// Every icon, parsed on first use and read-only afterwards.
const std::vector<Icon>& build_icon_set();

// The outline width at this side of the painted square.
float stroke_width(float side);

// Paints icon `number` into the largest square centred in [min, max]. `colour` is ImGui's
// packed colour (straight alpha).
void paint_icon(ImDrawList& painter, ImVec2 min, ImVec2 max, int number, ImU32 colour);

}  // namespace ui::icons
