// The text functions behind the form scripts' number and date helpers: numbers with a
// separator style, printx templates, date pictures written and read.
#pragma once

#include "core/js/date.hpp"

#include <string>
#include <string_view>

namespace core::formscript {

// |x| with min(decimals, 20) decimals and the separators of the style (0 "1,234.5",
// 1 "1234.5", 2 "1.234,5", 3 "1234,5", 4 and above "1'234.5"); never a sign.
std::string format_number(double x, unsigned decimals, unsigned style);

// Appends c under a case mode: '<' lower, '>' upper (full mappings), anything else as is.
void push_case_char(std::string& out, char32_t c, char32_t mode);

// A printx template applied to a source text: ? X A 9 * take from the source, > < = set the
// case, a backslash quotes; at most 1,000 template characters.
std::string util_printx(std::string_view format, std::string_view source);

// Date parts written by a picture format (yyyy mmmm dddd HH hh MM ss tt ...), first 500
// characters of the format.
std::string format_date(std::string_view format, const js::DateFields& parts);

struct ParsedDate {
    bool found = false;
    double year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // month 1-12
};

struct DefaultDate {
    int64_t year = 1970;
    int month = 1;  // 1-12
    int day = 1;
};

// A date text read by a picture format; found is false when the text does not match.
ParsedDate parse_date(std::string_view text, std::string_view format, DefaultDate fallback);

}  // namespace core::formscript
