// The rule of whether a file carries signatures a full rewrite would break, over sound,
// unsigned, updated and damaged field trees.
#include "core/esign/signature.hpp"

#include "core/pdf/incremental.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

// A catalog with the given AcroForm entry and the further objects from 3 on.
std::string form_pdf(const std::string& acroform, const std::vector<std::string>& more = {}) {
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + acroform + " >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>"};
    objects.insert(objects.end(), more.begin(), more.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

const std::string kSignature = "<< /Type /Sig /Contents <00> /ByteRange [0 0 0 0] >>";

}  // namespace

TEST(RewriteBreaksSignatures, OnlyASignatureFieldWithAValueCounts) {
    struct Case {
        const char* name;
        std::string bytes;
        bool is_signed;
    } cases[] = {
        {"signed", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Sig /T (S) /V 4 0 R >>", kSignature}), true},
        {"signed kid", form_pdf("/AcroForm << /Fields [3 0 R] >>",
                                {"<< /T (Group) /Kids [(x) 4 0 R] >>", "<< /FT /Sig /T (S) /V 5 0 R >>", kSignature}),
         true},
        {"inline value", form_pdf("/AcroForm << /Fields [<< /FT /Sig /V << /Type /Sig >> >>] >>"), true},
        {"not yet signed", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Sig /T (S) >>"}), false},
        {"value no dictionary", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Sig /V (x) >>"}), false},
        {"text field", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Tx /V 4 0 R >>", kSignature}), false},
        {"no form", form_pdf(""), false},
        {"form no dictionary", form_pdf("/AcroForm 7"), false},
        {"fields no array", form_pdf("/AcroForm << /Fields 3 0 R >>", {"<< /FT /Sig /V (x) >>"}), false},
        // Outside any tree, among the objects, a value written in place claims one as well.
        {"fields no array, signed in place", form_pdf("/AcroForm << /Fields 3 0 R >>", {"<< /FT /Sig /V << >> >>"}),
         true},
        // Kids that lead back to their parent: the walk ends, finding the signature if it is
        // there and nothing otherwise.
        {"loop", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /T (A) /Kids [3 0 R] >>"}), false},
        {"loop with signature", form_pdf("/AcroForm << /Fields [3 0 R] >>",
                                         {"<< /T (A) /Kids [3 0 R 4 0 R] >>", "<< /FT /Sig /V << >> >>"}),
         true},
        // Signed, then updated so that the form lists no field: the signature still covers
        // the bytes before the update.
        {"fields emptied", form_pdf("/AcroForm << /Fields [] >>", {"<< /FT /Sig /T (S) /V 4 0 R >>", kSignature}),
         true},
        {"no form left", form_pdf("", {"<< /FT /Sig /T (S) /V 4 0 R >>", kSignature}), true},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(c.bytes);
        EXPECT_EQ(core::esign::rewrite_breaks_signatures(doc), c.is_signed) << c.name;
    }
}

// The same file as a signer leaves it and after an update that empties /Fields: the rule
// answers "signed" for both, as the signature check does.
TEST(RewriteBreaksSignatures, AnUpdateEmptyingTheFieldsKeepsTheFileSigned) {
    const std::string base =
        form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Sig /T (S) /V 4 0 R >>", kSignature});
    auto doc = test::parse(base);
    ASSERT_TRUE(core::esign::rewrite_breaks_signatures(doc));
    doc.qpdf().getRoot().getKey("/AcroForm").replaceKey("/Fields", QPDFObjectHandle::newArray());
    auto updated = core::pdf::save_pdf_incremental(base, doc);
    ASSERT_TRUE(updated) << core::pdf::core_error_text(updated.error());
    ASSERT_NE(updated->find("/Fields []", base.size()), std::string::npos);
    auto reopened = test::parse(*updated);
    EXPECT_TRUE(core::esign::rewrite_breaks_signatures(reopened));
}

// A catalog that cannot be read leaves the search through the file's objects to answer.
TEST(RewriteBreaksSignatures, AnUnreadableCatalogStillFindsTheSignedField) {
    for (bool is_signed : {true, false}) {
        auto doc = test::parse(form_pdf("/AcroForm << /Fields [3 0 R] >>",
                                        {is_signed ? "<< /FT /Sig /V 4 0 R >>" : "<< /FT /Sig >>", kSignature}));
        doc.qpdf().getTrailer().replaceKey("/Root", QPDFObjectHandle::newInteger(1));
        EXPECT_EQ(core::esign::rewrite_breaks_signatures(doc), is_signed);
    }
}
