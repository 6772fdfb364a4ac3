// The block splitter on hand-made blocks: segments, row joins, column gaps, and the chain
// tests that decide where a paragraph ends.
#include "core/paragraph/splitter.hpp"
#include "glyph_table.hpp"

#include <gtest/gtest.h>

namespace paragraph = core::paragraph;
using paragraph_test::LineSpec;
using Texts = std::vector<std::string>;

namespace {

Texts split(const std::vector<LineSpec>& specs) {
    auto t = paragraph_test::table(specs);
    return t.texts(paragraph::split_block(t.lines, t.context()));
}

}  // namespace

TEST(SplitBlock, SegmentsCutAtOneGlyphSize) {
    for (auto [gap, count] : std::vector<std::pair<double, std::size_t>>{{10, 2}, {9.9, 1}, {30, 2}}) {
        auto t = paragraph_test::table({{0, 0, "ab  "}, {12 + gap, 0, "cd"}});
        // One line of the block holding both runs, trailing spaces included.
        std::vector<std::size_t> line;
        for (const auto& l : t.lines) line.insert(line.end(), l.begin(), l.end());
        auto segments = paragraph::line_segments({line}, t.context());
        ASSERT_EQ(segments.size(), count) << gap;
        EXPECT_EQ(segments[0].glyphs.front(), 0u);
        if (count == 2) {
            EXPECT_EQ(segments[0].glyphs, (std::vector<std::size_t>{0, 1}));  // trailing blanks go
            EXPECT_DOUBLE_EQ(segments[1].start, 12 + gap);
        }
    }
    auto blank = paragraph_test::table({{0, 0, "   "}});
    EXPECT_FALSE(paragraph::finish_segment(blank.lines[0], blank.context()));
    EXPECT_TRUE(paragraph::split_block(blank.lines, blank.context()).empty());
    EXPECT_TRUE(paragraph::split_block({}, blank.context()).empty());
}

TEST(SplitBlock, SmallRowsJoinTheirNeighbour) {
    // Set 0.7 x the size, 0.5 x size higher and inside the line: one row, one line.
    auto joined = paragraph_test::table({{0, 0, "Energy equals mc"}, {96, 5, "2", 7}});
    auto p = paragraph::split_block(joined.lines, joined.context());
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].size(), 1u);
    EXPECT_EQ(p[0][0].size(), 17u);
    // At 0.9 x the size it stays a row of its own.
    EXPECT_EQ(split({{0, 0, "Energy equals mc"}, {96, 5, "2", 9}}), (Texts{"2", "Energy equals mc"}));
    // A small row whose target is itself attached stays apart; the other joins.
    auto chain = paragraph_test::table({{0, 0, "Main line here"}, {86, 5, "x", 7}, {86, 10, "y", 5}});
    auto q = paragraph::split_block(chain.lines, chain.context());
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(chain.texts(q), (Texts{"y", "Main line here x"}));
}

TEST(SplitBlock, ColumnGaps) {
    // A gap of 3 x size cuts the row; each half goes on with its own column.
    EXPECT_EQ(split({{0, 0, "one two three four"}, {162, 0, "five six seven eight"},
                     {0, -12, "nine ten eleven twelve"}, {162, -12, "more words in here"}}),
              (Texts{"one two three four / nine ten eleven twelve", "five six seven eight / more words in here"}));
    // A gap of 12 (under the split width of 15) does not cut a row alone...
    EXPECT_EQ(split({{0, 0, "aaaa"}, {36, 0, "bbbb"}}), (Texts{"aaaa bbbb"}));
    // ...but does when a row within reach has a gap over it; cells of few words stay apart.
    EXPECT_EQ(split({{0, 0, "aaaa"}, {36, 0, "bbbb"}, {0, -20, "cccc"}, {36, -20, "dddd"}}),
              (Texts{"aaaa", "cccc", "bbbb", "dddd"}));
    // Columns set a little less than one size apart (two-column TeX: 10 points at 10-point
    // text) still part where the gaps line up; gaps under 0.9 of the size never count.
    EXPECT_EQ(split({{0, 0, "one two three four"}, {117.5, 0, "five six seven eight"},
                     {0, -12, "nine ten eleven tw"}, {117.5, -12, "more words in here"}}),
              (Texts{"one two three four / nine ten eleven tw", "five six seven eight / more words in here"}));
    EXPECT_EQ(split({{0, 0, "aaaa"}, {32.9, 0, "bbbb"}, {0, -20, "cccc"}, {32.9, -20, "dddd"}}),
              (Texts{"aaaa bbbb", "cccc dddd"}));
    // Out of reach (more than 2.6 sizes away) it does not.
    EXPECT_EQ(split({{0, 0, "aaaa"}, {36, 0, "bbbb"}, {0, -27, "cccc"}, {36, -27, "dddd"}}),
              (Texts{"aaaa bbbb", "cccc dddd"}));
}

TEST(SplitBlock, ChainTests) {
    struct Case {
        const char* name;
        std::vector<LineSpec> lines;
        Texts expected;
    };
    const std::vector<Case> cases = {
        {"sizes within 5%",
         {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon", 10.5}},
         {"alpha beta gamma / delta epsilon"}},
        {"sizes beyond 5%", {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon", 10.6}}, {"alpha beta gamma", "delta epsilon"}},
        {"bold", {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon", 10, true}}, {"alpha beta gamma", "delta epsilon"}},
        {"too close", {{0, 0, "alpha beta gamma"}, {0, -3.9, "delta epsilon"}}, {"alpha beta gamma", "delta epsilon"}},
        {"1.75 sizes apart", {{0, 0, "alpha beta gamma"}, {0, -17.5, "delta epsilon"}}, {"alpha beta gamma / delta epsilon"}},
        {"1.76 sizes apart", {{0, 0, "alpha beta gamma"}, {0, -17.6, "delta epsilon"}}, {"alpha beta gamma", "delta epsilon"}},
        {"uneven steps",
         {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon zeta"}, {0, -24.8, "eta theta iota"}},
         {"alpha beta gamma / delta epsilon zeta", "eta theta iota"}},
        {"even steps",
         {{0, 0, "alpha beta gamma"}, {0, -12, "delta epsilon zeta"}, {0, -24.7, "eta theta iota"}},
         {"alpha beta gamma / delta epsilon zeta / eta theta iota"}},
        {"short last line",
         {{0, 0, "alpha beta gamma delta"}, {0, -12, "ep"}, {0, -24, "zeta eta theta iota"}},
         {"alpha beta gamma delta / ep", "zeta eta theta iota"}},
        {"indented next paragraph",
         {{0, 0, "alpha beta gamma delta"}, {0, -12, "epsilon zeta eta theta"}, {12, -24, "iota kappa lambda"}},
         {"alpha beta gamma delta / epsilon zeta eta theta", "iota kappa lambda"}},
        {"first line indented",
         {{12, 0, "alpha beta gamma del"}, {0, -12, "epsilon zeta eta theta"}, {0, -24, "iota kappa"}},
         {"alpha beta gamma del / epsilon zeta eta theta / iota kappa"}},
        {"centred lines",
         {{31, 0, "one two three four five"}, {46, -12, "sixty seven eighty"}, {49, -24, "ninety ten eleven"}},
         {"one two three four five / sixty seven eighty / ninety ten eleven"}},
        {"centred, next word fits",
         {{31, 0, "one two three four five"}, {46, -12, "sixty seven eighty"}, {61, -24, "no ten eleven"}},
         {"one two three four five / sixty seven eighty", "no ten eleven"}},
        {"strong marker",
         {{0, 0, "alpha beta gamma delta"}, {0, -12, "1. epsilon zeta eta"}},
         {"alpha beta gamma delta", "1. epsilon zeta eta"}},
        {"weak marker alone",
         {{0, 0, "Some words on a line that runs"}, {0, -12, "- and goes on with a dash"}},
         {"Some words on a line that runs / - and goes on with a dash"}},
        {"weak marker in a list",
         {{0, 0, "Some words on a line that runs"}, {0, -12, "- and goes on with a dash"}, {0, -24, "- another dash"}},
         {"Some words on a line that runs", "- and goes on with a dash", "- another dash"}},
        {"hanging indent after a marker",
         {{0, 0, "1) first item words that run"}, {18, -12, "on below the words"}, {0, -24, "2) second item"}},
         {"1) first item words that run / on below the words", "2) second item"}},
        {"text after a marker",
         {{0, 0, "Intro text that is long enough here"}, {0, -12, "1."}, {42, -12, "Item text"}},
         {"Intro text that is long enough here", "1.", "Item text"}},
        {"table cells",
         {{0, 0, "Name"}, {120, 0, "Town"}, {0, -12, "Anna"}, {120, -12, "Rome"}},
         {"Name", "Anna", "Town", "Rome"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.lines), c.expected) << c.name;
}
