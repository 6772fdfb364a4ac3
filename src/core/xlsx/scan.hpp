// The large parts of a workbook, worksheets and shared strings, walked once as raw tokens:
// only what can be shown is kept, cells past the sheet limits are dropped on the way.
#pragma once

#include "core/package/budget.hpp"
#include "core/package/package.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace core::xlsx {

inline constexpr uint64_t max_sheet_rows = 5'000;
inline constexpr uint64_t max_sheet_columns = 64;
inline constexpr size_t max_stored_cells = 320'000;
inline constexpr size_t max_cell_text = 32'767;

enum class CellType : uint8_t { Number, SharedString, Text, Boolean, Error };

struct ScannedCell {
    std::string text;
    uint64_t row = 0;
    uint64_t column = 0;
    uint64_t style = 0;
    CellType type = CellType::Number;
};

struct ColumnInfo {
    bool has_width = false;
    double width = 0;  // in character widths
    uint64_t first = 0;
    uint64_t last = 0;
    bool hidden = false;
};

struct MergeRange {
    uint64_t first_row = 0;
    uint64_t first_column = 0;
    uint64_t last_row = 0;
    uint64_t last_column = 0;
};

struct PageMargins {
    double left = 0;
    double right = 0;
    double top = 0;
    double bottom = 0;
};

struct WorksheetScan {
    std::optional<double> default_column_width;
    std::optional<PageMargins> margins;
    std::string name;
    std::vector<ScannedCell> cells;
    std::vector<ColumnInfo> columns;
    std::vector<MergeRange> merges;
    std::optional<uint32_t> paper_size;
    std::unordered_set<uint64_t> hidden_rows;
    // The frozen pane's rows at the top and columns at the left: the sheet's headings, which
    // a printout repeats on each page.
    uint64_t frozen_rows = 0;
    uint64_t frozen_columns = 0;
    std::string drawing_id;  // the relationship of the sheet's drawings; empty without
    bool landscape = false;
    bool truncated = false;   // a cell with text was dropped at a limit
    bool over_budget = false;  // the conversion's cell budget ran out during the scan
};

using SharedStrings = std::unordered_map<uint64_t, std::string>;

// Never fails; malformed markup gives what could be read. With a budget, every stored cell
// counts against it and the scan stops once it is spent.
WorksheetScan scan_worksheet(std::string_view name, std::string_view text, package::ConversionBudget* budget = nullptr);

// A sheet's print titles (the workbook's "_xlnm.Print_Titles" name for it, such as
// "Sheet1!$A:$B,Sheet1!$1:$2"): rows from the top and columns from the left that repeat on
// every page, as the frozen pane's do. Titles that do not start at the sheet's first row or
// column are not repeated.
void apply_print_titles(WorksheetScan& scan, std::string_view reference);

// The index a shared-string cell names: trimmed, an unsigned decimal number.
std::optional<uint64_t> shared_string_index(std::string_view text);

// Only the strings some scanned cell names; the walk stops after the last of them.
pdf::CoreResult<SharedStrings> read_shared_strings(const zip::ZipArchive& archive, const package::RelationshipMap& relationships,
                                                   const std::vector<WorksheetScan>& sheets, package::ConversionBudget& budget);

// The walk of a shared-strings part's text alone.
SharedStrings scan_shared_strings(std::string_view text, const std::unordered_set<uint64_t>& needed, package::ConversionBudget& budget,
                                  bool& over_budget);

}  // namespace core::xlsx
