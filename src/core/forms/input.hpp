// Checks of what the user types into a form field: numbers in the field's separator style,
// digits with a few separators, and dates written by a field's pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core::forms {

// The separator styles of the standard number formats, by their number there.
enum class SeparatorStyle : uint8_t {
    CommaDot = 0,     // 1,234.56
    Dot = 1,          // 1234.56
    DotComma = 2,     // 1.234,56
    Comma = 3,        // 1234,56
};

// The typed number as a plain decimal text ("1234.5"), or nothing when it is not a finite
// number or is ambiguous in the style. White space is dropped anywhere. The decimal mark is
// the style's; the other mark is taken only as thousands grouping (groups of three digits
// left of the decimal mark), so "12,5" in the 1,234.56 style is refused, never 12.5.
std::optional<std::string> normalize_input_spaces(std::string_view typed,
                                                  SeparatorStyle style = SeparatorStyle::CommaDot);

// A decimal text read as a number.
std::optional<double> parse_number_text(std::string text);

// True when every character is an ASCII digit or one of the allowed ones.
bool is_number_input(std::string_view text, std::string_view allowed);

// What a field of a number, percentage, ZIP code, phone or social security format says of a
// value it does not take, each sentence written once.
std::string percent_error_text();
std::string number_error_text();
std::string zip_code_error_text();
std::string phone_error_text();
std::string social_security_error_text();

// Runs of d, m and y in the pattern replaced by the day, month and year.
std::string format_date_by_pattern(std::string_view pattern, uint32_t day, uint32_t month, uint32_t year);

}  // namespace core::forms
