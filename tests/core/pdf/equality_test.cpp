/*
 * Pins down object equality by running pairs of PDF values through a tolerant and an exact
 * comparison, most pairs written as PDF text and parsed against a throwaway document. The later
 * tests move from plain values to whole indirect objects of separately parsed files, then to
 * dictionaries compared with some keys left out. The stream tests depend on order, because one of
 * them edits a document that earlier assertions have already compared. A last test covers the
 * check that recognises cross-reference and object streams.
 */
#include "core/pdf/equality.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using namespace core::pdf;

namespace {

// Parses a dictionary or array written in PDF syntax; references point into `doc`.
QPDFObjectHandle obj(PdfDocument& doc, const std::string& text) {
    // The document is handed over as context because qpdf cannot parse a reference such as `5 0 R`
    // without one. The handle then belongs to `doc`, so `doc` has to stay alive as long as the
    // handle is used.
    return QPDFObjectHandle::parse(&doc.qpdf(), text, "test object");
}

PdfDocument scratch() { return test::parse(test::make_simple_pdf()); }

}  // namespace

TEST(SameObject, ToleranceTable) {
    auto doc = scratch();
    struct Case {
        const char* a;
        const char* b;
        // What `same_object` is expected to give for the pair; `exact` is the same for
        // `same_object_exact`. No row has `exact` true and `tolerant` false.
        bool tolerant;
        bool exact;
    } cases[] = {
        {"1", "1.0", true, true},
        {"1.0", "1", true, true},
        {"-0.5", "-.50", true, true},
        {"0", "-0.0", true, true},
        {"100000", "100000.5", false, false},  // the integer's bound is absolute
        {"100000.0", "100000.9", true, false},  // the bound scales to 1.0 here
        {"1.0", "1.00002", false, false},
        {"1.0", "1.000001", true, false},
        {"1", "1.000001", true, false},
        {"0.1", "0.100000001", true, false},
        {"7", "8", false, false},
        {"(abc)", "<616263>", true, true},
        {"(abc)", "(abd)", false, false},
        {"/A", "(A)", false, false},
        {"/A", "/A", true, true},
        {"null", "null", true, true},
        {"true", "false", false, false},
        {"[1 2 (x)]", "[1.0 2 <78>]", true, true},
        {"[1 2]", "[1 2 3]", false, false},
        {"<< /A 1 /B [2] >>", "<< /B [2.0] /A 1 >>", true, true},
        {"<< /A 1 >>", "<< /A 1 /B 2 >>", false, false},
        {"<< /A 1.0 >>", "<< /A 1.000001 >>", true, false},
        {"[5 0 R]", "[5 0 R]", true, true},
        {"[5 0 R]", "[5 1 R]", false, false},
        {"[3 0 R]", "[<< /Type /Page >>]", false, false},  // a reference is not its target
    };
    for (const auto& c : cases) {
        // The order of the operands matters, since the bound is taken from the first. For reals it
        // is a hundred-thousandth of that value: 1.0 allows 0.00001, so 1.000001 passes and
        // 1.00002 does not.
        EXPECT_EQ(same_object(obj(doc, c.a), obj(doc, c.b)), c.tolerant) << c.a << " vs " << c.b;
        EXPECT_EQ(same_object_exact(obj(doc, c.a), obj(doc, c.b)), c.exact) << c.a << " vs " << c.b;
    }
}

TEST(SameObject, RealBoundFollowsTheFirstOperand) {
    // |a - b| = 2 against 10 (bound from 1e6) one way and 0.0001 (from 1) the other.
    auto doc = scratch();
    EXPECT_TRUE(same_object(obj(doc, "1000000.0"), obj(doc, "999998.0")));
    EXPECT_FALSE(same_object(obj(doc, "1.0"), obj(doc, "1.0002")));
    // A first operand of 1000.0 allows 0.01, so a difference of 0.005 is still within the bound.
    EXPECT_TRUE(same_object(obj(doc, "1000.0"), obj(doc, "1000.005")));
    EXPECT_FALSE(same_object(obj(doc, "0.001"), obj(doc, "1000.0")));
}

TEST(SameObject, IndirectObjectsCompareByContentAcrossDocuments) {
    // Two revisions of one file: the same object numbers, parsed separately.
    std::string content = "BT /F1 12 Tf (x) Tj ET";
    // Object 5 holds the content's length as a plain integer in every variant, so that a stream
    // dictionary may name it as `/Length 5 0 R` without any object number moving.
    auto make = [&](const std::string& page_extra, const std::string& stream_dict) {
        return test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page_extra + " >>",
             "<< " + stream_dict + " >>\nstream\n" + content + "\nendstream", std::to_string(content.size())},
            "/Root 1 0 R");
    };
    auto first = test::parse(make("/MediaBox [0 0 612 792]", "/Length " + std::to_string(content.size())));
    auto second = test::parse(make("/MediaBox [0 0 612.0 792]", "/Length 5 0 R"));  // Length spelt otherwise
    auto third = test::parse(make("/MediaBox [0 0 612 792]", "/Length " + std::to_string(content.size()) +
                                                                 " /Filter /Nothing"));
    // Page 3 differs only in 612 against 612.0 and stream 4 only in how its length is spelt, so
    // even the exact comparison accepts both. References match by object number although they
    // point into different documents.
    for (int n : {1, 2, 3, 4}) {
        EXPECT_TRUE(same_object(first.qpdf().getObject(n, 0), second.qpdf().getObject(n, 0))) << n;
        EXPECT_TRUE(same_object_exact(first.qpdf().getObject(n, 0), second.qpdf().getObject(n, 0))) << n;
    }
    // The stream data is the same in both files; the extra `/Filter` entry alone makes them
    // differ.
    EXPECT_FALSE(same_object(first.qpdf().getObject(4, 0), third.qpdf().getObject(4, 0)));

    // Equal data with another dictionary entry, and a stream against a plain dictionary.
    auto stream = first.qpdf().getObject(4, 0);
    // This handle shares the object held by `second`, so the replacement below changes that
    // document in place and has to come after the loop above. The new data is also 22 bytes long,
    // so a comparison of lengths would not notice it.
    auto changed = second.qpdf().getObject(4, 0);
    changed.replaceStreamData("BT /F1 12 Tf (y) Tj ET", QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    EXPECT_FALSE(same_object(stream, changed));
    // The dictionary equals the stream's own, length included, yet a stream never equals a plain
    // dictionary.
    EXPECT_FALSE(same_object(stream, obj(first, "<< /Length 22 >>")));
}

TEST(SameDictionary, StreamDictionariesIgnoreLength) {
    auto doc = scratch();
    auto a = obj(doc, "<< /Length 10 /Filter /FlateDecode >>");
    auto b = obj(doc, "<< /Filter /FlateDecode >>");
    // The last argument leaves `/Length` out of the comparison. With false, as on the next line,
    // the entry missing from `b` counts as a difference.
    EXPECT_TRUE(same_dictionary(a, b, true));
    EXPECT_FALSE(same_dictionary(a, b, false));
    EXPECT_TRUE(same_dictionary_exact(a, b, true));
    // An operand that is no dictionary gives false.
    EXPECT_FALSE(same_dictionary(obj(doc, "<< /A 1 >>"), obj(doc, "[1]"), false));
}

TEST(SameDictionaryExcept, LeftOutKeysMayDifferOrBeMissing) {
    auto doc = scratch();
    auto page = obj(doc, "<< /Type /Page /Annots [1 2] /Rotate 90 >>");
    auto plain = obj(doc, "<< /Type /Page /Rotate 90.0 >>");
    auto other = obj(doc, "<< /Type /Page /Annots [3] /Rotate 90 >>");
    // Keys may be given with or without the leading slash, and 90 against 90.0 is no difference
    // here.
    EXPECT_TRUE(same_dictionary_except(page, plain, {"Annots"}));
    // `/Tabs` is in neither dictionary; naming an absent key does no harm.
    EXPECT_TRUE(same_dictionary_except(page, other, {"/Annots", "/Tabs"}));
    EXPECT_FALSE(same_dictionary_except(page, plain, {"/Tabs"}));
    // Leaving out `/Annots` excuses only that key: a missing `/Rotate` is still found, as is a
    // different value on the next line.
    EXPECT_FALSE(same_dictionary_except(page, obj(doc, "<< /Type /Page /Annots [1 2] >>"), {"/Annots"}));
    EXPECT_FALSE(same_dictionary_except(page, obj(doc, "<< /Type /Page /Rotate 180 >>"), {"/Annots"}));
}

TEST(IsXrefOrObjectStream, OnlyStreamsCount) {
    QPDF qpdf;
    qpdf.emptyPDF();
    // A stream has to belong to a QPDF, so the empty document is set up first and captured by
    // reference. `getDict` gives a handle to the stream's own dictionary, so replacing the key
    // there sets the stream's type.
    auto stream_of = [&](const char* type) {
        auto s = QPDFObjectHandle::newStream(&qpdf, "data");
        s.getDict().replaceKey("/Type", QPDFObjectHandle::newName(type));
        return s;
    };
    EXPECT_TRUE(is_xref_or_object_stream(stream_of("/XRef")));
    EXPECT_TRUE(is_xref_or_object_stream(stream_of("/ObjStm")));
    EXPECT_FALSE(is_xref_or_object_stream(stream_of("/XObject")));
    // The right `/Type` is not enough without a stream around it.
    EXPECT_FALSE(is_xref_or_object_stream(QPDFObjectHandle::parse("<< /Type /XRef >>")));
    EXPECT_FALSE(is_xref_or_object_stream(QPDFObjectHandle::newInteger(1)));
}
