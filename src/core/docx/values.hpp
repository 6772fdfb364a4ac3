// Small values the Word and Excel readers share: hexadecimal colours, the generic family a
// font name stands for, and a theme's major and minor Latin typefaces.
#pragma once

#include "core/flow/model.hpp"
#include "core/xml/xml.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core::docx {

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

}  // namespace core::docx
