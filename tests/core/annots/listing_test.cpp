// A page's comments and links as the view lists them: where links lead, which stamps are
// part of the page, and what the list leaves out.
#include "core/annots/listing.hpp"

#include "core/pages/pages.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace annots = core::annots;
using Id = core::pdf::ObjectId;

// Two pages (3, 4); page 3's Annots list objects 5 to 16, a dictionary of its own and a
// reference to nothing.
std::string linked_pdf() {
    // make_pdf numbers the objects by their place in this list, starting at 1: the catalog is 1,
    // the page tree 2, the pages 3 and 4. An object inserted in the middle shifts every later
    // number, and with it the references here and the numbers the tests expect, so new ones belong
    // at the end.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 11 0 R 12 0 R 13 0 R 14 0 R "
            "15 0 R 16 0 R << /Subtype /Ink /Rect [5 5 1 1] /T (Cy) >> 99 0 R] >>",
            "<< /Type /Page /Parent 2 0 R >>",
            "<< /Subtype /Link /Rect [0 0 9 9] /Dest [4 0 R /Fit] >>",                  // 5
            "<< /Subtype /Link /Rect [0 0 9 9] /Dest /Named >>",                        // 6
            "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /GoTo /D [3 0 R /Fit] >> >>",   // 7
            "<< /Subtype /Link /Rect [0 0 9 9] /A 17 0 R >>",                           // 8
            "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /Launch /F (x) >> >>",          // 9
            "<< /Subtype /Link /Rect [0 0 9 9] /A << /S /URI /URI 42 >> >>",            // 10
            "<< /Subtype /Stamp /Rect [0 0 9 9] /F 132 >>",                             // 11
            "<< /Subtype /Stamp /Rect [0 0 9 9] /F 18 0 R >>",                          // 12
            "<< /Subtype /Stamp /Rect [0 0 9 9] /F 4 /Contents (kept) >>",              // 13
            "<< /Subtype /Popup /Rect [0 0 9 9] >>",                                    // 14
            "<< /Subtype /Widget /Rect [0 0 9 9] >>",                                   // 15
            "<< /Subtype /Square /Rect [0 0 9] /F 128 >>",                              // 16
            "<< /S /URI /URI (https://example.org/b) >>",                               // 17
            "128",                                                                      // 18
        },
        "/Root 1 0 R");
}

// GoogleTest builds a new fixture for each test, so every test parses its own copy of the
// document.
struct Listing : ::testing::Test {
    core::pdf::PdfDocument doc = test::parse(linked_pdf());
    // The map holds zero-based positions while link targets are written one-based: object 4 has
    // index 1 and comes out as "page:2".
    annots::PageIndexMap pages = {{Id(3, 0), 0}, {Id(4, 0), 1}};
    QPDFObjectHandle object(int number) { return doc.qpdf().getObject(number, 0); }
};

}  // namespace

TEST_F(Listing, WhereEachKindOfLinkLeads) {
    // Object 8 keeps its action in object 17, so the reference has to be followed to find the
    // address. Object 6 names a destination that the catalog does not define, and 9 has an action
    // that is neither a page jump nor an address; both count as leading nowhere, not as errors.
    const std::pair<int, std::optional<std::string>> cases[] = {
        {5, "page:2"}, {6, std::nullopt}, {7, "page:1"}, {8, "https://example.org/b"}, {9, std::nullopt},
        {10, std::nullopt},  // a URI that is no string
        {11, std::nullopt},  // no link at all
    };
    for (const auto& [number, target] : cases) {
        // The result has two layers: the outer one says whether reading worked, the inner optional
        // whether there is a target.
        auto got = annots::link_target(pages, object(number));
        ASSERT_TRUE(got) << number;
        EXPECT_EQ(*got, target) << number;
    }
    // Pages the map does not know are no target.
    auto unknown = annots::link_target({}, object(5));
    // Object 5 led to "page:2" above. With an empty map the call still succeeds and only the
    // target is gone.
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->has_value());
}

TEST_F(Listing, OnlyStampsWithTheLockedFlagArePartOfThePage) {
    // The locked flag has the value 128. Object 11 has 132 = 128 + 4, so the bit must be tested
    // and not the whole number; 12 reaches its 128 through object 18; 13 has only the 4. Object 16
    // has the flag but is a square, and 18 is a bare number, which gives false and no error.
    const std::pair<int, bool> cases[] = {{11, true}, {12, true}, {13, false}, {16, false}, {18, false}};
    for (const auto& [number, locked] : cases) {
        auto got = annots::is_locked_stamp(object(number));
        ASSERT_TRUE(got) << number;
        EXPECT_EQ(*got, locked) << number;
    }
}

TEST_F(Listing, ThePageListKeepsCommentsAndLinksInArrayOrder) {
    auto list = annots::listed_annotations(doc, Id(3, 0), pages);
    ASSERT_TRUE(list);
    std::vector<std::uint32_t> numbers;
    for (const auto& entry : *list) numbers.push_back(entry.object_number);
    // Eight of the fourteen array entries remain. Dropped are the locked stamps 11 and 12, the
    // popup 14, the widget 15, the square 16 with only three numbers in its Rect, and the dangling
    // 99. The dictionary written straight into the array has no object number and is listed with
    // 0.
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{5, 6, 7, 8, 9, 10, 13, 0}));
    EXPECT_EQ((*list)[0].target, "page:2");
    // Index 6 is object 13, the stamp without the locked flag.
    EXPECT_EQ((*list)[6].contents, "kept");
    EXPECT_FALSE((*list)[6].target);  // only links have one
    const auto& inline_entry = list->back();
    EXPECT_EQ(inline_entry.subtype, "Ink");
    EXPECT_EQ(inline_entry.author, "Cy");
    // The file gives the corners as [5 5 1 1]; the list returns them with the smaller coordinates
    // first.
    EXPECT_EQ(inline_entry.rect, (core::pdf::Rect{1, 1, 5, 5}));

    // Page 4 has no Annots key at all, which gives an empty list and not a failure.
    auto none = annots::listed_annotations(doc, Id(4, 0), pages);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

TEST(ListingLines, ALineWithAnArrowHeadAtEitherEndIsAnArrow) {
    auto pdf = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 200] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
            "<< /Subtype /Line /Rect [0 0 9 9] /L [0 0 9 9] >>",
            "<< /Subtype /Line /Rect [0 0 9 9] /L [0 0 9 9] /LE [/None /ClosedArrow] >>",
            "<< /Subtype /Line /Rect [0 0 9 9] /L [0 0 9 9] /LE [/ROpenArrow /None] >>",
            "<< /Subtype /Line /Rect [0 0 9 9] /L [0 0 9 9] /LE [/Circle /Square] >>",
            "<< /Subtype /Square /Rect [0 0 9 9] /LE [/None /OpenArrow] >>",
        },
        "/Root 1 0 R"));
    auto listed = annots::listed_annotations(pdf, Id(3, 0), {{Id(3, 0), 0}});
    ASSERT_TRUE(listed);
    // The loop below indexes five entries, so a shorter list has to stop the test here.
    ASSERT_EQ(listed->size(), 5u);
    // In order, objects 4 to 8: no line ends, an arrow head at the end, one at the start, two ends
    // that are not arrow heads, and a square whose LE must not count because it is no line.
    const bool arrows[] = {false, true, true, false, false};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ((*listed)[i].arrow, arrows[i]) << i;
}
