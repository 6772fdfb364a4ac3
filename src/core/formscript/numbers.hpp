// The number rules the AF format, keystroke and validate functions share, apart from the
// event they act on: reading a typed number, writing one with its negative and currency
// styles, and the range messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <span>
#include <string_view>

namespace core::formscript {

// The trimmed text as a number when it is at most one sign and 1-30 digits or points (one
// point at most, a digit at least); nullopt otherwise.
std::optional<double> plain_number(std::string_view text);

// Truncated toward zero, NaN as 0, saturated to the signed 64-bit range.
int64_t whole_number(double x);

// "," read as ".", then at most one sign and 1-30 digits or points (one point at most, a
// digit at least), surrounding white space ignored; nullopt when the text is no number.
std::optional<double> text_to_number(std::string_view text);

// Whether the text holds any of "1" to "9".
bool has_nonzero_digit(std::string_view text);

// Removes every occurrence of any of the characters (UTF-8) from the text.
void remove_chars(std::string& text, std::string_view characters);

struct NumberText {
    std::string text;
    bool negative = false;  // below zero with a nonzero digit shown
};

// AFNumber_Format's text: negative style 0 "-" in front, 2 and 3 parentheses, others no
// sign; the currency text in front when prepend is set, else behind, with no blank.
NumberText af_number_text(double x, unsigned decimals, unsigned separator_style, long long negative_style,
                          std::string_view currency, bool prepend);

// AFPercent_Format's text: x times 100 with a "%" and a "-" for a shown negative.
std::string af_percent_text(double x, unsigned decimals, unsigned separator_style);

struct KeystrokeCheck {
    bool accepted = true;
    std::optional<std::string> value;  // the text to store when it differs from the typed one
};

// AFNumber_Keystroke and AFPercent_Keystroke on a committed text: currency and separators
// removed, "12.5%" stored as 0.125 for a percent field; rejected when no number is left.
KeystrokeCheck af_number_commit(std::string_view typed, long long separator_style, std::string_view currency,
                                bool percent_field);

// AFRange_Validate's message for a value outside the inclusive bounds; nullopt when it fits.
std::optional<std::string> af_range_message(double value, std::optional<double> lower, std::optional<double> upper);

// AFSimple: "PRD" product, "MIN"/"MAX" passing over a NaN operand, anything else the sum.
double af_simple(std::string_view operation, double a, double b);

// AFSimple_Calculate's result over the fields' numbers: "PRD", "AVG", "MIN", "MAX", anything
// else the sum (1 for an empty product, else 0 with no values); below 1e15 rounded to six
// decimals, halves away from zero.
double af_combine(std::string_view operation, std::span<const double> values);

}  // namespace core::formscript
