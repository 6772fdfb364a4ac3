/*
 * Turns one scanned worksheet into flow blocks in two stages. First sheet_blocks makes the display
 * text of each cell, finds the used range, lays merges over it and builds one table at the sheet's
 * own column widths, together with the figures its caller needs later. Once the page width is
 * known, column_bands takes that table and fits it to the page, shrinking it or cutting it into
 * bands of columns. Table columns count visible sheet columns only, so indexes into the sheet and
 * into the table are not interchangeable once a column is hidden.
 */
#include "core/xlsx/tables.hpp"

#include "core/base/utf.hpp"
#include "core/flow/blocks.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"
#include "core/xlsx/numbers.hpp"
#include "core/xlsx/xlsx.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

namespace core::xlsx {

namespace {

// An index past the end gives the default style, so callers need no check of their own. The
// default is static because a reference is returned; otherwise the reference points into the
// caller's styles and lives only as long as they do.
const CellStyle& style_of(std::span<const CellStyle> styles, uint64_t index) {
    static const CellStyle default_style;
    return index < styles.size() ? styles[index] : default_style;
}

flow::FlowParagraph plain_paragraph() {
    flow::FlowParagraph p;
    p.line_spacing = 1.2;
    p.tab_interval = 36;
    return p;
}

flow::FlowRun plain_run(std::string text, double size) {
    flow::FlowRun run;
    run.text = std::move(text);
    run.size = size;
    run.generic_family = static_cast<uint8_t>(package::FontClass::SansSerif);
    return run;
}

flow::FlowBlock cell_paragraph(std::string text, const CellStyle& style, CellKind kind) {
    flow::FlowParagraph p = plain_paragraph();
    flow::FlowRun run = plain_run(std::move(text), style.size);
    run.font_family = style.font_name;
    run.generic_family = static_cast<uint8_t>(
        package::font_class(style.font_name ? std::optional<std::string_view>(*style.font_name) : std::nullopt, package::FontClass::SansSerif));
    run.colour = style.font_color.value_or(flow::Colour{0, 0, 0});
    run.bold = style.bold;
    run.italic = style.italic;
    run.underline = style.underline;
    run.strikethrough = style.strike;
    p.runs.push_back(std::move(run));
    // Alignment is 0 for left, 1 for centre and 2 for right, the numbers run_into_empty_cells
    // tests. A horizontal setting in the style wins; without one, text goes left, truth values and
    // errors go to the centre and numbers go right.
    if (style.horizontal) {
        p.alignment = *style.horizontal == HorizontalAlignment::Left ? 0 : *style.horizontal == HorizontalAlignment::Centre ? 1 : 2;
    } else {
        p.alignment = kind == CellKind::Text ? 0 : kind == CellKind::Logical ? 1 : 2;
    }
    return {std::move(p)};
}

enum class Mark : uint8_t { None, Anchor, Covered };

// What a merge makes of one grid cell. Each row of a merge has an anchor of its own, since the
// table merges across columns only; `first_row` picks the one anchor that shows the text. `span`
// counts sheet columns, hidden ones included, and is cut down to visible ones when the row is
// built.
struct MergeMark {
    Mark mark = Mark::None;
    bool first_row = false;
    uint64_t span = 1;
};

// Ranges include both ends, and the first that holds the column wins if several do. Null means
// that the sheet says nothing about this column.
const ColumnInfo* column_info(const WorksheetScan& sheet, uint64_t column) {
    for (const auto& info : sheet.columns) {
        if (info.first <= column && column <= info.last) return &info;
    }
    return nullptr;
}

// The widest word and the cell's padding.
double widest_word_width(const flow::FlowTableCell& cell) {
    // An estimate of 0 stays 0 without the padding, so a cell with no words sets no minimum for
    // its column.
    const double widest = flow::widest_word_estimate(cell);
    return widest > 0 ? widest + 8 : 0;
}

// A half-open range of table columns; `first` equal to `end` is empty, which is how a band without
// heading columns is written.
struct Span {
    size_t first = 0;
    size_t end = 0;
};

// The row's cells over the columns of `spans`: each cell cut to the columns it covers there;
// only the piece where the cell begins keeps its content. `shows` is set when a piece of
// the last span, the band's own columns, has any.
flow::FlowTableRow band_row(const flow::FlowTableRow& row, std::span<const Span> spans, bool& shows) {
    flow::FlowTableRow out;
    out.header = row.header;
    bool any_blocks = false;
    for (const Span& band : spans) {
        size_t column = 0;
        for (const auto& cell : row.cells) {
            // A span of 0 counts as one column, here and in column_bands, so that both place the
            // following cells alike.
            const size_t first = column, end = column + std::max<size_t>(cell.column_span, 1);
            column = end;
            // The overlap of cell and band. A cell over columns 2 to 4 (first 2, end 5) in a band
            // of 3 to 5 (first 3, end 6) gives from 3 and to 5: a piece two columns wide, with the
            // background but no content, as the cell begins before the band.
            const size_t from = std::max(first, band.first), to = std::min(end, band.end);
            if (from >= to) continue;
            flow::FlowTableCell piece;
            piece.background = cell.background;
            piece.column_span = to - from;
            if (from == first) {
                piece.blocks = cell.blocks;
                any_blocks = any_blocks || !piece.blocks.empty();
                // The last span is recognised by its address, so the loop must go over the spans
                // by reference; a copy would never match. Content in repeated heading columns does
                // not count, or every band would seem to have something to show.
                shows = shows || (&band == &spans.back() && !piece.blocks.empty());
            }
            out.cells.push_back(std::move(piece));
        }
    }
    // A row whose content all lies in other bands still gets one empty paragraph, as sheet_blocks
    // gives a blank row.
    if (!any_blocks && !out.cells.empty()) {
        flow::FlowParagraph p = plain_paragraph();
        p.runs.push_back(plain_run({}, 11));
        out.cells.front().blocks.push_back({std::move(p)});
    }
    return out;
}

// Where one cell of a table row sits and what its text could do.
struct RowCell {
    size_t first = 0;     // its first visible column
    size_t span = 1;
    double wanted = 0;    // the width its text asks for; 0 for none that may run on
    uint8_t alignment = 0;
    bool free = false;    // empty, unfilled and not merged: text beside it may run into it
};

// Text wider than its column runs into the empty cells beside it, as a spreadsheet prints
// it: to the right of left-aligned text, to the left of right-aligned text, both ways from
// centred text; the cells it takes become one with it.
void run_into_empty_cells(std::vector<flow::FlowTableCell>& cells, std::vector<RowCell>& placed,
                          const std::vector<double>& widths) {
    // Widths are those of visible columns, so `first` and `span` must be table columns, not sheet
    // columns.
    auto width_of = [&](size_t first, size_t span) {
        double w = 0;
        for (size_t c = first; c < first + span && c < widths.size(); ++c) w += widths[c];
        return w;
    };
    std::vector<bool> taken(cells.size(), false);
    bool any = false;
    // Cells are served from left to right, so an empty cell that two texts could use goes to the
    // left one if that needs it. Growth ends at the first neighbour that is not free or is already
    // taken, even when the text still lacks room.
    for (size_t i = 0; i < cells.size(); ++i) {
        RowCell& cell = placed[i];
        if (cell.wanted <= 0 || taken[i]) continue;
        double width = width_of(cell.first, cell.span);
        // `right` is the next candidate itself, while `left` is one past its candidate, hence the
        // post-increment and pre-decrement below.
        size_t right = i + 1, left = i;
        bool grow_right = cell.alignment != 2;
        // With columns of 50, 60 and 60 and left-aligned text that wants 150, the width goes from
        // 50 to 110 to 170: both empty cells are taken and the span becomes 3.
        while (width < cell.wanted) {
            const bool can_right = cell.alignment != 2 && right < cells.size() && placed[right].free && !taken[right];
            const bool can_left = cell.alignment != 0 && left > 0 && placed[left - 1].free && !taken[left - 1];
            if (!can_right && !can_left) break;
            const bool take_right = can_right && (grow_right || !can_left);
            const size_t k = take_right ? right++ : --left;
            taken[k] = any = true;
            width += width_of(placed[k].first, placed[k].span);
            cell.span += placed[k].span;
            if (!take_right) cell.first = placed[k].first;
            // Centred text changes sides after each cell it takes, starting on the right; when one
            // side is blocked it goes on along the other.
            if (cell.alignment == 1) grow_right = !take_right;
        }
        cells[i].column_span = cell.span;
    }
    if (!any) return;
    std::vector<flow::FlowTableCell> kept;
    for (size_t i = 0; i < cells.size(); ++i)
        if (!taken[i]) kept.push_back(std::move(cells[i]));
    // Only `cells` is compacted. `placed` keeps its old length and no longer matches by index, so
    // it must be refilled before the next row.
    cells = std::move(kept);
}

}  // namespace

std::vector<flow::FlowBlock> column_bands(flow::FlowTable table, double width, size_t heading_columns) {
    const size_t n = table.column_widths.size();
    std::vector<double> words(n, 0);
    for (const auto& row : table.rows) {
        size_t column = 0;
        for (const auto& cell : row.cells) {
            // A merged cell's words may use all its columns; only single cells set a minimum.
            // No column takes more than half the page for one word, so that a band always
            // shows its columns side by side; a longer word breaks as on any narrow page.
            if (column < n && std::max<size_t>(cell.column_span, 1) == 1)
                words[column] = std::max(words[column], std::min(widest_word_width(cell), width / 2));
            column += std::max<size_t>(cell.column_span, 1);
        }
    }
    // Each column at a scale of its sheet width, never below its widest word.
    auto at_scale = [&](size_t i, double scale) { return std::max(table.column_widths[i] * scale, words[i]); };
    // The sum never falls as the scale grows, because each column is the larger of a scaled width
    // and a fixed minimum. The searches by halving below depend on that.
    auto band_width = [&](std::span<const Span> spans, double scale) {
        double sum = 0;
        for (const Span band : spans)
            for (size_t i = band.first; i < band.end; ++i) sum += at_scale(i, scale);
        return sum;
    };
    heading_columns = std::min(heading_columns, n);
    // Headings that fill half the page leave too little beside them to repeat.
    if (band_width(std::array{Span{0, heading_columns}}, min_band_scale) > width / 2) heading_columns = 0;
    // The whole table stays in one piece if it fits at the smallest scale. Two columns of 300 on a
    // width of 500 need 360 at 0.6, so they stay together and are set at a scale of about 0.833.
    if (n == 0 || band_width(std::array{Span{0, n}}, min_band_scale) <= width) {
        std::vector<flow::FlowBlock> one;
        const std::array all{Span{0, n}};
        double scale = 1;
        if (band_width(all, 1) > width) {
            double low = min_band_scale, high = 1;
            // `low` is a scale known to fit from the start, and each step keeps it so; that is why
            // `low` and not `high` is used. A plain division would not do, since columns held at
            // their widest word do not shrink with the rest.
            for (int k = 0; k < 30; ++k) (band_width(all, (low + high) / 2) <= width ? low : high) = (low + high) / 2;
            scale = low;
        }
        // at_scale reads the very widths being replaced. This works because each column is read
        // once, before it is overwritten, and no other column's width enters into it.
        for (size_t i = 0; i < n; ++i) table.column_widths[i] = at_scale(i, scale);
        one.push_back({std::move(table)});
        return one;
    }

    std::vector<flow::FlowBlock> out;
    // There is at least one column left to place: if the headings were all the columns, the table
    // would have been wider than the page, and the test above would have set them to 0.
    size_t start = heading_columns;
    while (start < n) {
        // As many columns as fit at the smallest scale; at least one, scaled to the page.
        size_t end = start + 1;
        while (end < n && band_width(std::array{Span{0, heading_columns}, Span{start, end + 1}}, min_band_scale) <= width) ++end;
        // With columns of 200 on a width of 500, no headings and short words, each needs 120 at
        // 0.6. Four take 480 and a fifth would make 600, so the band has four, which are then set
        // at 0.625, 125 each.
        const std::array spans{Span{0, heading_columns}, Span{start, end}};
        // The search starts from 0 because a single wide column may not fit even at the smallest
        // scale. Scale 0 does fit: the headings take at most half the width, and one column's
        // widest word is capped at the other half.
        double low = 0, high = 1;
        if (band_width(spans, 1) <= width) {
            low = 1;
        } else {
            for (int k = 0; k < 30; ++k) (band_width(spans, (low + high) / 2) <= width ? low : high) = (low + high) / 2;
        }
        flow::FlowTable band;
        band.borders = table.borders;
        for (const Span s : spans)
            for (size_t i = s.first; i < s.end; ++i) band.column_widths.push_back(at_scale(i, low));
        band.rows.reserve(table.rows.size());
        bool shows = false;
        for (const auto& row : table.rows) band.rows.push_back(band_row(row, spans, shows));
        start = end;
        // Columns with nothing in them would print only empty grids.
        if (!shows && (start < n || !out.empty())) continue;
        if (!out.empty()) out.push_back({flow::PageBreak{}});
        out.push_back({std::move(band)});
    }
    return out;
}

// The sheet's own width for the column comes first, then the sheet's default, then 8.43, which
// gives 8.43 * 5.3 + 4, about 48.7 points. The clamp keeps a visible column at 9.3 points or more,
// so sheet_blocks can take 0 to mean hidden.
double column_points(const WorksheetScan& sheet, uint64_t column) {
    const auto* info = column_info(sheet, column);
    if (info && info->hidden) return 0;
    double width = 8.43;
    if (info && info->has_width) {
        width = info->width;
    } else if (sheet.default_column_width) {
        width = *sheet.default_column_width;
    }
    return std::clamp(width, 1.0, 255.0) * 5.3 + 4;
}

DisplayText cell_display_text(const ScannedCell& cell, std::span<const CellStyle> styles, const SharedStrings& strings,
                              bool date1904) {
    switch (cell.type) {
        case CellType::SharedString: {
            const auto index = shared_string_index(cell.text);
            // An unreadable index and one without a string both end as an empty text, which
            // sheet_blocks treats like an empty cell.
            const auto it = index ? strings.find(*index) : strings.end();
            return {it == strings.end() ? std::string() : it->second, CellKind::Text};
        }
        case CellType::Text: return {cell.text, CellKind::Text};
        case CellType::Boolean:
            return {base::trim_unicode_white_space(cell.text) == "1" ? "TRUE" : "FALSE", CellKind::Logical};
        case CellType::Error: return {cell.text, CellKind::Logical};
        case CellType::Number: break;
    }
    const auto value = package::parse_decimal(base::trim_unicode_white_space(cell.text));
    // A number that can't be parsed is shown as it stands and counts as text, so it is aligned
    // left and may run into empty cells.
    if (!value) return {cell.text, CellKind::Text};
    const auto& style = style_of(styles, cell.style);
    // A format that yields no text falls through to the general form, so a readable value is still
    // shown.
    if (style.number_format) {
        if (auto text = format_cell_number(*value, *style.number_format, date1904)) return {std::move(*text), CellKind::Number};
    }
    return {format_general_number(*value), CellKind::Number};
}

// Works in passes: texts and used range, then the grid and merge marks over the shown rows, then
// the visible columns, then the rows. `texts` runs parallel to `sheet.cells`, and the grid holds
// indexes into both.
pdf::CoreResult<SheetBlocks> sheet_blocks(const WorksheetScan& sheet, std::span<const CellStyle> styles, const SharedStrings& strings,
                                          bool date1904, uint64_t cells_left, package::ConversionBudget& budget) {
    SheetBlocks out;
    out.cells_left = cells_left;
    std::vector<DisplayText> texts;
    texts.reserve(sheet.cells.size());
    uint64_t used_rows = 0;
    uint64_t used_columns = 0;
    for (const auto& cell : sheet.cells) {
        texts.push_back(cell_display_text(cell, styles, strings, date1904));
        if (!budget.take_text(texts.back().text.size())) return std::unexpected(pdf::CoreError::too_large());
        // Only cells with text widen the used range. A cell that is merely filled, far to the
        // right of the data, adds no columns, though one inside the range keeps its fill.
        if (texts.back().text.empty()) continue;
        used_rows = std::max(used_rows, cell.row + 1);
        used_columns = std::max(used_columns, cell.column + 1);
    }
    if (used_columns == 0) return out;

    // The budget is spent in whole rows of the used range, counting empty and hidden cells too.
    // With 50 columns, 10,000 rows and 400,000 cells left, 8,000 rows are shown and nothing
    // remains; the next sheet with values then gets only its title and the note.
    const uint64_t shown_rows = std::min(used_rows, cells_left / used_columns);
    out.cells_left = cells_left - used_columns * shown_rows;
    out.blocks.push_back(sheet_title_block(sheet.name));
    if (shown_rows == 0) {
        out.blocks.push_back(size_note_block());
        if (!budget.take_blocks(2)) return std::unexpected(pdf::CoreError::too_large());
        return out;
    }

    const size_t area = static_cast<size_t>(shown_rows * used_columns);
    // -1 marks a place without a scanned cell. If two cells claim the same place, the later one is
    // shown.
    std::vector<int64_t> grid(area, -1);
    for (size_t i = 0; i < sheet.cells.size(); ++i) {
        const auto& cell = sheet.cells[i];
        if (cell.row < shown_rows && cell.column < used_columns) grid[cell.row * used_columns + cell.column] = static_cast<int64_t>(i);
    }
    std::vector<MergeMark> marks;
    if (!sheet.merges.empty()) {
        // Left empty for a sheet without merges; the row loop then takes an unmarked default
        // instead of indexing.
        marks.resize(area);
        for (const auto& merge : sheet.merges) {
            if (merge.first_row >= shown_rows || merge.first_column >= used_columns) continue;
            const uint64_t last_row = std::min(merge.last_row, shown_rows - 1);
            const uint64_t last_column = std::min(merge.last_column, used_columns - 1);
            const uint64_t span = last_column - merge.first_column + 1;
            bool stopped = false;
            for (uint64_t row = merge.first_row; row <= last_row && !stopped; ++row) {
                auto& anchor = marks[row * used_columns + merge.first_column];
                if (anchor.mark != Mark::None) break;
                // A merge of B2:D4 gets an anchor in column B of each of its three rows, each with
                // span 3, and only the one in row 2 has `first_row` set. Where merges overlap, the
                // one listed first keeps its cells and the later one goes no further down.
                anchor = {Mark::Anchor, row == merge.first_row, span};
                for (uint64_t column = merge.first_column + 1; column <= last_column; ++column) {
                    auto& covered = marks[row * used_columns + column];
                    if (covered.mark != Mark::None) {
                        stopped = true;
                        break;
                    }
                    covered.mark = Mark::Covered;
                }
            }
        }
    }

    std::vector<uint64_t> visible;
    std::vector<bool> is_visible(used_columns, false);
    flow::FlowTable table;
    table.borders = true;
    for (uint64_t column = 0; column < used_columns; ++column) {
        const double points = column_points(sheet, column);
        if (points == 0) continue;
        visible.push_back(column);
        is_visible[column] = true;
        table.column_widths.push_back(points);
        // The sum of unscaled widths, by which read_xlsx decides whether the page must be turned.
        out.table_width += points;
    }

    // Starts with the title, the table and the size note, the last counted whether or not it is
    // added; each filled cell adds one.
    uint64_t blocks = 3;
    std::vector<RowCell> placed;
    for (uint64_t row = 0; row < shown_rows; ++row) {
        if (sheet.hidden_rows.contains(row)) continue;
        flow::FlowTableRow table_row;
        table_row.cells.reserve(visible.size());
        placed.clear();
        bool any_blocks = false;
        size_t visible_index = 0;
        for (const uint64_t column : visible) {
            const size_t at = static_cast<size_t>(row * used_columns + column);
            const MergeMark mark = marks.empty() ? MergeMark{} : marks[at];
            if (mark.mark == Mark::Covered) continue;
            flow::FlowTableCell cell;
            RowCell info{visible_index, 1, 0, 0, mark.mark == Mark::None};
            bool show = true;
            if (mark.mark == Mark::Anchor) {
                uint64_t span = 0;
                // Hidden columns inside a merge take no room: B to D with C hidden spans two table
                // columns.
                for (uint64_t c = column; c < column + mark.span && c < used_columns; ++c) span += is_visible[c];
                cell.column_span = static_cast<size_t>(std::max<uint64_t>(span, 1));
                info.span = cell.column_span;
                show = mark.first_row;
            }
            if (grid[at] >= 0) {
                const auto index = static_cast<size_t>(grid[at]);
                const auto& style = style_of(styles, sheet.cells[index].style);
                cell.background = style.fill;
                info.free = info.free && !style.fill;
                if (show && !texts[index].text.empty()) {
                    // Only unwrapped, unmerged text asks for more width; for all others `wanted`
                    // stays 0 and they keep to their own columns. The estimate must come before
                    // the next statement, which moves the text away.
                    if (texts[index].kind == CellKind::Text && !style.wrap && mark.mark == Mark::None)
                        info.wanted = flow::text_width_estimate(texts[index].text, style.size, style.bold) + 8;
                    cell.blocks.push_back(cell_paragraph(std::move(texts[index].text), style, texts[index].kind));
                    info.alignment = std::get<flow::FlowParagraph>(cell.blocks.back().content).alignment;
                    info.free = false;
                    any_blocks = true;
                    ++blocks;
                }
            }
            visible_index += info.span;
            table_row.cells.push_back(std::move(cell));
            placed.push_back(info);
        }
        // Needs the finished row: `cells` and `placed` must match one to one, and text may reach
        // to cells on either side.
        run_into_empty_cells(table_row.cells, placed, table.column_widths);
        if (!any_blocks && !table_row.cells.empty()) {
            flow::FlowParagraph p = plain_paragraph();
            p.runs.push_back(plain_run({}, 11));
            table_row.cells.front().blocks.push_back({std::move(p)});
            ++blocks;
        }
        // Compared by sheet row, so a hidden row among the frozen ones does not turn a later row
        // into a heading.
        table_row.header = row < sheet.frozen_rows;
        table.rows.push_back(std::move(table_row));
    }
    // Turns frozen sheet columns into table columns: three frozen with one hidden give two that
    // each band repeats.
    for (uint64_t column = 0; column < std::min(sheet.frozen_columns, used_columns); ++column) out.heading_columns += is_visible[column];
    out.blocks.push_back({std::move(table)});
    if (shown_rows < used_rows || sheet.truncated) out.blocks.push_back(size_note_block());
    if (!budget.take_blocks(blocks)) return std::unexpected(pdf::CoreError::too_large());
    return out;
}

flow::FlowBlock sheet_title_block(std::string title) {
    flow::FlowParagraph p = plain_paragraph();
    flow::FlowRun run = plain_run(std::move(title), 14);
    run.bold = true;
    p.runs.push_back(std::move(run));
    p.heading = true;
    p.heading_level = 1;
    p.keep_with_next = true;
    p.space_after = 6;
    return {std::move(p)};
}

flow::FlowBlock size_note_block() {
    flow::FlowParagraph p = plain_paragraph();
    // The figures come from the limits themselves, so the note follows when they change.
    flow::FlowRun run = plain_run("This sheet is larger than what is shown here: at most " + std::to_string(max_sheet_rows) + " rows, " +
                                      std::to_string(max_sheet_columns) + " columns and " + std::to_string(workbook_cell_budget) +
                                      " cells of a workbook are converted.",
                                  9);
    run.italic = true;
    p.runs.push_back(std::move(run));
    p.space_before = 6;
    return {std::move(p)};
}

}  // namespace core::xlsx
