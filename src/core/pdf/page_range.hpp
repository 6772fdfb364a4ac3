// Page-range text as users type it ("all", "1-3, 5, 8-") turned into page indices.
#pragma once

#include "core/pdf/error.hpp"

#include <cstddef>
#include <string_view>
#include <vector>

namespace core::pdf {

struct PageRange {
    // Indices counted from 0, in the order written; repeats are kept for the caller to judge.
    std::vector<size_t> pages;

    // Items are separated by "," or ";"; an item is n, a-b, a- or -b, and a-b with a > b
    // runs downwards. Empty text and "all" select every page.
    static CoreResult<PageRange> parse(std::string_view text, size_t page_count);
};

// What a range that names no page of the document tells.
inline constexpr std::string_view kNoPagesInRange = "No pages match that range.";

// The pages a range names, each once, in the order first named: the pages a mark is stamped
// on (a page named twice would carry two marks).
CoreResult<std::vector<size_t>> distinct_pages(std::string_view text, size_t page_count);

// One page number as typed (an optional "+" and decimal digits) as an index counted from 0.
CoreResult<size_t> read_page_number(std::string_view text, size_t page_count);

}  // namespace core::pdf
