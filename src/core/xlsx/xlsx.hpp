// Spreadsheet helpers of the Excel importer.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace core::xlsx {

struct CellReference {
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0
};

// "AB12" (also "$AB$12", either case, white space around) → row 11, column 27; none for
// anything else, rows outside 1 to 1,048,576 and columns of more than three letters.
std::optional<CellReference> parse_cell_reference(std::string_view text);

}  // namespace core::xlsx
