/*
 * Turns document blocks into a flat list of flow items, such as lines, table rows, page breaks and
 * picture pages, that carry heights, spacing and keep flags. layout_blocks hands each block to
 * layout_block, which breaks paragraphs, places pictures and sends tables to layout_table; that
 * lays out every cell by calling layout_blocks again one level deeper. Rows of an inner table are
 * redrawn as single lines of the enclosing cell, and an inner table that is too deep or too narrow
 * becomes plain paragraphs. Column edges are fixed before any cell is broken into lines, since row
 * heights follow from the cells' inner widths.
 */
#include "core/flow/blocks.hpp"
#include "core/base/utf.hpp"
#include "core/flow/breaking.hpp"
#include "core/flow/picture.hpp"

#include <algorithm>
#include <cmath>

namespace core::flow {

namespace {

// Joins several lambdas into one visitor for std::visit. A visitor has to accept every alternative
// of the variant, so a new kind of item does not compile until each visit over it names what to
// do.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Deduces the lambdas' types, which have no names to write out.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// Page breaks and picture pages take no height in the flow; a picture page keeps its own size in
// its item.
double FlowItem::height() const {
    return std::visit(Overload{[](const FlowLine& l) { return l.height; }, [](const TableRowItem& r) { return r.height; },
                               [](const PageBreakItem&) { return 0.0; }, [](const PicturePageItem&) { return 0.0; }},
                      content);
}

double FlowItem::space_before() const {
    return std::visit(Overload{[](const FlowLine& l) { return l.space_before; },
                               [](const TableRowItem& r) { return r.space_before; },
                               [](const PageBreakItem&) { return 0.0; }, [](const PicturePageItem&) { return 0.0; }},
                      content);
}

double FlowItem::space_after() const {
    return std::visit(Overload{[](const FlowLine& l) { return l.space_after; },
                               [](const TableRowItem& r) { return r.space_after; },
                               [](const PageBreakItem&) { return 0.0; }, [](const PicturePageItem&) { return 0.0; }},
                      content);
}

// True when the item is to stay with the one before it, not the one after: layout_table sets it on
// the rows that follow a header row, KeepCarry on the first item after a block that keeps with the
// next.
bool FlowItem::keep() const {
    return std::visit(Overload{[](const FlowLine& l) { return l.keep; }, [](const TableRowItem& r) { return r.keep; },
                               [](const PageBreakItem&) { return false; }, [](const PicturePageItem&) { return false; }},
                      content);
}

// Does nothing for page breaks and picture pages, for which keep() stays false.
void FlowItem::set_keep(bool keep) {
    std::visit(Overload{[&](FlowLine& l) { l.keep = keep; }, [&](TableRowItem& r) { r.keep = keep; },
                        [](PageBreakItem&) {}, [](PicturePageItem&) {}},
               content);
}

// The larger of two neighbouring spaces wins; they are not added up. NaN stands for a space not
// given and leaves the other to decide alone, which differs from 0 for a negative space: NaN
// against -3 gives -3, while 0 against -3 gives 0.
double stacked_gap(double upper_after, double lower_before) {
    if (std::isnan(upper_after)) return std::isnan(lower_before) ? 0 : lower_before;
    if (std::isnan(lower_before)) return upper_after;
    return std::max(upper_after, lower_before);
}

double cell_line_offset(const FlowRowCell& cell, double row_height) {
    if (cell.vertical_alignment == 0) return 2;
    const double room = std::max(row_height - 4 - stacked_height(cell.lines), 0.0);
    return 2 + (cell.vertical_alignment == 1 ? room / 2 : room);
}

double stacked_height(const std::vector<FlowLine>& lines) {
    double total = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) total += stacked_gap(lines[i - 1].space_after, lines[i].space_before);
        total += lines[i].height;
    }
    return total;
}

void KeepCarry::apply(BlockItems& block) {
    // A block that produced nothing, such as a picture that could not be placed, leaves the carry
    // as it was, so the wish to stay together reaches the next block with items.
    if (block.items.empty()) return;
    FlowItem& first = block.items.front();
    if (carry_ && !std::holds_alternative<PageBreakItem>(first.content)) first.set_keep(true);
    // Replaced after the first item was marked, since the old value belongs to the block before
    // and the new one to the block after.
    carry_ = block.keep_with_next;
}

// A rough width from classes of letters, without asking a font. "Mill" at size 10 gives 0.92 + 3 ×
// 0.3 = 1.82 em, so 18.2, or about 19.5 in bold.
double text_width_estimate(std::string_view text, double size, bool bold) {
    double em = 0;
    for (size_t at = 0; at < text.size();) {
        const base::Utf8At d = base::utf8_at(text, at);
        at = d.next;
        const char32_t c = d.c;
        // The wide and narrow letters must be tested before the general ranges, which contain them
        // too.
        if (c == 'M' || c == 'W' || c == 'm' || c == 'w' || c == '@') em += 0.92;
        else if (c >= 'A' && c <= 'Z') em += 0.74;
        else if (c == 'i' || c == 'j' || c == 'l' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '!' ||
                 c == '|')
            em += 0.3;
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) em += 0.58;
        else if (c >= 0x1100 && (c <= 0x11FF || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7AF) ||
                                 (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || c >= 0x20000))
            em += 1.0;
        else em += 0.66;
    }
    return em * size * (bold ? 1.07 : 1.0);
}

// Looks only at the cell's own paragraphs; inner tables and pictures add nothing, and a cell
// without text gives 0.
double widest_word_estimate(const FlowTableCell& cell) {
    double widest = 0;
    for (const auto& block : cell.blocks) {
        const auto* p = std::get_if<FlowParagraph>(&block.content);
        if (!p) continue;
        for (const auto& run : p->runs) {
            // A run without a usable size is measured at 11.
            const double size = std::isfinite(run.size) && run.size > 0 ? run.size : 11;
            size_t start = 0;
            // Runs one step past the text so that the last word, with no space after it, is
            // measured too.
            for (size_t i = 0; i <= run.text.size(); ++i) {
                const bool end = i == run.text.size() || run.text[i] == ' ' || run.text[i] == '\t' || run.text[i] == '\n';
                if (!end) continue;
                widest = std::max(widest, text_width_estimate(std::string_view(run.text).substr(start, i - start), size, run.bold));
                start = i + 1;
            }
        }
    }
    return widest;
}

namespace {

// Moves an item from its line's coordinates into those of the enclosing row. Text is placed by its
// baseline, the others by x and y; an anchor is left as it is.
void shift_item(LineItem& item, double dx, double dy) {
    std::visit(Overload{[&](TextItem& t) {
                            t.x += dx;
                            t.baseline += dy;
                        },
                        [&](FillRectItem& r) {
                            r.x += dx;
                            r.y += dy;
                        },
                        [&](FrameItem& r) {
                            r.x += dx;
                            r.y += dy;
                        },
                        [&](PictureItem& p) {
                            p.x += dx;
                            p.y += dy;
                        },
                        [&](LinkAreaItem& l) {
                            l.x += dx;
                            l.y += dy;
                        },
                        [](AnchorItem&) {}},
               item);
}

// A row of a table inside a cell drawn as one line: backgrounds, frames, then the cells'
// lines moved into place. Its header rows are not repeated inside the cell.
FlowLine nested_row_line(TableRowItem row) {
    FlowLine line;
    line.height = row.height;
    line.space_before = row.space_before;
    line.space_after = row.space_after;
    line.keep = row.keep;
    for (auto& cell : row.cells) {
        // Pushed before the frame and the text so that drawing in list order leaves the background
        // beneath them.
        if (cell.background) line.items.push_back(FillRectItem{cell.x, 0, cell.width, row.height, *cell.background, false});
        if (row.borders) line.items.push_back(FrameItem{cell.x, 0, cell.width, row.height});
        double top = cell_line_offset(cell, row.height);
        for (size_t i = 0; i < cell.lines.size(); ++i) {
            // The same sum as stacked_height, taken step by step, so the lines end within the
            // height the row was given.
            if (i > 0) top += cell.lines[i - 1].height + stacked_gap(cell.lines[i - 1].space_after, cell.lines[i].space_before);
            for (auto& item : cell.lines[i].items) {
                // The 3 is half of the 6 that layout_table takes off the cell's width for its
                // lines.
                shift_item(item, cell.x + 3, top);
                line.items.push_back(std::move(item));
            }
        }
    }
    return line;
}

// The table's column edges across `width`: its stated widths scaled to fill it, columns
// without a width at the mean of the others.
std::vector<double> column_edges(const FlowTable& table, double width) {
    // The widest row may hold more columns than there are stated widths, so the larger count is
    // used, kept between 1 and 64.
    size_t n = table.column_widths.size();
    for (const auto& row : table.rows) {
        size_t sum = 0;
        for (const auto& cell : row.cells) sum += column_span(cell.column_span);
        n = std::max(n, sum);
    }
    n = std::clamp<size_t>(n, 1, 64);

    std::vector<double> widths(n, std::nan(""));
    double known_sum = 0;
    size_t known = 0;
    for (size_t i = 0; i < n && i < table.column_widths.size(); ++i) {
        double w = table.column_widths[i];
        if (std::isfinite(w) && w > 0) {
            widths[i] = w;
            known_sum += w;
            ++known;
        }
    }
    // With no usable width at all, every column gets 1, which makes them equal.
    const double fill = known ? known_sum / double(known) : 1;
    double total = 0;
    for (double& w : widths) {
        if (std::isnan(w)) w = fill;
        total += w;
    }
    std::vector<double> edges(n + 1, 0);
    // Widths 100, none and 50 across 450: the gap is filled with the mean 75, the total is 225, so
    // all are doubled and the edges are 0, 200, 350 and 450.
    for (size_t i = 0; i < n; ++i) edges[i + 1] = edges[i] + widths[i] * width / total;
    return edges;
}

// Whether every cell of a table nested in another keeps its widest word on one line at
// `width`; one that would not is poured out at the width it has instead.
bool nested_cells_fit(const FlowTable& table, double width) {
    const std::vector<double> edges = column_edges(table, width);
    const size_t n = edges.size() - 1;
    for (const auto& row : table.rows) {
        size_t c = 0;
        for (const auto& cell : row.cells) {
            if (c >= n) break;
            const size_t end = std::min(c + column_span(cell.column_span), n);
            // Must match the inner width layout_table gives a cell: 6 less than its columns, but
            // at least 4.
            if (widest_word_estimate(cell) > std::max(edges[end] - edges[c] - 6, 4.0)) return false;
            c = end;
        }
    }
    return true;
}

// Columns too narrow for a word of one of their own cells are widened to hold it, the others
// giving up width in proportion but never below their own words. When the words alone need
// more than the table has, the widths stay as stated and the widest words break.
std::vector<double> widened_for_words(FlowLayout& layout, const FlowTable& table, std::vector<double> edges) {
    const size_t n = edges.size() - 1;
    std::vector<double> widths(n);
    for (size_t i = 0; i < n; ++i) widths[i] = edges[i + 1] - edges[i];
    // The least width for each column, filled first from cells in one column; 0 where no cell was
    // close enough to be measured.
    std::vector<double> needed(n, 0);
    struct Spanned {
        size_t first, span;
        double needed;
    };
    // Cells over several columns wait until the single-column needs are known, since those decide
    // how their own need is shared out.
    std::vector<Spanned> spanned;
    bool short_of_room = false;
    for (const auto& row : table.rows) {
        size_t c = 0;
        for (const auto& cell : row.cells) {
            if (c >= n) break;
            const size_t span = std::min(column_span(cell.column_span), n - c);
            const double inner = edges[c + span] - edges[c] - 6;
            // Most cells hold short texts: only those that might not fit are measured.
            if (widest_word_estimate(cell) * 1.5 > inner) {
                // The factor 1.5 leaves room for the estimate being too low. The exact measure
                // then adds the 6 of padding and 0.5 of slack, so that rounding does not break a
                // word that just fits.
                double need = 0;
                for (const auto& block : cell.blocks)
                    if (const auto* p = std::get_if<FlowParagraph>(&block.content))
                        need = std::max(need, unbroken_width(layout, *p) + 6.5);
                if (span == 1) needed[c] = std::max(needed[c], need);
                else spanned.push_back({c, span, need});
                // Stays false when every measured cell fits already, and then the edges are
                // returned unchanged.
                short_of_room = short_of_room || need > edges[c + span] - edges[c];
            }
            c += span;
        }
    }
    if (!short_of_room) return edges;
    // A cell over several columns needs their sum: each of them grows in proportion.
    for (const auto& cell : spanned) {
        double now = 0;
        for (size_t i = cell.first; i < cell.first + cell.span; ++i) now += std::max(needed[i], widths[i]);
        if (now <= 0 || cell.needed <= now) continue;
        // Columns of 100 and 50 under a cell that needs 180 hold 150 now, so both grow by 1.2 to
        // 120 and 60.
        for (size_t i = cell.first; i < cell.first + cell.span; ++i) needed[i] = std::max(needed[i], widths[i]) * cell.needed / now;
    }
    const double total = edges[n] - edges[0];
    double needed_sum = 0;
    for (double v : needed) needed_sum += v;
    if (needed_sum > total) return edges;
    // The columns held at their words' widths grow one by one until the others, sharing what
    // is left in their stated proportions, all keep theirs.
    std::vector<bool> held(n, false);
    // Each round that changes something holds at least one more column, so n + 1 rounds are
    // enough. Three columns of 100 that need 160, 80 and 20: the first is held at 160, the other
    // two would get 70 each, so the second is held at 80, and the third keeps the remaining 60.
    for (size_t round = 0; round <= n; ++round) {
        double held_width = 0, free_share = 0;
        // Adds to one of two sums: the needed width of a held column, or the stated width of a
        // free one.
        for (size_t i = 0; i < n; ++i) (held[i] ? held_width : free_share) += held[i] ? needed[i] : widths[i];
        const double left = total - held_width;
        bool changed = false;
        for (size_t i = 0; i < n; ++i) {
            if (held[i] || free_share <= 0) continue;
            // Compares with the sums from the start of the round; a column held here counts in
            // them from the next round on, which is why a change calls for another round.
            if (widths[i] * left / free_share < needed[i]) held[i] = changed = true;
        }
        if (changed) continue;
        std::vector<double> out(n + 1, edges[0]);
        for (size_t i = 0; i < n; ++i) {
            double w = held[i] ? needed[i] : widths[i] * left / free_share;
            // Every column held: what is over goes to them by their words' widths.
            if (free_share <= 0) w = needed[i] + (needed_sum > 0 ? left * needed[i] / needed_sum : left / double(n));
            out[i + 1] = out[i] + w;
        }
        return out;
    }
    return edges;
}

// Gives one item per row, in order. Cells are laid out at depth + 1, which is how the limit on
// nesting in layout_block is reached.
std::vector<FlowItem> layout_table(FlowLayout& layout, const FlowTable& table, double width, size_t depth) {
    const std::vector<double> edges = widened_for_words(layout, table, column_edges(table, width));
    const size_t n = edges.size() - 1;

    std::vector<TableRowItem> rows;
    rows.reserve(table.rows.size());
    for (const auto& row : table.rows) {
        TableRowItem item;
        item.borders = table.borders;
        size_t c = 0;
        double content = 0;
        for (const auto& cell : row.cells) {
            if (c >= n) break;
            // A span that runs past the last column is cut there, and cells that would start
            // beyond it are left out.
            const size_t end = std::min(c + column_span(cell.column_span), n);
            FlowRowCell out;
            out.x = edges[c];
            out.width = edges[end] - edges[c];
            out.background = cell.background;
            out.vertical_alignment = cell.vertical_alignment;
            const double inner = std::max(out.width - 6, 4.0);
            // Only lines and table rows are taken over; a page break inside a cell has no effect.
            for (auto& produced : layout_blocks(layout, cell.blocks, inner, depth + 1)) {
                if (auto* line = std::get_if<FlowLine>(&produced.content))
                    out.lines.push_back(std::move(*line));
                else if (auto* nested = std::get_if<TableRowItem>(&produced.content))
                    out.lines.push_back(nested_row_line(std::move(*nested)));
            }
            content = std::max(content, stacked_height(out.lines));
            item.cells.push_back(std::move(out));
            c = end;
        }
        // The 2 above and below that cell_line_offset counts on; a row without content is 4 high.
        item.height = 4 + content;
        rows.push_back(std::move(item));
    }
    if (rows.empty()) return {};

    size_t headers = 0;
    while (headers < table.rows.size() && table.rows[headers].header) ++headers;
    // Header rows are shared only when a body row follows them; a table made of header rows alone
    // repeats nothing.
    if (headers >= 1 && headers < rows.size()) {
        // One copy serves all body rows. It is taken before the keep flags and outer spaces are
        // set below, so the repeated headers carry neither.
        auto shared = std::make_shared<const std::vector<TableRowItem>>(rows.begin(), rows.begin() + headers);
        for (size_t i = headers; i < rows.size(); ++i) rows[i].header_rows = shared;
        // Runs up to and including the first body row: with two header rows, rows 1 and 2 are
        // kept, so the headers never stand apart from the first row under them.
        for (size_t i = 1; i <= headers; ++i) rows[i].keep = true;
    }
    // Only the table's outer edges get space; a table of one row gets both.
    rows.front().space_before = 6;
    rows.back().space_after = 6;

    std::vector<FlowItem> out;
    out.reserve(rows.size());
    for (auto& row : rows) out.push_back(FlowItem{std::move(row)});
    return out;
}

// The paragraphs of a table nested too deeply, in reading order, at the enclosing width.
// The walk keeps its own stack, so no depth of nesting can exhaust the thread's.
std::vector<FlowItem> flatten_table(FlowLayout& layout, const FlowTable& table, double width) {
    struct Frame {
        const std::vector<FlowBlock>* blocks;
        size_t next;
    };
    std::vector<Frame> stack;
    auto push_cells = [&](const FlowTable& t) {
        // Pushed last to first, so that the first cell of the first row lies on top of the stack
        // and is read first.
        for (auto row = t.rows.rbegin(); row != t.rows.rend(); ++row)
            for (auto cell = row->cells.rbegin(); cell != row->cells.rend(); ++cell) stack.push_back({&cell->blocks, 0});
    };
    push_cells(table);
    std::vector<FlowItem> out;
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.blocks->size()) {
            stack.pop_back();
            continue;
        }
        // The position moves on before push_cells, which may reallocate the stack and leave `top`
        // dangling. `block` stays valid because it lies in the table, not in the stack. Once the
        // inner cells are done, the outer cell resumes after the inner table.
        const FlowBlock& block = (*top.blocks)[top.next++];
        if (const auto* p = std::get_if<FlowParagraph>(&block.content)) {
            for (auto& line : break_lines(layout, *p, width)) out.push_back(FlowItem{std::move(line)});
        } else if (const auto* t = std::get_if<FlowTable>(&block.content)) {
            push_cells(*t);
        }
    }
    return out;
}

}  // namespace

// May return no items, as when a picture cannot be placed. Only a paragraph can ask to be kept
// with the next block.
BlockItems layout_block(FlowLayout& layout, const FlowBlock& block, double width, size_t depth) {
    BlockItems result;
    if (const auto* p = std::get_if<FlowParagraph>(&block.content)) {
        for (auto& line : break_lines(layout, *p, width)) result.items.push_back(FlowItem{std::move(line)});
        result.keep_with_next = p->keep_with_next;
    } else if (const auto* t = std::get_if<FlowTable>(&block.content)) {
        // Past the depth, or where its cells would break words, a nested table is poured out
        // at the width of the innermost table that still holds it.
        const bool as_table = depth < max_table_depth && (depth == 0 || nested_cells_fit(*t, width));
        // The outermost table is not tested for fitting words, only those inside another.
        result.items = as_table ? layout_table(layout, *t, width, depth) : flatten_table(layout, *t, width);
    } else if (const auto* picture = std::get_if<FlowPicture>(&block.content)) {
        if (auto placed = place_picture(layout, *picture, width, layout.content_height())) {
            // In a width of 400, a picture 100 wide starts at 0, 150 or 300.
            const double x = picture->alignment == 0   ? 0
                             : picture->alignment == 1 ? (width - placed->width) * 0.5
                                                       : width - placed->width;
            FlowLine line;
            line.items.push_back(PictureItem{x, 0, placed->width, placed->height, placed->picture});
            line.height = placed->height;
            line.space_before = 6;
            line.space_after = 6;
            result.items.push_back(FlowItem{std::move(line)});
        }
    } else if (std::holds_alternative<PageBreak>(block.content)) {
        result.items.push_back(FlowItem{PageBreakItem{}});
    } else if (const auto* page = std::get_if<PicturePage>(&block.content)) {
        FlowPicture picture;
        picture.data = page->data;
        if (depth == 0) {
            // Its natural size, at most the largest page side.
            if (auto placed = place_picture(layout, picture, max_page_side, max_page_side))
                result.items.push_back(FlowItem{PicturePageItem{placed->picture, placed->width, placed->height, page->anchor}});
        } else {
            // Inside a cell there is no page of its own to give, so it is laid out as an ordinary
            // picture, without its anchor. This calls itself only once, since a FlowPicture takes
            // the other branch.
            return layout_block(layout, FlowBlock{std::move(picture)}, width, depth);
        }
    } else {
        // What remains is drawn as a thin grey line across the width: 0.8 thick from 5.6, so its
        // middle is at 6, half of the 12 the line takes.
        FlowLine line;
        line.items.push_back(FillRectItem{0, 5.6, width, 0.8, {0.45f, 0.45f, 0.45f}, false});
        line.height = 12;
        result.items.push_back(FlowItem{std::move(line)});
    }
    return result;
}

std::vector<FlowItem> layout_blocks(FlowLayout& layout, const std::vector<FlowBlock>& blocks, double width,
                                    size_t depth) {
    std::vector<FlowItem> out;
    // Starts afresh for each list, so a wish to keep with the next block ends with its cell and
    // does not reach the neighbouring one.
    KeepCarry carry;
    for (const auto& block : blocks) {
        BlockItems produced = layout_block(layout, block, width, depth);
        carry.apply(produced);
        for (auto& item : produced.items) out.push_back(std::move(item));
    }
    return out;
}

}  // namespace core::flow
