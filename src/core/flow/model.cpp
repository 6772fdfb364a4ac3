/*
 * Turns whatever numbers an importer left into usable ones and releases nested tables without
 * recursion. Page sides are settled before margins, because each margin is bounded by its own
 * side. The rules test for finite values before clamping, since std::clamp would pass a NaN
 * through.
 */
#include "core/flow/model.hpp"

#include <algorithm>
#include <cmath>

namespace core::flow {

namespace {

// A side out of range takes the fallback instead of the nearest limit: a width of 20 becomes
// 595.276, not 36.
double page_side(double value, double fallback) {
    return std::isfinite(value) && value >= 36 && value <= max_page_side ? value : fallback;
}

// Opposite margins together take at most 0.8 of a side, so content keeps at least a fifth: 120 of
// 600 pt.
double margin(double value, double side) {
    if (!std::isfinite(value)) return 0;
    return std::clamp(value, 0.0, 0.4 * side);
}

// Moves every table nested directly in `table`'s cells out to `pending`.
void detach_nested(FlowTable& table, std::vector<FlowTable>& pending) {
    for (auto& row : table.rows)
        for (auto& cell : row.cells)
            for (auto& block : cell.blocks)
                if (auto* nested = std::get_if<FlowTable>(&block.content); nested && !nested->rows.empty())
                    pending.push_back(std::move(*nested));
}

}  // namespace

FlowTable::~FlowTable() {
    std::vector<FlowTable> pending;
    detach_nested(*this, pending);
    while (!pending.empty()) {
        // The table leaves the list before detach_nested appends to that same list, which may
        // reallocate it.
        FlowTable table = std::move(pending.back());
        pending.pop_back();
        detach_nested(table, pending);
    }  // each table dies here with nothing nested left in it
}

PageFrame page_frame(const FlowDocument& doc) {
    PageFrame frame;
    frame.width = page_side(doc.page_width, 595.276);
    frame.height = page_side(doc.page_height, 841.89);
    frame.margin_top = margin(doc.margin_top, frame.height);
    frame.margin_right = margin(doc.margin_right, frame.width);
    frame.margin_bottom = margin(doc.margin_bottom, frame.height);
    frame.margin_left = margin(doc.margin_left, frame.width);
    return frame;
}

double run_size(double size) { return std::isfinite(size) ? std::clamp(size, 1.0, 1000.0) : 11.0; }

double effective_size(const FlowRun& run) {
    double size = run_size(run.size);
    return run.vertical_position == 1 || run.vertical_position == 2 ? 0.65 * size : size;
}

double line_spacing(double spacing) {
    // Tested before the clamp, which would turn 0 into 0.5.
    if (!std::isfinite(spacing) || spacing <= 0) return 1.2;
    return std::clamp(spacing, 0.5, 10.0);
}

double tab_interval(double interval) { return std::isfinite(interval) && interval >= 1 ? interval : 36.0; }

double paragraph_space(double space) { return std::isfinite(space) && space > 0 ? space : 0.0; }

size_t column_span(size_t span) { return std::clamp<size_t>(span, 1, 64); }

}  // namespace core::flow
