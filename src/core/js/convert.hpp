// Conversions between numbers and texts that need no interpreter: number texts, text to
// number, parseFloat/parseInt readers and the percent codings.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::js {

// The language's Number-to-String text (shortest round-trip digits).
std::string number_to_text(double x);

// Text to Number as numeric operators read a text.
double string_to_number(std::string_view text);
// Length in bytes of the longest prefix that is a decimal literal (0 when none).
size_t decimal_prefix_length(std::string_view text);
double parse_float(std::string_view text);
double parse_int(std::string_view text, double radix);
// "1e21" -> "1e+21".
std::string insert_exponent_plus(std::string_view text);

// escape/encodeURI style coding; `escape_style` picks %uXXXX for characters above U+00FF.
std::string percent_encode(std::string_view text, std::string_view keep, bool escape_style);
std::string percent_decode(std::string_view text, bool escape_style);
std::optional<uint32_t> parse_hex_chars(const std::vector<char32_t>& chars, size_t n);

// White space as the language trims it (Unicode White_Space).
std::string_view trim_white_space(std::string_view text, bool leading, bool trailing);

}  // namespace core::js
