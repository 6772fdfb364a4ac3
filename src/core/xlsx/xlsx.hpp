// Spreadsheet helpers of the Excel importer.
#pragma once

#include "core/xml/xml.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace core::xlsx {

struct CellReference {
    uint32_t row = 0;     // from 0
    uint32_t column = 0;  // from 0
};

// "AB12" (also "$AB$12", either case, white space around) → row 11, column 27; none for
// anything else, rows outside 1 to 1,048,576 and columns of more than three letters.
std::optional<CellReference> parse_cell_reference(std::string_view text);

// An attribute of a raw start tag read with `package::parse_decimal`, white space trimmed first.
std::optional<double> raw_number_attribute(std::string_view tag, std::string_view name);

// A finite number cut to a whole count: fraction dropped, negatives 0, saturating.
uint64_t whole_count(double value);

// The `child` elements of the first `parent` element among the nodes, at most 65,536.
std::vector<const xml::XmlNode*> child_elements(std::span<const xml::XmlNode> nodes, std::string_view parent,
                                                std::string_view child);

}  // namespace core::xlsx
