/*
 * Checks how a page's boxes and rotation are read from small PDFs built in memory, and what is
 * then computed from them. The reading tests parse a short object list in which object 3 is the
 * page under test and the nodes above it may hold the entries it lacks. The matrix and view tests
 * need no PDF: they fill in the crop box and rotation of a PageGeometry by hand. The last test
 * stores many geometries in a PageList and compares it with a plain vector of the same pages.
 */
#include "core/pdf/page_geometry.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace core;
using namespace core::pdf;

namespace {

// Catalog, a root Pages node carrying `root_entries`, and one page carrying `page_entries`.
PdfDocument one_page(const std::string& page_entries, const std::string& root_entries = "") {
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 " + root_entries + " >>",
            "<< /Type /Page /Parent 2 0 R " + page_entries + " >>",
        },
        "/Root 1 0 R"));
}

using Box = pdf::Rect;

}  // namespace

TEST(InheritedAttribute, NearestHolderWins) {
    auto doc = one_page("/Rotate 90", "/Rotate 180 /MediaBox [0 0 1 1]");
    // The key is found with or without its leading slash: "Rotate" here, "/MediaBox" below.
    auto own = pdf::inherited_attribute(doc, ObjectId(3, 0), "Rotate");
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(own->getIntValue(), 90);
    auto inherited = pdf::inherited_attribute(doc, ObjectId(3, 0), "/MediaBox");
    ASSERT_TRUE(inherited.has_value());
    EXPECT_EQ(inherited->getArrayNItems(), 4);
    EXPECT_FALSE(pdf::inherited_attribute(doc, ObjectId(3, 0), "/CropBox").has_value());
    // The object model reads an entry whose value is null (here a reference to a missing
    // object) as absent, so the parent's value shows through.
    auto dangling = one_page("/MediaBox 9 0 R", "/MediaBox [0 0 5 5]");
    auto parent_box = pdf::inherited_attribute(dangling, ObjectId(3, 0), "/MediaBox");
    ASSERT_TRUE(parent_box.has_value());
    EXPECT_TRUE(parent_box->isArray());
}

TEST(InheritedAttribute, StopsOnLoopsAndDirectParents) {
    // The page's parent is itself: the walk gives up after 64 dictionaries.
    auto loop = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
         "<< /Type /Page /Parent 4 0 R >>", "<< /Type /Pages /Parent 3 0 R >>"},
        "/Root 1 0 R"));
    // Objects 3 and 4 name each other as parent and neither holds a MediaBox, so without a limit
    // the search would never end.
    EXPECT_FALSE(pdf::inherited_attribute(loop, ObjectId(3, 0), "/MediaBox").has_value());

    // The page now names /Parent twice, first the reference one_page writes and then this
    // dictionary in place. The root has no MediaBox, and the one inside the in-place parent must
    // not be taken.
    auto direct = one_page("/Parent << /MediaBox [0 0 5 5] >>");
    EXPECT_FALSE(pdf::inherited_attribute(direct, ObjectId(3, 0), "/MediaBox").has_value());
    // An object number the file does not have gives an empty result, not an exception.
    EXPECT_FALSE(pdf::inherited_attribute(direct, ObjectId(99, 0), "/MediaBox").has_value());
}

TEST(PageGeometry, Boxes) {
    struct Case {
        std::string page;
        std::string root;
        // Corners may come in any order: [612 792 10 20] reads as {10, 20, 612, 792}. A box
        // without area, of the wrong type or absent from page and root gives the default of 612 by
        // 792.
        Box media;
        // The crop box is cut to the media box: [50 -10 150 80] within 0 to 100 leaves {50, 0,
        // 100, 80}. If nothing is left, even when the two share an edge (x from 100 to 200), or
        // the array is too short, the whole media box is used.
        Box crop;
    } cases[] = {
        {"/MediaBox [0 0 595.5 842]", "", {0, 0, 595.5, 842}, {0, 0, 595.5, 842}},
        {"", "/MediaBox [0 0 200 300]", {0, 0, 200, 300}, {0, 0, 200, 300}},
        {"/MediaBox [612 792 10 20]", "", {10, 20, 612, 792}, {10, 20, 612, 792}},
        {"/MediaBox [0 0 0 0]", "", {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"/MediaBox [0 0 100 0]", "", {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"/MediaBox (box)", "", {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"", "", {0, 0, 612, 792}, {0, 0, 612, 792}},
        {"/MediaBox [0 0 100 100] /CropBox [50 -10 150 80]", "", {0, 0, 100, 100}, {50, 0, 100, 80}},
        {"/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", "", {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"/MediaBox [0 0 100 100] /CropBox [100 0 200 100]", "", {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"/CropBox [-5 -5 300 400]", "", {0, 0, 612, 792}, {0, 0, 300, 400}},  // clipped to the default
        {"/MediaBox [0 0 100 100] /CropBox [10 10 20]", "", {0, 0, 100, 100}, {0, 0, 100, 100}},
        {"/MediaBox [0 0 100 100]", "/CropBox [10 10 20 20]", {0, 0, 100, 100}, {10, 10, 20, 20}},
    };
    for (const auto& c : cases) {
        auto doc = one_page(c.page, c.root);
        auto geometry = pdf::page_geometry(doc, ObjectId(3, 0));
        EXPECT_EQ(geometry.media_box, c.media) << c.page << " | " << c.root;
        EXPECT_EQ(geometry.crop_box, c.crop) << c.page << " | " << c.root;
    }
}

TEST(PageGeometry, Rotation) {
    struct Case {
        std::string rotate;
        // The result is one of 0, 90, 180 and 270, reached by rounding down to a quarter turn and
        // wrapping into one full turn: 100 gives 90, and -1 wraps to 359 and gives 270. The
        // saturated value 2147483647 leaves 127 after division by 360, hence 90. A value that is
        // not a number counts as 0.
        int rotation;
    } cases[] = {
        {"270.0", 270}, {"-90", 270}, {"450", 90},  {"100", 90},          {"89.9", 0},
        {"-1", 270},    {"360", 0},   {"/R90", 0},  {"99999999999999", 90},  // saturates at 2^31 - 1
    };
    for (const auto& c : cases) {
        auto doc = one_page("/Rotate " + c.rotate);
        EXPECT_EQ(pdf::page_geometry(doc, ObjectId(3, 0)).rotation, c.rotation) << c.rotate;
    }
    auto inherited = one_page("", "/Rotate 180");
    EXPECT_EQ(pdf::page_geometry(inherited, ObjectId(3, 0)).rotation, 180);
}

TEST(PageMatrices, Upright) {
    pdf::PageGeometry g;
    // The box is 612 by 792 with its corner away from zero, so a matrix that forgets the offset
    // fails.
    g.crop_box = {10, 20, 622, 812};
    g.rotation = 90;
    // Where the matrix takes a point, as a content stream applies it.
    auto at = [](const pdf::Matrix& m, double x, double y) {
        return std::array<double, 2>{m.a * x + m.c * y + m.e, m.b * x + m.d * y + m.f};
    };
    auto expect_near = [](std::array<double, 2> got, std::array<double, 2> want) {
        EXPECT_NEAR(got[0], want[0], 1e-9);
        EXPECT_NEAR(got[1], want[1], 1e-9);
    };
    auto m = pdf::upright_to_page_matrix(g);
    // At 90 degrees the page's lower left corner is shown at the top left, and one unit to the
    // right on the display is one unit up the page, from (10, 20) to (10, 21).
    expect_near(at(m, 0, 0), {10, 20});
    expect_near(at(m, 1, 0), {10, 21});

    // The upright origin is the displayed top-left corner at every rotation.
    const std::pair<int, std::array<double, 2>> corners[] = {
        {0, {10, 812}}, {90, {10, 20}}, {180, {622, 20}}, {270, {622, 812}}};
    for (auto [rotation, corner] : corners) {
        g.rotation = rotation;
        expect_near(at(pdf::upright_to_page_matrix(g), 0, 0), corner);
    }
}

TEST(ViewSpace, BoxesGoToPageSpaceAndBackOnEveryRotation) {
    for (int rotation : {0, 90, 180, 270}) {
        SCOPED_TRACE(rotation);
        pdf::PageGeometry g;
        g.crop_box.x0 = 10, g.crop_box.y0 = 20, g.crop_box.x1 = 600, g.crop_box.y1 = 780;
        g.rotation = rotation;
        Rect view{30, 40, 130, 90};
        auto page = pdf::page_box(g, view);
        // A turn can change which mapped corner has the smaller coordinates, so page_box has to
        // put them back in order.
        EXPECT_LE(page.x0, page.x1);
        EXPECT_LE(page.y0, page.y1);
        auto back = pdf::view_box(g, page);
        EXPECT_NEAR(back.x0, view.x0, 1e-9);
        EXPECT_NEAR(back.y0, view.y0, 1e-9);
        EXPECT_NEAR(back.x1, view.x1, 1e-9);
        EXPECT_NEAR(back.y1, view.y1, 1e-9);
    }
}

namespace {

// Gives one number for each page, which changes with its right edge or its rotation. The
// range-based loop reads the list through its iterators, where the test below otherwise uses
// indexes.
std::vector<double> widths(const PageList& list) {
    std::vector<double> out;
    for (const PageGeometry& g : list) out.push_back(g.media_box.x1 + g.rotation);
    return out;
}

}  // namespace

// A long file's list costs a few bytes a page when its pages share a geometry, and every
// page still reads back as its own, whether the geometries repeat, alternate or all differ.
TEST(PageList, PagesReadBackAndSharedGeometriesAreKeptOnce) {
    // Measured before the list exists, so that the difference is what the list itself holds.
    const std::size_t before = test::heap_in_use();
    PageList same;
    for (int i = 0; i < 10000; ++i) same.push_back(test::page_of_size(612, 792));
    // The limit is 80,000 bytes, or 8 for each page.
    EXPECT_LT(test::heap_in_use() - before, 10000u * 8);  // a vector of geometries: 720,000
    EXPECT_EQ(same.size(), 10000u);
    EXPECT_EQ(same.back().crop_box.y1, 792);

    std::vector<PageGeometry> plain;
    // Every third page has the same geometry and the pages between differ: page 3 is 612 by 792,
    // page 4 is 104 by 200 unturned, page 5 is 105 by 200 turned by 90. Equal pages are thus never
    // neighbours.
    for (int i = 0; i < 300; ++i) plain.push_back(i % 3 == 0 ? test::page_of_size(612, 792) : test::page_of_size(100 + i, 200, (i % 4) * 90));
    const PageList mixed = plain;
    ASSERT_EQ(mixed.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(same_geometry(mixed[i], plain[i])) << i;
    EXPECT_TRUE(std::ranges::equal(widths(mixed), widths(PageList(plain))));

    // One page changed leaves the others as they were, and lists compare page by page.
    PageList changed = mixed;
    EXPECT_EQ(changed, mixed);
    // Page 4 takes the size of its neighbour, page 3, but not its rotation, so the two must stay
    // distinct.
    changed.set(4, test::page_of_size(612, 792, 90));
    EXPECT_NE(changed, mixed);
    EXPECT_EQ(changed[4].rotation, 90);
    EXPECT_TRUE(same_geometry(changed[3], plain[3]) && same_geometry(changed[5], plain[5]));
    // The same geometry repeated a different number of times makes a different list.
    EXPECT_NE(PageList(2, test::page_of_size(1, 1)), PageList(3, test::page_of_size(1, 1)));
    EXPECT_TRUE(PageList(0, test::page_of_size(1, 1)).empty());
    // The last valid index is 299; set does not grow the list.
    EXPECT_THROW(changed.set(300, test::page_of_size(1, 1)), std::out_of_range);
}
