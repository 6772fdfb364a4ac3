/*
 * Turns a Word table into a FlowTable and appends it to the caller's blocks. Rows and cells are
 * gathered through any wrappers around them, and each cell's content goes back through
 * read_blocks, which is given a depth one higher. While the cells are read, the table style's
 * formatting lies on top of the reader's table_styles stack. Past the depth limit no table is
 * built and the cell contents go straight into the surrounding blocks.
 */
#include "core/docx/tables.hpp"

#include "core/docx/paragraphs.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"

#include <algorithm>
#include <cmath>

namespace core::docx {

namespace {

constexpr double max_span = 1000;

// One visible side is enough; a side without "val" does not count as visible.
bool borders_verdict(const xml::XmlNode& borders) {
    for (const auto& side : borders.children) {
        if (!side.is_element()) continue;
        const auto v = xml::attribute(side.attributes, "val");
        if (v && *v != "nil" && *v != "none") return true;
    }
    return false;
}

// A count attribute's whole part, at most 1000; none when it does not read.
std::optional<size_t> count_value(const xml::XmlNode* element) {
    if (!element) return std::nullopt;
    const auto v = number_value(xml::attribute(element->attributes, "val"));
    if (!v) return std::nullopt;
    // "2.9" gives 2, "-4" gives 0 and "5000" gives 1000. Clamping comes before the cast because
    // converting a negative or oversized double to size_t is undefined.
    return static_cast<size_t>(std::clamp(std::trunc(*v), 0.0, max_span));
}

std::vector<double> grid_widths(const xml::XmlNode& table) {
    std::vector<double> widths;
    const auto* grid = package::first_element(table.children, "tblGrid");
    if (!grid) return widths;
    for (const auto& col : grid->children) {
        if (!col.is_element() || xml::local_name(col.name) != "gridCol") continue;
        const auto w = number_value(xml::attribute(col.attributes, "w")).value_or(0);
        // One missing, unreadable or non-positive width discards the whole list; skipping just
        // that column would shift the later widths onto the wrong columns.
        if (!(w > 0)) return {};
        widths.push_back(w);
    }
    return widths;
}

}  // namespace

// Returns the matches in document order, looking through inline wrappers but not inside a match,
// so the rows of a table nested in a cell are not mixed with the outer ones. The pointers refer
// into the given tree, which must outlive them.
std::vector<const xml::XmlNode*> collect_children_named(std::span<const xml::XmlNode> nodes, std::string_view name) {
    std::vector<const xml::XmlNode*> out;
    // An explicit stack: wrappers can nest as deep as the part allows.
    std::vector<std::span<const xml::XmlNode>> stack{nodes};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.empty()) {
            stack.pop_back();
            continue;
        }
        const auto& node = top.front();
        // Advance before pushing: push_back may move the stack's storage and leave top dangling,
        // and the node must not be visited again once the wrapper is done.
        top = top.subspan(1);
        if (!node.is_element()) continue;
        if (xml::local_name(node.name) == name) {
            out.push_back(&node);
        } else if (const auto* inner = inline_container(node)) {
            stack.push_back(inner->children);
        }
    }
    return out;
}

void read_table(WordReader& reader, const xml::XmlNode& table, std::vector<flow::FlowBlock>& out, size_t depth) {
    const auto rows = collect_children_named(table.children, "tr");
    if (depth >= max_table_depth) {
        for (const auto* row : rows) {
            // The depth is held at the limit, so tables nested deeper are flattened in the same
            // way.
            for (const auto* cell : collect_children_named(row->children, "tc")) read_blocks(reader, *cell, out, max_table_depth);
        }
        return;
    }
    // The table's own block is claimed before anything is read; if that fails, out is left
    // untouched.
    if (!reader.take_blocks(1)) return;
    flow::FlowTable result;
    std::pair<ParagraphProps, RunProps> style_pair;
    TableBorders style_borders = TableBorders::Unset;
    if (const auto* tblpr = package::first_element(table.children, "tblPr")) {
        if (const auto* tstyle = package::first_element(tblpr->children, "tblStyle")) {
            if (const auto id = xml::attribute(tstyle->attributes, "val")) {
                const auto found = reader.style_table.styles.find(std::string(*id));
                if (found != reader.style_table.styles.end()) {
                    style_pair = {found->second.paragraph, found->second.run};
                    style_borders = found->second.table_borders;
                }
            }
        }
        // The table's own borders decide even when they say none; the style is consulted when the
        // table has no "tblBorders" element.
        if (const auto* borders = package::first_element(tblpr->children, "tblBorders")) {
            result.borders = borders_verdict(*borders);
        } else {
            result.borders = style_borders == TableBorders::Borders;
        }
    }
    result.column_widths = grid_widths(table);
    // Pushed even when the table has no style, so that the pop at the end has its match.
    reader.table_styles.push_back(std::move(style_pair));
    for (const auto* row : rows) {
        // A break, not a return: the style must still be popped, and the rows read so far are
        // kept.
        if (reader.over_budget) break;
        flow::FlowTableRow out_row;
        if (const auto* trpr = package::first_element(row->children, "trPr")) {
            if (const auto* header = package::first_element(trpr->children, "tblHeader")) out_row.header = on_off(*header);
            // Grid columns skipped at the start of the row become one empty cell. With a
            // "gridBefore" of 2, the first real cell starts at the third column.
            if (const auto before = count_value(package::first_element(trpr->children, "gridBefore")); before && *before >= 1) {
                flow::FlowTableCell placeholder;
                placeholder.column_span = *before;
                out_row.cells.push_back(std::move(placeholder));
            }
        }
        for (const auto* cell : collect_children_named(row->children, "tc")) {
            flow::FlowTableCell out_cell;
            bool continues_merge = false;
            if (const auto* tcpr = package::first_element(cell->children, "tcPr")) {
                // A "gridSpan" of 0 is raised to 1, so the cell still takes up a column.
                out_cell.column_span = std::max<size_t>(1, count_value(package::first_element(tcpr->children, "gridSpan")).value_or(1));
                if (const auto* shd = package::first_element(tcpr->children, "shd")) {
                    out_cell.background = package::parse_hex_color(xml::attribute(shd->attributes, "fill").value_or(""));
                }
                // Borders on a single cell turn them on for the whole table; a cell without
                // visible borders does not turn them off.
                if (const auto* borders = package::first_element(tcpr->children, "tcBorders"); borders && borders_verdict(*borders)) {
                    result.borders = true;
                }
                if (const auto* align = package::first_element(tcpr->children, "vAlign")) {
                    const auto value = xml::attribute(align->attributes, "val").value_or("top");
                    out_cell.vertical_alignment = value == "center" ? 1 : value == "bottom" ? 2 : 0;
                }
                if (const auto* merge = package::first_element(tcpr->children, "vMerge")) {
                    // A "vMerge" without "val" continues the cell above, so a missing value must
                    // count as different from "restart".
                    continues_merge = xml::attribute(merge->attributes, "val") != "restart";
                }
            }
            // The content of a continued cell is not read, but the empty cell is still added so
            // that the cells after it keep their columns.
            if (!continues_merge) read_blocks(reader, *cell, out_cell.blocks, depth + 1);
            out_row.cells.push_back(std::move(out_cell));
        }
        result.rows.push_back(std::move(out_row));
    }
    reader.table_styles.pop_back();
    out.push_back({std::move(result)});
}

}  // namespace core::docx
