// The style and numbering tables of a Word document, loaded once before the body is read:
// the document defaults, the styles resolved through their based-on chains, and the
// numbering definitions.
#pragma once

#include "core/docx/numbering.hpp"
#include "core/docx/properties.hpp"
#include "core/xml/xml.hpp"

#include <optional>
#include <string>
#include <unordered_map>

namespace core::docx {

enum class TableBorders : uint8_t { Unset, None, Borders };

struct WordStyle {
    ParagraphProps paragraph;
    RunProps run;
    std::optional<std::string> based_on;
    TableBorders table_borders = TableBorders::Unset;
};

struct StyleTable {
    ParagraphProps default_paragraph_props;
    RunProps default_run_props;
    std::optional<std::string> default_paragraph_style;
    std::unordered_map<std::string, WordStyle> styles;
};

inline constexpr size_t max_styles = 5000;
inline constexpr size_t max_style_chain = 32;

StyleTable load_style_table(const xml::XmlNode& root, const ThemeFonts& theme);
void load_numbering_tables(const xml::XmlNode& root, ListState& lists);

}  // namespace core::docx
