#include "ui/view/paragraph_editor.hpp"

#include "ui/shell/shell.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::view {
std::pair<std::string, bool> rewrite_notice(const ParagraphRewrite& outcome) {
    if (outcome.removed) return {"The paragraph was removed.", false};
    std::string text = "Paragraph changed (font: " + outcome.font + ").";
    if (outcome.missing > 0)
        text += " " + std::to_string(outcome.missing) + " characters do not exist in this font and are missing.";
    if (outcome.overflows) {
        text += " The new text needs more room than the page has here and now runs into what follows. Shorten it, "
                "or press Undo.";
        return {text, true};
    }
    if (outcome.shrunk) text += " The text was made a little smaller so that it fits.";
    return {text, false};
}

EditorBox paragraph_editor_box(ScreenRect paragraph, float page_right, std::size_t lines, double font_size,
                               float scale) {
    const float left = paragraph.left - 4, top = paragraph.top - 3, bottom = paragraph.bottom + 3;
    float width = std::max(140.0f, paragraph.right - paragraph.left + 8);
    if (lines < 2) width = std::min(width + 260, std::max(140.0f, page_right - left - 12));
    const float size = std::clamp(static_cast<float>(font_size) * scale, 7.0f, 60.0f);
    return {{left, top}, {left + width, bottom}, size};
}

}  // namespace ui::view
