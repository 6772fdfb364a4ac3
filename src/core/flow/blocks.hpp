// Block layout: the blocks of a flow document become the vertical units the page flow
// places: the lines of paragraphs, one row per table row with its cells already laid out,
// a line for a picture or a rule, and page-break markers. Knows nothing about pages.
#pragma once

#include "core/flow/layout.hpp"
#include "core/flow/lines.hpp"

#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace core::flow {

struct FlowRowCell {
    std::vector<FlowLine> lines;  // laid out at the cell's inner width
    std::optional<Colour> background;
    double x = 0;      // from the table's left edge
    double width = 0;  // over every spanned column
    uint8_t vertical_alignment = 0;  // as the model's cell
};

// How far down a cell's lines start within a row `row_height` high: by its vertical
// alignment, within the 2 points of padding above and below.
double cell_line_offset(const FlowRowCell& cell, double row_height);

struct TableRowItem {
    std::vector<FlowRowCell> cells;
    double height = 0;  // 2 points of padding above and below included
    double space_before = 0;
    double space_after = 0;
    // Copies of the table's leading header rows, shared by all its body rows.
    std::shared_ptr<const std::vector<TableRowItem>> header_rows;
    bool keep = false;
    bool borders = false;
};

struct PageBreakItem {};

// A page of its own holding one picture at this size (points).
struct PicturePageItem {
    size_t picture = 0;  // into the layout's picture list
    double width = 0;
    double height = 0;
    std::optional<std::string> anchor;
};

struct FlowItem {
    std::variant<FlowLine, TableRowItem, PageBreakItem, PicturePageItem> content;

    double height() const;
    double space_before() const;
    double space_after() const;
    bool keep() const;
    void set_keep(bool keep);
};

// An item placed on the page being filled, with the y of its top from the page's top.
struct FlowPageItem {
    FlowItem item;
    double top = 0;
};

// Lines and cells are copied; a row's header rows stay shared.
inline FlowItem clone_item(const FlowItem& item) { return item; }

// The gap between two stacked lines: the larger of the upper's space after and the lower's
// space before, a NaN counting as absent.
double stacked_gap(double upper_after, double lower_before);

// A cell's lines stacked: first line's top at 0, each next one below by the gap.
double stacked_height(const std::vector<FlowLine>& lines);

// The blocks at the given width inside `depth` enclosing tables.
std::vector<FlowItem> layout_blocks(FlowLayout& layout, const std::vector<FlowBlock>& blocks, double width,
                                    size_t depth);

// One block's items and whether the next block that shows something stays with it.
struct BlockItems {
    std::vector<FlowItem> items;
    bool keep_with_next = false;
};
BlockItems layout_block(FlowLayout& layout, const FlowBlock& block, double width, size_t depth);

// The keep-with-next carry between consecutive blocks: a block that produced items takes
// the previous carry on its first item (unless a page break) and sets the next carry.
class KeepCarry {
public:
    void apply(BlockItems& block);

private:
    bool carry_ = false;
};

// A generous estimate of how wide text is set, in points, before any face is chosen: capitals
// and wide letters wider than small and narrow ones, East Asian characters a full em.
double text_width_estimate(std::string_view text, double size, bool bold);

// That estimate for the widest word of the cell's own paragraphs.
double widest_word_estimate(const FlowTableCell& cell);

// Tables inside this many tables are set as plain paragraphs.
inline constexpr size_t max_table_depth = 6;

}  // namespace core::flow
