// Word tables: the grid's relative widths, rows and cells with spans, shading and vertical
// merges, heading rows, the borders switch, and the table style laid under the cells'
// paragraphs. Past six levels of nesting, cells are poured out as plain blocks.
#pragma once

#include "core/docx/document.hpp"

namespace core::docx {

void read_table(WordReader& reader, const xml::XmlNode& table, std::vector<flow::FlowBlock>& out, size_t depth);

// The "tr" or "tc" elements among the nodes, found through the wrappers `inline_container` knows.
std::vector<const xml::XmlNode*> collect_children_named(std::span<const xml::XmlNode> nodes, std::string_view name);

}  // namespace core::docx
