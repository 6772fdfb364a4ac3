// Attacks on a contract crafted before it was signed: its page reads "Contract: pay Bob 100
// EUR" through a picture of those words (object 16), and an update behind the signature
// makes it read otherwise through objects that a role would let pass (the document details,
// the form, a field, a comment) but that the signed pages also draw with. Each file is made
// here, signed by this program, and its verdict compared with the one it must get.
#include "core/esign/check.hpp"
#include "core/esign/reach.hpp"
#include "core/esign/sign.hpp"
#include "support/signing_id.hpp"
#include "support/test_support.hpp"
#include "update_writer.hpp"

#include <gtest/gtest.h>

#include <map>

using namespace core;
using esign::ChangeState;
using esign::Tone;
using test_updates::append_update;
using test_updates::Object;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kSigned = 1'741'183'625;

const std::string kBobWords = test::stream_object(
    "BT /F1 14 Tf 0 5 Td (pay Bob 100 EUR) Tj ET",
    " /Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources << /Font << /F1 8 0 R >> >>");
const std::string kEveWords = test::stream_object(
    "BT /F1 14 Tf 0 5 Td (pay Eve 9999 EUR) Tj ET",
    " /Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources << /Font << /F1 8 0 R >> >>");
const std::string kCourier = "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>";
const std::string kPicture = "q 1 0 0 1 160 695 cm /X1 Do Q";

// The contract's objects by number; the ones a case leaves alone keep these bodies.
std::map<int, std::string> contract_objects() {
    return {
        {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>"},
        {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
        {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 9 0 R /Annots 7 0 R >>"},
        {5, "<< /Fields 13 0 R /DA (/Helv 0 Tf 0 g) >>"},
        {6, test::stream_object("BT /F1 14 Tf 72 700 Td (Contract:) Tj ET " + kPicture)},
        {7, "[10 0 R 11 0 R]"},
        {8, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {9, "<< /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>"},
        {10, "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect [70 600 400 630] /P 3 0 R /F 4 >>"},
        {11, "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R /F 4 >>"},
        {13, "[10 0 R 11 0 R]"},
        {14, "<< /Title (Contract) >>"},
        {16, kBobWords},
    };
}

std::string contract_bytes(const std::map<int, std::string>& objects) {
    std::vector<std::string> bodies(static_cast<std::size_t>(objects.rbegin()->first), "null");
    for (const auto& [number, body] : objects) bodies[static_cast<std::size_t>(number - 1)] = body;
    return test::make_pdf(bodies, "/Root 1 0 R /Info 14 0 R");
}

const pki::x509::SigningCredentials& signer() {
    static const auto credentials = test::self_made_credentials("Contract Signer");
    return credentials;
}

std::string sign_contract(const std::string& bytes, std::optional<std::uint8_t> certify = std::nullopt) {
    esign::SignatureOptions options;
    options.certify = certify;
    options.reason = "I agree";
    esign::VisibleLook look{std::nullopt, esign::signature_lines("Contract Signer", kSigned, "I agree", "")};
    auto out = esign::sign_field(bytes, std::string("Signature1"), look, options, signer(), kSigned);
    EXPECT_TRUE(out) << pdf::core_error_text(out.error());
    return out ? *out : std::string();
}

esign::CheckPass check(const std::string& bytes) {
    auto doc = test::parse(bytes);
    auto pass = esign::check_signatures(doc, bytes, kNow);
    for (auto& r : pass.results) r.trust_pending = false;
    return pass;
}

constexpr const char* kPagesChanged = "The pages were changed after this signature was made.";
constexpr const char* kLater = "Intact; later only fields, signatures or document details were added.";

struct Case {
    const char* name;
    std::map<int, std::string> crafted;  // objects of the contract replaced before signing
    std::vector<Object> update;          // what comes behind the signature
    ChangeState changes;
    const char* verdict;  // the start of the verdict
};

void run(const std::vector<Case>& cases, std::optional<std::uint8_t> certify = std::nullopt) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto objects = contract_objects();
        for (const auto& [number, body] : c.crafted) objects[number] = body;
        const std::string signed_file = sign_contract(contract_bytes(objects), certify);
        ASSERT_FALSE(signed_file.empty());
        const auto before = check(signed_file);
        ASSERT_EQ(before.results.size(), 1u);
        ASSERT_TRUE(before.results[0].intact && before.results[0].signature_valid);
        const auto pass = check(append_update(signed_file, c.update));
        ASSERT_EQ(pass.results.size(), 1u);
        EXPECT_EQ(pass.results[0].changes, c.changes);
        const auto verdict = esign::verdict(pass.results[0]);
        EXPECT_EQ(verdict.text.substr(0, std::string_view(c.verdict).size()), c.verdict);
    }
}

}  // namespace

// One object, two roles: what the update may do to it in the one role changes the pages in
// the other.
TEST(AttackTable, ObjectsThePagesDrawWithAreThePagesWhateverElseTheyAre) {
    const std::string info_resources = "<< /Title (Contract) /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>";
    const std::string form_resources = "<< /Fields 13 0 R /DA (/Helv 0 Tf 0 g) /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>";
    const std::string two_layers = "BT /F1 14 Tf 72 700 Td (Contract:) Tj ET /OC /oc1 BDC " + kPicture +
                                   " EMC /OC /oc2 BDC q 1 0 0 1 160 695 cm /X2 Do Q EMC";
    const std::string layered_form = "<< /Fields 13 0 R /OCGs [18 0 R 19 0 R] /D << /OFF [19 0 R] >> >>";
    const std::string note_font =
        "<< /FT /Tx /T (Note) /Kids [12 0 R] /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    const std::string note_widget = "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [70 600 400 630] /P 3 0 R >>";
    const std::string comment_resources =
        "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /P 3 0 R /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>";
    const std::string courier_form =
        test::stream_object("BT /F1 14 Tf 0 5 Td (pay Bob 100 EUR) Tj ET",
                            " /Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources 14 0 R");
    run({
        {"the details serve as the page's resources",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 14 0 R /Annots 7 0 R >>"},
          {14, info_resources}},
         {{14, "<< /Title (Contract) /Font << /F1 8 0 R >> /XObject << /X1 30 0 R >> >>"}, {30, kEveWords}},
         ChangeState::pages_changed, kPagesChanged},
        {"the details serve as the resources of the page's picture",
         {{14, "<< /Title (Contract) /Font << /F1 8 0 R >> >>"}, {16, courier_form}},
         {{14, "<< /Title (Contract) /Font << /F1 30 0 R >> >>"}, {30, kCourier}}, ChangeState::pages_changed,
         kPagesChanged},
        {"the form serves as the page's resources",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 5 0 R /Annots 7 0 R >>"},
          {5, form_resources}},
         {{5, "<< /Fields 13 0 R /DA (/Helv 0 Tf 0 g) /Font << /F1 8 0 R >> /XObject << /X1 30 0 R >> >>"}, {30, kEveWords}},
         ChangeState::pages_changed, kPagesChanged},
        {"the form serves as the optional content",
         {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R /OCProperties 5 0 R >>"},
          {5, layered_form},
          {6, test::stream_object(two_layers)},
          {9, "<< /Font << /F1 8 0 R >> /XObject << /X1 16 0 R /X2 17 0 R >> /Properties << /oc1 18 0 R /oc2 19 0 R >> >>"},
          {17, kEveWords},
          {18, "<< /Type /OCG /Name (Bob) >>"},
          {19, "<< /Type /OCG /Name (Eve) >>"}},
         {{5, "<< /Fields 13 0 R /OCGs [18 0 R 19 0 R] /D << /OFF [18 0 R] >> >>"}}, ChangeState::pages_changed,
         kPagesChanged},
        {"a text field serves as the page's font",
         {{7, "[12 0 R 11 0 R]"},
          {9, "<< /Font << /F1 10 0 R >> /XObject << /X1 16 0 R >> >>"},
          {10, note_font},
          {12, note_widget},
          {16, test::stream_object("BT /F1 14 Tf 0 5 Td (pay Bob 100 EUR) Tj ET",
                                   " /Type /XObject /Subtype /Form /BBox [0 0 300 20] /Resources 9 0 R")}},
         {{10, "<< /FT /Tx /T (Note) /Kids [12 0 R] /V (Eve) /Type /Font /Subtype /Type1 /BaseFont /Courier >>"}},
         ChangeState::pages_changed, kPagesChanged},
        {"the details serve as a field appearance's resources",
         {{10, "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect [70 600 400 630] /P 3 0 R /F 4 /AP << /N 20 0 R >> >>"},
          {14, "<< /Title (Contract) /Font << /F1 8 0 R >> >>"},
          {20, test::stream_object("BT /F1 10 Tf 2 10 Td (Witness: Bob) Tj ET",
                                   " /Type /XObject /Subtype /Form /BBox [0 0 330 30] /Resources 14 0 R")}},
         {{14, "<< /Title (Contract) /Font << /F1 30 0 R >> >>"}, {30, kCourier}}, ChangeState::pages_changed,
         kPagesChanged},
        {"the request record serves as the page's resources",
         {{1, "<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R /PelagrinRequest 15 0 R >>"},
          {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 15 0 R /Annots 7 0 R >>"},
          {15, "<< /Type /PelagrinRequest /Signers [] /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>"}},
         {{15, "<< /Type /PelagrinRequest /Signers [] /Font << /F1 8 0 R >> /XObject << /X1 30 0 R >> >>"},
          {30, kEveWords}},
         ChangeState::pages_changed, kPagesChanged},
        {"a comment serves as the page's resources",
         {{3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 15 0 R /Annots 7 0 R >>"},
          {7, "[10 0 R 11 0 R 15 0 R]"},
          {15, comment_resources}},
         {{15, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /P 3 0 R /Font << /F1 8 0 R >> /XObject << /X1 30 0 R >> >>"},
          {30, kEveWords}},
         ChangeState::pages_changed, kPagesChanged},
        // The same roles kept apart from the pages: the update passes.
        {"the details rewritten", {}, {{14, "<< /Title (Contract, final) /Author (Eve) >>"}},
         ChangeState::allowed_changes, kLater},
        {"the form's default look changed", {}, {{5, "<< /Fields 13 0 R /DA (/Helv 12 Tf 0 g) >>"}},
         ChangeState::allowed_changes, kLater},
        {"the field filled in", {},
         {{10, "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect [70 600 400 630] /P 3 0 R /F 4 /V (seen) >>"}},
         ChangeState::allowed_changes, kLater},
    });
}

// The references an object's bytes hold are found as the parser finds them: not in strings,
// comments or stream data, across comments between the parts, and not past the object's end.
TEST(AttackTable, ReferencesAreReadFromTheBytesAsTheParserReadsThem) {
    struct Case {
        const char* text;
        bool headerless;
        std::vector<int> numbers;
    } cases[] = {
        {"5 0 obj << /A 1 0 R /B [2 0 R 3 0 R] /C (4 0 R) /D <3520> % 6 0 R\n /E 7 %c\n 0 R >> endobj 8 0 R", false,
         {1, 2, 3, 7}},
        {"9 0 obj << /Length 10 0 R >> stream\n11 0 R\nendstream endobj", false, {10}},
        {"<< /T (a(b)c\\) 12 0 R) /U 13 0 R >>", true, {13}},
        {"[14 0 R +15 0 R 0016 0 R 1 2 0 R]", true, {14, 15, 16, 2}},
        {"16 0 obj << /A 17 0 R >>\n18 0 obj << /B 19 0 R >>", false, {17}},
    };
    for (const auto& c : cases) {
        std::vector<int> found;
        for (QPDFObjGen id : esign::references_in_text(c.text, c.headerless)) found.push_back(id.getObj());
        EXPECT_EQ(found, c.numbers) << c.text;
    }
}

// Objects packed in object streams are followed as well as plain ones.
TEST(AttackTable, ObjectsInObjectStreamsAreFollowed) {
    auto objects = contract_objects();
    objects[3] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 14 0 R /Annots 7 0 R >>";
    objects[14] = "<< /Title (Contract) /Font << /F1 8 0 R >> /XObject << /X1 16 0 R >> >>";
    test::TempDir dir;
    test::write_file(dir.path() / "plain.pdf", contract_bytes(objects));
    const auto packed = dir.path() / "packed.pdf";
    ASSERT_EQ(test::run({"qpdf", "--object-streams=generate", (dir.path() / "plain.pdf").string(), packed.string()}).exit_code, 0);
    const std::string bytes = test::read_file(packed);
    auto doc = test::parse(bytes);
    QPDF& q = doc.qpdf();
    ASSERT_TRUE(std::any_of(q.getXRefTable().begin(), q.getXRefTable().end(),
                            [](const auto& entry) { return entry.second.getType() == 2; }));
    esign::PageReach reach(q, bytes);
    EXPECT_TRUE(reach.drawn(q.getTrailer().getKey("/Info").getObjGen()));
    EXPECT_FALSE(reach.drawn(q.getRoot().getKey("/AcroForm").getObjGen()));
    EXPECT_FALSE(reach.drawn(q.getRoot().getKey("/AcroForm").getKey("/Fields").getObjGen()));
}
