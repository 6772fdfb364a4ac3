/*
 * Edits a paragraph in place by laying an ImGui text box over it on the page. A click puts a
 * ParagraphEditor into app.paragraph_editor, and paragraph_editor_step then draws it each frame
 * until Escape discards it, the tool mode changes, or losing the focus hands it to the commit. The
 * text exists in two forms: editor.text without soft breaks, which is what gets kept, and a shown
 * copy wrapped to the box, made anew each frame. The small helpers translate cursor positions
 * between the two, so wrapping while typing does not move the cursor within the text.
 */
#include "ui/canvas/paragraph_editor.hpp"

#include "ui/app.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/rewrite.hpp"
#include "ui/shell/shell.hpp"
#include "ui/widgets/widgets.hpp"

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

// Gives null when the page is not among this frame's placements. The pointer leads into the
// vector, so it must not outlive it.
const PagePlacement* placement_of(const std::vector<PagePlacement>& pages, std::uint64_t page) {
    for (const auto& p : pages)
        if (p.page == page) return &p;
    return nullptr;
}

// Passes an explicit end because a string_view need not end in a zero byte. The width depends on
// the current font and window scale, so it fits the editor only while the editor's font is pushed.
float measure_text(std::string_view text) {
    return ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
}

// Handed to the input callback through UserData: the wrap width, and whether the cursor should go
// to the end of the text.
struct WrapState {
    float width = 0;
    bool to_end = false;
};

// Bytes of the text before `position` of the shown text, soft breaks left out.
int text_position(std::string_view shown, int position) {
    // With a soft break between "ab" and "cd" and the cursor after "c", the prefix reduces to
    // "abc", so the position is 3.
    return static_cast<int>(view::without_soft_breaks(shown.substr(0, static_cast<std::size_t>(position))).size());
}

// Where the text's byte `position` stands in the shown text: after any soft break there.
int shown_position(std::string_view shown, int position) {
    int text = 0;
    std::size_t i = 0;
    while (i < shown.size()) {
        // Soft breaks are passed before the position is compared, so for "ab", break, "cd",
        // position 2 lands in front of "c" on the new line and not at the end of the old one.
        if (shown.substr(i, view::kSoftBreak.size()) == view::kSoftBreak) {
            i += view::kSoftBreak.size();
            continue;
        }
        if (shown[i] == '\r') {
            ++i;
            continue;
        }
        if (text == position) return static_cast<int>(i);
        ++text;
        ++i;
    }
    // Reached when the position is at or past the end of the text.
    return static_cast<int>(shown.size());
}

// Every edit wraps the text again at the editor's width; the cursor keeps its place in the
// text. Typing goes on after the text when the editor gets the keyboard.
int wrap_on_edit(ImGuiInputTextCallbackData* data) {
    auto* state = static_cast<WrapState*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackEdit) {
        const std::string_view shown(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        const std::string text = view::without_soft_breaks(shown);
        // Taken before the buffer is rewritten, while CursorPos still refers to the old wrapping.
        const int cursor = text_position(shown, data->CursorPos);
        const std::string wrapped = view::with_soft_breaks(text, state->width, measure_text);
        // Text that already wraps correctly is left alone, which also leaves the cursor untouched.
        // Otherwise the whole buffer is replaced; deleting and inserting both move the cursor, so
        // it is set last.
        if (wrapped != shown) {
            data->DeleteChars(0, data->BufTextLen);
            data->InsertChars(0, wrapped.data(), wrapped.data() + wrapped.size());
            data->CursorPos = data->SelectionStart = data->SelectionEnd = shown_position(wrapped, cursor);
        }
    } else if (state->to_end) {
        data->CursorPos = data->SelectionStart = data->SelectionEnd = data->BufTextLen;
    }
    return 0;
}

}  // namespace

bool edit_text_click(App& app, Document& doc, std::uint64_t page, Point p, bool alt) {
    if (!alt) {
        if (auto paragraphs = page_paragraphs(doc, page)) {
            auto at = core::paragraph::paragraph_at_point(*paragraphs, p.x, p.y);
            // Turned paragraphs do not open the editor, nor does a click with alt held; both
            // return false so the caller can treat the click otherwise.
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
    const auto box = page_box_to_screen(placement, b);
    painter.AddRect({box.left - 2, box.top - 2}, {box.right + 2, box.bottom + 2}, kSelectionBlue, 2, 0, 1.0f);
}

// Returns true when this frame asked for the keyboard, which tells the caller that another frame
// is needed.
bool paragraph_editor_step(App& app, Document& doc, const std::vector<PagePlacement>& pages) {
    if (!app.paragraph_editor) return false;
    if (app.tool_mode != ToolMode::EditText) {
        app.paragraph_editor.reset();
        return false;
    }
    ParagraphEditor& editor = *app.paragraph_editor;
    const PagePlacement* placement = placement_of(pages, editor.page);
    // When the page is scrolled out of view the editor is not drawn, but it stays in the App with
    // its text and shows again once the page does.
    if (!placement) return false;
    const auto& b = editor.paragraph.bbox;
    const auto screen = page_box_to_screen(*placement, b);
    auto box = paragraph_editor_box(screen, placement->rect.right, editor.paragraph.lines.size(),
                                    editor.paragraph.font_size, placement->scale);
    const bool focus_asked = editor.take_focus;

    ImGui::PushID("##paragraph editor");
    const ImVec2 cursor = ImGui::GetCursorScreenPos();
    // A bold paragraph is edited in the interface's heavier face.
    ImFont* face = editor.paragraph.bold && widgets::semibold_font() ? widgets::semibold_font() : ImGui::GetFont();
    ImGui::PushFont(face);
    // GetFontSize includes the window scale, so the scale goes back to 1 before the new one is
    // worked out. A wanted size of 26 with a face of 13 then gives a scale of 2.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::SetWindowFontScale(box.font_size / ImGui::GetFontSize());
    // The whole paragraph shows, wrapped at its width: the box grows down as far as needed.
    WrapState wrap{box.max.x - box.min.x - 6 - ImGui::GetStyle().ScrollbarSize, false};
    std::string shown = view::with_soft_breaks(editor.text, wrap.width, measure_text);
    // One spare line leaves room for the next line typed, and 4 covers the vertical padding of 2
    // above and below. Three lines of 16 need 48 + 16 + 4 = 68.
    const float needed = ImGui::CalcTextSize(shown.c_str()).y + ImGui::GetTextLineHeight() + 4;
    box.max.y = std::max(box.max.y, box.min.y + needed);
    ImGui::SetCursorScreenPos(box.min);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {3, 2});
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0);
    const auto& c = editor.paragraph.colour;
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(255, 255, 255, 255));
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(c[0], c[1], c[2], 255));
    if (editor.take_focus) {
        ImGui::FocusWindow(ImGui::GetCurrentWindow());
        // Applies to the next widget submitted, so no other widget may come between this and the
        // text input.
        ImGui::SetKeyboardFocusHere();
    }
    editor.take_focus = false;
    shell::note_text(editor.text);
    // Checked before the input is submitted: while it is not yet the active item, the extra
    // callback is requested, and on the frame it becomes active that callback moves the cursor to
    // the end. The ID has to be computed inside the PushID scope to match the widget's.
    const bool starting = ImGui::GetActiveID() != ImGui::GetID("##text");
    wrap.to_end = starting;
    if (ImGui::InputTextMultiline("##text", &shown, {box.max.x - box.min.x, box.max.y - box.min.y},
                                  ImGuiInputTextFlags_CallbackEdit |
                                      (starting ? ImGuiInputTextFlags_CallbackAlways : ImGuiInputTextFlags_None),
                                  wrap_on_edit, &wrap)) {
        editor.text = view::without_soft_breaks(shown);
        // An overflow accepted for the earlier text does not carry over to changed text, and the
        // notice about it goes too.
        editor.overflow_accepted = false;
        editor.notice.clear();
    }
    // These queries refer to the last submitted item, so they must stay right behind the input.
    const bool active = ImGui::IsItemActive();
    const bool lost_focus = ImGui::IsItemDeactivated();
    ImGui::PopStyleColor(2);
    ImGui::PopStyleVar(2);
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ImGui::SetCursorScreenPos(cursor);
    ImGui::PopID();
    ImGui::GetWindowDrawList()->AddRect(box.min, box.max, kSelectionBlue, 0, 0, 1.5f);
    if (!editor.notice.empty()) {
        const ImVec2 at{box.min.x, box.max.y + 4};
        // Measured with the same wrap width as the text is drawn with below, so the background
        // fits the wrapped lines.
        const ImVec2 size = ImGui::CalcTextSize(editor.notice.c_str(), nullptr, false, box.max.x - box.min.x);
        auto* painter = ImGui::GetWindowDrawList();
        painter->AddRectFilled({at.x - 2, at.y - 2}, {at.x + size.x + 4, at.y + size.y + 2}, IM_COL32(255, 244, 229, 255));
        painter->AddText(nullptr, 0, at, IM_COL32(150, 60, 0, 255), editor.notice.c_str(), nullptr,
                         box.max.x - box.min.x);
    }

    // ImGui's input gives up the focus on Escape, so lost_focus counts here as well. This has to
    // come before the commit, or a discarded text would be written.
    if ((active || lost_focus) && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        app.paragraph_editor.reset();  // Escape discards
        return false;
    }
    // Enter alone adds a line; Ctrl+Enter ends the editing, which commits like leaving it.
    if (lost_focus) editing::commit_paragraph_editor(app, doc);
    // The local copy is returned because take_focus itself was cleared above.
    return focus_asked;
}

}  // namespace ui::canvas
