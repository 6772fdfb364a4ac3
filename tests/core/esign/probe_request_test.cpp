// A signature request travelling on the command line: the sender seals (certifying with
// filling in and signing allowed), signer 1 signs by hand and finishes with a seal, signer 2
// signs and finishes; pdfsig, qpdf and our own check judge the result.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

test::CommandResult probe(std::vector<std::string> args) {
    args.insert(args.begin(), test::probe_path().string());
    return test::run(args);
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// The signers' fields in a blank part of the page, or over its text: the sender's
// certification allows filling them in and signing, wherever they lie.
class ProbeRequest : public ::testing::TestWithParam<bool> {};

TEST_P(ProbeRequest, SealedRoundTripStaysValid) {
    const bool over_text = GetParam();
    test::TempDir dir;
    auto path = [&](const std::string& name) { return (dir.path() / name).string(); };
    auto made = test::run({std::string(PELAGRIN_FIXTURES_DIR) + "/make_signing_ids.sh", path("ids")});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const std::string id = path("ids/rsa.p12");
    // Two lines of text, at 700 and 500.
    test::write_file(path("in.pdf"),
                     test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                                     test::stream_object("BT /F1 24 Tf 72 700 Td (This line is signed by both) Tj ET "
                                                         "BT /F1 24 Tf 72 500 Td (and so is this one) Tj ET"),
                                     "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                    "/Root 1 0 R"));
    auto at = [&](const char* blank, const char* text) { return std::string(over_text ? text : blank); };

    auto step = [&](std::vector<std::string> args) {
        auto r = probe(args);
        EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.out;
        return r.out;
    };
    step({"request", path("in.pdf"), path("r0.pdf"), "Ann Able <ann@example.org>", "Bob Baker <bob@example.org>",
          "--sender", "Sam Sender", "--sender-email", "sam@example.org", "--ordered", "yes"});
    step({"request-field", path("r0.pdf"), path("r1.pdf"), "0", "Signature", "1", at("72,600,272,640", "72,690,272,730")});
    step({"request-field", path("r1.pdf"), path("r2.pdf"), "0", "Date", "1", at("300,600,400,620", "300,695,400,715")});
    step({"request-field", path("r2.pdf"), path("r3.pdf"), "1", "Signature", "1", at("72,400,272,440", "72,490,272,530")});
    step({"request-field", path("r3.pdf"), path("r4.pdf"), "1", "Name", "1", at("300,400,460,420", "300,495,460,515")});

    // Refused while a signer has no name.
    auto refused = probe({"request-send", path("r1.pdf"), path("x.pdf")});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_NE(refused.out.find("Bob Baker has no field yet."), std::string::npos) << refused.out;

    auto sent = step({"request-send", path("r4.pdf"), path("sent.pdf"), "--seal", id, "--password", "pw",
                      "--message", "Please sign"});
    EXPECT_NE(sent.find("goes_to: Ann Able <ann@example.org>\n"), std::string::npos) << sent;
    EXPECT_NE(sent.find("subject: Please sign: sent.pdf"), std::string::npos) << sent;
    EXPECT_NE(sent.find("body: Please sign\n\nSam Sender"), std::string::npos) << sent;

    step({"request-sign", path("sent.pdf"), path("a1.pdf"), "Signer 1 Signature", "--look", "typed:Ann Able"});
    auto show = step({"request-show", path("a1.pdf"), "--acting", "0"});
    EXPECT_NE(show.find("left: 0"), std::string::npos) << show;
    EXPECT_NE(show.find("overview: Sam Sender asked for signatures (0 of 2 done)."), std::string::npos) << show;
    auto a_done = step({"request-send", path("a1.pdf"), path("a2.pdf"), "--finishing", "0", "--seal", id, "--password", "pw"});
    EXPECT_NE(a_done.find("goes_to: Bob Baker <bob@example.org>"), std::string::npos) << a_done;

    step({"request-sign", path("a2.pdf"), path("b1.pdf"), "Signer 2 Signature", "--look", "typed:Bob Baker"});
    auto b_done = step({"request-send", path("b1.pdf"), path("done.pdf"), "--finishing", "1"});
    EXPECT_NE(b_done.find("goes_to: Sam Sender <sam@example.org>"), std::string::npos) << b_done;
    EXPECT_NE(b_done.find("All signatures are now complete"), std::string::npos) << b_done;

    // Every revision is an update of the one before.
    const std::string sent_bytes = test::read_file(path("sent.pdf"));
    const std::string done_bytes = test::read_file(path("done.pdf"));
    EXPECT_EQ(done_bytes.substr(0, sent_bytes.size()), sent_bytes);

    auto verdict = test::run({"pdfsig", "-nocert", path("done.pdf")});
    EXPECT_EQ(count_of(verdict.out, "Signature Validation: Signature is Valid."), 2) << verdict.out;
    auto json = test::run({"qpdf", "--json", path("done.pdf")});
    EXPECT_EQ(count_of(json.out, "\"/Done\": true"), 2) << json.out.substr(0, 400);
    EXPECT_NE(json.out.find("\"/V\": \"u:Bob Baker\""), std::string::npos);
    show = step({"request-show", path("done.pdf")});
    EXPECT_NE(show.find("overview: Everyone has signed (2 of 2)."), std::string::npos) << show;
    EXPECT_NE(show.find("field: Signer 1 Signature signer=0 role=Signature value= filled=yes"), std::string::npos) << show;

    auto check = step({"sigcheck", path("done.pdf"), "--chain", "no"});
    // The sender's certification allows filling in and signing: no signature reads as broken,
    // nor as drawn over, and each signer's seal went into the field kept for it.
    EXPECT_EQ(check.find("tone: error"), std::string::npos) << check;
    EXPECT_EQ(check.find("draw over"), std::string::npos) << check;
    EXPECT_EQ(count_of(check, "verdict: Intact; later only fields, signatures or document details were added."), 2)
        << check;
    EXPECT_NE(check.find("signature: 2 Seal 1\n"), std::string::npos) << check;

    // Discarding keeps what finished signers filled.
    step({"request-discard", path("done.pdf"), path("gone.pdf")});
    show = step({"request-show", path("gone.pdf")});
    EXPECT_NE(show.find("request: none"), std::string::npos) << show;
}

INSTANTIATE_TEST_SUITE_P(Fields, ProbeRequest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OverText" : "InBlankSpace"; });
