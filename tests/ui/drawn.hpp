// What the last headless frame drew, read back from ImGui's draw data: where a texture was
// drawn and where vertices of a colour lie.
#pragma once

#include "ui/view/view.hpp"

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace test_drawn {

using ui::view::ScreenRect;

// The screen rectangle covered by each draw command that samples the texture.
inline std::vector<ScreenRect> drawn_images(ImTextureID texture) {
    std::vector<ScreenRect> out;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.TextureId != texture || cmd.ElemCount == 0) continue;
            ScreenRect r{1e9f, 1e9f, -1e9f, -1e9f};
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list->VtxBuffer[cmd.VtxOffset + list->IdxBuffer[cmd.IdxOffset + i]];
                r = {std::min(r.left, v.pos.x), std::min(r.top, v.pos.y), std::max(r.right, v.pos.x),
                     std::max(r.bottom, v.pos.y)};
            }
            out.push_back(r);
        }
    }
    return out;
}

// The bounds of all vertices of exactly this colour, or nothing.
inline std::optional<ScreenRect> drawn_in(ImU32 colour) {
    std::optional<ScreenRect> r;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
            if (v.col != colour) continue;
            if (!r) r = ScreenRect{v.pos.x, v.pos.y, v.pos.x, v.pos.y};
            r = ScreenRect{std::min(r->left, v.pos.x), std::min(r->top, v.pos.y), std::max(r->right, v.pos.x),
                           std::max(r->bottom, v.pos.y)};
        }
    return r;
}

}  // namespace test_drawn
