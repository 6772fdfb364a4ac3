// Finds where a widget lies on screen by moving the pointer over a window until ImGui says
// the widget is hovered, so that a test clicks it as a user would, wherever the layout put it.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string_view>

namespace test_items {

// The id ImGui gives `label` drawn straight in the window (no PushID around it); a widget
// inside another's scope (a colour swatch inside its ColorEdit) chains the labels.
inline ImGuiID id_in(const ImGuiWindow& window, std::initializer_list<std::string_view> labels) {
    ImGuiID id = window.ID;
    for (auto label : labels) id = ImHashStr(label.data(), label.size(), id);
    return id;
}

// The point over the widget `id` of the window `name`, found with one frame per probe
// (`move` draws a frame with the pointer at a point); nothing when no probe hovers it.
inline std::optional<ImVec2> find_item(const char* name, ImGuiID id, const std::function<bool(ImVec2)>& move,
                                       float step = 8) {
    ImGuiWindow* window = ImGui::FindWindowByName(name);
    if (!window || !window->WasActive) return std::nullopt;
    const ImVec2 min = window->Pos, max{window->Pos.x + window->Size.x, window->Pos.y + window->Size.y};
    for (float y = min.y + step / 2; y < max.y; y += step)
        for (float x = min.x + step / 2; x < max.x; x += step) {
            if (!move({x, y})) return std::nullopt;
            if (GImGui->HoveredId == id) return ImVec2{x, y};
        }
    return std::nullopt;
}

// The window of the combo box list or pop-up open on top, if any.
inline ImGuiWindow* top_popup() {
    ImGuiContext& g = *GImGui;
    for (int i = g.OpenPopupStack.Size - 1; i >= 0; --i)
        if (ImGuiWindow* w = g.OpenPopupStack[i].Window; w && w->WasActive) return w;
    return nullptr;
}

}  // namespace test_items
