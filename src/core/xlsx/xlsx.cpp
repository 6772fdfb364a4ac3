#include "core/xlsx/xlsx.hpp"

#include "core/pdf/text_encoding.hpp"

#include <string>

namespace core::xlsx {

namespace {

constexpr uint32_t max_row = 1'048'576;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CellReference> parse_cell_reference(std::string_view text) {
    std::string cell;
    for (char c : pdf::trim_unicode_white_space(text)) {
        if (c != '$') cell += c;
    }
    size_t first_digit = 0;
    while (first_digit < cell.size() && !is_digit(cell[first_digit])) ++first_digit;
    if (first_digit == cell.size() || first_digit < 1 || first_digit > 3) return std::nullopt;
    uint32_t column = 0;
    for (size_t i = 0; i < first_digit; ++i) {
        char c = cell[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') return std::nullopt;
        column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
    }
    // Stops as soon as the row is out of range, so a long run of digits cannot wrap round
    // into a valid row.
    uint32_t row = 0;
    for (size_t i = first_digit; i < cell.size(); ++i) {
        if (!is_digit(cell[i])) return std::nullopt;
        row = row * 10 + static_cast<uint32_t>(cell[i] - '0');
        if (row > max_row) return std::nullopt;
    }
    if (row < 1) return std::nullopt;
    return CellReference{row - 1, column - 1};
}

}  // namespace core::xlsx
