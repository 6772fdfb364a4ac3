/*
 * Wraps a paragraph's text for its in-place editor and unwraps it again, places that editor on the
 * screen, and words the result of a rewrite. The two text functions are inverses as long as the
 * text holds no "\r" of its own.
 */
#include "ui/view/paragraph_editor.hpp"

#include "ui/shell/shell.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

namespace ui::view {
// An overflow returns early as an error, so its message leaves out the shrinking; missing
// characters are told either way.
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

std::string without_soft_breaks(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The pair is tested before the single characters, so its "\n" goes too, while a lone "\n"
        // stays.
        if (shown.substr(i, kSoftBreak.size()) == kSoftBreak) {
            i += kSoftBreak.size() - 1;
            continue;
        }
        if (shown[i] != '\r') out += shown[i];
    }
    return out;
}

std::string with_soft_breaks(std::string_view text, float width, float (*measure)(std::string_view)) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t start = 0;
    while (true) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        std::size_t from = 0, space = std::string_view::npos;  // the last space of the line being filled
        // The step past the end counts as a space, so the last word is measured too.
        for (std::size_t i = 0; i <= line.size(); ++i) {
            if (i < line.size() && line[i] != ' ') continue;
            // The word ending here runs past the edge: the line ends at the space before it.
            if (space != std::string_view::npos && measure(line.substr(from, i - from)) > width) {
                out.append(line.substr(from, space + 1 - from));
                out += kSoftBreak;
                from = space + 1;
                space = std::string_view::npos;
            }
            if (i < line.size()) space = i;
        }
        out.append(line.substr(from));
        if (end >= text.size()) break;
        out += '\n';
        start = end + 1;
    }
    return out;
}

EditorBox paragraph_editor_box(ScreenRect paragraph, float page_right, std::size_t lines, double font_size,
                               float scale) {
    const float left = paragraph.left - 4, top = paragraph.top - 3, bottom = paragraph.bottom + 3;
    float width = std::max(140.0f, paragraph.right - paragraph.left + 8);
    // A single line gets room to type, up to the page's edge: 140 wide at left 46 with page_right
    // 300 gives min(400, 242) = 242.
    if (lines < 2) width = std::min(width + 260, std::max(140.0f, page_right - left - 12));
    const float size = std::clamp(static_cast<float>(font_size) * scale, 13.0f, 60.0f);
    return {{left, top}, {left + width, bottom}, size};
}

}  // namespace ui::view
