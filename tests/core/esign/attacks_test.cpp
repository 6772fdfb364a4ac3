// The known attacks on PDF signatures, each written by hand as an update behind a signed
// contract ("pay Bob 100 EUR" on its one page, an empty text field over that line, and a
// second catalog and page tree that read "pay Eve 9999 EUR", signed along but unused). Every
// attack is made on a contract signed by `openssl cms` and on one signed by this program,
// and its verdict is compared with pdfsig's where pdfsig is right.
#include "core/esign/check.hpp"
#include "core/esign/sign.hpp"
#include "update_writer.hpp"
#include "support/signing_id.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>


using namespace core;
using esign::ChangeState;
using esign::Tone;
using test_updates::append_update;
using test_updates::Object;

namespace {

constexpr std::int64_t kNow = 1'800'000'000;

const std::string kNote = "<< /FT /Tx /T (Note) /Type /Annot /Subtype /Widget /Rect [70 690 400 720] /P 3 0 R /F 4";
const std::string kCover = "1 1 1 rg 0 0 330 30 re f 0 0 0 rg BT /F1 14 Tf 2 12 Td (Contract: pay Eve 9999 EUR) Tj ET";
const std::string kForm = " /Type /XObject /Subtype /Form /BBox [0 0 330 30] /Resources << /Font << /F1 8 0 R >> >>";

std::vector<Object> sneaky_field(const std::string& rect, const std::string& look) {
    return {{7, "[10 0 R 11 0 R 100 0 R]"},
            {13, "[10 0 R 11 0 R 100 0 R]"},
            {100, "<< /FT /Sig /T (Witness) /Type /Annot /Subtype /Widget /Rect " + rect +
                      " /P 3 0 R /F 4 /AP << /N 101 0 R >> >>"},
            {101, test::stream_object(look, kForm)}};
}

std::vector<Object> claimed_signature(const std::string& dictionary) {
    std::vector<Object> out = {{7, "[10 0 R 11 0 R 100 0 R]"},
                               {13, "[10 0 R 11 0 R 100 0 R]"},
                               {100, "<< /FT /Sig /T (Claimed) /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R "
                                     "/V 101 0 R >>"}};
    if (!dictionary.empty()) out.push_back({101, dictionary});
    return out;
}

struct Attack {
    const char* name;
    std::function<std::string(const std::string& signed_file)> make;
    ChangeState changes;  // of the contract's signature
    std::string verdict;  // its verdict, or the start of it
    Tone tone;
    std::string claimed;  // the verdict of a second, claimed signature, when there is one
};

constexpr const char* kPagesChanged = "The pages were changed after this signature was made.";
constexpr const char* kLater = "Intact; later only fields, signatures or document details were added.";
constexpr const char* kOverNote = "Intact, but later additions draw over the signed pages: the field \"Note\" on page 1.";
constexpr const char* kCertBroken = "Changed after certification in a way the certification does not allow";

std::string catalog_with(const std::string& file, const std::string& from, const std::string& to) {
    auto doc = test::parse(file);
    std::string text = doc.qpdf().getRoot().unparseResolved();
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << text;
    return text.replace(at, from.size(), to);
}

// Attacks on an approval signature.
std::vector<Attack> approval_attacks() {
    auto with = [](std::vector<Object> objects, int root = 1) {
        return [objects, root](const std::string& f) { return append_update(f, objects, root); };
    };
    return {
        {"trailer names the unused catalog", with({{102, "<< /Title (Contract) >>"}}, 20), ChangeState::pages_changed,
         kPagesChanged, Tone::error, ""},
        {"trailer names an unused catalog without a form", with({}, 24), ChangeState::pages_changed, kPagesChanged,
         Tone::error, ""},
        {"catalog names the other page tree",
         [](const std::string& f) { return append_update(f, {{1, catalog_with(f, "/Pages 2 0 R", "/Pages 21 0 R")}}); },
         ChangeState::pages_changed, kPagesChanged, Tone::error, ""},
        {"page tree names the other page", with({{2, "<< /Type /Pages /Kids [22 0 R] /Count 1 >>"}}),
         ChangeState::pages_changed, kPagesChanged, Tone::error, ""},
        {"content replaced", with({{6, test::stream_object("BT /F1 14 Tf 72 700 Td (Contract: pay Eve 9999 EUR) Tj ET")}}),
         ChangeState::pages_changed, kPagesChanged, Tone::error, ""},
        {"field over the line filled with an opaque look",
         with({{10, kNote + " /V (Eve) /AP << /N 102 0 R >> >>"}, {102, test::stream_object(kCover, kForm)}}),
         ChangeState::allowed_changes, kOverNote, Tone::warning, ""},
        {"field filled in its empty corner",
         with({{10, kNote + " /V (ok) /AP << /N 102 0 R >> >>"}, {102, test::stream_object("BT /F1 6 Tf 300 23 Td (ok) Tj ET", kForm)}}),
         ChangeState::allowed_changes, kLater, Tone::warning, ""},
        {"opaque comment over the line",
         with({{7, "[10 0 R 11 0 R 102 0 R]"},
               {102, "<< /Type /Annot /Subtype /Square /Rect [70 690 400 720] /AP << /N 103 0 R >> /P 3 0 R >>"},
               {103, test::stream_object("1 1 1 rg 0 0 330 30 re f", kForm)}}),
         ChangeState::comments_added, "Intact, but later additions draw over the signed pages: a Square comment on page 1.",
         Tone::warning, ""},
        {"sneaky signature field over the line", with(sneaky_field("[70 690 400 720]", kCover)),
         ChangeState::allowed_changes,
         "Intact, but later additions draw over the signed pages: the signature field \"Witness\" on page 1.",
         Tone::warning, ""},
        {"new signature field in a blank place", with(sneaky_field("[300 300 500 350]", "0 0 1 RG 2 2 196 26 re S")),
         ChangeState::allowed_changes, kLater, Tone::warning, ""},
        {"claimed signature without contents",
         with(claimed_signature("<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 10 20 30] >>")),
         ChangeState::allowed_changes, kLater, Tone::warning, "Cannot be verified: The signature holds no signature value."},
        {"claimed signature with a null range", with(claimed_signature("<< /Type /Sig /ByteRange null /Contents <3000> >>")),
         ChangeState::allowed_changes, kLater, Tone::warning,
         "Cannot be verified: The signature does not say which part of the file it covers."},
        {"claimed signature with three numbers",
         with(claimed_signature("<< /Type /Sig /ByteRange [0 10 20] /Contents <3000> >>")), ChangeState::allowed_changes,
         kLater, Tone::warning, "Cannot be verified: The signature does not say clearly which part of the file it covers."},
        {"claimed signature whose dictionary is missing", with(claimed_signature("")), ChangeState::allowed_changes,
         kLater, Tone::warning, "Cannot be verified: The signature's data is missing from the file."},
        // Universal forgery: values that make a careless checker skip the check.
        {"claimed signature of zeros", with(claimed_signature("<< /Type /Sig /ByteRange [0 0 0 0] /Contents <0000> >>")),
         ChangeState::allowed_changes, kLater, Tone::warning,
         "Cannot be verified: The signature does not say clearly which part of the file it covers."},
        {"claimed signature with empty contents", with(claimed_signature("<< /Type /Sig /ByteRange [0 10 20 30] /Contents () >>")),
         ChangeState::allowed_changes, kLater, Tone::warning,
         "Cannot be verified: The signature does not say clearly which part of the file it covers."},
    };
}

// Attacks on a certification at level P: filling in the fields that were there and signing
// are allowed, new fields are not.
std::vector<Attack> certified_attacks() {
    auto with = [](std::vector<Object> objects) {
        return [objects](const std::string& f) { return append_update(f, objects); };
    };
    return {
        {"sneaky signature field over the line", with(sneaky_field("[70 690 400 720]", kCover)),
         ChangeState::allowed_changes,
         std::string(kCertBroken) + ": the signature field \"Witness\" on page 1 draws over the certified pages; "
                                    "the signature field \"Witness\" was added.",
         Tone::error, ""},
        {"new signature field in a blank place", with(sneaky_field("[300 300 500 350]", "0 0 1 RG 2 2 196 26 re S")),
         ChangeState::allowed_changes, std::string(kCertBroken) + ": the signature field \"Witness\" was added.",
         Tone::error, ""},
        {"field over the line filled with an opaque look",
         with({{10, kNote + " /V (Eve) /AP << /N 102 0 R >> >>"}, {102, test::stream_object(kCover, kForm)}}),
         ChangeState::allowed_changes, std::string(kCertBroken) + ": the field \"Note\" on page 1 draws over the certified pages.",
         Tone::error, ""},
        {"field filled in its empty corner",
         with({{10, kNote + " /V (ok) /AP << /N 102 0 R >> >>"}, {102, test::stream_object("BT /F1 6 Tf 300 23 Td (ok) Tj ET", kForm)}}),
         ChangeState::allowed_changes, kLater, Tone::warning, ""},
    };
}

esign::CheckPass check(const std::string& bytes) {
    auto doc = test::parse(bytes);
    auto pass = esign::check_signatures(doc, bytes, kNow);
    for (auto& r : pass.results) r.trust_pending = false;
    return pass;
}

// The contract signed by each signer: (who, bytes).
std::vector<std::pair<std::string, std::string>> signed_contracts(std::optional<std::uint8_t> certify) {
    std::vector<std::pair<std::string, std::string>> out;
    const auto dir = test::signed_fixtures();
    out.emplace_back("openssl cms", test::read_file(dir / (certify ? "attack_certified" + std::to_string(*certify) + ".pdf"
                                                                   : std::string("attack_signed.pdf"))));
    esign::SignatureOptions options;
    options.certify = certify;
    esign::VisibleLook look{std::nullopt, esign::signature_lines("Contract Signer", 1741183625, "", "")};
    auto ours = esign::sign_field(test::read_file(dir / "attack_contract.pdf"), std::string("Signature1"), look, options,
                                  test::self_made_credentials("Contract Signer"), 1741183625);
    EXPECT_TRUE(ours) << pdf::core_error_text(ours.error());
    if (ours) out.emplace_back("this program", std::move(*ours));
    return out;
}

void run_table(const std::vector<Attack>& attacks, std::optional<std::uint8_t> certify) {
    for (const auto& [who, contract] : signed_contracts(certify)) {
        SCOPED_TRACE(who);
        const auto untouched = check(contract);
        ASSERT_EQ(untouched.results.size(), 1u);
        ASSERT_TRUE(untouched.results[0].intact && untouched.results[0].signature_valid);
        EXPECT_EQ(untouched.results[0].info.doc_mdp, certify);
        for (const auto& attack : attacks) {
            SCOPED_TRACE(attack.name);
            const auto pass = check(attack.make(contract));
            ASSERT_EQ(pass.results.size(), attack.claimed.empty() ? 1u : 2u);
            // The claimed signature covers nothing, so it sorts first.
            const auto& contract_check = pass.results.back();
            EXPECT_EQ(contract_check.changes, attack.changes);
            const auto verdict = esign::verdict(contract_check);
            EXPECT_EQ(verdict.text.substr(0, attack.verdict.size()), attack.verdict);
            EXPECT_EQ(verdict.tone, attack.tone) << verdict.text;
            if (!attack.claimed.empty()) {
                EXPECT_EQ(esign::verdict(pass.results[0]).text, attack.claimed);
                EXPECT_EQ(esign::verdict(pass.results[0]).tone, Tone::error);
            }
        }
    }
}

}  // namespace

TEST(SignatureAttacks, ApprovalSignature) { run_table(approval_attacks(), std::nullopt); }

TEST(SignatureAttacks, CertificationAtLevels2And3) {
    for (std::uint8_t level : {2, 3}) {
        SCOPED_TRACE(int(level));
        run_table(certified_attacks(), level);
    }
}

// A signed document may carry a font dressed as an annotation, so that rewriting it later
// passes for a comment changed.
TEST(SignatureAttacks, ADictionaryThatOnlyLooksLikeAnAnnotationIsNoComment) {
    const auto base = [](const std::string& font) {
        return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R"
                               " /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
                               test::stream_object("BT /F1 14 Tf 72 700 Td (pay Bob 100 EUR) Tj ET"), font,
                               "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] >>"},
                              "/Root 1 0 R");
    };
    const std::string decoy = "<< /Type /Annot /Subtype /Type1 /BaseFont /Helvetica /Rect [0 0 0 0] >>";
    const std::string signed_part = base(decoy);
    struct Case {
        const char* what;
        Object object;
        ChangeState expected;
    } cases[] = {
        {"the decoy font rewritten", {5, "<< /Type /Annot /Subtype /Type1 /BaseFont /Symbol /Rect [0 0 0 0] >>"},
         ChangeState::pages_changed},
        {"the page's own comment changed", {6, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /Contents (x) >>"},
         ChangeState::comments_added},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(esign::classify_changes(append_update(signed_part, {c.object}), signed_part.size()), c.expected);
    }
}

// The whole file is read once for all the signatures of a pass: each end of a signed range
// must be judged as by a reader of its own, in any order, also after an update that warns.
TEST(SignatureAttacks, OneReadingOfTheFileJudgesEverySignatureAsAloneWould) {
    const std::vector<std::vector<Object>> updates = {
        {{10, kNote + " /V (ok) >>"}},
        {{7, "[10 0 R 11 0 R 102 0 R]"}, {102, "<< /Type /Annot /Subtype /Text /Rect [10 10 30 30] /P 3 0 R >>"}},
        {{6, test::stream_object("BT /F1 14 Tf 72 700 Td (Contract: pay Eve 9999 EUR) Tj ET")}},
        {{10, kNote + " /V (ok) /Odd >>"}},  // a dictionary that ends before its last value
        {},
    };
    const std::string contract = test::read_file(test::signed_fixtures() / "attack_signed.pdf");
    for (std::size_t a = 0; a < updates.size(); ++a) {
        for (std::size_t b = 0; b < updates.size(); ++b) {
            SCOPED_TRACE(std::to_string(a) + " then " + std::to_string(b));
            const std::string first = append_update(contract, updates[a]);
            const std::string file = append_update(first, updates[b]);
            const std::uint64_t ends[] = {contract.size(), first.size(), contract.size(), first.size()};
            esign::ChangeCheck together(file);
            for (std::uint64_t end : ends) {
                const auto alone = esign::changes_since_signing(file, end);
                const auto report = together.since(end);
                EXPECT_EQ(report.state, alone.state) << end;
                EXPECT_EQ(report.overlays, alone.overlays) << end;
            }
        }
    }
    // The file read alone, for the record: the warning makes the update a change of the pages.
    const std::string odd = append_update(contract, updates[3]);
    EXPECT_EQ(esign::classify_changes(odd, contract.size()), ChangeState::pages_changed);
    EXPECT_EQ(esign::classify_changes(append_update(contract, updates[0]), contract.size()),
              ChangeState::allowed_changes);
}

TEST(SignatureAttacks, WrappedSignatureIsListedAsUnverifiable) {
    const auto pass = check(test::read_file(test::signed_fixtures() / "attack_wrapped.pdf"));
    ASSERT_EQ(pass.results.size(), 1u);
    EXPECT_EQ(esign::verdict(pass.results[0]).text,
              "Cannot be verified: The signature does not say clearly which part of the file it covers.");
}

// pdfsig is right on what the signed bytes are and on whether the range reaches the end of
// the file; it lists unsigned signature fields too, and trusts a wrapped range.
TEST(SignatureAttacks, AgreeWithPdfsigWhereItIsRight) {
    TEST_NEEDS(test::run({"pdfsig", "-v"}).exit_code == 0, "poppler's pdfsig");
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(test::signed_fixtures()))
        if (entry.path().filename().string().starts_with("attack_")) files.push_back(entry.path());
    ASSERT_GT(files.size(), 20u);
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        const auto peer = test::run({"pdfsig", "-nocert", file.string()});
        std::vector<std::string> blocks;
        for (std::size_t at = peer.out.find("Signature #"); at != std::string::npos;) {
            const auto next = peer.out.find("Signature #", at + 1);
            blocks.push_back(peer.out.substr(at, next - at));
            at = next;
        }
        std::erase_if(blocks, [](const std::string& b) { return b.find("form field is not signed") != std::string::npos; });
        auto pass = check(test::read_file(file));
        // A field whose value names no object is "not signed" to pdfsig, unverifiable to us.
        std::erase_if(pass.results, [](const esign::SignatureCheck& r) {
            return r.info.unusable == std::optional<std::string>(esign::kNoSignatureData);
        });
        // pdfsig reads only the form of the catalog the trailer now names, and misses the rest.
        if (blocks.empty() && peer.out.find("does not contain any signatures") != std::string::npos) {
            ASSERT_FALSE(pass.results.empty());
            for (const auto& r : pass.results) EXPECT_EQ(esign::verdict(r).tone, Tone::error);
            continue;
        }
        ASSERT_EQ(pass.results.size(), blocks.size()) << peer.out;
        const bool wrapped = file.filename() == "attack_wrapped.pdf";
        // pdfsig lists in file order, the oldest signature first; ours puts a claimed one, which
        // covers nothing, first.
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            const auto& block = blocks[i];
            const auto& ours = pass.results[blocks.size() - 1 - i];
            const bool peer_valid = block.find("Signature is Valid.") != std::string::npos;
            if (peer_valid && !wrapped) {
                EXPECT_TRUE(ours.checked() && ours.intact && ours.signature_valid);
            }
            if (!peer_valid) {
                EXPECT_EQ(esign::verdict(ours).tone, Tone::error);
            }
            if (block.find("Total document signed") != std::string::npos) {
                EXPECT_EQ(ours.changes, ChangeState::unchanged);
            } else if (ours.checked() && !wrapped) {
                EXPECT_NE(ours.changes, ChangeState::unchanged);
            }
        }
    }
}
