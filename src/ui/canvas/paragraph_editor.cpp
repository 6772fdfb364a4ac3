#include "ui/canvas/paragraph_editor.hpp"

#include "ui/app.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/rewrite.hpp"
#include "ui/shell/shell.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::canvas {

using view::Document;
using view::PagePlacement;
using view::ParagraphEditor;
using view::Point;
using view::page_box_to_screen;
using view::page_paragraphs;
using view::paragraph_editor_box;
using view::rewrite_notice;
namespace {

constexpr ImU32 kSelectionBlue = IM_COL32(30, 110, 230, 255);

const PagePlacement* placement_of(const std::vector<PagePlacement>& pages, std::uint64_t page) {
    for (const auto& p : pages)
        if (p.page == page) return &p;
    return nullptr;
}

// Typing goes on after the text when the editor gets the keyboard.
int cursor_to_end(ImGuiInputTextCallbackData* data) {
    data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    return 0;
}

}  // namespace

bool edit_text_click(App& app, Document& doc, std::uint64_t page, Point p, bool alt) {
    if (!alt) {
        if (auto paragraphs = page_paragraphs(doc, page)) {
            auto at = core::paragraph::paragraph_at_point(*paragraphs, p.x, p.y);
            if (at && !(*paragraphs)[*at].turned) {
                const auto& paragraph = (*paragraphs)[*at];
                app.paragraph_editor = ParagraphEditor{page, paragraph, paragraph.text, paragraphs, true};
                return true;
            }
        }
    }
    return false;
}

void draw_paragraph_hover(ImDrawList& painter, const App& app, Document& doc, const PagePlacement& placement,
                          Point pointer) {
    if (app.tool_mode != ToolMode::EditText || app.paragraph_editor) return;
    auto paragraphs = page_paragraphs(doc, placement.page);
    if (!paragraphs) return;
    auto at = core::paragraph::paragraph_at_point(*paragraphs, pointer.x, pointer.y);
    if (!at) return;
    const auto& b = (*paragraphs)[*at].bbox;
    const auto box = page_box_to_screen(placement, b[0], b[1], b[2], b[3]);
    painter.AddRect({box.left - 2, box.top - 2}, {box.right + 2, box.bottom + 2}, kSelectionBlue, 2, 0, 1.0f);
}

bool paragraph_editor_step(App& app, Document& doc, const std::vector<PagePlacement>& pages) {
    if (!app.paragraph_editor) return false;
    if (app.tool_mode != ToolMode::EditText) {
        app.paragraph_editor.reset();
        return false;
    }
    ParagraphEditor& editor = *app.paragraph_editor;
    const PagePlacement* placement = placement_of(pages, editor.page);
    if (!placement) return false;
    const auto& b = editor.paragraph.bbox;
    const auto screen = page_box_to_screen(*placement, b[0], b[1], b[2], b[3]);
    const auto box = paragraph_editor_box(screen, placement->rect.right, editor.paragraph.lines.size(),
                                          editor.paragraph.font_size, placement->scale);
    const bool focus_asked = editor.take_focus;

    ImGui::PushID("##paragraph editor");
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(box.min);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetWindowFontScale(box.font_size / ImGui::GetFontSize());
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {3, 2});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    const auto& c = editor.paragraph.colour;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c[0], c[1], c[2], 255));
    if (editor.take_focus) {
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        ImGui::SetKeyboardFocusHere();
    }
    editor.take_focus = false;
    shell::note_text(editor.text);
    const bool starting = ImGui::GetActiveID() != ImGui::GetID("##text");
    ImGui::InputTextMultiline("##text", &editor.text, {box.max.x - box.min.x, box.max.y - box.min.y},
                              starting ? ImGuiInputTextFlags_CallbackAlways : ImGuiInputTextFlags_None,
                              starting ? cursor_to_end : nullptr);
    const bool active = ImGui::IsItemActive();
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetCursorScreenPos(cursor);
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddRect(box.min, box.max, kSelectionBlue, 0, 0, 1.5f);

    if ((active || lost_focus) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        app.paragraph_editor.reset();  // Escape discards
        return false;
    }
    // Enter alone adds a line; Ctrl+Enter ends the editing, which commits like leaving it.
    if (lost_focus) editing::commit_paragraph_editor(app, doc);
    return focus_asked;
}

}  // namespace ui::canvas
