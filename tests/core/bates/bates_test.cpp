// Bates numbers: their texts, the marks written and found again, and their removal, which
// never rebuilds a page it could not read whole.
#include "core/bates/bates.hpp"

#include "core/content/content.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

namespace bates = core::bates;

core::fonts::FaceData sans() {
    return core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false, core::fonts::FaceStyle::Normal);
}

// `count` pages, each with its own content stream as given (the same for all when one).
std::string pages_with_content(const std::vector<std::string>& contents, const std::string& page_extra = "") {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
    std::string kids;
    const int n = static_cast<int>(contents.size());
    for (int i = 0; i < n; ++i) {
        kids += std::to_string(3 + 2 * i) + " 0 R ";
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_extra + " /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R >>");
        objects.push_back(test::stream_object(contents[i]));
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>";
    return test::make_pdf(objects, "/Root 1 0 R");
}

std::vector<std::string> marks_on(core::pdf::PdfDocument& doc, std::size_t page) {
    const std::string bytes = core::content::page_content_bytes(doc, core::pdf::page_ids(doc).at(page));
    return bates::bates_mask(core::content::parse_content(bytes)).texts;
}

bates::BatesSettings settings(std::vector<std::uint64_t> pages) {
    bates::BatesSettings s;
    s.face = sans();
    s.pages = std::move(pages);
    return s;
}

TEST(BatesNumbers, TextsArePaddedToAtMostEighteenDigits) {
    struct Case {
        std::uint64_t number, digits;
        const char* text;
    } cases[] = {{42, 6, "ABC-000042"}, {1234567, 3, "ABC-1234567"}, {5, 25, "ABC-000000000000000005"}, {0, 1, "ABC-0"}};
    for (const auto& c : cases) EXPECT_EQ(bates::number_text("ABC-", c.number, c.digits, ""), c.text);
}

TEST(BatesNumbers, NumbersThePagesInOrderAndSaysWhereTheNextDocumentContinues) {
    auto doc = test::parse(pages_with_content({"", "", "", ""}));
    auto s = settings({0, 1, 2, 9});  // 9 has no page: skipped, and it uses no number
    s.prefix = "ABC-";
    s.start = 7;
    s.digits = 4;
    auto result = bates::stamp_numbers(doc, s);
    ASSERT_TRUE(result) << core::pdf::core_error_text(result.error());
    EXPECT_EQ(result->first, "ABC-0007");
    EXPECT_EQ(result->last, "ABC-0009");
    EXPECT_EQ(result->pages, 3u);
    EXPECT_EQ(result->next, 10u);
    EXPECT_EQ(marks_on(doc, 2), std::vector<std::string>{"ABC-0009"});
    EXPECT_TRUE(marks_on(doc, 3).empty());
    auto summary = bates::find_numbers(doc);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->first, "ABC-0007");
    EXPECT_EQ(summary->last, "ABC-0009");
    EXPECT_EQ(summary->pages, 3u);

    // Numbering again replaces the marks: one per page.
    s.start = 100;
    ASSERT_TRUE(bates::stamp_numbers(doc, s));
    EXPECT_EQ(marks_on(doc, 0), std::vector<std::string>{"ABC-0100"});
}

TEST(BatesNumbers, RefusesNothingToNumberAndAStartThatWouldOverflow) {
    auto doc = test::parse(pages_with_content({""}));
    auto none = bates::stamp_numbers(doc, settings({}));
    ASSERT_FALSE(none);
    EXPECT_EQ(core::pdf::core_error_text(none.error()), "There are no pages to number.");
    auto s = settings({0, 0});
    s.start = UINT64_MAX - 1;
    auto big = bates::stamp_numbers(doc, s);
    ASSERT_FALSE(big);
    EXPECT_EQ(core::pdf::core_error_text(big.error()), "The start number is too large.");
}

TEST(BatesNumbers, TextOutsidePrintableAsciiIsStoredAsUtf16) {
    auto doc = test::parse(pages_with_content({""}));
    auto s = settings({0});
    s.prefix = "Akte-\xC3\x9C-";
    ASSERT_TRUE(bates::stamp_numbers(doc, s));
    const std::string bytes = core::content::page_content_bytes(doc, core::pdf::page_ids(doc).at(0));
    EXPECT_NE(bytes.find("/Contents <FEFF"), std::string::npos) << bytes;
    EXPECT_EQ(marks_on(doc, 0), std::vector<std::string>{"Akte-\xC3\x9C-000001"});
}

TEST(BatesRemoval, TakesOffOnlyOurMarksWholeAndLeavesOtherMarkedContent) {
    const std::string ours = "q\n/Artifact <</Type /Pagination /Subtype /BatesN /Contents (X-1)>> BDC\n"
                             "/Span BMC\nBT ET\nEMC\n/P <</MCID 0>> BDC\nEMC\nEMC\nQ\n";
    const std::string others = "/Artifact <</Type /Pagination>> BDC\nBT ET\nEMC\n"
                               "/Artifact /P0 BDC\nEMC\n/Artifact <</Subtype /Watermark>> BDC EMC\n";
    auto doc = test::parse(pages_with_content({"0 0 m\n" + ours + "1 1 l\n", others}));
    auto report = bates::remove_all_numbers(doc);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->pages, 1u);
    EXPECT_TRUE(report->skipped.empty());
    auto ids = core::pdf::page_ids(doc);
    const std::string first = core::content::page_content_bytes(doc, ids[0]);
    EXPECT_EQ(first, "0 0 m\nq\nQ\n1 1 l\n\n");  // the q/Q pair stays, the nested marks went with it
    EXPECT_EQ(core::content::page_content_bytes(doc, ids[1]), others + "\n");

    // Nothing left: nothing changes, and that is no failure.
    auto again = bates::remove_all_numbers(doc);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pages, 0u);
}

// A mark runs from its BDC to the EMC that closes it, whatever marked content or q/Q
// stands around, inside or unbalanced next to it.
TEST(BatesMask, AMarkEndsAtTheEmcThatClosesIt) {
    const std::string mark = "/Artifact <</Subtype /BatesN /Contents (A)>> BDC ";
    struct Case {
        std::string content;
        std::string flags;  // one digit per operation
        std::size_t marks;
    };
    const std::vector<Case> cases = {
        {mark + "BT ET EMC 0 0 m", "11110", 1},
        {"EMC EMC " + mark + "EMC EMC 0 0 m", "001100", 1},                  // stray EMCs around
        {"/P BMC " + mark + "EMC 0 0 m EMC", "01100", 1},                    // inside other content
        {mark + "/S BMC /P <<>> BDC EMC EMC q EMC Q 0 0 m", "111111100", 1},  // nested, q inside
        {"q " + mark + "Q Q q EMC Q", "0111110", 1},                          // Q does not close it
        {mark + "/S BMC EMC 0 0 m", "1111", 1},                              // never closed
        {mark + "EMC " + mark + "EMC", "1111", 2},
        {"/Artifact <</Subtype /Other>> BDC " + mark + "EMC EMC", "0110", 1},
    };
    for (const auto& c : cases) {
        const auto operations = core::content::parse_content(std::string_view(c.content));
        const auto mask = bates::bates_mask(operations);
        std::string flags;
        for (bool f : mask.flags) flags += f ? '1' : '0';
        EXPECT_EQ(flags, c.flags) << c.content;
        EXPECT_EQ(mask.texts.size(), c.marks) << c.content;
        for (const auto& text : mask.texts) EXPECT_EQ(text, "A") << c.content;
    }
}

// A stream that does not decode, or content with stray tokens, would lose what could not be
// read if the page were rebuilt from what could: such a page is named and left alone.
TEST(BatesRemoval, APageThatCannotBeReadWholeIsSkippedAndNamed) {
    const std::string mark = "q\n/Artifact <</Subtype /BatesN /Contents (N-1)>> BDC\nBT ET\nEMC\nQ\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 6 0 R 8 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [4 0 R 5 0 R] >>",
        test::stream_object(mark),
        test::stream_object("this is not deflate data BatesN", "/Filter /FlateDecode"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 7 0 R >>",
        test::stream_object(mark + "0 0 m ] 1 1 l\n"),
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 9 0 R >>",
        test::stream_object(mark),
    };
    auto doc = test::parse(test::make_pdf(objects, "/Root 1 0 R"));
    auto ids = core::pdf::page_ids(doc);
    const std::string before0 = core::content::page_content_bytes(doc, ids[0]);
    const std::string before1 = core::content::page_content_bytes(doc, ids[1]);
    auto report = bates::remove_all_numbers(doc);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->pages, 1u);
    EXPECT_EQ(report->skipped, (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(core::content::page_content_ids(doc, ids[0]).size(), 2u);
    EXPECT_EQ(core::content::page_content_bytes(doc, ids[0]), before0);
    EXPECT_EQ(core::content::page_content_bytes(doc, ids[1]), before1);
    EXPECT_TRUE(marks_on(doc, 2).empty());
}

// The number reads upright along the displayed bottom edge, its lowest glyph edge near the
// margin above the page's lower edge as displayed.
TEST(BatesNumbers, StandUprightAtTheDisplayedBottomEdge) {
    test::TempDir dir;
    for (int rotation : {0, 90}) {
        auto doc = test::parse(pages_with_content({""}, "/Rotate " + std::to_string(rotation)));
        auto s = settings({0});
        s.prefix = "ABC-";
        ASSERT_TRUE(bates::stamp_numbers(doc, s));
        const auto file = dir / ("rot" + std::to_string(rotation) + ".pdf");
        ASSERT_TRUE(core::pdf::save_pdf_file(doc, file, std::nullopt));
        auto display = core::render::load_for_display(std::make_shared<const std::string>(test::read_file(file)));
        ASSERT_TRUE(display);
        auto text = core::render::page_text(*display, 0);
        ASSERT_TRUE(text);
        ASSERT_FALSE(text->glyphs.empty());
        const auto& q = text->glyphs.front().quad;
        // Page space: unrotated, along +x near y = 28; turned 90, along +y near x = 612 - 28.
        const double along = rotation == 0 ? q[1].x - q[0].x : q[1].y - q[0].y;
        const double edge = rotation == 0 ? q[0].y : 612 - q[0].x;
        EXPECT_GT(along, 0) << rotation;
        EXPECT_NEAR(edge, 29, 2.5) << rotation;
        EXPECT_EQ(test::run({"pdftotext", file.string(), "-"}).out.find("ABC-000001") != std::string::npos, true);
    }
}

}  // namespace
