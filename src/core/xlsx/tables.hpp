// One scanned worksheet as flow blocks: its name as a heading, its used range as a table of
// the cells' display texts, and a note when the sheet is larger than what is shown.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"
#include "core/xlsx/scan.hpp"
#include "core/xlsx/styles.hpp"

#include <span>
#include <string>
#include <vector>

namespace core::xlsx {

// Cells a whole workbook converts; earlier sheets are served first.
inline constexpr uint64_t workbook_cell_budget = 400'000;

enum class CellKind : uint8_t { Text, Logical, Number };

struct DisplayText {
    std::string text;
    CellKind kind = CellKind::Text;
};

// A column's width in points as the sheet sets it; 0 for a hidden column.
double column_points(const WorksheetScan& sheet, uint64_t column);

DisplayText cell_display_text(const ScannedCell& cell, std::span<const CellStyle> styles, const SharedStrings& strings,
                              bool date1904);

struct SheetBlocks {
    std::vector<flow::FlowBlock> blocks;  // empty for a sheet without a shown value
    double table_width = 0;               // points
    uint64_t cells_left = 0;              // of the workbook's budget
    size_t heading_columns = 0;           // the table's first columns that each band repeats
};

// A band's columns are never set narrower than this share of the sheet's widths.
inline constexpr double min_band_scale = 0.6;

// The sheet's table as one table per band of columns that fit `width`, at least at
// `min_band_scale` of their widths and never narrower than a column's widest word, each band
// beginning with the first `heading_columns` columns again; the bands follow each other on
// new pages, so the sheet reads down its rows, then across, as it is printed.
std::vector<flow::FlowBlock> column_bands(flow::FlowTable table, double width, size_t heading_columns);

// Fails only when the conversion's budget of text and blocks runs out.
pdf::CoreResult<SheetBlocks> sheet_blocks(const WorksheetScan& sheet, std::span<const CellStyle> styles, const SharedStrings& strings,
                                          bool date1904, uint64_t cells_left, package::ConversionBudget& budget);

flow::FlowBlock sheet_title_block(std::string title);
flow::FlowBlock size_note_block();

}  // namespace core::xlsx
