// Changes to comments already on a page: moving every kind of point list, and deleting a
// comment with its popup.
#include "core/annots/edit.hpp"

#include "core/forms/forms.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace annots = core::annots;
using core::pdf::CoreErrorKind;
using Id = core::pdf::ObjectId;

// Page 3 carries an ink comment (4), a line (5) whose L is a reference (6), a highlight (7),
// a polygon (8) with a name among its vertices, a comment without a rectangle (9), one whose
// Rect is not numbers (10) and a free text (11) whose Rect is a reference (12).
std::string moved_pdf() {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 7 0 R 8 0 R 9 0 R 10 0 R "
            "11 0 R] >>",
            "<< /Type /Annot /Subtype /Ink /Rect [10 10 50 50] /InkList [[10 10 20 20] [30 30 40 40]] >>",
            "<< /Type /Annot /Subtype /Line /Rect [100 100 200 200] /L 6 0 R >>",
            "[100 100 200 200]",
            "<< /Type /Annot /Subtype /Highlight /Rect [0 0 10 10] /QuadPoints [0 10 10 10 0 0 10 0] >>",
            "<< /Type /Annot /Subtype /Polygon /Rect [0 0 30 30] /Vertices [0 0 30 0 /X 15 30] >>",
            "<< /Type /Annot /Subtype /Text /Contents (x) >>",
            "<< /Type /Annot /Subtype /Text /Rect [(a) 1 2 3] >>",
            "<< /Type /Annot /Subtype /FreeText /Rect 12 0 R /CL [1 2 /X 3 4] >>",
            "[1 2 3 4.5]",
        },
        "/Root 1 0 R");
}

std::string unparsed(core::pdf::PdfDocument& doc, int object, const char* key) {
    return doc.qpdf().getObject(object, 0).getKey(key).unparseResolved();
}

TEST(MoveAnnotation, EveryPointListMovesWithTheRectangle) {
    struct Case {
        int object;
        const char* key;  // the point list that moves with the Rect
        std::string rect, points;
    } cases[] = {
        {4, "/InkList", "[ 15 7 55 47 ]", "[ [ 15 7 25 17 ] [ 35 27 45 37 ] ]"},
        {5, "/L", "[ 105 97 205 197 ]", "[ 105 97 205 197 ]"},
        {7, "/QuadPoints", "[ 5 -3 15 7 ]", "[ 5 7 15 7 5 -3 15 -3 ]"},
        // Not a number: kept where it was, and the count of places goes on past it.
        {8, "/Vertices", "[ 5 -3 35 27 ]", "[ 5 -3 35 -3 /X 12 35 ]"},
        {11, "/CL", "[ 6 -1 8 1.5 ]", "[ 1 2 /X 3 4 ]"},  // not a point list that moves
    };
    for (const auto& c : cases) {
        auto doc = test::parse(moved_pdf());
        ASSERT_TRUE(annots::move_annotation(doc, Id(c.object, 0), 5, -3)) << c.object;
        EXPECT_EQ(unparsed(doc, c.object, "/Rect"), c.rect) << c.object;
        EXPECT_EQ(unparsed(doc, c.object, c.key), c.points) << c.object;
    }
    // A point list or rectangle reached by reference is written into the annotation; the
    // object it referred to stays as it was.
    auto doc = test::parse(moved_pdf());
    ASSERT_TRUE(annots::move_annotation(doc, Id(5, 0), 1, 1));
    EXPECT_FALSE(doc.qpdf().getObject(5, 0).getKey("/L").isIndirect());
    EXPECT_EQ(doc.qpdf().getObject(6, 0).unparseResolved(), "[ 100 100 200 200 ]");
    ASSERT_TRUE(annots::move_annotation(doc, Id(11, 0), 1, 1));
    EXPECT_FALSE(doc.qpdf().getObject(11, 0).getKey("/Rect").isIndirect());
    EXPECT_EQ(doc.qpdf().getObject(12, 0).unparseResolved(), "[ 1 2 3 4.5 ]");
}

TEST(MoveAnnotation, WhatCannotBeMovedIsAnErrorAndLeftAsItWas) {
    struct Case {
        int object;
        CoreErrorKind kind;
        std::string text;
    } cases[] = {
        {9, CoreErrorKind::Damaged, "annotation has no rectangle"},
        {10, CoreErrorKind::Damaged, "annotation has no rectangle"},
        {6, CoreErrorKind::Pdf, "operation for dictionary attempted on object of type array"},
        {40, CoreErrorKind::Pdf, "object 40 0 not found"},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(moved_pdf());
        const std::string before = c.object < 13 ? doc.qpdf().getObject(c.object, 0).unparseResolved() : "";
        auto moved = annots::move_annotation(doc, Id(c.object, 0), 5, 5);
        ASSERT_FALSE(moved) << c.object;
        EXPECT_EQ(moved.error().kind, c.kind) << c.object;
        EXPECT_EQ(moved.error().text, c.text) << c.object;
        if (c.object < 13) {
            EXPECT_EQ(doc.qpdf().getObject(c.object, 0).unparseResolved(), before);
        }
    }
}

// Page 3 holds a note (4) with its popup (5), a reply (6), a square (7) and a dictionary
// written into the array; page 8 has none.
std::string commented_pdf() {
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots 9 0 R >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (Note) /Popup 5 0 R /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Rect [40 10 140 60] /Parent 4 0 R >>",
            "<< /Type /Annot /Subtype /Text /Rect [10 40 30 60] /Contents (Reply) /IRT 4 0 R >>",
            "<< /Type /Annot /Subtype /Square /Rect [50 50 90 90] >>",
            "<< /Type /Page /Parent 2 0 R >>",
            "[4 0 R 5 0 R << /Type /Annot /Subtype /Square /Rect [0 0 1 1] >> 6 0 R 7 0 R]",
        },
        "/Root 1 0 R");
}

TEST(DeleteComment, TheNoteGoesWithItsPopupAndReferencesToThemBecomeNull) {
    auto doc = test::parse(commented_pdf());
    ASSERT_TRUE(annots::delete_comment(doc, 0, Id(4, 0)));
    auto& qpdf = doc.qpdf();
    auto page_annots = qpdf.getObject(3, 0).getKey("/Annots");
    EXPECT_FALSE(page_annots.isIndirect());  // a direct array, whatever it was
    EXPECT_EQ(page_annots.unparse(), "[ << /Rect [ 0 0 1 1 ] /Subtype /Square /Type /Annot >> 6 0 R 7 0 R ]");
    EXPECT_TRUE(qpdf.getObject(4, 0).isNull());
    EXPECT_TRUE(qpdf.getObject(5, 0).isNull());
    EXPECT_TRUE(qpdf.getObject(6, 0).getKey("/IRT").isNull());
    EXPECT_EQ(qpdf.getObject(6, 0).getKey("/Contents").getStringValue(), "Reply");
}

TEST(DeleteComment, WithoutAPopupOnlyTheCommentGoes) {
    auto doc = test::parse(commented_pdf());
    ASSERT_TRUE(annots::delete_comment(doc, 0, Id(6, 0)));
    EXPECT_EQ(core::pdf::page_annot_ids(doc, Id(3, 0)), (std::vector{Id(4, 0), Id(5, 0), Id(7, 0)}));
    EXPECT_EQ(doc.qpdf().getObject(4, 0).getKey("/Popup").getObjGen(), Id(5, 0));
    EXPECT_TRUE(doc.qpdf().getObject(6, 0).isNull());
}

TEST(DeleteComment, APageThatDoesNotExistIsAnError) {
    auto doc = test::parse(commented_pdf());
    auto deleted = annots::delete_comment(doc, 2, Id(4, 0));
    ASSERT_FALSE(deleted);
    EXPECT_EQ(core::pdf::core_error_text(deleted.error()), "page 3 does not exist");
    EXPECT_FALSE(doc.qpdf().getObject(4, 0).isNull());
}

}  // namespace
