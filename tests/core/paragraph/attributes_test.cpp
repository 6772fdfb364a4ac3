// Paragraph attributes (votes, spacing, alignment, hyphen joins) and the reading order.
#include "core/paragraph/attributes.hpp"
#include "core/paragraph/reading.hpp"
#include "glyph_table.hpp"

#include <gtest/gtest.h>

namespace paragraph = core::paragraph;
using paragraph::ParagraphAlign;
using paragraph_test::LineSpec;

namespace {

paragraph::PageParagraph build(const std::vector<LineSpec>& specs) {
    auto t = paragraph_test::table(specs);
    paragraph::GlyphLineTable line_of(t.page.glyphs.size());
    for (std::size_t l = 0; l < t.lines.size(); ++l)
        for (std::size_t g : t.lines[l]) line_of[g] = l;
    return paragraph::build_paragraph(t.page, t.rotated, line_of, t.lines, 0, false);
}

}  // namespace

TEST(BuildParagraph, VotesAndSpacing) {
    // Four glyphs of 10 and four of 12: the larger size wins the tie.
    auto tie = build({{0, 0, "abcd", 10}, {0, -14, "efgh", 12}});
    EXPECT_DOUBLE_EQ(tie.font_size, 12);
    EXPECT_DOUBLE_EQ(tie.line_spacing, 14);
    EXPECT_EQ(tie.source_lines, (std::vector<std::size_t>{0, 1}));
    // Bold wins by count; spaces do not vote.
    auto bold = build({{0, 0, "a      b", 10, false}, {0, -12, "cde", 10, true}});
    EXPECT_TRUE(bold.bold);
    auto blank = build({{0, 0, "   "}});
    EXPECT_EQ(blank.font_size, 0);
    EXPECT_FALSE(blank.bold);
    EXPECT_EQ(blank.colour, (std::array<std::uint8_t, 3>{0, 0, 0}));
    EXPECT_EQ(blank.align, ParagraphAlign::Left);
    EXPECT_FALSE(blank.justified);
    EXPECT_EQ(blank.line_spacing, 0);
    EXPECT_EQ(blank.text, "");
    EXPECT_DOUBLE_EQ(blank.bbox.x1, 18);  // blanks still count for the box
    EXPECT_DOUBLE_EQ(build({{0, 0, "one", 11}}).line_spacing, 13.2);
    // Three steps 12, 13 and 20: the upper median, to 1/1000.
    EXPECT_DOUBLE_EQ(build({{0, 0, "a"}, {0, -12, "b"}, {0, -25.0004, "c"}, {0, -45, "d"}}).line_spacing, 13);
    EXPECT_DOUBLE_EQ(build({{0, 0, "a", 10.0004}}).font_size, 10);
    // A line that draws from one TextLine in two places lists it once.
    auto t = paragraph_test::table({{0, 0, "ab"}, {0, -12, "cd"}});
    paragraph::GlyphLineTable line_of = {0, 0, 0, 1};
    auto p = paragraph::build_paragraph(t.page, t.rotated, line_of, {{0, 1}, {2}, {3}}, 0, false);
    EXPECT_EQ(p.source_lines, (std::vector<std::size_t>{0, 1}));
}

TEST(BuildParagraph, Alignment) {
    struct Case {
        const char* name;
        std::vector<LineSpec> lines;
        ParagraphAlign align;
        bool justified;
    };
    // Widths: 0.6 x 10 per character, spaces widened by `space` on justified lines.
    const std::vector<Case> cases = {
        {"flush left, ragged", {{0, 0, "alpha beta gamma"}, {0, -12, "delta"}, {0, -24, "epsilon zeta"}}, ParagraphAlign::Left, false},
        {"justified four lines",
         {{0, 0, "aaaa bbbb cc"}, {0, -12, "dddd eeee ff"}, {0, -24, "ggg hhh iiii"}, {0, -36, "end"}},
         ParagraphAlign::Left, true},
        {"indented first line", {{12, 0, "aaaa bbbb"}, {0, -12, "cccc dddd"}, {0, -24, "eeee"}}, ParagraphAlign::Left, false},
        {"right", {{0, 0, "alpha beta gamma"}, {36, -12, "delta zeta"}, {24, -24, "epsilon zeta"}}, ParagraphAlign::Right, false},
        {"two lines, ends agree, gaps vary",
         {{0, 0, "alpha beta gamma", 10, false, 3}, {30, -12, "delta zeta"}},
         ParagraphAlign::Left, true},
        {"two lines, ends agree, gaps equal", {{0, 0, "alpha beta gamma"}, {36, -12, "delta zeta"}}, ParagraphAlign::Right, false},
        {"centred", {{0, 0, "alpha beta gamma"}, {18, -12, "delta zeta"}, {15, -24, "epsilon zet"}}, ParagraphAlign::Centre, false},
        {"nothing agrees", {{0, 0, "alpha beta gamma"}, {18, -12, "delta"}, {6, -24, "epsilon zeta eta theta"}}, ParagraphAlign::Left, false},
    };
    for (const auto& c : cases) {
        auto p = build(c.lines);
        EXPECT_EQ(p.align, c.align) << c.name;
        EXPECT_EQ(p.justified, c.justified) << c.name;
    }
}

TEST(BuildParagraph, HyphenJoins) {
    const std::vector<std::tuple<std::string, std::string, std::string>> table = {
        {"exam-", "ple text", "example text"},
        {"Exam-", "Ple", "Exam- Ple"},
        {"well-known-", "fact", "well-known- fact"},
        {"co-", "Operation", "co- Operation"},
        {"a 9-", "lives", "a 9- lives"},
        {"soft\xC2\xAD", "Ending", "softEnding"},
        {"stra\xC3\x9F" "e-", "\xC3\xBC" "ber", "stra\xC3\x9F" "e\xC3\xBC" "ber"},
        {"", "first", "first"},
        {"end-", "", "end- "},
        {"one two", "three", "one two three"},
    };
    for (const auto& [text, line, expected] : table) {
        std::string p = text;
        paragraph::append_line_text(p, line);
        EXPECT_EQ(p, expected) << text << " + " << line;
    }
    EXPECT_EQ(build({{0, 0, "an exam-"}, {0, -12, "ple here"}}).text, "an example here");
}

TEST(ReadingOrder, CutsAndMerges) {
    auto item = [](std::size_t i, double x0, double y0, double x1, double y1, bool single = false) {
        return paragraph::ReadingItem{i, {x0, y0, x1, y1}, single};
    };
    auto order = [](std::vector<paragraph::ReadingItem> items, unsigned depth = 0) {
        std::vector<std::size_t> out;
        paragraph::reading_order(std::move(items), out, depth);
        return out;
    };
    using Order = std::vector<std::size_t>;
    EXPECT_EQ(order({}), Order{});
    EXPECT_EQ(order({item(7, 0, 0, 1, 1)}), Order{7});
    // Two columns 2 points apart: left column first; 1.9 points apart: read by bands.
    const std::vector<paragraph::ReadingItem> columns = {item(0, 102, 500, 200, 600), item(1, 0, 500, 100, 600),
                                                         item(2, 102, 300, 200, 450), item(3, 0, 300, 100, 450)};
    EXPECT_EQ(order(columns), (Order{1, 3, 0, 2}));
    auto narrow = columns;
    for (auto& i : narrow)
        if (i.box.x0 == 102) i.box.x0 = 101.9;
    EXPECT_EQ(order(narrow), (Order{1, 0, 3, 2}));
    // A title over both columns reads first.
    auto titled = columns;
    titled.push_back(item(4, 0, 620, 200, 650, true));
    EXPECT_EQ(order(titled), (Order{4, 1, 3, 0, 2}));
    // A full-width caption between two-column parts: above, caption, below.
    const std::vector<paragraph::ReadingItem> caption = {
        item(0, 0, 500, 100, 600), item(1, 110, 500, 200, 600), item(2, 0, 450, 200, 480, true),
        item(3, 0, 300, 100, 400), item(4, 110, 300, 200, 400)};
    EXPECT_EQ(order(caption), (Order{0, 1, 2, 3, 4}));
    // Bands of one-line labels stay row by row even though their channels line up; a wide
    // label keeps the grid from splitting into columns.
    const std::vector<paragraph::ReadingItem> grid = {
        item(0, 0, 100, 50, 110, true),  item(1, 60, 100, 110, 110, true), item(2, 0, 80, 50, 90, true),
        item(3, 60, 80, 110, 90, true), item(4, 0, 60, 110, 70, true)};
    EXPECT_EQ(order(grid), (Order{0, 1, 2, 3, 4}));
    // The same grid with paragraphs of several lines merges the bands into columns.
    auto merged = grid;
    for (auto& i : merged) i.single_line = false;
    EXPECT_EQ(order(merged), (Order{0, 2, 1, 3, 4}));
    // Equal tops read left to right; past depth 48 only tops and lefts count.
    EXPECT_EQ(order({item(0, 50, 0, 60, 10), item(1, 0, 5, 10, 10)}), (Order{1, 0}));
    EXPECT_EQ(order(columns, 49), (Order{1, 0, 3, 2}));
    // NaN boxes are placed somewhere, never lost.
    auto odd = columns;
    odd[2].box.x0 = std::nan("");
    odd[0].box.y1 = std::nan("");
    auto got = order(odd);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Order{0, 1, 2, 3}));

    EXPECT_TRUE(paragraph::gaps_covered({}, {}));
    EXPECT_TRUE(paragraph::gaps_covered({}, {item(0, 0, 0, 10, 10)}));
    EXPECT_FALSE(paragraph::gaps_covered({{20, 21.9}}, {item(0, 0, 0, 10, 10), item(1, 30, 0, 40, 10)}));
    EXPECT_TRUE(paragraph::gaps_covered({{20, 22}}, {item(0, 0, 0, 10, 10), item(1, 30, 0, 40, 10)}));
}
