// Setting new text into lines: breaking, markers, alignment, justification, shrinking and
// the written block; and the typed text's cleaning.
#include "core/paragraph/blocks.hpp"
#include "core/paragraph/fit.hpp"
#include "core/pdf/objects.hpp"
#include "support/test_support.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace paragraph = core::paragraph;
namespace fonts = core::fonts;

namespace {

// Fonts for `text` in the built-in face, with every advance 0.5 em so widths are easy.
fonts::ParagraphFonts half_em_fonts(core::pdf::PdfDocument& doc, std::string_view text) {
    auto page = core::pdf::page_id(doc, 0);
    auto loaded = fonts::load_substitute_font(doc, *page, fonts::builtin_face(), text);
    EXPECT_TRUE(loaded.has_value());
    for (auto& [c, a] : loaded->advances) a.advance = 0.5;
    return std::move(*loaded);
}

paragraph::LayoutParameters params(double w, double i = 0, std::uint8_t align = 0, bool justify = false) {
    return {0, w, i, 12, 10, align, justify};
}

std::vector<std::string> texts(const std::vector<paragraph::LaidOutLine>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l.text);
    return out;
}

const std::string kAll = "abcdefghij klmnop \xe2\x80\xa2 - 1.";

}  // namespace

TEST(LayoutText, GreedyBreakingAndSourceParagraphs) {
    auto doc = test::parse(test::make_simple_pdf());
    auto f = half_em_fonts(doc, kAll);
    // 5 pt per character at size 10.
    EXPECT_EQ(texts(paragraph::layout_text("ab cd  ef", f, params(25), 10)), (std::vector<std::string>{"ab cd", "ef"}));
    EXPECT_EQ(texts(paragraph::layout_text("a\n\nb", f, params(100), 10)), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(texts(paragraph::layout_text("a\n", f, params(100), 10)), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(texts(paragraph::layout_text("abcdefghij", f, params(20), 10)),
              (std::vector<std::string>{"abcd", "efgh", "ij"}));
    EXPECT_EQ(texts(paragraph::layout_text("abc", f, params(2), 10)), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(LayoutText, IndentMarkerAndAlignment) {
    auto doc = test::parse(test::make_simple_pdf());
    auto f = half_em_fonts(doc, kAll);
    auto indented = paragraph::layout_text("ab cd ef", f, params(30, 10), 10);
    EXPECT_EQ(texts(indented), (std::vector<std::string>{"ab", "cd ef"}));
    EXPECT_EQ(indented[0].text_x, 10);
    EXPECT_EQ(indented[1].text_x, 0);

    auto hanging = paragraph::layout_text("\xe2\x80\xa2 ab cd", f, params(100, -12), 10);
    ASSERT_TRUE(hanging[0].marker);
    EXPECT_EQ(*hanging[0].marker, "\xe2\x80\xa2");
    EXPECT_EQ(hanging[0].marker_x, -12);
    EXPECT_EQ(hanging[0].text_x, 0);
    // Not enough hanging room (needs the marker's width and 0.15 em), or only one word: no marker.
    EXPECT_FALSE(paragraph::layout_text("\xe2\x80\xa2 ab", f, params(100, -6), 10)[0].marker);
    EXPECT_FALSE(paragraph::layout_text("\xe2\x80\xa2", f, params(100, -12), 10)[0].marker);

    auto centred = paragraph::layout_text("ab", f, params(100, 10, 1), 10);
    EXPECT_EQ(centred[0].text_x, 45);
    auto right = paragraph::layout_text("ab", f, params(100, 10, 2), 10);
    EXPECT_EQ(right[0].text_x, 90);
}

TEST(LayoutText, JustificationNeverStretchesTheLastLine) {
    auto doc = test::parse(test::make_simple_pdf());
    auto f = half_em_fonts(doc, kAll);
    auto lines = paragraph::layout_text("ab cd ef gh", f, params(28, 0, 0, true), 10);
    ASSERT_EQ(texts(lines), (std::vector<std::string>{"ab cd", "ef gh"}));
    EXPECT_DOUBLE_EQ(lines[0].extra, 28 - 25);  // the one space takes what the line lacks
    EXPECT_EQ(lines[1].extra, 0);
    // A stretch that would make a space wider than 0.95 em is dropped.
    auto wide = paragraph::layout_text("ab cd ef gh", f, params(32, 0, 0, true), 10);
    ASSERT_EQ(texts(wide).size(), 2u);
    EXPECT_EQ(wide[0].extra, 0);
}

TEST(FitText, ShrinksInStepsToTheLeastScaleAndKeepsTheFullSizeInTheBlock) {
    auto doc = test::parse(test::make_simple_pdf());
    auto f = half_em_fonts(doc, kAll);
    paragraph::ParagraphSurroundings around;
    around.crop_box = {0, 0, 612, 792};
    around.glyph_boxes.push_back({0, 600, 100, 680});  // text below the paragraph
    paragraph::FitInput in;
    in.layout = params(50);
    in.layout.x = 10;
    in.first_baseline = 700;
    in.old_size = 10;
    in.old_last_baseline = 700;
    in.least_scale = 1;
    const std::string text = "ab cd ef gh ij kl mn op";
    auto full = paragraph::fit_text(f, text, in, around);
    EXPECT_FALSE(full.fits);
    EXPECT_EQ(full.scale, 1);
    EXPECT_EQ(full.size, 10);

    in.least_scale = 0.2;
    auto shrunk = paragraph::fit_text(f, text, in, around);
    EXPECT_LT(shrunk.scale, 1);
    // Whole steps of 2.5 %.
    EXPECT_NEAR(std::fmod((1 - shrunk.scale) / 0.025 + 1e-9, 1.0), 0, 1e-6);
    auto blocks = paragraph::find_stored_blocks(core::content::parse_content(std::string_view(shrunk.content)));
    ASSERT_EQ(blocks.size(), 1u);
    ASSERT_TRUE(blocks[0].layout);
    EXPECT_EQ(blocks[0].layout->s, 10);
    EXPECT_EQ(blocks[0].layout->l, 12);
    EXPECT_EQ(blocks[0].line_origins.size(), shrunk.line_count);
}

TEST(FitText, FallbackFontIsSelectedOnlyWhenItChanges) {
    auto doc = test::parse(test::make_simple_pdf());
    const std::string text = "a\xe4\xb8\xad" "b\xe4\xb8\xad";
    auto page = core::pdf::page_id(doc, 0);
    auto f = fonts::load_substitute_font(doc, *page, fonts::builtin_face(), text + "\n" + text);
    ASSERT_TRUE(f.has_value());
    TEST_NEEDS(f->fallback, "an installed face with the ideograph (fonts-wqy-zenhei)");
    auto lines = paragraph::layout_text(text + "\n\xe4\xb8\xad" "c", *f, params(500), 10);
    const std::string written = paragraph::write_text_block(*f, lines, {1, 0, 0, 1, 0, 0}, 700, 10, 12, {}, params(500));
    std::size_t tfs = 0;
    for (std::size_t at = written.find(" Tf"); at != std::string::npos; at = written.find(" Tf", at + 1)) ++tfs;
    EXPECT_EQ(tfs, 5u) << written;  // a, 中, b, 中 | (中 goes on) c
}

TEST(CleanTypedText, ControlCharactersAndSpaces) {
    EXPECT_EQ(paragraph::clean_typed_text("a\tb\r\nc\xc2\xa0" "d\xc2\x85\x7f\xc3\xa9\xf0\x9f\x99\x82"),
              "a b\nc d\xc3\xa9\xf0\x9f\x99\x82");
}

TEST(FitText, WhatFollowsKeepsItsGapAndOnlyFreeSpaceIsTaken) {
    paragraph::ParagraphSurroundings around;
    around.crop_box = {0, 0, 612, 792};
    auto p = params(50);
    p.x = 10;
    const double bottom = 700 - 0.22 * 10;
    // Nothing below the column: the text may reach down to the crop box.
    EXPECT_EQ(paragraph::space_below(around, p, bottom, 10), 0);
    // Text far below keeps the whole gap it had, not only what touches it.
    around.glyph_boxes.push_back({0, 500, 100, 520});
    EXPECT_EQ(paragraph::space_below(around, p, bottom, 10), bottom);
    // Beside the column it does not count.
    around.glyph_boxes = {{200, 500, 300, 520}};
    EXPECT_EQ(paragraph::space_below(around, p, bottom, 10), 0);
}

// The breaks of the paragraph's own lines are kept where their words are: a line ends where
// it ended though the next word would fit, a justified one closes its spaces up to hold what
// it held, and an edit that empties a line lets it take words up again.
TEST(LayoutText, KeptBreaksOfTheParagraphsOwnLines) {
    const std::vector<std::vector<std::string>> own = {{"ab", "cd"}, {"ef", "gh"}, {"ij"}};
    EXPECT_EQ(paragraph::kept_line_breaks(own, "ab cd ef gh ij"), (std::vector<std::size_t>{2, 4}));
    // A changed word keeps the breaks it does not touch; a changed word at a break drops it.
    EXPECT_EQ(paragraph::kept_line_breaks(own, "ab cd xx gh ij"), (std::vector<std::size_t>{4}));
    EXPECT_EQ(paragraph::kept_line_breaks(own, "ab new cd ef gh ij"), (std::vector<std::size_t>{3, 5}));
    EXPECT_TRUE(paragraph::kept_line_breaks(own, "other words").empty());

    auto doc = test::parse(test::make_simple_pdf());
    auto f = half_em_fonts(doc, "abcdefghijk ");
    // 5 pt a character: "abcd efgh i" is 55 wide and fits 56, but "abcd efgh" was a line.
    const std::vector<std::vector<std::string>> lines = {{"abcd", "efgh"}, {"i", "jk"}};
    const std::string text = "abcd efgh i jk";
    const auto breaks = paragraph::kept_line_breaks(lines, text);
    ASSERT_EQ(breaks, (std::vector<std::size_t>{2}));
    EXPECT_EQ(texts(paragraph::layout_text(text, f, params(56), 10)), (std::vector<std::string>{"abcd efgh i", "jk"}));
    EXPECT_EQ(texts(paragraph::layout_text(text, f, params(56), 10, breaks)), (std::vector<std::string>{"abcd efgh", "i jk"}));
    // "abcd efgh" is 45 wide: in a justified column of 43 its space closes by 2 to hold it.
    auto closed = paragraph::layout_text(text, f, params(43, 0, 0, true), 10, breaks);
    ASSERT_EQ(texts(closed), (std::vector<std::string>{"abcd efgh", "i jk"}));
    EXPECT_NEAR(closed[0].extra, -2, 1e-9);
    EXPECT_EQ(texts(paragraph::layout_text(text, f, params(43, 0, 0, true), 10)),
              (std::vector<std::string>{"abcd", "efgh i", "jk"}));
    // With "cd" gone, "ab efgh" is far below four fifths of 56: the line takes "i" up.
    const std::string shorter = "ab efgh i jk";
    const auto kept = paragraph::kept_line_breaks({{"ab", "cd", "efgh"}, {"i", "jk"}}, shorter);
    ASSERT_EQ(kept, (std::vector<std::size_t>{2}));
    EXPECT_EQ(texts(paragraph::layout_text(shorter, f, params(56), 10, kept)),
              (std::vector<std::string>{"ab efgh i", "jk"}));
}
