#include "core/esign/check.hpp"
#include "core/esign/sign.hpp"

#include "support/signing_id.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

using namespace core;
using core::esign::ChangeState;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

struct Checked {
    std::string bytes;
    esign::CheckPass pass;
};

// The pass with the chain check answered "could not be checked", as when the thread fails.
Checked check_file(const std::string& name) {
    Checked out;
    out.bytes = test::read_file(test::signed_fixtures() / name);
    auto doc = test::parse(out.bytes);
    out.pass = esign::check_signatures(doc, out.bytes, kNow);
    for (auto& r : out.pass.results) r.trust_pending = false;
    return out;
}

constexpr std::string_view kSelfMade =
    "Not altered since it was signed. The ID is self-made, so no authority confirms who the signer is.";
constexpr std::string_view kLaterSelfMade =
    "Intact; later only fields, signatures or document details were added. The ID is self-made, so no authority "
    "confirms who the signer is.";
constexpr std::string_view kPagesChanged = "The pages were changed after this signature was made.";
constexpr std::string_view kCertificationBroken = "Changed after certification in a way the certification does not allow.";

// A signature dictionary of the given ByteRange and Contents in a one-field form.
std::string form_with_signature(const std::string& byte_range, const std::string& contents,
                                const std::string& extra = "") {
    return test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
         "<< /FT /Sig /T (Sig) /Type /Annot /Subtype /Widget /Rect [10 10 110 60] /P 3 0 R /V 5 0 R >>",
         "<< /Type /Sig /ByteRange " + byte_range + " /Contents " + contents + extra + " >>"},
        "/Root 1 0 R");
}

}  // namespace

TEST(SignatureChecks, VerdictsOfTheFixtures) {
    struct Case {
        const char* file;
        std::vector<std::pair<std::string_view, ChangeState>> expected;
    } cases[] = {
        {"self.pdf", {{kSelfMade, ChangeState::unchanged}}},
        {"self_noattr.pdf", {{kSelfMade, ChangeState::unchanged}}},
        {"ca.pdf",
         {{"Not altered since it was signed. Whether the signer's ID is trusted could not be checked here.",
           ChangeState::unchanged}}},
        {"expired.pdf", {{"Intact, but the signer's ID was not valid at the time of signing.", ChangeState::unchanged}}},
        {"tampered.pdf", {{"The document was altered after it was signed.", ChangeState::unchanged}}},
        {"twice.pdf",
         {{kLaterSelfMade, ChangeState::allowed_changes},
          {"Not altered since it was signed. Whether the signer's ID is trusted could not be checked here.",
           ChangeState::unchanged}}},
        {"filled.pdf", {{kLaterSelfMade, ChangeState::allowed_changes}}},
        {"info.pdf", {{kLaterSelfMade, ChangeState::allowed_changes}}},
        {"request.pdf", {{kLaterSelfMade, ChangeState::allowed_changes}}},
        {"comment.pdf", {{"Intact, but comments were added to the pages after signing.", ChangeState::comments_added}}},
        {"mediabox.pdf", {{kPagesChanged, ChangeState::pages_changed}}},
        {"rotate.pdf", {{kPagesChanged, ChangeState::pages_changed}}},
        {"content.pdf", {{kPagesChanged, ChangeState::pages_changed}}},
        {"deleted.pdf", {{kPagesChanged, ChangeState::pages_changed}}},
        {"garbage.pdf", {{kPagesChanged, ChangeState::pages_changed}}},
        {"wide_gap.pdf",
         {{"Cannot be verified: The signature does not say clearly which part of the file it covers.",
           ChangeState::unchanged}}},
        {"certified1.pdf", {{kSelfMade, ChangeState::unchanged}}},
        {"certified1_filled.pdf", {{kCertificationBroken, ChangeState::allowed_changes}}},
        {"certified2_filled.pdf", {{kLaterSelfMade, ChangeState::allowed_changes}}},
        {"certified2_comment.pdf",
         {{"Changed after certification in a way the certification does not allow: comments were added.",
           ChangeState::comments_added}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto checked = check_file(c.file);
        ASSERT_EQ(checked.pass.results.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(esign::verdict(checked.pass.results[i]).text, c.expected[i].first);
            EXPECT_EQ(checked.pass.results[i].changes, c.expected[i].second);
        }
    }
}

TEST(SignatureChecks, PdfsigSignatureIsIntactAndMakesATrustJob) {
    TEST_NEEDS(std::filesystem::exists(test::signed_fixtures() / "pdfsig.pdf"), "NSS's tools and pdfsig for the signed fixtures");
    const auto checked = check_file("pdfsig.pdf");
    ASSERT_EQ(checked.pass.results.size(), 1u);
    const auto& r = checked.pass.results[0];
    ASSERT_TRUE(r.checked()) << *r.failure;
    EXPECT_TRUE(r.intact);
    EXPECT_TRUE(r.signature_valid);
    EXPECT_EQ(esign::signer_name(r), "Chained Signer");
    ASSERT_EQ(checked.pass.jobs.size(), 1u);
    EXPECT_EQ(checked.pass.jobs[0].signer_der, r.signer->der);
    EXPECT_EQ(checked.pass.jobs[0].moment, r.signing_time.value_or(kNow));
}

TEST(SignatureChecks, JobsCarryTheSigningMomentOrTheCheckTime) {
    const auto with_time = check_file("self.pdf");
    const auto without = check_file("self_noattr.pdf");
    ASSERT_EQ(with_time.pass.jobs.size(), 1u);
    ASSERT_EQ(without.pass.jobs.size(), 1u);
    ASSERT_TRUE(with_time.pass.results[0].signing_time);
    EXPECT_EQ(with_time.pass.jobs[0].moment, *with_time.pass.results[0].signing_time);
    EXPECT_EQ(without.pass.jobs[0].moment, kNow);
    // A failed signature gets no job and is not pending.
    auto failed = check_file("wide_gap.pdf");
    EXPECT_TRUE(failed.pass.jobs.empty());
}

TEST(SignatureChecks, WhiteSpaceAfterTheSignedRangeIsNothingButANulIsSomething) {
    const std::string signed_bytes = test::read_file(test::signed_fixtures() / "self.pdf");
    for (auto [tail, expected] : {std::pair{std::string("\r\n\t \f"), ChangeState::unchanged},
                                  std::pair{std::string(1, '\0'), ChangeState::pages_changed}}) {
        const std::string bytes = signed_bytes + tail;
        EXPECT_EQ(esign::classify_changes(bytes, signed_bytes.size()), expected);
    }
}

// An incremental update of `base` (made by test::make_pdf with `count` objects, /Root 1 0 R)
// that writes the objects given by number.
std::string with_update(const std::string& base, std::size_t count,
                        const std::vector<std::pair<int, std::string>>& objects) {
    std::size_t size = count + 1;
    for (const auto& object : objects) size = std::max<std::size_t>(size, object.first + 1);
    std::string out = base;
    std::string table = "xref\n";
    std::vector<std::pair<int, std::size_t>> offsets;
    for (const auto& [number, text] : objects) {
        offsets.emplace_back(number, out.size());
        out += std::to_string(number) + " 0 obj\n" + text + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    for (const auto& [number, offset] : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        table += std::to_string(number) + " 1\n" + line;
    }
    const auto prev = base.substr(base.rfind("startxref") + 10);
    out += table + "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R /Prev " +
           std::to_string(std::stoull(prev)) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

TEST(SignatureChecks, UpdatesOfANestedPageTree) {
    // Pages 5 and 6 under node 3, page 7 under node 4; a text field on page 7, a widget kid
    // of a signature field on page 5, and an array no page names.
    const std::string base = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [8 0 R 9 0 R] >> >>",
         "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 3 >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 612 792] >>",
         "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /MediaBox [0 0 612 792] >>",
         "<< /Type /Page /Parent 3 0 R /Annots [10 0 R] >>",
         "<< /Type /Page /Parent 3 0 R >>",
         "<< /Type /Page /Parent 4 0 R /Annots 11 0 R >>",
         "<< /FT /Tx /T (name) /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 7 0 R >>",
         "<< /FT /Sig /T (sig) /Kids [10 0 R] >>",
         "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [10 10 110 60] /P 5 0 R >>",
         "[8 0 R]",
         "[1 2]"},
        "/Root 1 0 R");
    const std::size_t end = base.size();
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> objects;
        ChangeState expected;
    } cases[] = {
        {"a field filled", {{8, "<< /FT /Tx /T (name) /V (Ada) /Type /Annot /Subtype /Widget /Rect [10 10 110 30] /P 7 0 R >>"}},
         ChangeState::allowed_changes},
        {"a widget kid given a look",
         {{10, "<< /Type /Annot /Subtype /Widget /Parent 9 0 R /Rect [10 10 110 60] /P 5 0 R /F 132 >>"}},
         ChangeState::allowed_changes},
        {"a page moved between nodes",
         {{3, "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R] /Count 1 /MediaBox [0 0 612 792] >>"},
          {4, "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 7 0 R] /Count 2 /MediaBox [0 0 612 792] >>"},
          {6, "<< /Type /Page /Parent 4 0 R >>"}},
         ChangeState::pages_changed},
        {"a node's inherited box", {{4, "<< /Type /Pages /Parent 2 0 R /Kids [7 0 R] /Count 1 /MediaBox [0 0 300 300] >>"}},
         ChangeState::pages_changed},
        {"a page's own entry", {{6, "<< /Type /Page /Parent 3 0 R /Rotate 90 >>"}}, ChangeState::pages_changed},
        {"a comment in a page's list of its own",
         {{11, "[8 0 R 13 0 R]"}, {13, "<< /Type /Annot /Subtype /Text /Rect [0 0 20 20] >>"}},
         ChangeState::comments_added},
        {"an array no page names", {{12, "[1 3]"}}, ChangeState::pages_changed},
        {"a list rewritten as it was", {{11, "[8 0 R]"}}, ChangeState::allowed_changes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(esign::classify_changes(with_update(base, 12, c.objects), end), c.expected);
    }
}

TEST(SignatureChecks, WithoutTheBytesAsOpenedOnlyANote) {
    auto signed_doc = test::parse(test::read_file(test::signed_fixtures() / "self.pdf"));
    auto pass = esign::check_signatures(signed_doc, std::nullopt, kNow);
    EXPECT_TRUE(pass.results.empty());
    ASSERT_TRUE(pass.note);
    EXPECT_NE(pass.note->find("password-protected or was rewritten"), std::string::npos);

    auto plain = test::parse(test::make_simple_pdf());
    auto none = esign::check_signatures(plain, std::nullopt, kNow);
    EXPECT_TRUE(none.results.empty());
    EXPECT_FALSE(none.note);
}

TEST(SignatureChecks, TheGapMustBeExactlyThisSignaturesContents) {
    esign::SignatureInfo info;
    info.contents = "\x30\x03\x02\x01\x05";
    const std::string file = "0123<3003020105" + std::string(6, '0') + ">6789";
    const std::uint64_t b = 4, c = file.find('>') + 1;
    struct Case {
        std::array<std::uint64_t, 4> range;
        std::string file;
        bool clear;
    } cases[] = {
        {{0, b, c, file.size() - c}, file, true},
        {{1, b, c, file.size() - c}, file, false},                     // not from the start
        {{0, b + 1, c, file.size() - c}, file, false},                 // gap not at "<"
        {{0, b, c + 1, file.size() - c - 1}, file, false},             // gap not ending at ">"
        {{0, b, c, file.size() - c + 1}, file, false},                 // beyond the end
        {{0, b, c, file.size() - c}, "0123<3003020106000000>6789", false},  // other contents
        {{0, b, c, file.size() - c}, "0123<30030201050000x0>6789", false},  // not hexadecimal
        {{0, b, c, file.size() - c}, "0123<3003020105000001>6789", false},  // padding not zero
        {{0, c, c, file.size() - c}, file, false},                     // no gap at all
    };
    for (const auto& t : cases) {
        info.byte_range = t.range;
        EXPECT_EQ(esign::range_is_clear(t.file, info), t.clear) << t.file << " " << t.range[0] << " " << t.range[1];
    }
}

TEST(SignatureChecks, ContentsThatAreNoSignedDataFailWithTheirReason) {
    struct Case {
        const char* hex;
        const char* detail;
    } cases[] = {
        {"0400", "unexpected element"},
        {"300D06092A864886F70D0107010500", "it is not signed data"},
    };
    for (const auto& c : cases) {
        std::string hex = c.hex;
        // Numbers of a fixed width, so that putting in the real range moves nothing.
        auto padded = [](std::size_t n) {
            std::string digits = std::to_string(n);
            return std::string(10 - digits.size(), '0') + digits;
        };
        const std::string placeholder = "[0 " + padded(0) + " " + padded(0) + " " + padded(0) + "]";
        std::string file = form_with_signature(placeholder, "<" + hex + ">");
        const auto at = file.find("/Contents <") + 10;
        const auto end = file.find('>', at) + 1;
        file = form_with_signature("[0 " + padded(at) + " " + padded(end) + " " + padded(file.size() - end) + "]",
                                   "<" + hex + ">");
        auto doc = test::parse(file);
        auto pass = esign::check_signatures(doc, file, kNow);
        ASSERT_EQ(pass.results.size(), 1u);
        ASSERT_FALSE(pass.results[0].checked()) << c.hex;
        EXPECT_NE(pass.results[0].failure->find(c.detail), std::string::npos) << *pass.results[0].failure;
        EXPECT_EQ(esign::verdict(pass.results[0]).tone, esign::Tone::error);
    }
}

TEST(ReadSignatures, ByteRangeContentsAndCertificationLevel) {
    struct Case {
        std::string range;
        std::string extra;
        bool listed;
        std::array<std::uint64_t, 4> read;
        std::optional<std::uint8_t> mdp;
    } cases[] = {
        {"[0 10 (x) 20 30]", "", true, {0, 10, 20, 30}, std::nullopt},
        {"[-5 10 20 30]", "", true, {0, 10, 20, 30}, std::nullopt},
        {"[0 10 20]", "", false, {}, std::nullopt},
        {"[0 10 20 30 40]", "", false, {}, std::nullopt},
        {"null", "", false, {}, std::nullopt},
        {"[0 1 2 3]", " /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 0 >> >>]", true, {0, 1, 2, 3}, 1},
        {"[0 1 2 3]", " /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 7 >> >>]", true, {0, 1, 2, 3}, 3},
        {"[0 1 2 3]", " /Reference [<< /TransformMethod /DocMDP >>]", true, {0, 1, 2, 3}, 2},
        {"[0 1 2 3]", " /Reference [<< /TransformMethod /FieldMDP >>]", true, {0, 1, 2, 3}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(form_with_signature(c.range, "<3000>", c.extra));
        auto list = esign::read_signatures(doc);
        // A range that cannot be read still lists the signature the field claims, as unusable.
        ASSERT_EQ(list.size(), 1u) << c.range;
        EXPECT_EQ(list[0].unusable.has_value(), !c.listed) << c.range;
        if (!c.listed) continue;
        EXPECT_EQ(list[0].byte_range, c.read) << c.range;
        EXPECT_EQ(list[0].doc_mdp, c.mdp) << c.extra;
        EXPECT_EQ(list[0].field_name, "Sig");
        ASSERT_TRUE(list[0].widget);
        EXPECT_EQ(list[0].widget->page, 0u);
    }
}

TEST(ReadSignatures, ContentsAreCutToTheirDerElement) {
    std::string long_form = std::string("\x30\x82\x01\x00", 4) + std::string(4092, '\0');
    EXPECT_EQ(esign::cut_to_der(long_form).size(), 260u);
    std::string indefinite = std::string("\x30\x80", 2) + std::string(100, '\0');
    EXPECT_EQ(esign::cut_to_der(indefinite).size(), 102u);
    std::string too_long = std::string("\x30\x82\xFF\xFF", 4) + std::string(10, '\0');
    EXPECT_EQ(esign::cut_to_der(too_long).size(), 14u);
    EXPECT_EQ(esign::cut_to_der(std::string("\x30\x03\x02\x01\x05\x00\x00", 7)).size(), 5u);
    EXPECT_EQ(esign::cut_to_der("\x04\x01x").size(), 3u);
}

TEST(TrustVerdicts, StatusBitsInTheirOrder) {
    using esign::TrustKind;
    EXPECT_EQ(esign::trust_verdict(0).kind, TrustKind::trusted);
    EXPECT_EQ(esign::trust_verdict(0x20 | 0x1).kind, TrustKind::not_confirmed);
    EXPECT_EQ(esign::trust_verdict(0x4 | 0x20).kind, TrustKind::revoked);
    EXPECT_EQ(esign::trust_verdict(0x10000).kind, TrustKind::not_confirmed);
    EXPECT_EQ(esign::trust_verdict(0x1).kind, TrustKind::expired);
    struct Case {
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {0x108, "a certificate's signature is not valid; a certificate has an invalid extension (trust status 0x00000108)"},
        {0x10000000, "unknown problem (trust status 0x10000000)"},
        {0x100 | 0x400000, "a certificate has an invalid extension; unknown problem (trust status 0x00400100)"},
        {0x08000000, "a certificate has an unsupported critical extension (trust status 0x08000000)"},
    };
    for (const auto& c : cases) {
        const auto v = esign::trust_verdict(c.status);
        EXPECT_EQ(v.kind, TrustKind::system_reports);
        EXPECT_EQ(v.text, c.text);
    }
}

TEST(Verdicts, TrustAnswersAndTheirWordsAfterLaterUpdates) {
    auto checked = check_file("twice.pdf");
    auto first = checked.pass.results[0];  // self-made, later a second signature
    first.signer->self_signed = false;
    first.trust = esign::TrustVerdict{esign::TrustKind::trusted, {}};
    EXPECT_EQ(esign::verdict(first).text, "Valid: signed with a trusted ID; later changes are of allowed kinds.");
    EXPECT_EQ(esign::verdict(first).tone, esign::Tone::valid);
    first.trust_pending = true;
    EXPECT_EQ(esign::verdict(first).text,
              "Intact; later only fields, signatures or document details were added. Checking the signer's ID\u2026");
    auto second = checked.pass.results[1];
    second.trust = esign::TrustVerdict{esign::TrustKind::trusted, {}};
    EXPECT_EQ(esign::verdict(second).text, "Valid: signed with a trusted ID and not altered since.");
    second.trust = esign::TrustVerdict{esign::TrustKind::system_reports, "x"};
    EXPECT_EQ(esign::verdict(second).text, "Intact, but the system reports: x");
    second.trust = esign::TrustVerdict{esign::TrustKind::revoked, {}};
    EXPECT_EQ(esign::verdict(second).tone, esign::Tone::error);
}

// A file of many stretches is read stretch by stretch, each told to the caller once read, and
// judged as when read whole: intact as signed; altered by one byte far past the first stretch.
TEST(SignatureChecks, ALargeFileIsReadInStretchesAndJudgedWhole) {
    const std::string padding(40u << 20, 'x');
    const std::string contract = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /PieceInfo << /Pad 4 0 R >> >>",
         "<< /Length " + std::to_string(padding.size()) + " >>\nstream\n" + padding + "\nendstream"},
        "/Root 1 0 R");
    auto signed_file = esign::sign_document(contract, {}, {}, test::self_made_credentials("Big File"), kNow - 100);
    ASSERT_TRUE(signed_file) << pdf::core_error_text(signed_file.error());
    std::string altered = *signed_file;
    altered[altered.find("xxxx", 30u << 20)] = 'y';
    struct Case {
        const std::string* bytes;
        std::string_view verdict;
    } cases[] = {{&*signed_file, kSelfMade}, {&altered, "The document was altered after it was signed."}};
    for (const auto& c : cases) {
        auto doc = test::parse(*c.bytes);
        int stretches = 0;
        auto pass = esign::check_signatures(doc, *c.bytes, kNow, [&] { ++stretches; });
        ASSERT_EQ(pass.results.size(), 1u);
        pass.results[0].trust_pending = false;
        EXPECT_EQ(esign::verdict(pass.results[0]).text, c.verdict);
        EXPECT_GE(stretches, 3) << "40 MiB read in one piece";
    }
}
