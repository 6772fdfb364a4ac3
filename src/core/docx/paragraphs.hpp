// Word paragraphs: properties combined in their order, list labels, the runs collected into
// paragraph blocks (cut where a page break stands), and the wrapper elements looked through.
#pragma once

#include "core/docx/document.hpp"

namespace core::docx {

struct ParagraphBuilder {
    ParagraphProps props;
    RunProps base_run;
    std::vector<flow::FlowRun> runs;
    std::vector<flow::FlowBlock> blocks_before;
    std::vector<flow::FlowBlock> blocks;
    std::vector<flow::FlowBlock> blocks_after;
    std::optional<std::string> pending_label;
    std::optional<std::string> current_link;
    uint64_t pieces = 0;
};

void read_paragraph(WordReader& reader, const xml::XmlNode& p, std::vector<flow::FlowBlock>& out, size_t depth);
void flush_paragraph(WordReader& reader, ParagraphBuilder& builder);
void append_run_text(WordReader& reader, ParagraphBuilder& builder, std::string_view text, const RunStyle& style,
                     const std::optional<std::string>& link);

// The element whose children stand in place of `element`, or none when it is to be skipped
// with everything inside it.
const xml::XmlNode* inline_container(const xml::XmlNode& element);

// The line-spacing factor of a piece whose largest run is `largest` points.
double line_spacing_factor(const std::optional<LineSpacing>& line, double largest);

}  // namespace core::docx
