// A numeric cell's text through its number-format code, as the workbook shows it: sections,
// dates and times, percent, scientific and grouped numbers. No locale: "." and "," always,
// English day and month names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace core::xlsx {

// None when the code cannot be applied to the value (a condition, a fraction, a date out of
// range, an unclosed bracket, a value that is not finite); the caller then shows General.
std::optional<std::string> format_cell_number(double value, std::string_view code, bool date1904);

// Up to ten significant digits, scientific beyond 1e11 and below 1e-9.
std::string format_general_number(double value);

}  // namespace core::xlsx
