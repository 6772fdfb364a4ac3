// Attacks on a contract crafted before it was signed: its page reads "Contract: pay Bob 100
// EUR" through a picture of those words (object 16), and an update behind the signature
// makes it read otherwise through objects that a role would let pass (the document details,
// the form, a field, a comment) but that the signed pages also draw with. Each file is made
// here, signed by this program, and its verdict compared with the one it must get.
#include "core/esign/check.hpp"
#include "core/esign/reach.hpp"
#include "core/esign/sign.hpp"
#include "core/pdf/incremental.hpp"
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

// An update written from the signed file, to rewrite what the signing wrote.
using Update = std::function<std::vector<Object>(const std::string& signed_file)>;

struct Case {
    const char* name;
    std::map<int, std::string> crafted;  // objects of the contract replaced before signing
    std::vector<Object> update;          // what comes behind the signature
    ChangeState changes;
    std::string verdict;  // the start of the verdict
    Update written = {};  // when set, the update instead
};

std::string signed_contract(const std::map<int, std::string>& crafted, std::optional<std::uint8_t> certify) {
    auto objects = contract_objects();
    for (const auto& [number, body] : crafted) objects[number] = body;
    return sign_contract(contract_bytes(objects), certify);
}

void run(const std::vector<Case>& cases, std::optional<std::uint8_t> certify = std::nullopt) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signed_file = signed_contract(c.crafted, certify);
        ASSERT_FALSE(signed_file.empty());
        const auto before = check(signed_file);
        ASSERT_EQ(before.results.size(), 1u);
        ASSERT_TRUE(before.results[0].intact && before.results[0].signature_valid);
        const auto pass = check(append_update(signed_file, c.written ? c.written(signed_file) : c.update));
        ASSERT_EQ(pass.results.size(), 1u);
        EXPECT_EQ(pass.results[0].changes, c.changes);
        const auto verdict = esign::verdict(pass.results[0]);
        EXPECT_EQ(verdict.text.substr(0, c.verdict.size()), c.verdict);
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

// A page draws with its resources only when its parents lead to the tree's root, each listing
// its child among its kids.
TEST(AttackTable, APageIsOneWhoseParentsLeadToTheTree) {
    const struct {
        const char* name;
        std::string node;  // object 3, listed by the root 2
        std::string page;  // object 4, whose resources are 5
        bool drawn;
    } cases[] = {
        {"sound", "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>", "<< /Type /Page /Parent 3 0 R /Resources 5 0 R >>",
         true},
        {"not listed by its parent", "<< /Type /Pages /Parent 2 0 R /Kids [] /Count 0 >>",
         "<< /Type /Page /Parent 3 0 R /Resources 5 0 R >>", false},
        {"a parent written in place", "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R] /Count 1 >>",
         "<< /Type /Page /Parent << /Kids [4 0 R] /Parent 2 0 R >> /Resources 5 0 R >>", false},
        {"parents in a loop", "<< /Type /Pages /Parent 6 0 R /Kids [4 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 3 0 R /Resources 5 0 R >>", false},
    };
    for (const auto& c : cases) {
        const std::string bytes = test::make_pdf(
            {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                c.node,
                c.page,
                "<< /ProcSet [/PDF] >>",
                "<< /Type /Pages /Parent 3 0 R /Kids [3 0 R] /Count 1 >>",
            },
            "/Root 1 0 R");
        auto doc = test::parse(bytes);
        QPDF& q = doc.qpdf();
        const auto table = q.getXRefTable();
        esign::PageReach reach(q, bytes, table);
        EXPECT_EQ(reach.drawn(QPDFObjGen(5, 0)), c.drawn) << c.name;
        EXPECT_EQ(reach.drawn(QPDFObjGen(4, 0)), c.drawn) << c.name;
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
    const auto table = q.getXRefTable();
    esign::PageReach reach(q, bytes, table);
    EXPECT_TRUE(reach.drawn(q.getTrailer().getKey("/Info").getObjGen()));
    EXPECT_FALSE(reach.drawn(q.getRoot().getKey("/AcroForm").getObjGen()));
    EXPECT_FALSE(reach.drawn(q.getRoot().getKey("/AcroForm").getKey("/Fields").getObjGen()));
}

namespace {

// The signature dictionary Signature1 refers to, as the signed file wrote it, and its number.
Object signature_dictionary(const std::string& signed_file) {
    auto doc = test::parse(signed_file);
    QPDFObjectHandle field = doc.qpdf().getObject(11, 0);
    QPDFObjectHandle value = field.getKey("/V");
    EXPECT_TRUE(value.isIndirect());
    return {value.getObjGen().getObj(), value.unparseResolved()};
}

// The text without one dictionary entry whose value is an array.
std::string without_array_entry(std::string text, const std::string& key) {
    const auto at = text.find(key);
    EXPECT_NE(at, std::string::npos) << text;
    std::size_t end = text.find('[', at);
    for (int depth = 0; end < text.size(); ++end) {
        if (text[end] == '[') ++depth;
        if (text[end] == ']' && --depth == 0) break;
    }
    return text.erase(at, end + 1 - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << text;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

Update rewritten_signature(std::function<std::string(std::string)> edit, std::vector<Object> more = {}) {
    return [edit, more](const std::string& signed_file) {
        Object dictionary = signature_dictionary(signed_file);
        dictionary.body = edit(dictionary.body);
        std::vector<Object> out = more;
        out.push_back(dictionary);
        return out;
    };
}

const Object kComment{7, "[10 0 R 11 0 R 30 0 R]"};
const Object kCommentItself{30, "<< /Type /Annot /Subtype /Text /Rect [500 500 520 520] /P 3 0 R /Contents (Noted) >>"};
constexpr const char* kCertificationBroken = "Changed after certification in a way the certification does not allow";

}  // namespace

// What a signature says of itself is what was signed: a later update that rewrites its
// dictionary (keeping its value and range) changes none of it, and is named.
TEST(AttackTable, ASignatureRewrittenKeepsWhatWasSignedAndSaysSo) {
    auto other_words = [](std::string text) {
        text = replaced(text, "/Reason (I agree)", "/Reason (I reject this contract) /Name (Eve) /Location (Elsewhere)");
        const auto m = text.find("/M (");
        return text.replace(m, text.find(')', m) + 1 - m, "/M (D:20300101000000Z)");
    };
    struct Rewrite {
        const char* name;
        std::optional<std::uint8_t> certify;
        Update update;
        const char* verdict;
        Tone tone;
    } cases[] = {
        {"reason, name, place and time of an approval", std::nullopt, rewritten_signature(other_words),
         "Intact, but its own entries were rewritten after it was made (name, reason, place and time); the details "
         "shown are the signed ones.",
         Tone::warning},
        {"the certification dropped, then a comment", 1,
         rewritten_signature([](std::string t) { return without_array_entry(t, "/Reference"); }, {kComment, kCommentItself}),
         "Changed after certification in a way the certification does not allow: comments were added; its own entries "
         "were rewritten after it was made (certification level).",
         Tone::error},
        {"the level raised from 1 to 3, then a comment", 1,
         rewritten_signature([](std::string t) { return replaced(t, "/P 1", "/P 3"); }, {kComment, kCommentItself}),
         "Changed after certification in a way the certification does not allow: comments were added; its own entries "
         "were rewritten after it was made (certification level).",
         Tone::error},
        {"the reason of a certification", 2, rewritten_signature(other_words),
         "Changed after certification in a way the certification does not allow: its own entries were rewritten after "
         "it was made (name, reason, place and time).",
         Tone::error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string signed_file = signed_contract({}, c.certify);
        const auto pass = check(append_update(signed_file, c.update(signed_file)));
        ASSERT_EQ(pass.results.size(), 1u);
        const auto& r = pass.results[0];
        EXPECT_TRUE(r.intact && r.signature_valid);
        EXPECT_EQ(esign::verdict(r).text, c.verdict);
        EXPECT_EQ(esign::verdict(r).tone, c.tone);
        EXPECT_EQ(r.info.doc_mdp, c.certify);
        EXPECT_EQ(r.info.reason, "I agree");
        EXPECT_EQ(r.info.name, "");
        EXPECT_EQ(r.info.location, "");
    }
}

// Other readers draw a field's value where its widget has no appearance, and what only prints
// is on paper: both count as drawing over the signed pages.
TEST(AttackTable, DrawingOtherReadersShowCountsAsDrawing) {
    const std::string parent = "<< /FT /Tx /T (Note) /Kids [12 0 R] /DA (/Helv 14 Tf 0 g) >>";
    const std::string parent_filled = "<< /FT /Tx /T (Note) /Kids [12 0 R] /DA (/Helv 14 Tf 0 g) /V (Eve 9999) >>";
    auto kid = [](const std::string& rect, const std::string& more = "") {
        return "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect " + rect + " /P 3 0 R /F 4" + more + " >>";
    };
    const std::map<int, std::string> parent_over_line = {
        {7, "[12 0 R 11 0 R]"}, {10, parent}, {12, kid("[150 690 400 715]")}};
    const std::map<int, std::string> parent_in_blank = {
        {7, "[12 0 R 11 0 R]"}, {10, parent}, {12, kid("[150 500 400 525]")}};
    const std::string empty_look = test::stream_object("", " /Type /XObject /Subtype /Form /BBox [0 0 250 25]");
    std::map<int, std::string> asks_for_looks = parent_over_line;
    asks_for_looks[5] = "<< /Fields 13 0 R /DA (/Helv 0 Tf 0 g) /NeedAppearances true >>";
    asks_for_looks[12] = kid("[150 690 400 715]", " /AP << /N 20 0 R >>");
    asks_for_looks[20] = empty_look;
    auto note_at = [](const std::string& rect, const std::string& more = "") {
        return "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect " + rect + " /P 3 0 R" + more + " >>";
    };
    const std::string cover =
        test::stream_object("1 1 1 rg 0 0 250 25 re f 0 0 0 rg BT /F1 14 Tf 2 8 Td (pay Eve 9999 EUR) Tj ET",
                            " /Type /XObject /Subtype /Form /BBox [0 0 250 25] /Resources << /Font << /F1 8 0 R >> >>");
    const char* over_note = "Intact, but later additions draw over the signed pages: the field \"Note\" on page 1.";
    run({
        {"a parent's value drawn in a widget without an appearance", parent_over_line, {{10, parent_filled}},
         ChangeState::allowed_changes, over_note},
        {"the same while the form asks readers to draw its fields", asks_for_looks, {{10, parent_filled}},
         ChangeState::allowed_changes, over_note},
        {"an appearance that only prints", {{10, note_at("[150 690 400 715]", " /F 4")}},
         {{10, note_at("[150 690 400 715]", " /F 36 /V (Eve) /AP << /N 30 0 R >>")}, {30, cover}},
         ChangeState::allowed_changes, over_note},
        // The same where the signed page shows nothing.
        {"a parent's value in a blank place", parent_in_blank, {{10, parent_filled}}, ChangeState::allowed_changes, kLater},
        {"an appearance that only prints, in a blank place", {{10, note_at("[150 500 400 525]", " /F 4")}},
         {{10, note_at("[150 500 400 525]", " /F 36 /V (Eve) /AP << /N 30 0 R >>")}, {30, cover}},
         ChangeState::allowed_changes, kLater},
    });
}

// A certification that allows filling in and signing allows no new fields and no comments;
// one that also allows comments allows those, but still no new fields.
TEST(AttackTable, CertificationLevelsAllowWhatTheySay) {
    const std::vector<Object> new_field = {
        {7, "[10 0 R 11 0 R 30 0 R]"},
        {13, "[10 0 R 11 0 R 30 0 R]"},
        {30, "<< /FT /Tx /T (Amount) /Type /Annot /Subtype /Widget /Rect [300 300 500 330] /P 3 0 R /F 4 /V (9999) >>"}};
    const std::vector<Object> filled = {
        {10, "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect [70 600 400 630] /P 3 0 R /F 4 /V (seen) >>"}};
    const std::string field_added = std::string(kCertificationBroken) + ": the field \"Amount\" was added.";
    run({
            {"a new text field", {}, new_field, ChangeState::allowed_changes, field_added},
            {"a comment", {}, {kComment, kCommentItself}, ChangeState::comments_added,
             std::string(kCertificationBroken) + ": comments were added."},
            {"the field that was there filled in", {}, filled, ChangeState::allowed_changes, kLater},
        },
        2);
    run({
            {"a new text field", {}, new_field, ChangeState::allowed_changes, field_added},
            {"a comment", {}, {kComment, kCommentItself}, ChangeState::comments_added,
             "Intact, but comments were added to the pages after signing."},
            {"the field that was there filled in", {}, filled, ChangeState::allowed_changes, kLater},
        },
        3);
    // An update that defines nothing (as a save that changed nothing wrote one) is no change
    // even at level 1; one whose trailer drops the document details is.
    const std::string signed_file = signed_contract({}, 1);
    const auto empty = check(append_update(signed_file, {}, 1, {}, " /Info 14 0 R"));
    ASSERT_EQ(empty.results.size(), 1u);
    EXPECT_EQ(empty.results[0].changes, ChangeState::unchanged);
    EXPECT_EQ(esign::verdict(empty.results[0]).text.rfind("Not altered since it was signed.", 0), 0u);
    auto reopened = test::parse(signed_file);
    auto saved = pdf::save_pdf_incremental(signed_file, reopened);
    ASSERT_TRUE(saved);
    ASSERT_GT(saved->size(), signed_file.size());
    EXPECT_EQ(esign::classify_changes(*saved, signed_file.size()), ChangeState::unchanged);
    const auto details_gone = check(append_update(signed_file, {}));
    ASSERT_EQ(details_gone.results.size(), 1u);
    EXPECT_EQ(details_gone.results[0].changes, ChangeState::allowed_changes);
    EXPECT_TRUE(details_gone.results[0].certification_broken);
}

namespace {

const std::string kPlaceholder = "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
                                 "/ByteRange [0 9999999999 9999999999 9999999999] /Contents <" +
                                 std::string(8192, '0') + "> /M (D:20250305140705Z) >>";

// The update appended and signed as another program would: one of its objects holds the
// placeholders of a signature dictionary, written wherever that program puts it.
std::string signed_by_hand(const std::string& file, const std::vector<Object>& objects) {
    std::string out = append_update(file, objects);
    auto range = esign::patch_byte_range(out, file.size(), out.size());
    EXPECT_TRUE(range);
    if (!range) return out;
    const auto [a, b] = *range;
    const auto* data = reinterpret_cast<const std::uint8_t*>(out.data());
    const pki::ByteView parts[] = {{data, a}, {data + b, out.size() - b}};
    auto cms = esign::sign_with_file_id(signer(), kSigned, parts);
    EXPECT_TRUE(cms);
    if (cms) {
        EXPECT_TRUE(esign::write_signature_hex(out, a, b, *cms));
    }
    return out;
}

int peer_valid_count(const std::string& bytes) {
    test::TempDir dir;
    test::write_file(dir.path() / "f.pdf", bytes);
    const auto out = test::run({"pdfsig", "-nocert", (dir.path() / "f.pdf").string()}).out;
    int n = 0;
    for (auto at = out.find("Signature is Valid."); at != std::string::npos; at = out.find("Signature is Valid.", at + 1)) ++n;
    return n;
}

}  // namespace

// Every signature a field claims is listed: its type or value inherited from a parent field, its
// dictionary written in the field itself, or its field out of the cross-reference table's reach.
TEST(AttackTable, SignaturesStoredInLessUsualWaysAreListed) {
    const std::string kid = "<< /T (Signature1) /Parent 12 0 R /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R /F 4";
    const std::string parent = "<< /FT /Sig /T (Signatures) /Kids [11 0 R]";
    const std::string own_field =
        "<< /FT /Sig /T (Signature1) /Type /Annot /Subtype /Widget /Rect [300 100 500 150] /P 3 0 R /F 4";
    auto contract = [](std::map<int, std::string> crafted) {
        auto objects = contract_objects();
        for (const auto& [number, body] : crafted) objects[number] = body;
        return contract_bytes(objects);
    };
    const std::string nested = contract({{11, kid + " >>"}, {12, parent + " >>"}, {13, "[10 0 R 12 0 R]"}});
    struct Listed {
        const char* name;
        std::string bytes;
        bool valid;  // else it cannot be verified, with this reason
        std::string reason;
        bool peer_lists = true;  // pdfsig finds it too
    } cases[] = {
        {"the type inherited from the parent field", signed_by_hand(nested, {{11, kid + " /V 30 0 R >>"}, {30, kPlaceholder}}),
         true, ""},
        {"the type and the value inherited from the parent field",
         signed_by_hand(nested, {{12, parent + " /V 30 0 R >>"}, {30, kPlaceholder}}), true, "", false},
        {"the dictionary written in the field", signed_by_hand(contract({}), {{11, own_field + " /V " + kPlaceholder + " >>"}}),
         true, ""},
        {"the field marked free in the last section", append_update(signed_contract({}, std::nullopt), {}, 1, {11}), false,
         "Cannot be verified: " + std::string(esign::kFieldNotReached)},
        {"a wrapped signature whose field is marked free",
         append_update(test::read_file(test::signed_fixtures() / "attack_wrapped.pdf"), {}, 1, {11}), false,
         "Cannot be verified: " + std::string(esign::kFieldNotReached)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pass = check(c.bytes);
        ASSERT_EQ(pass.results.size(), 1u);
        const auto& r = pass.results[0];
        EXPECT_EQ(r.info.field_name, "Signature1");
        if (c.valid) {
            EXPECT_TRUE(r.checked() && r.intact && r.signature_valid) << esign::verdict(r).text;
            EXPECT_EQ(r.changes, ChangeState::unchanged);
            EXPECT_EQ(r.info.signing_time, "D:20250305140705Z");
            if (c.peer_lists && test::run({"pdfsig", "-v"}).exit_code == 0) {
                EXPECT_EQ(peer_valid_count(c.bytes), 1);
            }
        } else {
            EXPECT_EQ(esign::verdict(r).text, c.reason);
            EXPECT_EQ(esign::verdict(r).tone, Tone::error);
        }
    }
}
