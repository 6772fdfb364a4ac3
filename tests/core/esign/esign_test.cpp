/*
 * Checks two lookups against small PDFs built in memory: whether an object id belongs to a page's
 * /Annots or the form's /Fields array, and whether an array item is an indirect reference. The
 * objects given to make_pdf are numbered from 1 in list order, which is where the asserted ids
 * come from.
 */
#include "core/esign/esign.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace core::pdf;

TEST(IsAnnotsOrFieldsArray, ReferencedArraysOnly) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields 7 0 R >> >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /Annots [5 0 R] >>",  // a direct array has no id
            "<< /Type /Page /Parent 2 0 R /Annots 6 0 R >>",
            "<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>",
            "[5 0 R]",
            "[]",
        },
        "/Root 1 0 R"));
    EXPECT_TRUE(esign::is_annots_or_fields_array(doc, ObjectId(6, 0)));
    EXPECT_TRUE(esign::is_annots_or_fields_array(doc, ObjectId(7, 0)));
    // The generation is part of the id, so 6 1 does not match. Object 5 is an annotation listed in
    // the arrays, not an array itself.
    EXPECT_FALSE(esign::is_annots_or_fields_array(doc, ObjectId(6, 1)));
    EXPECT_FALSE(esign::is_annots_or_fields_array(doc, ObjectId(5, 0)));
    EXPECT_FALSE(esign::is_annots_or_fields_array(doc, ObjectId(3, 0)));

    // The form dictionary may itself be indirect.
    auto indirect = test::parse(test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
         "<< /Fields 4 0 R >>", "[]"},
        "/Root 1 0 R"));
    EXPECT_TRUE(esign::is_annots_or_fields_array(indirect, ObjectId(4, 0)));
}

TEST(AsReference, OnlyIndirectValues) {
    auto doc = test::parse(test::make_simple_pdf());
    // Item 0 is the reference 3 0 R; item 1 is the plain integer 3.
    auto array = QPDFObjectHandle::parse(&doc.qpdf(), "[3 0 R 3]", "test object");
    EXPECT_EQ(esign::as_reference(array.getArrayItem(0)), ObjectId(3, 0));
    EXPECT_EQ(esign::as_reference(array.getArrayItem(1)), std::nullopt);
}
