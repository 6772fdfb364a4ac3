/*
 * Turns a workbook's theme and style parts into a flat list of cell styles with colours already
 * resolved. The theme is read first, since its colours are an input to every font and fill colour.
 * Number formats, fonts and fills are then gathered into tables, and each cell format follows its
 * ids into them. A missing or unreadable part is no error: it leaves the default theme or an empty
 * style list.
 */
#include "core/xlsx/styles.hpp"

#include "core/package/package.hpp"
#include "core/package/values.hpp"
#include "core/xlsx/xlsx.hpp"

#include <algorithm>
#include <unordered_map>

namespace core::xlsx {

namespace {

// In the order of the theme numbers that colours use, where light comes before dark: 0 is lt1 and
// 1 is dk1. The defaults below and ThemeColors share this index, so the order cannot change in one
// of them alone.
constexpr std::array<const char*, 12> theme_slots = {"lt1",     "dk1",     "lt2",     "dk2",     "accent1", "accent2",
                                                     "accent3", "accent4", "accent5", "accent6", "hlink",   "folHlink"};
constexpr std::array<uint32_t, 12> theme_defaults = {0xFFFFFF, 0x000000, 0xE7E6E6, 0x44546A, 0x4472C4, 0xED7D31,
                                                     0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47, 0x0563C1, 0x954F72};

// The default indexedColors of SpreadsheetML; 0 to 7 repeat 8 to 15.
constexpr std::array<uint32_t, 64> palette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x000000, 0xFFFFFF, 0xFF0000,
    0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080,
    0xC0C0C0, 0x808080, 0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF, 0x000080,
    0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF, 0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99,
    0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99, 0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699,
    0x969696, 0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

flow::Colour rgb(uint32_t value) {
    return {static_cast<float>((value >> 16) & 0xFF) / 255.0f, static_cast<float>((value >> 8) & 0xFF) / 255.0f,
            static_cast<float>(value & 0xFF) / 255.0f};
}

// An absent attribute and an unreadable one both give none, so callers need a single fallback.
std::optional<uint64_t> unsigned_attribute(const xml::XmlNode& node, std::string_view name) {
    const auto value = xml::attribute(node.attributes, name);
    return value ? package::parse_unsigned(*value) : std::nullopt;
}

// The element alone switches the flag on, as in <b/>; only a val of "false", "none" or "0"
// switches it off. "none" is how an underline is turned off, and any other kind, such as "double",
// counts as on.
bool flag_child(const xml::XmlNode& font, std::string_view name) {
    const auto* child = package::first_element(font.children, name);
    if (!child) return false;
    const auto val = xml::attribute(child->attributes, "val");
    return !val || (*val != "false" && *val != "none" && *val != "0");
}

// Each id is checked against its table before use, and one out of range leaves that part of the
// style at its default.
CellStyle read_xf(const xml::XmlNode& xf, const std::unordered_map<uint64_t, std::string>& custom,
                  const std::vector<const xml::XmlNode*>& fonts, const std::vector<const xml::XmlNode*>& fills,
                  const ThemeColors& theme) {
    CellStyle style;
    const uint64_t format_id = unsigned_attribute(xf, "numFmtId").value_or(0);
    // The workbook's own codes are looked up first, so one that redefines a built-in id wins. A
    // missing id counts as 0, which has no built-in code and leaves the format empty.
    if (auto it = custom.find(format_id); it != custom.end()) {
        style.number_format = it->second;
    } else if (auto code = builtin_format_code(format_id)) {
        style.number_format = std::string(*code);
    }
    // "General" in any case means no format. The length is tested first because the comparison
    // runs over the code's length: a shorter code such as "gen" would match as a prefix, and a
    // longer one would read past the literal.
    if (style.number_format && style.number_format->size() == 7 &&
        std::equal(style.number_format->begin(), style.number_format->end(), "general",
                   [](char a, char b) { return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b; })) {
        style.number_format.reset();
    }
    if (auto font_id = unsigned_attribute(xf, "fontId"); font_id && *font_id < fonts.size()) {
        const auto& font = *fonts[*font_id];
        style.bold = flag_child(font, "b");
        style.italic = flag_child(font, "i");
        style.underline = flag_child(font, "u");
        style.strike = flag_child(font, "strike");
        if (const auto* sz = package::first_element(font.children, "sz")) {
            if (auto val = xml::attribute(sz->attributes, "val")) {
                // Kept between 4 and 72, so a size of 100 becomes 72; an unreadable size leaves
                // the default.
                if (auto size = package::parse_decimal(*val)) style.size = std::clamp(*size, 4.0, 72.0);
            }
        }
        if (const auto* color = package::first_element(font.children, "color")) style.font_color = resolve_color(color->attributes, theme);
        if (const auto* name = package::first_element(font.children, "name")) {
            if (auto val = xml::attribute(name->attributes, "val")) style.font_name = std::string(*val);
        }
    }
    if (auto fill_id = unsigned_attribute(xf, "fillId"); fill_id && *fill_id < fills.size()) {
        const auto* pattern = package::first_element(fills[*fill_id]->children, "patternFill");
        // In a solid fill the foreground colour is the one that covers the cell, so the background
        // colour is not read. Other patterns give no fill.
        if (pattern && xml::attribute(pattern->attributes, "patternType") == "solid") {
            if (const auto* fg = package::first_element(pattern->children, "fgColor")) style.fill = resolve_color(fg->attributes, theme);
        }
    }
    if (const auto* alignment = package::first_element(xf.children, "alignment")) {
        const auto horizontal = xml::attribute(alignment->attributes, "horizontal").value_or("");
        if (horizontal == "left") style.horizontal = HorizontalAlignment::Left;
        if (horizontal == "center" || horizontal == "centerContinuous") style.horizontal = HorizontalAlignment::Centre;
        if (horizontal == "right") style.horizontal = HorizontalAlignment::Right;
        const auto wrap = xml::attribute(alignment->attributes, "wrapText").value_or("");
        // "fill" and "justify" have no alignment of their own here: the horizontal setting stays
        // at its default and the text wraps, even without wrapText.
        style.wrap = wrap == "1" || wrap == "true" || horizontal == "fill" || horizontal == "justify";
    }
    return style;
}

}  // namespace

ThemeColors default_theme_colors() {
    ThemeColors colors{};
    for (size_t i = 0; i < colors.size(); ++i) colors[i] = rgb(theme_defaults[i]);
    return colors;
}

ThemeColors read_theme_colors(const zip::ZipArchive& archive, const package::RelationshipMap& workbook_relationships) {
    // Starts from the defaults and overwrites slot by slot, so a theme that is missing, broken or
    // incomplete still gives twelve usable colours.
    ThemeColors colors = default_theme_colors();
    const std::string part = package::relationship_target(workbook_relationships, "theme", "xl/theme/theme1.xml");
    if (!zip::find_entry(archive.entries, part)) return colors;
    auto root = package::read_part_xml(archive, part);
    if (!root) return colors;
    const auto* elements = package::first_element(root->children, "themeElements");
    const auto* scheme = elements ? package::first_element(elements->children, "clrScheme") : nullptr;
    if (!scheme) return colors;
    for (size_t i = 0; i < theme_slots.size(); ++i) {
        const auto* slot = package::first_element(scheme->children, theme_slots[i]);
        if (!slot) continue;
        const auto elements_of_slot = xml::element_refs(slot->children);
        if (elements_of_slot.empty()) continue;
        const auto& attributes = elements_of_slot.front()->attributes;
        // A system colour has a name such as "windowText" in val and its actual hex value in
        // lastClr, so lastClr is tried first. A plain colour has only val.
        auto value = xml::attribute(attributes, "lastClr");
        if (!value) value = xml::attribute(attributes, "val");
        if (!value) continue;
        if (auto colour = package::parse_hex_color(*value)) colors[i] = *colour;
    }
    return colors;
}

std::vector<CellStyle> read_styles(const zip::ZipArchive& archive, const package::RelationshipMap& workbook_relationships,
                                   const ThemeColors& theme) {
    const std::string part = package::relationship_target(workbook_relationships, "styles", "xl/styles.xml");
    if (!zip::find_entry(archive.entries, part)) return {};
    auto root = package::read_part_xml(archive, part);
    if (!root) return {};
    std::unordered_map<uint64_t, std::string> custom;
    for (const auto* format : child_elements(root->children, "numFmts", "numFmt")) {
        const auto id = unsigned_attribute(*format, "numFmtId");
        const auto code = xml::attribute(format->attributes, "formatCode");
        // Entries without a readable id or a code are skipped. When an id comes twice, the later
        // code replaces the earlier.
        if (!id || *id > UINT32_MAX || !code) continue;
        custom.insert_or_assign(*id, std::string(*code));
    }
    // These are pointers into the parsed tree, so root has to live until the last style is read.
    const auto fonts = child_elements(root->children, "fonts", "font");
    const auto fills = child_elements(root->children, "fills", "fill");
    std::vector<CellStyle> styles;
    // Each entry gives exactly one style, even a bare one: cells refer to styles by position, and
    // leaving one out would shift all that follow.
    for (const auto* xf : child_elements(root->children, "cellXfs", "xf")) styles.push_back(read_xf(*xf, custom, fonts, fills, theme));
    return styles;
}

// Ids not listed, among them 0, give none. The views point at string literals, so they stay valid
// for the whole run.
std::optional<std::string_view> builtin_format_code(uint64_t id) {
    switch (id) {
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 12: return "# ?/?";
        case 13: return "# ?\?/?\?";
        case 14: return "yyyy-mm-dd";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "yyyy-mm-dd h:mm";
        case 37: return "#,##0 ;(#,##0)";
        case 38: return "#,##0 ;[Red](#,##0)";
        case 39: return "#,##0.00;(#,##0.00)";
        case 40: return "#,##0.00;[Red](#,##0.00)";
        case 41: return R"(_(* #,##0_);_(* (#,##0);_(* "-"_);_(@_))";
        case 42: return R"(_("$"* #,##0_);_("$"* (#,##0);_("$"* "-"_);_(@_))";
        case 43: return R"(_(* #,##0.00_);_(* (#,##0.00);_(* "-"??_);_(@_))";
        case 44: return R"(_("$"* #,##0.00_);_("$"* (#,##0.00);_("$"* "-"??_);_(@_))";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mm:ss.0";
        case 48: return "##0.0E+0";
        default: return std::nullopt;
    }
}

// An explicit rgb value wins and is returned as it is, without tint. If it cannot be read, the
// theme number is tried, then the palette index.
std::optional<flow::Colour> resolve_color(std::span<const xml::XmlAttribute> attributes, const ThemeColors& theme) {
    if (auto rgb_value = xml::attribute(attributes, "rgb")) {
        if (auto colour = package::parse_hex_color(*rgb_value)) return colour;
    }
    auto number = [&](std::string_view name) -> std::optional<uint64_t> {
        const auto value = xml::attribute(attributes, name);
        return value ? package::parse_unsigned(*value) : std::nullopt;
    };
    std::optional<flow::Colour> base;
    if (auto index = number("theme")) {
        // A readable theme number settles the source: when it is out of range the result is none,
        // and the palette is not tried.
        if (*index < theme.size()) base = theme[*index];
    } else if (auto indexed = number("indexed")) {
        // Indexes from 64 on lie outside the palette and give none, which leaves the choice of
        // colour to the caller.
        if (*indexed < palette.size()) base = rgb(palette[*indexed]);
    }
    if (!base) return std::nullopt;
    double tint = 0;
    if (auto value = xml::attribute(attributes, "tint")) tint = std::clamp(package::parse_decimal(*value).value_or(0.0), -1.0, 1.0);
    for (auto& c : *base) {
        // A negative tint darkens towards black and a positive one lightens towards white, in each
        // channel: -0.25 takes 0.8 to 0.6, and 0.4 takes 0.5 to 0.7. With the tint held between -1
        // and 1, a channel cannot leave the range 0 to 1.
        c = tint < 0 ? static_cast<float>(c * (1 + tint)) : static_cast<float>(c + (1 - c) * tint);
    }
    return base;
}

}  // namespace core::xlsx
