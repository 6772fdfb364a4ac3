/*
 * Checks the way of recognised words from pixels of a page image to text on a PDF page. The first
 * group of tests works on plain values: it converts points, drops unwanted words and merges the
 * rest into a page text. The second group writes words into a small document, saves it, loads it
 * again and searches the text found there. Pixel positions count downwards from the top and are
 * divided by the scale, while page positions count upwards from the bottom, so most expected
 * numbers come from that change and the page rotation.
 */
#include "core/ocr/ocr.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using core::ocr::RecognisedLine;
using core::ocr::RecognisedWord;
using core::pdf::PageGeometry;

// Crop box and media box are the same here. The default origin of 10, 20 is not zero on purpose of
// the arithmetic: a conversion that left out the origin would give wrong numbers in the rotation
// test.
PageGeometry geometry(int rotation, double x0 = 10, double y0 = 20, double x1 = 610, double y1 = 820) {
    PageGeometry g;
    g.crop_box.x0 = g.media_box.x0 = x0;
    g.crop_box.y0 = g.media_box.y0 = y0;
    g.crop_box.x1 = g.media_box.x1 = x1;
    g.crop_box.y1 = g.media_box.y1 = y1;
    g.rotation = rotation;
    return g;
}

TEST(OcrPlacement, DisplayedPointsMapBackForEveryRotation) {
    // Worked from the box: at 0 the point is (10 + 25, 820 - 50), at 90 (10 + 50, 20 + 25), at 180
    // (610 - 25, 20 + 50) and at 270 (610 - 50, 820 - 25). A rotation of 45 is no quarter turn and
    // is treated as 0.
    struct Case {
        int rotation;
        double x, y;
    };
    // The displayed point (25, 50) on the crop box 10 20 610 820.
    for (auto c : {Case{0, 35, 770}, Case{90, 60, 45}, Case{180, 585, 70}, Case{270, 560, 795}, Case{45, 35, 770}}) {
        auto p = core::ocr::displayed_to_page(geometry(c.rotation), 25, 50);
        EXPECT_DOUBLE_EQ(p.x, c.x) << c.rotation;
        EXPECT_DOUBLE_EQ(p.y, c.y) << c.rotation;
    }
    // Letter at most 300 dpi; a limit of 2600 pixels bounds the longer side instead.
    EXPECT_DOUBLE_EQ(core::ocr::recognition_scale(geometry(0, 0, 0, 612, 792), 9998), 300.0 / 72);
    // At 300 dpi the long side would have 792 * 300 / 72 = 3300 pixels, more than the limit, so
    // the scale falls from about 4.17 to 3.28. The quarter turn does not change which side is
    // longer.
    EXPECT_NEAR(core::ocr::recognition_scale(geometry(90, 0, 0, 612, 792), 2598), 2598.0 / 792, 1e-12);
}

// A page text with one line of one visible glyph box.
core::render::PageText text_with_box(double x0, double y0, double x1, double y1, bool recognised) {
    core::render::PageText text;
    core::render::Glyph g;
    g.text = "T";
    g.size = y1 - y0;
    g.recognised = recognised;
    // The corners run from bottom left over bottom right and top right to top left, so index 3 is
    // the top left one.
    g.quad = {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
    text.glyphs.push_back(g);
    text.lines.push_back({{x0, y0, x1, y1}, 0, 1});
    return text;
}

TEST(OcrPlacement, WordsOnExistingTextAndEmptyWordsAreDropped) {
    // Scale 2, rotation 0, crop box 0 0 600 800: pixel (200, 400) is the page point (100, 600).
    auto g = geometry(0, 0, 0, 600, 800);
    auto existing = text_with_box(90, 590, 110, 610, false);
    // Halved and flipped, "on" covers 95 to 105 by 595 to 605, inside the existing box of 90 to
    // 110 by 590 to 610, while "kept" begins at x = 200. "flat" has no height.
    std::vector<RecognisedLine> lines = {
        {{"on", {190, 390, 210, 410}},
         {"kept", {400, 390, 440, 410}},
         {"  ", {500, 390, 520, 410}},
         {"flat", {600, 400, 640, 400}}},
        {{"covered", {195, 395, 205, 405}}},
    };
    auto kept = core::ocr::drop_words_on_text(lines, 2, existing, g);
    // The second line loses its only word and disappears as a whole, so one line is left.
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_EQ(kept[0].size(), 1u);
    EXPECT_EQ(kept[0][0].text, "kept");
    // Glyphs that were themselves recognised are no existing text.
    auto again = core::ocr::drop_words_on_text(lines, 2, text_with_box(90, 590, 110, 610, true), g);
    EXPECT_EQ(again.size(), 2u);
    // A scale that is not a number is taken as tiny, not as a crash.
    EXPECT_NO_THROW(core::ocr::drop_words_on_text(lines, NAN, existing, g));
}

TEST(OcrPlacement, RecognisedWordsJoinTheTextLayerAsInvisibleGlyphs) {
    auto g = geometry(90, 0, 0, 612, 792);
    core::ocr::ScanWords words{{{{"Harbour", {100, 200, 240, 240}}, {"office", {260, 200, 380, 240}}}}, 4};
    auto merged = core::ocr::page_text_from_words({}, words, g);
    // The search text is in lower case and the flags are 0, so the match ignores case.
    auto found = core::render::find_text(merged, "harbour office", 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size(), 14u);  // both words and the space between
    const auto& first = merged.glyphs[found[0][0]];
    EXPECT_TRUE(first.invisible);
    EXPECT_TRUE(first.recognised);
    // Rotated: the displayed top-left of the word (25, 50) is the page point (50, 25).
    EXPECT_DOUBLE_EQ(first.quad[3].x, 50);
    EXPECT_DOUBLE_EQ(first.quad[3].y, 25);
}

// A one-page document with the crop box 0 0 612 792 and the given rotation.
core::pdf::PdfDocument page_doc(int rotation) {
    // Objects are numbered by their place in the list, which the references 2 0 R, 3 0 R and 1 0 R
    // depend on. The page has no content, so text found later comes from add_ocr_text.
    return test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate " +
                                           std::to_string(rotation) + " >>"},
                                      "/Root 1 0 R"));
}

// Saves and reloads the document, so the tests see what a reader of the file would get. EXPECT is
// used because ASSERT cannot stand in a function that returns a value.
core::render::PageText extracted(core::pdf::PdfDocument& doc) {
    auto bytes = core::pdf::serialize_pdf(doc);
    EXPECT_TRUE(bytes);
    auto display = core::render::load_for_display(std::make_shared<const std::string>(*bytes));
    EXPECT_TRUE(display);
    auto text = core::render::page_text(*display, 0);
    EXPECT_TRUE(text);
    return *text;
}

TEST(OcrTextLayer, WordsAreWrittenInvisiblyWhereTheyWereSeen) {
    for (int rotation : {0, 90}) {
        auto doc = page_doc(rotation);
        const double scale = 300.0 / 72;
        // "Invoice" from (150, 200) to (350, 250) pixels, then an empty and a flat word.
        std::vector<core::ocr::OcrPage> pages = {
            {0, scale, {{{"Invoice", {150, 200, 350, 250}}, {" ", {400, 200, 420, 250}}, {"flat", {450, 200, 500, 200}}}}}};
        auto written = core::ocr::add_ocr_text(doc, pages);
        ASSERT_TRUE(written) << core::pdf::core_error_text(written.error());
        // The blank and the flat word are not counted.
        EXPECT_EQ(*written, 1u);
        auto text = extracted(doc);
        auto found = core::render::find_text(text, "Invoice", core::render::kMatchCase);
        ASSERT_EQ(found.size(), 1u) << rotation;
        // Starting from reversed infinities lets the first corner set all four limits.
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        for (auto i : found[0]) {
            EXPECT_TRUE(text.glyphs[i].invisible);
            for (const auto& p : text.glyphs[i].quad) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
        }
        auto g = geometry(rotation, 0, 0, 612, 792);
        // Divided by the scale, the word runs from (36, 48) to (84, 60) as displayed. Unrotated
        // this is x 36 to 84 and y 732 to 744 on the page; at 90 it is x 48 to 60 and y 36 to 84.
        // Which corner is lower changes with the rotation, hence min, max and abs below.
        auto a = core::ocr::displayed_to_page(g, 150 / scale, 200 / scale);
        auto b = core::ocr::displayed_to_page(g, 350 / scale, 250 / scale);
        // Stretched to the box across the reading direction, centred on it along the other.
        EXPECT_NEAR(x0, std::min(a.x, b.x), 1.5) << rotation;
        EXPECT_NEAR(x1, std::max(a.x, b.x), 1.5) << rotation;
        EXPECT_NEAR((y0 + y1) / 2, (a.y + b.y) / 2, 1.5) << rotation;
        EXPECT_NEAR(y1 - y0, std::abs(a.y - b.y) , 3) << rotation;
    }
}

TEST(OcrTextLayer, TheLastWordHasNoSpaceAndAMissingPageFails) {
    auto doc = page_doc(0);
    std::vector<core::ocr::OcrPage> pages = {{0, 1, {{{"one", {100, 100, 130, 112}}}, {{"two", {140, 100, 170, 112}}}}}};
    // A failure becomes 0 and so cannot pass for the two words expected.
    ASSERT_EQ(core::ocr::add_ocr_text(doc, pages).value_or(0), 2u);
    auto text = extracted(doc);
    std::string all;
    for (const auto& g : text.glyphs) all += g.text;
    // The words are on separate lines, yet a space still joins them; none follows the last.
    EXPECT_EQ(all, "one two");
    // Page numbers start at 0, so 3 lies outside this one-page document and must give an error,
    // not a count of 0.
    auto missing = core::ocr::add_ocr_text(doc, {{3, 1, {{{"x", {1, 1, 5, 5}}}}}});
    EXPECT_FALSE(missing);
}

}  // namespace
