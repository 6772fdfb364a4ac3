/*
 * Pulls readable text out of drawing markup and builds the one-row table that stands where a
 * drawing was. Text is gathered and trimmed element by element; chart titles and series names go
 * through that same step, and the box sets its lines under a bracketed caption. Nothing is kept
 * between calls.
 */
#include "core/package/drawings.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"

#include <algorithm>
#include <cmath>

namespace core::package {

std::vector<std::string> texts_of(std::span<const xml::XmlNode> nodes, std::string_view local) {
    std::vector<const xml::XmlNode*> found;
    xml::descendants_named(nodes, local, found);
    std::vector<std::string> out;
    for (const auto* node : found) {
        std::vector<const xml::XmlNode*> runs;
        // Both searches fill one list, so an element's "t" texts come before its "v" texts,
        // whatever their order in the document.
        xml::descendants_named(node->children, "t", runs);
        xml::descendants_named(node->children, "v", runs);
        std::string text;
        for (const auto* run : runs) text += xml::text_content(run->children);
        text = std::string(base::trim_unicode_white_space(text));
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

std::vector<std::string> chart_texts(const xml::XmlNode& chart_part) {
    std::vector<std::string> lines;
    if (const auto* inner = first_element(chart_part.children, "chart"))
        if (const auto* title = first_element(inner->children, "title")) {
            std::string text;
            // Each run arrives trimmed, so the space is put back here: "Sales " and "2024" give
            // "Sales 2024".
            for (auto& piece : texts_of(title->children, "r")) text += (text.empty() ? "" : " ") + piece;
            if (!text.empty()) lines.push_back(std::move(text));
        }
    std::vector<const xml::XmlNode*> series;
    xml::descendants_named(chart_part.children, "ser", series);
    for (const auto* ser : series)
        for (auto& name : texts_of(ser->children, "tx")) lines.push_back(std::move(name));
    return lines;
}

// The caption counts towards the height: 100 points ask for 7 lines, so a caption and two texts
// gain four empty ones. A missing, zero or NaN height adds none.
flow::FlowBlock placeholder_box(const flow::FlowRun& look, const std::string& what, std::span<const std::string> lines,
                                std::optional<double> height, std::optional<double> width, double available) {
    flow::FlowTableCell cell;
    cell.background = flow::Colour{0.92, 0.92, 0.92};
    auto line = [&](std::string text, bool italic) {
        flow::FlowParagraph p;
        flow::FlowRun run = look;
        run.text = std::move(text);
        run.italic = italic;
        p.runs.push_back(std::move(run));
        p.alignment = 1;
        cell.blocks.push_back({std::move(p)});
    };
    line("[" + what + "]", true);
    for (size_t i = 0; i < lines.size() && i < 64; ++i) line(lines[i], false);
    // Empty lines of about 14 points each make up the drawing's height.
    const size_t wanted = height && *height > 0 ? static_cast<size_t>(std::min(*height, 700.0) / 14) : 0;
    while (cell.blocks.size() < wanted) line("", false);
    flow::FlowTable table;
    table.rows.push_back({});
    table.rows.back().cells.push_back(std::move(cell));
    // A width of 200 with 500 available gives columns of 200 and 300. With the default `available`
    // of 0 no positive width is narrower, so the box is the only column.
    if (width && std::isfinite(*width) && *width > 0 && *width < available) {
        // The rest of the width is an empty cell without a fill.
        table.column_widths = {*width, available - *width};
        table.rows.back().cells.push_back({});
    } else {
        table.column_widths = {1};
    }
    return {std::move(table)};
}

}  // namespace core::package
