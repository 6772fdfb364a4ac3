// Reading order of a page's paragraph boxes: columns left to right, bands top to bottom, and
// neighbouring bands that share their column channels read as whole columns.
#pragma once

#include "core/pdf/geometry.hpp"

#include <cstddef>
#include <utility>
#include <vector>

namespace core::paragraph {

struct ReadingItem {
    std::size_t index = 0;
    pdf::Rect box;  // upright frame, y up
    bool single_line = false;
};

// A vertical white channel (left, right).
using Gap = std::pair<double, double>;

// Appends every item's index once.
void reading_order(std::vector<ReadingItem> items, std::vector<std::size_t>& order, unsigned depth);
// Top edge descending, then left edge ascending.
void order_by_position(std::vector<ReadingItem> items, std::vector<std::size_t>& order);
// Channels of at least 2 points between the items' X-intervals.
std::vector<Gap> item_gaps(const std::vector<ReadingItem>& items);
// Every channel of the items overlaps one of `gaps` by 2 or more.
bool gaps_covered(const std::vector<Gap>& gaps, const std::vector<ReadingItem>& items);

}  // namespace core::paragraph
