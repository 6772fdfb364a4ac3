/*
 * Checks how PageRange::parse turns a written page selection into zero-based page indexes, and
 * which error it gives for text it cannot use. Both tests are tables that pair a text and a page
 * count with the exact outcome.
 */
#include "core/pdf/page_range.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace core::pdf;

namespace {

// A failed parse is reported with the parser's own message and gives an empty list, so the
// remaining cases still run.
std::vector<size_t> pages_of(std::string_view text, size_t count) {
    auto range = PageRange::parse(text, count);
    EXPECT_TRUE(range.has_value()) << text << ": " << (range ? "" : range.error().text);
    return range ? range->pages : std::vector<size_t>{};
}

}  // namespace

TEST(PageRange, Selections) {
    using V = std::vector<size_t>;
    const V all4 = {0, 1, 2, 3};
    struct Case {
        const char* text;
        size_t count;
        // Indexes keep the order written and repeats stay: "3-1" gives 2, 1, 0 and "2,2" gives 1,
        // 1. An open side runs to the first or last page, so "8-" of 10 gives 7, 8, 9.
        V pages;
    } cases[] = {
        {"", 4, all4},
        {"  \t ", 4, all4},
        {"\u3000aLL\u00A0", 4, all4},  // Unicode white space around any case of "all"
        {"1-3, 5, 8-", 10, {0, 1, 2, 4, 7, 8, 9}},
        {"-3", 10, {0, 1, 2}},
        {"-", 4, all4},
        {"3-1", 10, {2, 1, 0}},
        {"4 - 2 ;1", 4, {3, 2, 1, 0}},
        {"2,2", 4, {1, 1}},
        {"1;3", 4, {0, 2}},
        {",, 2 ,;", 4, {1}},
        {"+4", 4, {3}},
        {"3-3", 4, {2}},
    };
    for (const auto& c : cases) EXPECT_EQ(pages_of(c.text, c.count), c.pages) << c.text;
}

TEST(PageRange, Failures) {
    struct Case {
        const char* text;
        size_t count;
        // Numbers in messages count from 1, as typed. A range is split at its first hyphen, so
        // "1-2-3" complains about "2-3". Separators alone select nothing, unlike blank text, which
        // selects all pages.
        const char* message;
    } cases[] = {
        {"1 3", 10, "\"1 3\" is not a page number"},
        {"0", 10, "page 0 is outside 1-10"},
        {"11", 10, "page 11 is outside 1-10"},
        {"2-11", 10, "page 11 is outside 1-10"},
        {" , ; ", 10, "no pages selected"},
        {"1-99999999999999999999", 10, "\"99999999999999999999\" is not a page number"},
        {"x - 3", 10, "\"x \" is not a page number"},   // the side keeps its spaces
        {"1-2-3", 10, "\"2-3\" is not a page number"},
        {"+", 10, "\"+\" is not a page number"},
        {"++1", 10, "\"++1\" is not a page number"},
        {"3, a, 0", 10, "\"a\" is not a page number"},  // the first failure wins
        {"1.5", 10, "\"1.5\" is not a page number"},
        {"-", 0, "no pages selected"},
    };
    for (const auto& c : cases) {
        auto range = PageRange::parse(c.text, c.count);
        // Stops the test here, because a successful result has no error to read below.
        ASSERT_FALSE(range.has_value()) << c.text;
        EXPECT_EQ(range.error().kind, CoreErrorKind::Invalid);
        EXPECT_EQ(range.error().text, c.message) << c.text;
    }
}
