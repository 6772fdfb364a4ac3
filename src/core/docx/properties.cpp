/*
 * Reads the property elements of paragraphs and runs, lays one set over another, and turns the
 * result into finished run styles. Every field is optional, and unset means that this layer says
 * nothing. The path runs from read_paragraph_props or read_run_props through the merge functions,
 * lower layer first, and for runs on to run_style and flow_run. Defaults may be filled in only in
 * that last stage, because a default set earlier would hide the value of a lower layer. Nothing
 * here keeps state between calls.
 */
#include "core/docx/properties.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace core::docx {

namespace {

std::optional<std::string_view> val(const xml::XmlNode& element) { return xml::attribute(element.attributes, "val"); }

// The second name is tried when the first is missing or not a number, as with "left" and "start";
// an empty second name means there is no alternative.
std::optional<double> clamped_twips(const xml::XmlNode& element, std::string_view first, std::string_view second) {
    if (auto v = twips_value(xml::attribute(element.attributes, first))) return v;
    if (second.empty()) return std::nullopt;
    return twips_value(xml::attribute(element.attributes, second));
}

// The highlighter's named colours.
constexpr std::array<std::pair<std::string_view, flow::Colour>, 16> highlight_names = {{
    {"yellow", {1, 1, 0}},        {"green", {0, 1, 0}},         {"cyan", {0, 1, 1}},
    {"magenta", {1, 0, 1}},       {"blue", {0, 0, 1}},          {"red", {1, 0, 0}},
    {"darkBlue", {0, 0, 0.5f}},   {"darkCyan", {0, 0.5f, 0.5f}}, {"darkGreen", {0, 0.5f, 0}},
    {"darkMagenta", {0.5f, 0, 0.5f}}, {"darkRed", {0.5f, 0, 0}}, {"darkYellow", {0.5f, 0.5f, 0}},
    {"darkGray", {0.5f, 0.5f, 0.5f}}, {"lightGray", {0.75f, 0.75f, 0.75f}}, {"black", {0, 0, 0}},
    {"white", {1, 1, 1}},
}};

template <typename T>
void lay(std::optional<T>& out, const std::optional<T>& upper) {
    // For shading and highlight T is itself an optional, so an upper layer that says "no colour"
    // counts as set and clears the colour below it.
    if (upper) out = upper;
}

}  // namespace

std::optional<double> number_value(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    return package::parse_decimal(base::trim_unicode_white_space(*text));
}

// A twip is a twentieth of a point: "720" gives 36. Results are held within 3000 points either
// way.
std::optional<double> twips_value(std::optional<std::string_view> text) {
    const auto v = number_value(text);
    if (!v) return std::nullopt;
    return std::clamp(*v / 20, -3000.0, 3000.0);
}

// The element's presence alone switches the property on, and so does any value not listed. "none"
// is in the list for underlines, whose value is a line kind and not a switch.
bool on_off(const xml::XmlNode& element) {
    const auto v = val(element);
    return !(v && (*v == "0" || *v == "off" || *v == "none" || *v == "false"));
}

std::string upper_case(std::string_view text) {
    auto s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // The root locale keeps the result the same on every machine; under Turkish rules "i" would
    // get a dotted capital. The length can change, as "ß" becomes "SS".
    s.toUpper(icu::Locale::getRoot());
    std::string out;
    s.toUTF8String(out);
    return out;
}

// A field stays unset unless its element is present, and where an element is repeated the later
// one wins.
ParagraphProps read_paragraph_props(std::span<const xml::XmlNode> children) {
    ParagraphProps p;
    for (const auto& child : children) {
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        if (name == "jc") {
            // Both fields are set for every jc, so that a left or centred paragraph also switches
            // off justification inherited from its style.
            p.alignment = 0;
            p.justify = false;
            const auto v = val(child).value_or("");
            if (v == "end" || v == "right") p.alignment = 2;
            else if (v == "center") p.alignment = 1;
            else if (v == "both" || v == "distribute") p.justify = true;
        } else if (name == "ind") {
            lay(p.left_indent, clamped_twips(child, "left", "start"));
            lay(p.right_indent, clamped_twips(child, "right", "end"));
            // A hanging indent wins over firstLine and is stored as a negative first-line indent:
            // "360" gives -18 points.
            if (auto hanging = clamped_twips(child, "hanging", "")) {
                p.first_line_indent = -*hanging;
            } else {
                lay(p.first_line_indent, clamped_twips(child, "firstLine", ""));
            }
        } else if (name == "spacing") {
            // Negative spacing is raised to 0.
            if (auto v = clamped_twips(child, "before", "")) p.space_before = std::max(0.0, *v);
            if (auto v = clamped_twips(child, "after", "")) p.space_after = std::max(0.0, *v);
            const auto line = number_value(xml::attribute(child.attributes, "line"));
            // A zero or negative line value is ignored, so a lower layer's spacing stays. The unit
            // depends on the rule: "360" means 18 points for atLeast and exact, but 1.5 lines
            // otherwise, counted in 240ths.
            if (line && *line > 0) {
                const auto rule = xml::attribute(child.attributes, "lineRule").value_or("");
                if (rule == "atLeast") p.line = LineSpacing{LineRule::AtLeast, *line / 20};
                else if (rule == "exact") p.line = LineSpacing{LineRule::Exact, *line / 20};
                else p.line = LineSpacing{LineRule::Auto, *line / 240};
            }
        } else if (name == "contextualSpacing") {
            p.contextual_spacing = on_off(child);
        } else if (name == "shd") {
            // Sets the outer optional even when fill is no hex colour, so such a fill removes the
            // style's shading.
            p.shading = package::parse_hex_color(xml::attribute(child.attributes, "fill").value_or(""));
        } else if (name == "pBdr") {
            // Only top and bottom count, because the flag serves to turn an empty paragraph into a
            // horizontal rule. A pBdr with neither drawn still stores false, which overrides a
            // border from the style.
            bool border = false;
            for (const auto& side : child.children) {
                if (!side.is_element()) continue;
                const auto side_name = xml::local_name(side.name);
                if (side_name != "top" && side_name != "bottom") continue;
                const auto v = val(side).value_or("");
                if (v != "nil" && v != "none") border = true;
            }
            p.border = border;
        } else if (name == "numPr") {
            // Starting from "0" matters: list_label gives no label for it, so a paragraph can
            // switch off the numbering of its style.
            NumberingRef ref{"0", 0};
            if (const auto* id = package::first_element(child.children, "numId")) ref.id = std::string(val(*id).value_or("0"));
            if (const auto* level = package::first_element(child.children, "ilvl")) {
                const auto v = number_value(val(*level));
                // Cut to a whole number from 0 to 8, the valid indexes of the nine-level arrays:
                // "12" gives 8.
                ref.level = v ? static_cast<uint32_t>(std::clamp(std::trunc(*v), 0.0, 8.0)) : 0;
            }
            p.numbering = ref;
        } else if (name == "keepNext") {
            p.keep_with_next = on_off(child);
        } else if (name == "pageBreakBefore") {
            p.page_break_before = on_off(child);
        } else if (name == "outlineLvl") {
            const auto v = number_value(val(child));
            // Outline levels 0 to 8 become headings 1 to 9. Anything else stores 0, body text,
            // which overrides a heading level from the style.
            p.heading = v && *v >= 0 && *v <= 8 ? static_cast<uint8_t>(*v + 1) : 0;
        }
    }
    return p;
}

RunProps read_run_props(std::span<const xml::XmlNode> children, const ThemeFonts& theme) {
    RunProps r;
    for (const auto& child : children) {
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        if (name == "sz") {
            // Sizes come in half-points: "22" gives 11.
            if (auto v = number_value(val(child))) r.size = std::clamp(*v / 2, 1.0, 400.0);
        } else if (name == "rFonts") {
            if (auto ascii = xml::attribute(child.attributes, "ascii"); ascii && !ascii->empty()) {
                r.font = std::string(*ascii);
            } else if (auto hansi = xml::attribute(child.attributes, "hAnsi"); hansi && !hansi->empty()) {
                r.font = std::string(*hansi);
            } else if (auto themed = xml::attribute(child.attributes, "asciiTheme")) {
                // Any theme name that does not begin with "major" takes the minor font; if the
                // theme lacks that font, r.font stays as it was.
                const auto& font = themed->starts_with("major") ? theme.major : theme.minor;
                if (font) r.font = font;
            }
        } else if (name == "color") {
            // A value that is no hex colour leaves the field unset, so the colour of the lower
            // layer shows through, unlike highlight below.
            lay(r.color, package::parse_hex_color(val(child).value_or("")));
        } else if (name == "highlight") {
            const auto v = val(child).value_or("");
            // Set to "no colour" first, so that "none" or an unknown name clears an inherited
            // highlight.
            r.highlight = std::optional<flow::Colour>{};
            for (const auto& [n, colour] : highlight_names) {
                if (n == v) r.highlight = std::optional<flow::Colour>{colour};
            }
        } else if (name == "shd") {
            // Shading only fills in where no highlight was read. As the highlight branch assigns
            // without a check, highlight wins whichever comes first.
            if (!r.highlight) r.highlight = package::parse_hex_color(xml::attribute(child.attributes, "fill").value_or(""));
        } else if (name == "b") {
            r.bold = on_off(child);
        } else if (name == "i") {
            r.italic = on_off(child);
        } else if (name == "u") {
            r.underline = on_off(child);
        } else if (name == "strike" || name == "dstrike") {
            r.strike = on_off(child);
        } else if (name == "caps") {
            r.caps = on_off(child);
        } else if (name == "smallCaps") {
            r.small_caps = on_off(child);
        } else if (name == "vanish") {
            r.hidden = on_off(child);
        } else if (name == "vertAlign") {
            const auto v = val(child).value_or("");
            // Any other value stores the baseline explicitly, which cancels a raised or lowered
            // position from the style.
            r.vertical = v == "superscript" ? Vertical::Superscript : v == "subscript" ? Vertical::Subscript : Vertical::Baseline;
        } else if (name == "rStyle") {
            if (auto v = val(child)) r.style = std::string(*v);
        }
    }
    return r;
}

// Fields are listed by hand, so a new one has to be added here, or the upper layer's value is
// lost.
ParagraphProps merge_paragraph_props(const ParagraphProps& lower, const ParagraphProps& upper) {
    ParagraphProps out = lower;
    lay(out.left_indent, upper.left_indent);
    lay(out.right_indent, upper.right_indent);
    lay(out.first_line_indent, upper.first_line_indent);
    lay(out.space_before, upper.space_before);
    lay(out.space_after, upper.space_after);
    lay(out.line, upper.line);
    lay(out.numbering, upper.numbering);
    lay(out.shading, upper.shading);
    lay(out.heading, upper.heading);
    lay(out.justify, upper.justify);
    lay(out.keep_with_next, upper.keep_with_next);
    lay(out.page_break_before, upper.page_break_before);
    lay(out.contextual_spacing, upper.contextual_spacing);
    lay(out.border, upper.border);
    lay(out.alignment, upper.alignment);
    return out;
}

// The same holds here: a size of 11 below and an unset size above give 11, while 14 above gives
// 14.
RunProps merge_run_props(const RunProps& lower, const RunProps& upper) {
    RunProps out = lower;
    lay(out.size, upper.size);
    lay(out.font, upper.font);
    lay(out.color, upper.color);
    lay(out.highlight, upper.highlight);
    lay(out.bold, upper.bold);
    lay(out.italic, upper.italic);
    lay(out.underline, upper.underline);
    lay(out.strike, upper.strike);
    lay(out.caps, upper.caps);
    lay(out.small_caps, upper.small_caps);
    lay(out.hidden, upper.hidden);
    lay(out.vertical, upper.vertical);
    lay(out.style, upper.style);
    return out;
}

RunStyle run_style(const RunProps& props) {
    RunStyle s;
    s.font = props.font;
    // A missing font name is passed on as none, with Serif as the fallback class.
    s.font_class = package::font_class(props.font ? std::optional<std::string_view>(*props.font) : std::nullopt, package::FontClass::Serif);
    s.size = props.size.value_or(11);
    s.color = props.color.value_or(flow::Colour{0, 0, 0});
    s.background = props.highlight.value_or(std::nullopt);
    s.bold = props.bold.value_or(false);
    s.italic = props.italic.value_or(false);
    s.underline = props.underline.value_or(false);
    s.strike = props.strike.value_or(false);
    // Small capitals are shown as full capitals of the same size.
    s.caps = props.caps.value_or(false) || props.small_caps.value_or(false);
    s.hidden = props.hidden.value_or(false);
    s.vertical = static_cast<uint8_t>(props.vertical.value_or(Vertical::Baseline));
    return s;
}

// Caps and hidden have no field in the run, so the text must already be upper-cased and hidden
// text left out by the caller. Link and picture are also the caller's to set.
flow::FlowRun flow_run(const RunStyle& style, std::string text) {
    flow::FlowRun run;
    run.text = std::move(text);
    run.font_family = style.font;
    run.generic_family = static_cast<uint8_t>(style.font_class);
    run.size = style.size;
    run.colour = style.color;
    run.highlight = style.background;
    run.bold = style.bold;
    run.italic = style.italic;
    run.underline = style.underline;
    run.strikethrough = style.strike;
    run.vertical_position = style.vertical;
    return run;
}

}  // namespace core::docx
