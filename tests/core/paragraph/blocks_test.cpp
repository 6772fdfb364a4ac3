// Finding the blocks of earlier rewrites and where content starts showing text.
#include "core/paragraph/blocks.hpp"
#include "core/paragraph/removal.hpp"
#include "core/pdf/objects.hpp"
#include "support/test_support.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace paragraph = core::paragraph;
namespace content = core::content;

namespace {

// Parses raw content bytes and searches the resulting operators, so the block tests need no PDF
// document.
std::vector<paragraph::StoredBlock> blocks_of(std::string_view bytes) {
    return paragraph::find_stored_blocks(content::parse_content(bytes));
}

// A block whose operators number 0 (q) to 13 (Q). Its three Tm operators set two baselines: 60 and
// 72 at height 700, then 72 at 686. The start at 60 is X plus the negative I, 72 - 12.
const char* kBlock =
    "q /PelagrinPara <</X 72 /W 200 /I -12 /L 14 /S 12 /A 0 /J 0>> BDC BT 0 0 0 rg "
    "1 0 0 1 60 700 Tm /MF0 12 Tf [<0001>] TJ 1 0 0 1 72 700 Tm [<0002>] TJ 1 0 0 1 72 686 Tm [<0003>] TJ ET EMC Q";

}  // namespace

TEST(StoredBlocks, ReadsLayoutOriginsFontsAndRange) {
    auto blocks = blocks_of(kBlock);
    ASSERT_EQ(blocks.size(), 1u);
    const auto& b = blocks[0];
    ASSERT_TRUE(b.layout);
    EXPECT_EQ(b.layout->x, 72);
    EXPECT_EQ(b.layout->w, 200);
    EXPECT_EQ(b.layout->i, -12);
    EXPECT_EQ(b.layout->l, 14);
    EXPECT_EQ(b.layout->s, 12);
    // One origin is expected for each Tm that is followed by a show, so the two pieces on baseline
    // 700 count separately.
    ASSERT_EQ(b.line_origins.size(), 3u);
    EXPECT_EQ(b.line_origins[1], (core::pdf::Point{72, 700}));
    EXPECT_EQ(*b.first_origin, (core::pdf::Point{60, 700}));
    EXPECT_EQ(b.font_names, std::vector<std::string>{"MF0"});
    EXPECT_EQ(b.first_op, 0u);
    // The range runs from the opening q to the closing Q, both included, not just from BDC to EMC.
    EXPECT_EQ(b.last_op, 13u);
    EXPECT_FALSE(b.shows_no_text);
}

// Separates three outcomes: no block at all, a block whose layout numbers are unusable, and a
// block with a layout that may or may not show text.
TEST(StoredBlocks, WhatIsNoBlockOrHasNoLayout) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t blocks;
        bool layout;
        bool empty;
    };
    // The final Q closes the q that each case opens before its BDC; the first case adds one more Q
    // for its outer group.
    const std::string body = " BT 1 0 0 1 72 700 Tm [<0001>] TJ ET EMC Q";
    const std::vector<Case> cases = {
        {"under a turning cm", "q 0 1 -1 0 0 0 cm q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC" + body + " Q", 0, false, false},
        {"after that group", "q 2 0 0 2 0 0 cm Q q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC" + body, 1, true, false},
        {"BDC first", "/PelagrinPara <</X 1>> BDC" + body, 0, false, false},
        {"EMC not followed by Q", "q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC EMC n", 0, false, false},
        {"zero width", "q /PelagrinPara <</X 1 /W 0 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC" + body, 1, false, false},
        {"a name for S", "q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S /Big /A 0 /J 0>> BDC" + body, 1, false, false},
        {"only empty strings", "q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC BT 1 0 0 1 72 700 Tm [() -50 ()] TJ ET EMC Q", 1, true, true},
        {"a Tj shows text", "q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC BT () Tj ET EMC Q", 1, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto blocks = blocks_of(c.bytes);
        ASSERT_EQ(blocks.size(), c.blocks);
        // Cases without a block stop here, since the checks below index the first one.
        if (c.blocks == 0) continue;
        EXPECT_EQ(blocks[0].layout.has_value(), c.layout);
        EXPECT_EQ(blocks[0].shows_no_text, c.empty);
    }
}

TEST(StoredBlocks, AlignmentAndJustifyFromNumbers) {
    struct Case {
        const char* a;
        const char* j;
        std::uint8_t align;
        bool justify;
    };
    // A is cut to a whole number, so 1.7 gives 1, and values outside 0 to 2, such as 3 and -1,
    // fall back to 0. For J anything but zero counts, so 0.5 justifies.
    for (const Case& c : std::vector<Case>{{"1.7", "0", 1, false}, {"3", "0.5", 0, true}, {"-1", "0", 0, false}, {"2", "1", 2, true}}) {
        const std::string bytes = std::string("q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A ") + c.a + " /J " + c.j +
                                  ">> BDC BT ET EMC Q";
        auto blocks = blocks_of(bytes);
        ASSERT_EQ(blocks.size(), 1u);
        ASSERT_TRUE(blocks[0].layout);
        EXPECT_EQ(blocks[0].layout->align, c.align) << c.a;
        EXPECT_EQ(blocks[0].layout->justify, c.justify) << c.j;
    }
}

TEST(TextStarts, RecordsTheFirstShowAfterEachPosition) {
    auto doc = test::parse(test::make_simple_pdf());
    auto page = core::pdf::page_id(doc, 0);
    auto resources = doc.qpdf().getObject(*page).getKey("/Resources");
    ASSERT_TRUE(resources.isDictionary());
    // The keys of a qpdf dictionary carry their leading slash; it is cut off because the bodies
    // below write their own.
    const std::string font = resources.getKey("/Font").getKeys().begin()->substr(1);
    auto starts = [&](const std::string& body) {
        std::vector<paragraph::TextStart> out;
        // The starting matrix moves everything 5 to the right, so each expected x includes that 5.
        paragraph::walk_text_starts(doc, out, body, resources, {1, 0, 0, 1, 5, 0});
        return out;
    };
    // The second Tj follows the first without a new position, so it adds no start.
    auto one = starts("BT /" + font + " 12 Tf (a) Tj (b) Tj ET");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].origin, (core::pdf::Point{5, 0}));
    EXPECT_EQ(one[0].base_font, "Helvetica");
    auto two = starts("BT /" + font + " 12 Tf 10 20 Td (a) Tj 0 -14 Td (b) Tj ET");
    ASSERT_EQ(two.size(), 2u);
    // The Td offsets add up: x is 5 + 10 + 0 = 15 and y is 20 - 14 = 6.
    EXPECT_EQ(two[1].origin, (core::pdf::Point{15, 6}));
    auto quote = starts("BT /" + font + " 12 Tf 0 -14 TD T* (a) ' ET");
    ASSERT_EQ(quote.size(), 1u);
    // TD moves down 14 and also sets the leading to 14; T* and the quote operator each move down
    // by that leading, giving -42.
    EXPECT_EQ(quote[0].origin, (core::pdf::Point{5, -42}));
    auto rise = starts("BT /" + font + " 12 Tf 3 Ts (a) Tj ET");
    // The text rise of 3 is part of the recorded origin.
    EXPECT_EQ(rise.at(0).origin, (core::pdf::Point{5, 3}));
    // Without a font that resolves, whether never set or absent from the resources, a show records
    // nothing.
    EXPECT_TRUE(starts("BT (a) Tj ET").empty());
    EXPECT_TRUE(starts("BT /Missing 12 Tf (a) Tj ET").empty());
}

TEST(GlyphRemovalArea, SizeAndCentre) {
    core::render::Glyph g;
    g.size = 12;
    g.quad = {core::pdf::Point{0, 0}, {10, 0}, {10, 12}, {0, 12}};
    auto a = paragraph::glyph_removal_area(g, 0.02);
    // The fraction reaches out to both sides of the centre: 2 x 0.02 x 10 = 0.4 across and 2 x
    // 0.02 x 12 = 0.48 up.
    EXPECT_NEAR(a.x1 - a.x0, 0.4, 1e-9);
    EXPECT_NEAR(a.y1 - a.y0, 0.48, 1e-9);
    auto b = paragraph::glyph_removal_area(g, 0.25);
    EXPECT_NEAR(b.x1 - b.x0, 5, 1e-9);
    EXPECT_NEAR((b.x0 + b.x1) / 2, 5, 1e-9);
    g.quad = {core::pdf::Point{0, 0}, {0.01, 0}, {0.01, 12}, {0, 12}};
    auto thin = paragraph::glyph_removal_area(g, 0.02);
    EXPECT_NEAR((thin.x0 + thin.x1) / 2, 0.005 + 3, 1e-9);  // moved a quarter size along the baseline
    g.quad = {core::pdf::Point{0, 0}, {0, 0}, {0, 12}, {0, 12}};
    auto none = paragraph::glyph_removal_area(g, 0.02);
    // With no width there is no baseline direction to move along, and the area still keeps a width
    // of 0.02 instead of collapsing to nothing.
    EXPECT_NEAR(none.x1 - none.x0, 0.02, 1e-9);
}

TEST(DropEmptiedBlocks, RemovesEmptyBlocksAndTheirOnlyFonts) {
    // The block shows only an empty string. MF0 is selected nowhere else, while MF1 is also used
    // by the text after the block.
    const std::string content =
        "q /PelagrinPara <</X 1 /W 2 /I 0 /L 3 /S 4 /A 0 /J 0>> BDC BT /MF0 12 Tf /MF1 12 Tf 1 0 0 1 72 700 Tm [()] TJ ET EMC Q\n"
        "BT /MF1 12 Tf 72 600 Td (kept) Tj ET\n";
    auto doc = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /MF0 5 0 R /MF1 5 0 R >> >> >>",
         test::stream_object(content), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "/Root 1 0 R"));
    auto page = core::pdf::page_id(doc, 0);
    ASSERT_TRUE(paragraph::drop_emptied_blocks(doc, *page));
    const std::string after = content::page_content_bytes(doc, *page);
    EXPECT_EQ(after.find("PelagrinPara"), std::string::npos);
    EXPECT_NE(after.find("(kept) Tj"), std::string::npos);
    auto fonts = doc.qpdf().getObject(*page).getKey("/Resources").getKey("/Font");
    // Both names point to the same font object, so what decides is whether the remaining content
    // still uses the name, not the object behind it.
    EXPECT_FALSE(fonts.hasKey("/MF0"));
    EXPECT_TRUE(fonts.hasKey("/MF1"));
}
