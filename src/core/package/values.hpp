// Small values the Word and Excel readers share: hexadecimal colours, the generic family a
// font name stands for, a theme's major and minor Latin typefaces, and numbers as the
// packages write them.
#pragma once

#include "core/flow/model.hpp"
#include "core/xml/xml.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::package {

// The flow run's generic family values.
enum class FontClass : uint8_t { Serif = 0, SansSerif = 1, Monospace = 2 };

// "RRGGBB" or "AARRGGBB", any number of leading "#", white space around; none otherwise
// ("auto" included), never black in place of nothing.
std::optional<flow::Colour> parse_hex_color(std::string_view text);

// The family that stands in when the named font is missing; the default only when there is
// no name at all.
FontClass font_class(std::optional<std::string_view> font_name, FontClass fallback);

// `which` is "majorFont" or "minorFont".
std::optional<std::string> theme_font(std::span<const xml::XmlNode> root_children, std::string_view which);

// A decimal number as the workbook writes it (sign, fraction, exponent), without the locale;
// none unless the whole text reads and is finite.
std::optional<double> parse_decimal(std::string_view text);

// Digits with one optional leading "+", within 64 bits; none otherwise.
std::optional<uint64_t> parse_unsigned(std::string_view text);

// What the notice says of a document that writes its text top to bottom.
inline constexpr std::string_view vertical_text_note = "Text written vertically is set horizontally.";

// The parts of a conversion's notice: "1 chart" or "3 charts"; "a", "a and b", "a, b and c".
std::string counted(size_t n, std::string_view one, std::string_view many);
std::string listed(std::span<const std::string> parts);

}  // namespace core::package
