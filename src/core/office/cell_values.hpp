// Texts of exported cells that read as numbers, and the number format that shows them as written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::office {

struct CellNumber {
    double value = 0;
    std::string format;  // the spreadsheet's number format; empty for General
};

// The number a whole text reads as: an optional sign or enclosing parentheses (negative), an
// optional leading currency sign ($ € £ ¥), digits with optional "," groups of three and a
// "." decimal part, and an optional trailing "%" (the value is then a hundredth). Anything
// else (dates, "1.2.3", "12 apples", a lone "-", leading zeros as in "007", more digits than a
// double holds exactly) is no number, so the text is kept as written.
std::optional<CellNumber> read_number(std::string_view text);

}  // namespace core::office
