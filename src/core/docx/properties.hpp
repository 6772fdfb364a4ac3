// Paragraph and run formatting of a Word document: the two property records read from
// "pPr" and "rPr", laid over one another in the order defaults, table style, paragraph
// style, direct formatting, and the finished look of a run.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/values.hpp"
#include "core/xml/xml.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace core::docx {

enum class LineRule : uint8_t { Auto, AtLeast, Exact };

struct LineSpacing {
    LineRule rule = LineRule::Auto;
    double value = 1;
};

struct NumberingRef {
    std::string id;
    uint32_t level = 0;
};

// Each field unset changes nothing when the record is laid over another. The shading and
// highlight hold "none" as a set value, which hides an inherited colour.
struct ParagraphProps {
    std::optional<double> left_indent;
    std::optional<double> right_indent;
    std::optional<double> first_line_indent;
    std::optional<double> space_before;
    std::optional<double> space_after;
    std::optional<LineSpacing> line;
    std::optional<NumberingRef> numbering;
    std::optional<std::optional<flow::Colour>> shading;
    std::optional<uint8_t> heading;  // 0 not a heading, else 1..9
    std::optional<bool> justify;
    std::optional<bool> keep_with_next;
    std::optional<bool> page_break_before;
    // No space between this paragraph and a neighbour of the same style (list paragraphs).
    std::optional<bool> contextual_spacing;
    std::optional<bool> border;
    std::optional<uint8_t> alignment;  // 0 left, 1 centre, 2 right
};

enum class Vertical : uint8_t { Baseline = 0, Superscript = 1, Subscript = 2 };

struct RunProps {
    std::optional<double> size;
    std::optional<std::string> font;
    std::optional<flow::Colour> color;
    std::optional<std::optional<flow::Colour>> highlight;
    std::optional<bool> bold, italic, underline, strike, caps, small_caps, hidden;
    std::optional<Vertical> vertical;
    std::optional<std::string> style;  // "rStyle", resolved by the run reader
};

struct RunStyle {
    std::optional<std::string> font;
    package::FontClass font_class = package::FontClass::Serif;
    double size = 11;
    flow::Colour color = {0, 0, 0};
    std::optional<flow::Colour> background;
    bool bold = false, italic = false, underline = false, strike = false;
    bool caps = false, hidden = false;
    uint8_t vertical = 0;
};

struct ThemeFonts {
    std::optional<std::string> major;
    std::optional<std::string> minor;
};

// A trimmed decimal number; none when unreadable or not finite.
std::optional<double> number_value(std::optional<std::string_view> text);
// Twentieths of a point to points, within -3000..3000.
std::optional<double> twips_value(std::optional<std::string_view> text);
// The element's "val" as an on/off switch.
bool on_off(const xml::XmlNode& element);

ParagraphProps read_paragraph_props(std::span<const xml::XmlNode> children);
RunProps read_run_props(std::span<const xml::XmlNode> children, const ThemeFonts& theme);
ParagraphProps merge_paragraph_props(const ParagraphProps& lower, const ParagraphProps& upper);
RunProps merge_run_props(const RunProps& lower, const RunProps& upper);
RunStyle run_style(const RunProps& props);

// ICU's full mapping, so "ß" becomes "SS".
std::string upper_case(std::string_view text);

// A flow run of the text with the look applied.
flow::FlowRun flow_run(const RunStyle& style, std::string text);

}  // namespace core::docx
