// The rule of whether a file is signed, over sound, unsigned and damaged field trees.
#include "core/pdf/signed.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

// A catalog with the given AcroForm entry and the further objects from 3 on.
std::string form_pdf(const std::string& acroform, const std::vector<std::string>& more = {}) {
    // The catalog is object 1 and the page tree object 2, so the first string in more becomes
    // object 3, which is what the cases' "3 0 R" references rely on.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R " + acroform + " >>",
                                        "<< /Type /Pages /Kids [] /Count 0 >>"};
    // Order matters here: in "signed kid" the group becomes 3, its field 4 and the signature 5,
    // matching /Kids and /V.
    objects.insert(objects.end(), more.begin(), more.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

const std::string kSignature = "<< /Type /Sig /Contents <00> /ByteRange [0 0 0 0] >>";

}  // namespace

// A field counts when /FT is /Sig and /V leads to a dictionary, direct or by reference; even an
// empty one will do, as "loop with signature" shows. Malformed forms give false rather than an
// error, and the stray string (x) among the kids must not hide the signed field after it.
TEST(CarriesSignatures, OnlyASignatureFieldWithAValueCounts) {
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
        {"fields no array", form_pdf("/AcroForm << /Fields 3 0 R >>", {"<< /FT /Sig /V << >> >>"}), false},
        // Kids that lead back to their parent: the walk ends, finding the signature if it is
        // there and nothing otherwise.
        {"loop", form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /T (A) /Kids [3 0 R] >>"}), false},
        {"loop with signature", form_pdf("/AcroForm << /Fields [3 0 R] >>",
                                         {"<< /T (A) /Kids [3 0 R 4 0 R] >>", "<< /FT /Sig /V << >> >>"}),
         true},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(c.bytes);
        auto got = core::pdf::carries_signatures(doc);
        // Stops the whole test on an error, since the next line dereferences the result; a wrong
        // answer there still lets the later cases run.
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.is_signed) << c.name;
    }
}

TEST(CarriesSignatures, ATrailerWithoutACatalogIsAnError) {
    auto doc = test::parse(form_pdf("/AcroForm << /Fields [3 0 R] >>", {"<< /FT /Sig /V << >> >>"}));
    // The root is swapped after parsing, so the document loads normally and only the check meets a
    // root that is an integer.
    doc.qpdf().getTrailer().replaceKey("/Root", QPDFObjectHandle::newInteger(1));
    auto got = core::pdf::carries_signatures(doc);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, core::pdf::CoreErrorKind::Pdf);
}
