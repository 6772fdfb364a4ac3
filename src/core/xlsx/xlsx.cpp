/*
 * Turns worksheet attribute text into zero-based cell positions and numbers, and lists the
 * children of a container element; the functions share no state and answer unusable input with an
 * empty optional, a zero or an empty list instead of an error.
 */
#include "core/xlsx/xlsx.hpp"

#include "core/base/utf.hpp"
#include "core/package/tags.hpp"
#include "core/package/values.hpp"

#include <string>

namespace core::xlsx {

namespace {

constexpr uint32_t max_row = 1'048'576;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<CellReference> parse_cell_reference(std::string_view text) {
    // Read in place: every cell of a worksheet comes through here.
    const std::string_view cell = base::trim_unicode_white_space(text);
    size_t i = 0;
    auto skip_dollars = [&] {
        while (i < cell.size() && cell[i] == '$') ++i;
    };
    skip_dollars();
    uint32_t column = 0;
    size_t letters = 0;
    for (; i < cell.size(); skip_dollars()) {
        char c = cell[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        if (++letters > 3) return std::nullopt;
        // Letters are base 26 with A as 1, not 0: "AB" gives 1 * 26 + 2 = 28, returned as column
        // 27. Three letters reach 18,278 at most, far from overflow.
        column = column * 26 + static_cast<uint32_t>(c - 'A' + 1);
        ++i;
    }
    if (letters == 0 || i == cell.size()) return std::nullopt;
    // Stops as soon as the row is out of range, so a long run of digits cannot wrap round
    // into a valid row.
    uint32_t row = 0;
    for (; i < cell.size(); skip_dollars()) {
        if (!is_digit(cell[i])) return std::nullopt;
        row = row * 10 + static_cast<uint32_t>(cell[i] - '0');
        if (row > max_row) return std::nullopt;
        ++i;
    }
    // Refused before the subtraction below, which would wrap row 0 round to a huge row.
    if (row < 1) return std::nullopt;
    return CellReference{row - 1, column - 1};
}

std::optional<double> raw_number_attribute(std::string_view tag, std::string_view name) {
    const auto value = package::raw_tag_attribute(tag, name);
    if (!value) return std::nullopt;
    return package::parse_decimal(base::trim_unicode_white_space(*value));
}

uint64_t whole_count(double value) {
    // Written as a negation so that NaN also gives 0.
    if (!(value > 0)) return 0;
    // The literal is 2^64, the first double past the range of uint64_t; casting it would be
    // undefined.
    if (value >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(value);
}

// The pointers lead into `nodes`, which must outlive the result.
std::vector<const xml::XmlNode*> child_elements(std::span<const xml::XmlNode> nodes, std::string_view parent,
                                                std::string_view child) {
    constexpr size_t max_children = 65'536;
    std::vector<const xml::XmlNode*> out;
    for (const auto& node : nodes) {
        if (!node.is_element() || xml::local_name(node.name) != parent) continue;
        for (const auto& c : node.children) {
            if (c.is_element() && xml::local_name(c.name) == child) {
                out.push_back(&c);
                if (out.size() == max_children) break;
            }
        }
        // A later parent of the same name is ignored, even when the first held no match.
        break;
    }
    return out;
}

}  // namespace core::xlsx
