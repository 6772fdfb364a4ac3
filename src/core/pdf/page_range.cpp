/*
 * Parses typed page ranges into indices counted from 0, checking every typed number against the
 * page count. The text is split at separators, each piece is read as a single page or a span, and
 * the first bad piece fails the whole parse. Removing repeats is a separate pass over the parsed
 * result.
 */
#include "core/pdf/page_range.hpp"

#include "core/base/utf.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstdint>
#include <unordered_set>

namespace core::pdf {

namespace {

std::string_view trim(std::string_view text) { return base::trim_unicode_white_space(text); }

bool is_all(std::string_view text) {
    if (text.size() != 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != "all"[i]) return false;
    }
    return true;
}

void append_span(std::vector<size_t>& out, size_t first, size_t last) {
    if (first <= last) {
        for (size_t i = first; i <= last; ++i) out.push_back(i);
    } else {
        // Counts down without an index below zero being used: the test compares i before the
        // decrement, so from 4 to 2 it adds 4, 3, 2, and a last of 0 still ends the loop.
        for (size_t i = first + 1; i-- > last;) out.push_back(i);
    }
}

}  // namespace

CoreResult<size_t> read_page_number(std::string_view text, size_t page_count) {
    std::string_view digits = trim(text);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    uint64_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    bool only_digits = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
    // A number too large for 64 bits sets ec and is reported as not a page number, while 0 parses
    // and fails the range check below.
    if (!only_digits || ec != std::errc() || end != digits.data() + digits.size())
        return std::unexpected(CoreError::invalid(fmt::format("\"{}\" is not a page number", text)));
    if (n < 1 || n > page_count)
        return std::unexpected(CoreError::invalid(fmt::format("page {} is outside 1-{}", n, page_count)));
    return static_cast<size_t>(n - 1);
}

CoreResult<PageRange> PageRange::parse(std::string_view text, size_t page_count) {
    PageRange range;
    text = trim(text);
    if (text.empty() || is_all(text)) {
        for (size_t i = 0; i < page_count; ++i) range.pages.push_back(i);
        return range;
    }
    size_t start = 0;
    // The bound is inclusive so that text ending in a separator gives one last empty piece, which
    // is skipped. Without a further separator, start becomes size + 1 and the loop ends.
    while (start <= text.size()) {
        size_t stop = text.find_first_of(",;", start);
        if (stop == std::string_view::npos) stop = text.size();
        std::string_view piece = trim(text.substr(start, stop - start));
        start = stop + 1;
        if (piece.empty()) continue;

        // Only the first dash splits, so "1-2-3" leaves "2-3" as the right end, which is refused.
        // A lone "-" has two open ends and selects every page.
        size_t dash = piece.find('-');
        if (dash == std::string_view::npos) {
            auto page = read_page_number(piece, page_count);
            if (!page) return std::unexpected(page.error());
            range.pages.push_back(*page);
            continue;
        }
        std::string_view left = piece.substr(0, dash);
        std::string_view right = piece.substr(dash + 1);
        // An open end on a document without pages selects nothing.
        if ((trim(left).empty() || trim(right).empty()) && page_count == 0) continue;
        size_t first = 0;
        // With no pages this wraps around, but the value is never used: open ends were skipped
        // above, and a typed end fails in read_page_number.
        size_t last = page_count - 1;
        if (!trim(left).empty()) {
            auto page = read_page_number(left, page_count);
            if (!page) return std::unexpected(page.error());
            first = *page;
        }
        if (!trim(right).empty()) {
            auto page = read_page_number(right, page_count);
            if (!page) return std::unexpected(page.error());
            last = *page;
        }
        append_span(range.pages, first, last);
    }
    // Reached with nothing for text such as ",". Empty text and "all" returned earlier, so on a
    // document without pages they succeed with an empty list.
    if (range.pages.empty()) return std::unexpected(CoreError::invalid("no pages selected"));
    return range;
}

CoreResult<std::vector<size_t>> distinct_pages(std::string_view text, size_t page_count) {
    auto range = PageRange::parse(text, page_count);
    if (!range) return std::unexpected(range.error());
    std::vector<size_t> pages;
    std::unordered_set<size_t> seen;
    for (size_t page : range->pages)
        if (seen.insert(page).second) pages.push_back(page);
    return pages;
}

}  // namespace core::pdf
