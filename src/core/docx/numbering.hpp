// List numbering of a Word document: the level and override records of the numbering part,
// and the label each numbered paragraph shows, computed from counters that run through the
// document in reading order.
#pragma once

#include "core/docx/properties.hpp"
#include "core/xml/xml.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace core::docx {

struct NumberingLevel {
    std::optional<double> left_indent;
    std::optional<double> first_line_indent;
    std::string format = "decimal";
    std::string pattern;
    int64_t start = 1;
    bool legal = false;
    bool symbol_font = false;
};

struct LevelOverride {
    uint32_t level = 0;
    std::optional<int64_t> start_override;
    std::optional<NumberingLevel> replacement;
};

struct Numbering {
    std::string abstract_id;
    std::vector<LevelOverride> overrides;
};

using NumberingLevels = std::array<NumberingLevel, 9>;

struct ListState {
    std::unordered_map<std::string, NumberingLevels> abstract_numberings;
    std::unordered_map<std::string, Numbering> numberings;
    std::unordered_map<std::string, std::array<std::optional<int64_t>, 9>> list_counters;
    std::unordered_set<std::string> numberings_started;
};

NumberingLevel read_numbering_level(std::span<const xml::XmlNode> children);

// The next element named `name` from `cursor` on, read as an override; the cursor moves
// past it. None at the end.
std::optional<LevelOverride> read_level_override(std::span<const xml::XmlNode>& cursor, std::string_view name);

std::string roman_numeral(int64_t value);

// A counter written in one of the level formats ("lowerLetter", "decimalZero", ...).
std::string format_number(int64_t value, std::string_view format);

struct ListLabel {
    std::string text;      // empty: the paragraph shows no label
    NumberingLevel level;  // the working level, whose indents apply
};

// Advances the counters for a paragraph numbered `ref`; none, with no counter changed, when
// the numbering is "0" or its definition is missing.
std::optional<ListLabel> list_label(ListState& lists, const NumberingRef& ref);

}  // namespace core::docx
