// The document status strip at the right end of the hint line: short coloured facts about
// the active document (scanned pages being read, page size, protection, signatures, unsaved
// changes).
#pragma once

#include "ui/view/view.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ui::toolbar {

struct StatusItem {
    std::string text;
    std::uint32_t rgb = 0;  // 0xRRGGBB
    std::string hover;      // empty: none
};

// The items that apply, in the order they are drawn from left to right.
std::vector<StatusItem> document_status_items(const view::Document& doc, std::uint64_t current_page);

// "Reading scanned pages… 3 of 12", "Text recognised on 2 scanned pages", or nothing while
// no page has words.
std::optional<std::string> scan_progress_text(const view::Document& doc);

// Draws the items right-aligned in the current region, separators between the groups.
void document_status(const view::Document& doc, std::uint64_t current_page);

}  // namespace ui::toolbar
