// The workbook's cell formats flattened into one style each (number format, font, solid
// fill, horizontal alignment), with the theme colours they may refer to. Forgiving: a
// missing or unreadable part gives the defaults, never an error.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/package.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::xlsx {

// lt1, dk1, lt2, dk2, accent1..6, hlink, folHlink: a colour's theme index order.
using ThemeColors = std::array<flow::Colour, 12>;

ThemeColors default_theme_colors();

enum class HorizontalAlignment : uint8_t { Left, Centre, Right };

struct CellStyle {
    std::optional<std::string> number_format;  // none is General
    std::optional<std::string> font_name;
    std::optional<flow::Colour> font_color;
    std::optional<flow::Colour> fill;
    double size = 11;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    std::optional<HorizontalAlignment> horizontal;
    bool wrap = false;  // the text wraps in its cell rather than running into the next
};

ThemeColors read_theme_colors(const zip::ZipArchive& archive, const package::RelationshipMap& workbook_relationships);

// One style per cell format, in order; empty without a readable styles part.
std::vector<CellStyle> read_styles(const zip::ZipArchive& archive, const package::RelationshipMap& workbook_relationships,
                                   const ThemeColors& theme);

std::optional<std::string_view> builtin_format_code(uint64_t id);

// The colour of a color or fgColor element: rgb, else theme or indexed with its tint.
std::optional<flow::Colour> resolve_color(std::span<const xml::XmlAttribute> attributes, const ThemeColors& theme);

}  // namespace core::xlsx
