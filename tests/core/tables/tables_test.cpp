// Tables found from the rules a page paints (grids drawn in each common way, merged cells,
// cells over several lines, a LibreOffice table) and from aligned text, and pages of rules or
// aligned text that hold no table.
#include "core/tables/tables.hpp"

#include "ruled_pages.hpp"

#include <gtest/gtest.h>

namespace tables = core::tables;

namespace {

// Checks find_tables by drawing small pages, reading them back and comparing the tables found with
// what was drawn. tables_of does the round trip for tests that look only at the tables; tests that
// also need the page's glyphs or boxes call read_pages themselves. texts reduces a table to its
// strings, so a whole grid compares in one step. Layouts that must give a table stand beside
// lookalikes that must give none, which holds the finder from both sides.
const std::vector<double> kXs = {50, 150, 250, 350, 450};
// Four edges in falling order, as PDF y grows upward, bound three rows 20 points high; grid sets
// their text on baselines 686, 666 and 646.
const std::vector<double> kYs = {700, 680, 660, 640};
const std::vector<std::vector<std::string>> kCells = {
    {"Item", "Amount", "Share", "Change"},
    {"Rent", "1,234.50", "12%", "(7.25)"},
    {"Food", "$99.00", "3.5%", "-2"},
};

// Spans and glyph indices are dropped. A covered cell still takes its place, as an empty string in
// the expected values, so a merged row keeps its column count.
std::vector<std::vector<std::string>> texts(const tables::Table& t) {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : t.rows) {
        out.emplace_back();
        for (const auto& cell : row) out.back().push_back(cell.text);
    }
    return out;
}

// Looks at the first page only. The page text is gone on return, so a cell's glyph indices can no
// longer be resolved; tests that call glyph_text keep the pages.
std::vector<tables::Table> tables_of(const std::string& content) {
    auto pages = ruled::read_pages(ruled::document({content}));
    return tables::find_tables(pages[0].text, pages[0].boxes);
}

// The same drawing runs once per rule style against one set of expectations, so the result must
// not depend on how the rules were painted.
class RuledGrid : public ::testing::TestWithParam<ruled::RuleStyle> {};

TEST_P(RuledGrid, CellsHoldTheirTextAndGlyphs) {
    const std::string content = ruled::text_at(50, 740, "Quarterly figures", 16) +
                                ruled::grid(kXs, kYs, kCells, GetParam()) + ruled::text_at(50, 600, "Below the table");
    auto pages = ruled::read_pages(ruled::document({content}));
    const auto& text = pages[0].text;
    auto found = tables::find_tables(text, pages[0].boxes);
    ASSERT_EQ(found.size(), 1u);
    const auto& t = found[0];
    EXPECT_EQ(texts(t), kCells);
    ASSERT_EQ(t.column_edges.size(), 5u);
    ASSERT_EQ(t.row_edges.size(), 4u);
    // One point of slack covers the thickness of the rules: a bar for x = 150 is painted from
    // 149.6 to 150.4, and either side of it passes.
    for (std::size_t i = 0; i < kXs.size(); ++i) EXPECT_NEAR(t.column_edges[i], kXs[i], 1.0);
    for (std::size_t i = 0; i < kYs.size(); ++i) EXPECT_NEAR(t.row_edges[i], kYs[i], 1.0);
    EXPECT_NEAR(t.box.x0, 50, 1.0);
    EXPECT_NEAR(t.box.y1, 700, 1.0);

    // The cells own exactly the table's glyphs, so the text around stays outside.
    std::vector<bool> owned(text.glyphs.size(), false);
    for (const auto& row : t.rows)
        for (const auto& cell : row) {
            EXPECT_EQ(tables::glyph_text(text, cell.glyphs), cell.text);
            EXPECT_FALSE(cell.covered);
            EXPECT_EQ(cell.row_span * cell.column_span, 1u);
            for (std::size_t g : cell.glyphs) {
                EXPECT_FALSE(owned[g]);
                owned[g] = true;
            }
        }
    std::string outside;
    // What no cell owns must be the heading and the closing line, in glyph order with nothing
    // between them, hence the run-together "figuresBelow".
    for (std::size_t g = 0; g < text.glyphs.size(); ++g)
        if (!owned[g]) outside += text.glyphs[g].text;
    EXPECT_EQ(outside, "Quarterly figuresBelow the table");
}

INSTANTIATE_TEST_SUITE_P(Styles, RuledGrid,
                         ::testing::Values(ruled::RuleStyle::Lines, ruled::RuleStyle::Bars, ruled::RuleStyle::CellBoxes),
                         [](const ::testing::TestParamInfo<ruled::RuleStyle>& info) {
                             // These strings become part of the test names, so they hold letters
                             // only. The return after the switch serves an enum value that no case
                             // lists.
                             switch (info.param) {
                                 case ruled::RuleStyle::Lines: return std::string("StrokedLines");
                                 case ruled::RuleStyle::Bars: return std::string("FilledBars");
                                 case ruled::RuleStyle::CellBoxes: return std::string("CellBoxes");
                             }
                             return std::string("Other");
                         });

TEST(FindTables, CellsWithoutARuleBetweenThemMerge) {
    // A header box across the first two columns, and a first-column box over the two body
    // rows; everything else one box per cell.
    std::string content = "0.5 w\n50 680 200 20 re S\n250 680 100 20 re S\n50 640 100 40 re S\n";
    // Four boxes of 100 by 20 fill x 150 to 350 and y 640 to 680. Column edges are then 50, 150,
    // 250 and 350, but no rule crosses the header at x = 150 or the side box at y = 660.
    for (double y : {660.0, 640.0})
        for (double x : {150.0, 250.0}) content += std::to_string(x) + " " + std::to_string(y) + " 100 20 re S\n";
    content += ruled::text_at(54, 686, "Costs by month") + ruled::text_at(254, 686, "Total") +
               ruled::text_at(54, 666, "Spring") + ruled::text_at(154, 666, "Rent") + ruled::text_at(254, 666, "10") +
               ruled::text_at(154, 646, "Food") + ruled::text_at(254, 646, "20");
    auto found = tables_of(content);
    ASSERT_EQ(found.size(), 1u);
    const auto& t = found[0];
    const std::vector<std::vector<std::string>> want = {
        {"Costs by month", "", "Total"}, {"Spring", "Rent", "10"}, {"", "Food", "20"}};
    EXPECT_EQ(texts(t), want);
    // The top left place of a merge carries the text and the spans; the other place stays in the
    // row, blank and marked covered.
    EXPECT_EQ(t.rows[0][0].column_span, 2u);
    EXPECT_EQ(t.rows[0][0].row_span, 1u);
    EXPECT_TRUE(t.rows[0][1].covered);
    EXPECT_EQ(t.rows[1][0].row_span, 2u);
    EXPECT_EQ(t.rows[1][0].column_span, 1u);
    EXPECT_TRUE(t.rows[2][0].covered);
    EXPECT_FALSE(t.rows[2][1].covered);
}

TEST(FindTables, LinesOfACellAreReadTopDownAndSplitPiecesJoin) {
    std::vector<std::vector<std::string>> cells = {{"Name", "Note"}, {"Ann", ""}, {"Bo", "x"}};
    std::string content = ruled::grid({50, 150, 300}, {700, 680, 640, 620}, cells, ruled::RuleStyle::Lines);
    // The note cell: the second line drawn first, the first line in two pieces out of order.
    content += ruled::text_at(154, 648, "second line") + ruled::text_at(200, 666, "half") +
               ruled::text_at(154, 666, "First");
    auto found = tables_of(content);
    ASSERT_EQ(found.size(), 1u);
    // Pieces on baseline 666 join from left to right with a space, and the line at 648 follows
    // after a newline. Plain drawing order would give "second line", "half", "First".
    EXPECT_EQ(found[0].rows[1][1].text, "First half\nsecond line");
}

TEST(FindTables, OpenGridsAndOvershootingRules) {
    // Only the inner rules of a three by three grid: the outer cells still count.
    std::string open;
    // The rules end at x 40 and 340 and at y 640 and 700, and those ends are all that marks the
    // outer edge of the grid.
    open += ruled::line(40, 680, 340, 680) + ruled::line(40, 660, 340, 660);
    open += ruled::line(140, 700, 140, 640) + ruled::line(240, 700, 240, 640);
    const char* names[3][3] = {{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) open += ruled::text_at(60 + 100 * c, 686 - 20 * r, names[r][c]);
    auto found = tables_of(open);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(texts(found[0]),
              (std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}}));

    // Horizontal rules running 20 points past the outer verticals make no empty side columns.
    std::string over;
    // If the ends at 30 and 270 counted as edges, as rule ends do in the open grid above, each row
    // would have four columns instead of two.
    for (double y : {700.0, 680.0, 660.0}) over += ruled::line(30, y, 270, y);
    for (double x : {50.0, 150.0, 250.0}) over += ruled::line(x, 660, x, 700);
    over += ruled::text_at(54, 686, "k") + ruled::text_at(154, 686, "v") + ruled::text_at(54, 666, "1") +
            ruled::text_at(154, 666, "2");
    found = tables_of(over);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(texts(found[0]), (std::vector<std::vector<std::string>>{{"k", "v"}, {"1", "2"}}));
    EXPECT_NEAR(found[0].box.x0, 50, 1.0);
    EXPECT_NEAR(found[0].box.x1, 250, 1.0);
}

TEST(FindTables, TwoTablesComeTopToBottom) {
    const std::vector<std::vector<std::string>> low = {{"low", "1"}, {"x", "2"}};
    const std::vector<std::vector<std::string>> high = {{"high", "3"}, {"y", "4"}};
    // The lower table is drawn first.
    auto found = tables_of(ruled::grid({50, 150, 250}, {400, 380, 360}, low, ruled::RuleStyle::Lines) +
                           ruled::grid({50, 150, 250}, {700, 680, 660}, high, ruled::RuleStyle::Bars));
    ASSERT_EQ(found.size(), 2u);
    // Order follows the position on the page: the table at y 700 precedes the one at y 400 though
    // it was painted second.
    EXPECT_EQ(texts(found[0]), high);
    EXPECT_EQ(texts(found[1]), low);
}

TEST(FindTables, TablesSharingARuleStayApart) {
    // Two columns right on top of three, drawn as one set of lines.
    std::string content = ruled::line(50, 700, 350, 700) + ruled::line(50, 680, 350, 680) +
                          ruled::line(50, 660, 350, 660) + ruled::line(50, 640, 350, 640) +
                          ruled::line(50, 620, 350, 620);
    // The outer uprights run through the rule at 660 and tie both tables into one connected
    // figure. The inner upright above it is at 200, those below at 150 and 250; a single grid
    // would have edges at 50, 150, 200, 250 and 350.
    content += ruled::line(50, 620, 50, 700) + ruled::line(350, 620, 350, 700) + ruled::line(200, 660, 200, 700) +
               ruled::line(150, 620, 150, 660) + ruled::line(250, 620, 250, 660);
    const char* words[4][3] = {{"k", "v", ""}, {"a", "1", ""}, {"x", "y", "z"}, {"2", "3", "4"}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (*words[r][c]) content += ruled::text_at((r < 2 ? 54 + 150 * c : 54 + 100 * c), 686 - 20 * r, words[r][c]);
    auto found = tables_of(content);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(texts(found[0]), (std::vector<std::vector<std::string>>{{"k", "v"}, {"a", "1"}}));
    EXPECT_EQ(texts(found[1]), (std::vector<std::vector<std::string>>{{"x", "y", "z"}, {"2", "3", "4"}}));
}

TEST(FindTables, RuledPagesWithoutATable) {
    struct Case {
        const char* name;
        std::string content;
    };
    std::string chart = "0.5 w\n";
    // Six horizontal and five vertical rules make a complete grid of 5 rows and 4 columns, so the
    // lack of text in its cells is what sets it apart from a table.
    for (int i = 0; i <= 5; ++i) chart += ruled::line(100, 400 + 40 * i, 500, 400 + 40 * i);
    for (int i = 0; i <= 4; ++i) chart += ruled::line(100 + 100 * i, 400, 100 + 100 * i, 600);
    chart += ruled::text_at(100, 380, "Sales by year") + ruled::text_at(80, 400, "0");
    // A word drawn across a column rule, as axis labels are; every cell holds text.
    const std::string cut_word = ruled::grid({50, 150, 250}, {700, 680, 660}, {{"a", "b"}, {"c", ""}}, ruled::RuleStyle::Lines) +
               ruled::text_at(135, 666, "across");
    // Ticks on a number line: a short middle rule makes two rows, but every column is one cell.
    std::string ticks = ruled::line(50, 700, 350, 700) + ruled::line(50, 660, 350, 660) + ruled::line(50, 680, 55, 680);
    // The uprights span both rows, and the rule at 680 stops at 55, far short of the next upright
    // at 150, so nothing divides a column into two cells.
    for (double x : {50.0, 150.0, 250.0, 350.0}) ticks += ruled::line(x, 660, x, 700);
    ticks += ruled::text_at(60, 676, "0") + ruled::text_at(160, 676, "1") + ruled::text_at(260, 676, "2");
    // A title bar over a sidebar and a body, boxed, each holding paragraphs.
    std::string regions = "50 700 500 40 re S 50 500 150 200 re S 200 500 350 200 re S\n" +
                          ruled::text_at(60, 715, "What this page is about, said in a title bar");
    for (int i = 0; i < 4; ++i)
        regions += ruled::text_at(60, 680 - 14 * i, "a sidebar line of words") +
                   ruled::text_at(210, 680 - 14 * i, "the body of the page runs on in sentences of several words");
    // Each case shares some trait with a table. The mostly empty grid fills 3 of 16 cells and the
    // two-word grid 2 of 12; the pictures are unit squares scaled to 100 by 80 that share the side
    // at x = 150, like a row of two cells.
    const std::vector<Case> cases = {
        {"boxed regions of a page", regions},
        {"a word across a rule", cut_word},
        {"ticks on a line", ticks},
        {"a mostly empty grid", ruled::grid({50, 100, 150, 200, 250}, {700, 680, 660, 640, 620},
                                            {{"x", "", "y"}, {}, {"", "", "", "z"}}, ruled::RuleStyle::Lines)},
        {"underlined lines", ruled::text_at(50, 700, "An underlined heading") + ruled::line(50, 698, 160, 698) +
                                 ruled::text_at(50, 680, "A plain line of text") + ruled::line(50, 678, 150, 678)},
        {"a boxed paragraph", "50 600 300 60 re S\n" + ruled::text_at(60, 640, "Note: one boxed paragraph") +
                                  ruled::text_at(60, 620, "with a second line")},
        {"a chart's grid with its labels outside", chart},
        {"a grid with two words", ruled::grid(kXs, kYs, {{"only", "two"}}, ruled::RuleStyle::Lines)},
        {"two pictures side by side", "q 100 0 0 80 50 500 cm 0 0 1 rg 0 0 1 1 re f Q q 100 0 0 80 150 500 cm 1 0 0 rg 0 0 1 1 re f Q\n" +
                                          ruled::text_at(60, 540, "left") + ruled::text_at(160, 540, "right")},
    };
    for (const auto& c : cases) EXPECT_TRUE(tables_of(c.content).empty()) << c.name;
}

TEST(FindTables, DamagedGeometryIsIgnored) {
    core::render::PageText text;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A box with a NaN side, a box of no size and one flat rule at y = 700, which encloses nothing
    // by itself.
    std::vector<core::pdf::Rect> boxes = {{nan, 0, 10, 0}, {0, 0, 0, 0}, {50, 700, 450, 700}};
    EXPECT_TRUE(tables::find_tables(text, boxes).empty());
    // A glyph without a position next to a sound table stays out of it.
    auto pages = ruled::read_pages(ruled::document({ruled::grid(kXs, kYs, kCells, ruled::RuleStyle::Lines)}));
    text = pages[0].text;
    text.glyphs[0].quad[0].x = nan;
    auto found = tables::find_tables(text, pages[0].boxes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].rows[0][0].text, "tem");
}


// Rows of text at these baselines, each cell's text starting at its column's x.
std::string aligned(const std::vector<double>& xs, double top, double step,
                    const std::vector<std::vector<std::string>>& rows, double size = 10) {
    // Row r sits at top - step * r: with top 700 and step 16 the fourth row is at 652. Blank
    // strings draw nothing, and no row may have more entries than xs.
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            if (!rows[r][c].empty()) out += ruled::text_at(xs[c], top - step * r, rows[r][c], size);
    return out;
}

TEST(FindTables, AlignedColumnsWithoutRules) {
    const std::vector<std::vector<std::string>> rows = {
        {"Part", "Count", "Price"}, {"Bolt", "12", "1.50"}, {"Nut", "40", "0.25"}, {"Washer", "100", "0.05"}};
    // Both sentences start at x = 50 like the first column, so a shared left edge must not be
    // enough to draw them into the table.
    const std::string content = ruled::text_at(50, 740, "Parts in stock, counted on Monday.") +
                                aligned({50, 200, 300}, 700, 16, rows) +
                                ruled::text_at(50, 600, "Prices are per piece and include the tax.");
    auto pages = ruled::read_pages(ruled::document({content}));
    auto found = tables::find_tables(pages[0].text, pages[0].boxes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(texts(found[0]), rows);
    for (const auto& row : found[0].rows)
        for (const auto& cell : row) EXPECT_EQ(tables::glyph_text(pages[0].text, cell.glyphs), cell.text);
}

TEST(FindTables, AlignedCellPushedToTheNextTabStop) {
    // "Washer" leaves too little room before the next tab stop, so the rest of its row sits one
    // stop on.
    std::string content = aligned({50, 110, 170}, 700, 16, {{"Name", "Qty", "Price"}, {"Bolt", "12", "1.50"}, {"Nut", "40", "0.25"}});
    // Baseline 652 continues the 16 point pitch after 668. The "100" starts at 140, midway between
    // the column starts 110 and 170, so the nearest start cannot settle its column; the expected
    // row keeps the cells in order.
    content += aligned({50, 140, 200}, 652, 16, {{"Washer", "100", "0.05"}});
    auto pages = ruled::read_pages(ruled::document({content}));
    auto found = tables::find_tables(pages[0].text, pages[0].boxes);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(texts(found[0]), (std::vector<std::vector<std::string>>{
                                   {"Name", "Qty", "Price"}, {"Bolt", "12", "1.50"}, {"Nut", "40", "0.25"},
                                   {"Washer", "100", "0.05"}}));
}

TEST(FindTables, AlignedTextThatIsNoTable) {
    struct Case {
        const char* name;
        std::string content;
    };
    // Two columns of prose side by side share their baselines.
    std::vector<std::vector<std::string>> prose;
    // Six rows whose two starts line up exactly are as regular as a table; the long running text
    // is what differs.
    for (int i = 0; i < 6; ++i)
        prose.push_back({"the words of the left column run on and on", "while the right column tells another story"});
    // The lists align too, but their first column holds just markers. The formula lines are 6
    // points apart at size 10, so their rows overlap. In the last case three rows share two
    // starts, but the first is at size 18 and 20 points above the next instead of 14, which leaves
    // two like rows, as in the case before it.
    const std::vector<Case> cases = {
        {"two columns of prose", aligned({50, 320}, 700, 12, prose)},
        {"a numbered list", aligned({50, 72}, 700, 14, {{"1.", "Apples"}, {"2.", "Pears"}, {"3.", "Plums"}, {"4.", "Figs"}})},
        {"a bulleted list", aligned({50, 72}, 700, 14, {{"\xB7", "Apples"}, {"\xB7", "Pears"}, {"\xB7", "Plums"}})},
        {"stacked formula lines", aligned({50, 120}, 700, 6, {{"dx", "du"}, {"dy", "dv"}, {"dz", "dw"}, {"x", "y"}})},
        {"two rows only", aligned({50, 200}, 700, 14, {{"Name", "Ann"}, {"Town", "Hull"}})},
        {"a heading over a row", aligned({50, 200}, 700, 20, {{"Big", "Heading"}}, 18) +
                                     aligned({50, 200}, 680, 14, {{"Name", "Ann"}, {"Town", "Hull"}})},
    };
    for (const auto& c : cases) {
        auto pages = ruled::read_pages(ruled::document({c.content}));
        EXPECT_TRUE(tables::find_tables(pages[0].text, pages[0].boxes).empty()) << c.name;
    }
}


// A table as LibreOffice draws it when it writes a PDF: its own way of painting cell borders.
TEST(FindTables, TableOfALibreOfficePdf) {
    TEST_NEEDS(test::run({"which", "soffice"}).exit_code == 0, "LibreOffice");
    test::TempDir dir;
    test::write_file(dir / "t.html",
                     "<html><body><p>Before the table.</p>"
                     "<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">"
                     "<tr><td>Item</td><td>Amount</td><td>Share</td></tr>"
                     "<tr><td>Rent</td><td>1,234.50</td><td>12%</td></tr>"
                     "<tr><td>Food</td><td>(7.25)</td><td>3%</td></tr>"
                     "<tr><td colspan=\"2\">Total over two</td><td>15%</td></tr>"
                     "</table><p>After the table.</p></body></html>");
    // A profile inside the temporary directory keeps this run apart from a LibreOffice already
    // open under the user's own profile. The output takes the input's base name, hence t.pdf
    // below.
    auto made = test::run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                           "--convert-to", "pdf:writer_pdf_Export", "--outdir", dir.path().string(),
                           (dir / "t.html").string()});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    std::vector<tables::Table> found;
    // Tables are gathered over the pages of the file, so the count of one also fails if a
    // paragraph is taken for a second table.
    for (auto& page : ruled::read_pages(test::read_file(dir / "t.pdf")))
        for (auto& t : tables::find_tables(page.text, page.boxes)) found.push_back(std::move(t));
    ASSERT_EQ(found.size(), 1u);
    const std::vector<std::vector<std::string>> want = {
        {"Item", "Amount", "Share"}, {"Rent", "1,234.50", "12%"}, {"Food", "(7.25)", "3%"}, {"Total over two", "", "15%"}};
    EXPECT_EQ(texts(found[0]), want);
    // The colspan of the last HTML row comes back as a span of 2 with the second place covered,
    // just as for the boxes drawn by hand.
    EXPECT_EQ(found[0].rows[3][0].column_span, 2u);
    EXPECT_TRUE(found[0].rows[3][1].covered);
}

}  // namespace
