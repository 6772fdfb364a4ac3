// PDFs set by the layout engine, for exports of text it shaped itself: right-to-left
// paragraphs and tables with ruled cells.
#pragma once

#include "core/flow/flow.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace flowed {

// The right-to-left tests set Arabic and Hebrew in the faces of fonts-noto-core.
inline bool has_arabic_face() {
    return core::fonts::find_face("Noto Sans Arabic", false, core::fonts::FaceStyle::Normal).has_value();
}

inline core::flow::FlowBlock paragraph(const std::string& text, double size = 14) {
    core::flow::FlowParagraph p;
    core::flow::FlowRun run;
    run.text = text;
    run.size = size;
    p.runs.push_back(run);
    p.space_after = 12;
    return {std::move(p)};
}

// A table with every cell outlined, one paragraph a cell.
inline core::flow::FlowBlock ruled_table(const std::vector<std::vector<std::string>>& rows) {
    core::flow::FlowTable table;
    table.borders = true;
    for (const auto& texts : rows) {
        core::flow::FlowTableRow row;
        for (const auto& text : texts) {
            core::flow::FlowTableCell cell;
            cell.blocks.push_back(paragraph(text, 11));
            row.cells.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    return {std::move(table)};
}

inline std::string pdf(std::vector<core::flow::FlowBlock> blocks) {
    core::flow::FlowDocument doc;
    doc.margin_top = doc.margin_left = doc.margin_right = doc.margin_bottom = 56;
    doc.blocks = std::move(blocks);
    auto made = core::flow::layout_document(doc);
    EXPECT_TRUE(made);
    if (!made) return {};
    auto bytes = core::pdf::serialize_pdf(*made);
    EXPECT_TRUE(bytes);
    return bytes ? *bytes : std::string();
}

}  // namespace flowed
