// Block layout: table columns and spans, cell content and padding, header rows and their
// keep flags, the keep-with-next carry between blocks, rules, pictures, and tables nested
// too deeply (to any depth) set as plain paragraphs.
#include "flow_fixture.hpp"
#include "pictures.hpp"

#include "core/flow/blocks.hpp"

#include <cmath>

namespace {

using namespace core::flow;
using namespace flow_test;

FlowBlock para_block(std::string text) {
    FlowParagraph p = paragraph({run(std::move(text))});
    p.line_spacing = 1;
    return {p};
}

FlowTableCell cell_of(std::string text, size_t span = 1) {
    FlowTableCell cell;
    if (!text.empty()) cell.blocks.push_back(para_block(std::move(text)));
    cell.column_span = span;
    return cell;
}

FlowTable table_of(std::vector<double> widths, std::vector<std::vector<FlowTableCell>> rows) {
    FlowTable table;
    table.column_widths = std::move(widths);
    for (auto& cells : rows) table.rows.push_back(FlowTableRow{std::move(cells), false});
    return table;
}

const TableRowItem& row_of(const FlowItem& item) { return std::get<TableRowItem>(item.content); }

TEST(FlowBlocks, ColumnsSpansAndCells) {
    struct Case {
        std::vector<double> widths;
        double area;
        std::vector<size_t> spans;
        std::vector<std::pair<double, double>> cells;  // x, width
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{100, 300}, 400, {1, 1}, {{0, 100}, {100, 300}}},
        {{100, 300}, 200, {1, 1}, {{0, 50}, {50, 150}}},
        {{100, 0, 300}, 600, {1, 1, 1}, {{0, 100}, {100, 200}, {300, 300}}},
        {{nan, -1, 100}, 300, {1, 1, 1}, {{0, 100}, {100, 100}, {200, 100}}},
        {{}, 300, {1, 1, 1}, {{0, 100}, {100, 100}, {200, 100}}},
        {{}, 640, {0, 100}, {{0, 10}, {10, 630}}},  // span 0 is 1, 100 is 64, never past the last
        {{}, 640, {40, 30, 1}, {{0, 400}, {400, 240}}},
    };
    for (const auto& c : cases) {
        FlowLayout layout = pinned_layout();
        std::vector<FlowTableCell> cells;
        // Empty cells: their widths follow the stated proportions alone.
        for (size_t span : c.spans) cells.push_back(cell_of("", span));
        auto items = layout_blocks(layout, {FlowBlock{table_of(c.widths, {cells})}}, c.area, 0);
        ASSERT_EQ(items.size(), 1u);
        const auto& row = row_of(items[0]);
        ASSERT_EQ(row.cells.size(), c.cells.size()) << c.area;
        for (size_t i = 0; i < c.cells.size(); ++i) {
            EXPECT_NEAR(row.cells[i].x, c.cells[i].first, 1e-9) << c.area << " cell " << i;
            EXPECT_NEAR(row.cells[i].width, c.cells[i].second, 1e-9) << c.area << " cell " << i;
        }
    }
}

// A column is never narrower than the widest word of its cells, measured in the faces the
// words are set in, while the others can give up width above their own words; words that
// together need more than the table has keep the stated widths and break.
TEST(FlowBlocks, ColumnsWidenToHoldTheirWidestWords) {
    FlowLayout layout = pinned_layout();
    auto widths = [&](std::vector<double> stated, std::vector<std::string> texts, double area) {
        std::vector<FlowTableCell> cells;
        for (auto& text : texts) cells.push_back(cell_of(text));
        const auto items = layout_blocks(layout, {FlowBlock{table_of(stated, {cells})}}, area, 0);
        std::vector<double> out;
        for (const auto& cell : row_of(items.at(0)).cells) out.push_back(cell.width);
        return out;
    };
    auto line_count = [&](std::vector<double> stated, std::vector<std::string> texts, double area, size_t cell) {
        std::vector<FlowTableCell> cells;
        for (auto& text : texts) cells.push_back(cell_of(text));
        const auto items = layout_blocks(layout, {FlowBlock{table_of(stated, {cells})}}, area, 0);
        return row_of(items.at(0)).cells.at(cell).lines.size();
    };
    // MEDIUM needs about 50 points at 10 points: its 20-point column takes them from the
    // wide one, whose short words keep theirs.
    const auto medium = widths({20, 180}, {"MEDIUM", "a b c"}, 200);
    EXPECT_GT(medium[0], 45);
    EXPECT_NEAR(medium[0] + medium[1], 200, 1e-9);
    EXPECT_EQ(line_count({20, 180}, {"MEDIUM", "a b c"}, 200, 0), 1u);
    // Two narrow columns both widen; the third gives up what they need.
    const auto both = widths({20, 20, 160}, {"DASHED", "DASH_DOT", "x"}, 200);
    EXPECT_GT(both[0], 45);
    EXPECT_GT(both[1], 55);
    EXPECT_NEAR(both[0] + both[1] + both[2], 200, 1e-9);
    // A cell over two narrow columns widens both, in proportion, to hold its word.
    {
        std::vector<FlowTableCell> cells = {cell_of("SLANTED_DASH_DOT", 2), cell_of("x")};
        const auto items = layout_blocks(layout, {FlowBlock{table_of({10, 30, 160}, {cells})}}, 200, 0);
        const auto& row = row_of(items.at(0));
        EXPECT_GT(row.cells.at(0).width, 100);
        EXPECT_EQ(row.cells.at(0).lines.size(), 1u);
    }
    // Columns that already hold their words keep their proportions exactly.
    EXPECT_EQ(widths({100, 100}, {"MEDIUM", "DASHED"}, 200), (std::vector<double>{100, 100}));
    // The words cannot all fit: the stated widths stay and the words break.
    EXPECT_EQ(widths({20, 20}, {"MEDIUMMEDIUM", "DASHEDDASHED"}, 60), (std::vector<double>{30, 30}));
    EXPECT_GT(line_count({20, 20}, {"MEDIUMMEDIUM", "DASHEDDASHED"}, 60, 0), 1u);
}

TEST(FlowBlocks, RowsHeightsPaddingAndInnerWidth) {
    FlowLayout layout = pinned_layout();
    FlowTable table = table_of({20, 6, 100}, {{cell_of("a\nb"), cell_of(""), cell_of("c")}, {}});
    table.rows[0].cells[0].background = Colour{1, 0, 0};
    auto items = layout_blocks(layout, {FlowBlock{table}}, 126, 0);
    ASSERT_EQ(items.size(), 2u);
    const auto& row = row_of(items[0]);
    EXPECT_DOUBLE_EQ(row.height, 24);  // two 10-point lines and 2 points above and below
    EXPECT_EQ(row.space_before, 6);
    EXPECT_EQ(row.space_after, 0);
    EXPECT_TRUE(row.cells[0].background);
    EXPECT_TRUE(row.cells[1].lines.empty());
    EXPECT_DOUBLE_EQ(row_of(items[1]).height, 4);  // a row without cells
    EXPECT_EQ(row_of(items[1]).space_after, 6);

    // A 20-point cell has 14 points inside, a 6-point one 4: a shaded paragraph's shading
    // spans the width it was laid out at.
    FlowParagraph shaded = std::get<FlowParagraph>(para_block("").content);
    shaded.shading = Colour{0, 1, 0};
    FlowTable narrow = table_of({20, 6}, {{FlowTableCell{{FlowBlock{shaded}}, std::nullopt, 1},
                                           FlowTableCell{{FlowBlock{shaded}}, std::nullopt, 1}}});
    auto cells = row_of(layout_blocks(layout, {FlowBlock{narrow}}, 26, 0)[0]).cells;
    EXPECT_DOUBLE_EQ(std::get<FillRectItem>(cells[0].lines[0].items[0]).width, 14);
    EXPECT_DOUBLE_EQ(std::get<FillRectItem>(cells[1].lines[0].items[0]).width, 4);
}

TEST(FlowBlocks, HeaderRowsAreSharedAndKeptWithTheFirstBodyRow) {
    FlowLayout layout = pinned_layout();
    FlowTable table = table_of({}, {{cell_of("h1")}, {cell_of("h2")}, {cell_of("b1")}, {cell_of("b2")}});
    table.rows[0].header = table.rows[1].header = true;
    auto items = layout_blocks(layout, {FlowBlock{table}}, 100, 0);
    ASSERT_EQ(items.size(), 4u);
    std::vector<bool> keeps;
    for (const auto& item : items) keeps.push_back(item.keep());
    EXPECT_EQ(keeps, (std::vector<bool>{false, true, true, false}));
    EXPECT_FALSE(row_of(items[0]).header_rows);
    EXPECT_FALSE(row_of(items[1]).header_rows);
    ASSERT_TRUE(row_of(items[2]).header_rows);
    EXPECT_EQ(row_of(items[2]).header_rows.get(), row_of(items[3]).header_rows.get());
    EXPECT_EQ(row_of(items[2]).header_rows->size(), 2u);
    EXPECT_EQ(row_of(items[2]).header_rows->front().space_before, 0);  // copied before spacing

    table.rows[2].header = table.rows[3].header = true;  // all headers: nothing repeats
    items = layout_blocks(layout, {FlowBlock{table}}, 100, 0);
    for (const auto& item : items) {
        EXPECT_FALSE(row_of(item).header_rows);
        EXPECT_FALSE(item.keep());
    }
}

TEST(FlowBlocks, KeepWithNextCarriesOverBlocksThatShowNothing) {
    FlowLayout layout = pinned_layout();
    FlowParagraph heading = std::get<FlowParagraph>(para_block("H").content);
    heading.keep_with_next = true;
    FlowPicture broken;
    broken.data = "not a picture";
    auto items = layout_blocks(layout, {FlowBlock{heading}, FlowBlock{broken}, FlowBlock{FlowTable{}}, para_block("a")}, 100, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].keep());
    EXPECT_TRUE(items[1].keep());

    items = layout_blocks(layout, {FlowBlock{heading}, FlowBlock{PageBreak{}}, para_block("a")}, 100, 0);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<PageBreakItem>(items[1].content));
    EXPECT_FALSE(items[2].keep());
}

TEST(FlowBlocks, RulesAndPictures) {
    FlowLayout layout = pinned_layout();
    FlowPicture picture;
    picture.data = make_png(40, 20);  // 30 x 15 points
    picture.alignment = 1;
    auto items = layout_blocks(layout, {FlowBlock{HorizontalRule{}}, FlowBlock{picture}}, 100, 0);
    ASSERT_EQ(items.size(), 2u);
    const auto& rule = std::get<FlowLine>(items[0].content);
    EXPECT_EQ(rule.height, 12);
    ASSERT_EQ(rule.items.size(), 1u);
    const auto& bar = std::get<FillRectItem>(rule.items[0]);
    EXPECT_EQ(std::tuple(bar.x, bar.y, bar.width, bar.height, bar.over_text), std::tuple(0.0, 5.6, 100.0, 0.8, false));
    EXPECT_FLOAT_EQ(bar.colour[0], 0.45f);
    const auto& line = std::get<FlowLine>(items[1].content);
    EXPECT_EQ(std::tuple(line.height, line.space_before, line.space_after), std::tuple(15.0, 6.0, 6.0));
    const auto& placed = std::get<PictureItem>(line.items[0]);
    EXPECT_DOUBLE_EQ(placed.x, 35);
}

// A table inside `depth` tables, each holding the next in its only cell; the innermost
// holds two rows of two paragraphs, with borders and backgrounds.
FlowTable nested(size_t depth) {
    FlowTable inner = table_of({}, {{cell_of("p"), cell_of("q")}, {cell_of("r"), cell_of("s")}});
    inner.borders = true;
    inner.rows[0].cells[0].background = Colour{1, 0, 0};
    for (size_t i = 0; i < depth; ++i) {
        // Moved in step by step: an initializer list would copy the whole tree each time.
        FlowTable outer;
        outer.rows.emplace_back();
        outer.rows[0].cells.emplace_back();
        outer.rows[0].cells[0].blocks.emplace_back();
        outer.rows[0].cells[0].blocks[0].content = std::move(inner);
        inner = std::move(outer);
    }
    return inner;
}

TEST(FlowBlocks, TablesNestedTooDeeplyAreSetAsParagraphs) {
    FlowLayout layout = pinned_layout();
    // At the sixth enclosing table the innermost one is plain lines in reading order.
    auto flat = layout_blocks(layout, {FlowBlock{nested(0)}}, 100, max_table_depth);
    ASSERT_EQ(flat.size(), 4u);
    std::vector<std::string> texts;
    for (const auto& item : flat) {
        const auto& line = std::get<FlowLine>(item.content);
        texts.push_back(line_text(line));
        for (const auto& drawn : line.items) EXPECT_TRUE(std::holds_alternative<TextItem>(drawn));
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"p", "q", "r", "s"}));

    // From the top: six tables drawn as tables (frames only where borders were asked),
    // the seventh as text; one level less, the innermost still gets its frames.
    auto count_frames = [&](size_t depth) {
        FlowTable table = nested(depth);
        auto items = layout_blocks(layout, {FlowBlock{table}}, 200, 0);
        size_t frames = 0, texts = 0;
        for (const auto& line : row_of(items[0]).cells[0].lines)
            for (const auto& item : line.items) {
                frames += std::holds_alternative<FrameItem>(item);
                texts += std::holds_alternative<TextItem>(item);
            }
        EXPECT_EQ(texts, 4u) << depth;
        return frames;
    };
    EXPECT_EQ(count_frames(6), 0u);
    EXPECT_EQ(count_frames(5), 4u);

    // Any depth: the walk keeps its own stack, and so does releasing the model.
    FlowTable deep = nested(200000);
    std::vector<FlowBlock> blocks;
    blocks.push_back(FlowBlock{std::move(deep)});
    auto items = layout_blocks(layout, blocks, 200, 0);
    ASSERT_EQ(items.size(), 1u);
    size_t texts_seen = 0;
    for (const auto& line : row_of(items[0]).cells[0].lines)
        for (const auto& item : line.items) texts_seen += std::holds_alternative<TextItem>(item);
    EXPECT_EQ(texts_seen, 4u);
    blocks.clear();
}

// A short cell beside a tall one starts its lines at the top, the middle or the bottom.
TEST(FlowBlocks, CellsKeepTheirVerticalAlignment) {
    FlowLayout layout = pinned_layout();
    FlowTableCell tall;
    for (int i = 0; i < 4; ++i) tall.blocks.push_back(cell_of("line").blocks.front());
    std::vector<FlowTableCell> cells = {tall, cell_of("top"), cell_of("middle"), cell_of("bottom")};
    cells[2].vertical_alignment = 1;
    cells[3].vertical_alignment = 2;
    auto items = layout_blocks(layout, {FlowBlock{table_of({}, {cells})}}, 400, 0);
    const auto& row = row_of(items.at(0));
    ASSERT_EQ(row.cells.size(), 4u);
    const double room = row.height - 4 - stacked_height(row.cells[1].lines);
    ASSERT_GT(room, 10);
    EXPECT_DOUBLE_EQ(cell_line_offset(row.cells[0], row.height), 2);
    EXPECT_DOUBLE_EQ(cell_line_offset(row.cells[1], row.height), 2);
    EXPECT_DOUBLE_EQ(cell_line_offset(row.cells[2], row.height), 2 + room / 2);
    EXPECT_DOUBLE_EQ(cell_line_offset(row.cells[3], row.height), 2 + room);
}

// Eight tables deep, each holding the next beside a word: the halving columns would leave
// the innermost words a letter a line; they are poured out where they still fit whole.
TEST(FlowBlocks, NestedTablesNeverBreakTheirWords) {
    FlowLayout layout = pinned_layout();
    FlowTable table = table_of({}, {{cell_of("Iteration one"), cell_of("Iteration two")}});
    for (size_t i = 0; i < 8; ++i) {
        FlowTable outer = table_of({}, {{FlowTableCell{}, cell_of("Level")}});
        outer.rows[0].cells[0].blocks.emplace_back();
        outer.rows[0].cells[0].blocks[0].content = std::move(table);
        table = std::move(outer);
    }
    auto items = layout_blocks(layout, {FlowBlock{std::move(table)}}, 500, 0);
    std::vector<std::string> words;
    std::function<void(const std::vector<FlowLine>&)> walk = [&](const std::vector<FlowLine>& lines) {
        for (const auto& line : lines)
            for (const auto& item : line.items)
                if (const auto* text = std::get_if<TextItem>(&item)) words.push_back(text->text);
    };
    for (const auto& item : items) {
        if (const auto* row = std::get_if<TableRowItem>(&item.content))
            for (const auto& cell : row->cells) walk(cell.lines);
    }
    // Every piece drawn is made of whole words, and both innermost cells are there.
    size_t iterations = 0;
    for (const auto& piece : words) {
        std::istringstream in(piece);
        for (std::string word; in >> word;) {
            EXPECT_TRUE(word == "Iteration" || word == "one" || word == "two" || word == "Level") << "[" << word << "]";
            iterations += word == "Iteration";
        }
    }
    EXPECT_EQ(iterations, 2u);
}

}  // namespace
