// Editing text where it stands: the paragraph under the pointer outlined in the Edit text
// mode, a click opening an editor over it, and the commit that rewrites it in one edit.
#pragma once

#include "core/paragraph/paragraph.hpp"
#include "ui/view/gesture.hpp"
#include "ui/view/view.hpp"

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::view {

// The in-place editor of a paragraph: a copy of it as found on the page, the text being
// typed, and the page's paragraph list it was taken from (handed on to the rewrite).
struct ParagraphEditor {
    std::uint64_t page = 0;
    core::paragraph::PageParagraph paragraph;
    std::string text;
    ParagraphList paragraphs;
    bool take_focus = true;
    // Said under the editor before a text that does not fit even made smaller is applied;
    // committing once more applies it anyway.
    std::string notice;
    bool overflow_accepted = false;
};

// The editor's lines break where the paragraph's width runs out: a soft break is "\r\n"
// after the space it replaces (the toolkit draws no "\r"); hard breaks are a lone "\n".
inline constexpr std::string_view kSoftBreak = "\r\n";
// The text without its soft breaks.
std::string without_soft_breaks(std::string_view shown);
// The text with soft breaks where a line of `width` is full, by `measure` (the width of a
// piece of text); a word longer than a line stays whole.
std::string with_soft_breaks(std::string_view text, float width, float (*measure)(std::string_view));

// What a rewrite reports: the paragraph removed (an empty text), or rewritten with a font,
// the number of characters that font lacks, whether the text was made smaller and whether it
// now runs into what follows.
struct ParagraphRewrite {
    bool removed = false;
    std::string font;
    std::uint64_t missing = 0;
    bool shrunk = false;
    bool overflows = false;
};

// The notice for a rewrite and whether it is an error (an overflow is).
std::pair<std::string, bool> rewrite_notice(const ParagraphRewrite& outcome);

// Where the editor lies on the screen for the paragraph's screen box, and its font size (a
// readable one: never below the interface's own).
struct EditorBox {
    ImVec2 min, max;
    float font_size = 0;
};
EditorBox paragraph_editor_box(ScreenRect paragraph, float page_right, std::size_t lines, double font_size,
                               float scale);

}  // namespace ui::view
