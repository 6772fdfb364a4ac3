/*
 * Builds small PDFs in memory and checks two things about their pages. Removing objects must leave
 * no reference to them anywhere, and the quick answers taken from the page tree, one page by its
 * place or a provisional list of all, must be right or absent. The expected object numbers follow
 * from the order in which each test lists its objects, starting at 1.
 */
#include "core/pages/pages.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>

using namespace core;
using namespace core::pdf;

namespace {

using Box = pdf::Rect;

}  // namespace

TEST(RemoveObjects, DeletesThemAndNullsEveryReferenceLeft) {
    // Objects 4 and 5 refer to each other and both go. Objects 1, 3, 6, 7 and the trailer stay,
    // and each holds at least one reference to them.
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /Extra [4 0 R] >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R] >>",
            "<< /Type /Annot /Subtype /Text /Popup 5 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Parent 4 0 R >>",
            // References inside direct containers, a stream's dictionary and the trailer too.
            "<< /Type /Annot /Subtype /Text /IRT 4 0 R /Deep << /List [1 [4 0 R] 5 0 R] >> >>",
            test::stream_object("x", "/Owner 4 0 R"),
        },
        "/Root 1 0 R /Note 5 0 R"));
    auto& qpdf = doc.qpdf();
    // An id that names no object is accepted and must not disturb the removal of the others.
    pages::remove_objects(doc, {ObjectId(4, 0), ObjectId(5, 0), ObjectId(40, 0)});  // 40 is not there

    EXPECT_TRUE(qpdf.getObject(4, 0).isNull());
    EXPECT_TRUE(qpdf.getObject(5, 0).isNull());
    auto annots = qpdf.getObject(3, 0).getKey("/Annots");
    ASSERT_EQ(annots.getArrayNItems(), 3);  // the array keeps its places, now holding nulls
    // A reference to a removed object also reads as null, so isNull alone would pass with the
    // reference still in place. The second check proves that the entry itself was replaced by a
    // direct null.
    EXPECT_TRUE(annots.getArrayItem(0).isNull() && !annots.getArrayItem(0).isIndirect());
    EXPECT_EQ(annots.getArrayItem(2).getObjGen(), ObjectId(6, 0));

    // The search has to go down through direct containers: the second reference to 4 sits in an
    // array within an array within a dictionary of object 6. The integer beside it must survive.
    auto reply = qpdf.getObject(6, 0);
    EXPECT_TRUE(reply.getKey("/IRT").isNull());
    EXPECT_EQ(reply.getKey("/Subtype").getName(), "/Text");
    auto list = reply.getKey("/Deep").getKey("/List");
    ASSERT_EQ(list.getArrayNItems(), 3);
    EXPECT_EQ(list.getArrayItem(0).getIntValue(), 1);
    EXPECT_TRUE(list.getArrayItem(1).getArrayItem(0).isNull());
    EXPECT_TRUE(list.getArrayItem(2).isNull());
    EXPECT_TRUE(qpdf.getObject(7, 0).getDict().getKey("/Owner").isNull());
    EXPECT_TRUE(qpdf.getTrailer().getKey("/Note").isNull());
    EXPECT_TRUE(qpdf.getRoot().getKey("/Extra").getArrayItem(0).isNull());
    EXPECT_EQ(pdf::page_ids(doc).size(), 1u);  // nothing else was touched
}

// The page tree's own word for the page list: its count, each page like the first; nothing
// where the tree does not say so plainly, so that the caller reads the pages themselves.
// A page found by the tree's counts is the one the full list has there, on flat and nested
// trees; an index past the count, or a tree that loops or lies about a node, gives nothing.
TEST(ProvisionalPages, APageByItsPlaceAsTheCountsTellIt) {
    const std::string catalog = "<< /Type /Catalog /Pages 2 0 R >>";
    // Takes the object number of the parent node, so that each page points back to the node that
    // lists it.
    const auto page = [](int parent) { return "<< /Type /Page /Parent " + std::to_string(parent) + " 0 R >>"; };
    // In the nested case node 3 counts two pages (4 and 5), then come page 6 and node 7 with page
    // 8. Place 3 passes 2 + 1 pages and is the first page under node 7, object 8. In the case with
    // as many kids as pages, taking the kid at place 0 would give object 3, which is a node; the
    // page there is 5.
    struct Case {
        const char* what;
        std::vector<std::string> objects;  // 1: catalog, 2: root Pages
        std::vector<std::size_t> asked;
        // Runs parallel to asked: entry k is the answer for asked[k], nullopt where page_at must
        // give nothing.
        std::vector<std::optional<std::uint32_t>> found;  // object numbers
    } cases[] = {
        {"flat", {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>", page(2), page(2), page(2)},
         {0, 2, 3}, {3, 5, std::nullopt}},
        {"nested, uneven", {catalog, "<< /Type /Pages /Kids [3 0 R 6 0 R 7 0 R] /Count 4 >>",
                            "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>", page(3), page(3), page(2),
                            "<< /Type /Pages /Parent 2 0 R /Kids [8 0 R] /Count 1 >>", page(7)},
         {0, 1, 2, 3, 4}, {4, 5, 6, 8, std::nullopt}},
        {"as many kids as pages, one of them a node",
         {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 >>",
          page(2), page(3)},
         {0, 1}, {5, 4}},
        {"a tree that loops", {catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"}, {0}, {std::nullopt}},
        {"a node without a count", {catalog, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>", page(2),
                                    "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] >>", page(4)}, {1}, {std::nullopt}},
        {"no page tree", {"<< /Type /Catalog >>"}, {0}, {std::nullopt}},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(c.objects, "/Root 1 0 R"));
        const auto listed = page_ids(doc);
        for (std::size_t k = 0; k < c.asked.size(); ++k) {
            const auto found = pages::page_at(doc, c.asked[k]);
            // Checked before the value is used. Where both sides are empty there is nothing more
            // to compare, and the full list has no page to look up for a place past its end.
            ASSERT_EQ(found.has_value(), c.found[k].has_value()) << c.what << " " << c.asked[k];
            if (!found) continue;
            EXPECT_EQ(found->getObj(), static_cast<int>(*c.found[k])) << c.what << " " << c.asked[k];
            // Compares the whole id, generation included, with what a full walk of the tree lists
            // at that place.
            EXPECT_EQ(*found, listed.at(c.asked[k])) << c.what << ": the full list agrees";
        }
    }
}

TEST(ProvisionalPages, TheCountAndTheFirstPageOrNothing) {
    const std::string kids_page = "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 400] /Rotate 90 >>";
    struct Case {
        const char* what;
        std::vector<std::string> objects;  // 1: catalog, 2: root Pages
        // The expected length of the list, or nullopt where the tree cannot be relied on: a count
        // that is absent, zero or larger than the file could hold (100000000 pages in three
        // objects), or no page to be found as the first.
        std::optional<std::size_t> pages;
    } cases[] = {
        {"flat tree", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Rotate 90 >>",
                       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 500 500] >>"}, 2},
        {"nested tree, box inherited", {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 400] >>",
                                        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 /Rotate 90 >>",
                                        "<< /Type /Page /Parent 3 0 R >>"}, 1},
        {"no count", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] >>", kids_page}, std::nullopt},
        {"a count of none", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 0 >>", kids_page},
         std::nullopt},
        {"more pages than objects", {"<< /Type /Catalog /Pages 2 0 R >>",
                                     "<< /Type /Pages /Kids [3 0 R] /Count 100000000 >>", kids_page}, std::nullopt},
        {"no kids", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 1 >>"}, std::nullopt},
        {"a first kid that is no page", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [7] /Count 1 >>"},
         std::nullopt},
        {"a tree that loops", {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R] /Count 1 >>"}, std::nullopt},
        {"no page tree", {"<< /Type /Catalog >>"}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(c.objects, "/Root 1 0 R"));
        // The variable may share its name with the namespace, because a name before :: is looked
        // up only among namespaces and types.
        auto pages = pages::provisional_pages(doc);
        // An assertion that fails here ends the whole test, so the cases after it do not run; the
        // streamed name tells which one it was.
        ASSERT_EQ(pages.has_value(), c.pages.has_value()) << c.what;
        if (!pages) continue;
        ASSERT_EQ(pages->size(), *c.pages) << c.what;
        for (const auto& page : *pages) {
            // Holds for each entry, not just the first. In the flat tree the second page has a box
            // of 500 by 500, yet its provisional entry shows the first page's 300 by 400. In the
            // nested tree the page has neither value itself: the box comes from the root and the
            // rotation from the node between them.
            EXPECT_EQ(page.media_box, (Box{0, 0, 300, 400})) << c.what;
            EXPECT_EQ(page.rotation, 90) << c.what;
        }
    }
}
