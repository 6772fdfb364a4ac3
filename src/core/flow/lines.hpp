// The records the line engine passes between breaking and measuring and hands on to the
// rest of the layout, and the classes it sorts characters into. Lengths are points; in a
// line x grows right from the left edge of the paragraph's area, y down from the line's top.
#pragma once

#include "core/flow/model.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace core::flow {

struct InlinePicture {
    size_t picture = 0;  // index into the layout's picture list
    double width = 0;
    double height = 0;
};

struct ParagraphGeometry {
    double left_indent = 0;
    double first_line_indent = 0;
    double first_line_width = 1;
    double full_width = 1;
    double default_size = 11;
    double line_spacing = 1.2;
    double tab_interval = 36;
    std::optional<double> marker_x;  // where a marker at the indent starts
    std::vector<InlinePicture> pictures;
};

enum class BreakKind : uint8_t { Text, Space, Tab, LineBreak, Picture };

// One unbreakable unit of a paragraph.
struct BreakItem {
    uint32_t run = 0;
    uint32_t start = 0;  // byte range in the run's text; a picture's inline index in start
    uint32_t end = 0;
    float width = 0;
    uint16_t font = 0;
    BreakKind kind = BreakKind::Text;
    bool break_after = false;
    bool soft_hyphen = false;
};

// A line being filled is made of pieces; a Text item may be split over several lines.
struct LinePiece {
    size_t item = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    double width = 0;
    bool hyphen = false;
};

struct TextItem {
    std::string text;
    double x = 0;
    double baseline = 0;
    size_t font = 0;
    double size = 0;
    double word_spacing = 0;
    Colour colour = {0, 0, 0};
    bool fake_bold = false;
    bool fake_italic = false;
    bool rtl = false;  // right to left: the text is logical, shaped from the right
};

struct FillRectItem {
    double x = 0, y = 0, width = 0, height = 0;
    Colour colour = {0, 0, 0};
    bool over_text = false;
};

struct FrameItem {
    double x = 0, y = 0, width = 0, height = 0;
};

struct PictureItem {
    double x = 0, y = 0, width = 0, height = 0;
    size_t picture = 0;
};

struct LinkAreaItem {
    std::string target;
    double x = 0, y = 0, width = 0, height = 0;
};

struct AnchorItem {
    std::optional<std::string> anchor;
    uint8_t heading_level = 0;
    std::optional<std::string> outline_title;
};

using LineItem = std::variant<TextItem, FillRectItem, FrameItem, PictureItem, LinkAreaItem, AnchorItem>;

struct FlowLine {
    std::vector<LineItem> items;
    double height = 0;
    double space_before = 0;
    double space_after = 0;
    bool keep = false;  // stays on the page of the line before it
};

enum class CharClass { Tab, LineBreak, Space, SoftHyphen, ZeroWidthSpace, Invisible, Visible };

CharClass char_class(char32_t c);


}  // namespace core::flow
