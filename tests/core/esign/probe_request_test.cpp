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

TEST(ProbeRequest, SealedRoundTripStaysValid) {
    test::TempDir dir;
    auto path = [&](const std::string& name) { return (dir.path() / name).string(); };
    auto made = test::run({std::string(PELAGRIN_FIXTURES_DIR) + "/make_signing_ids.sh", path("ids")});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const std::string id = path("ids/rsa.p12");
    test::write_file(path("in.pdf"), test::make_simple_pdf());

    auto step = [&](std::vector<std::string> args) {
        auto r = probe(args);
        EXPECT_EQ(r.exit_code, 0) << args[0] << ": " << r.out;
        return r.out;
    };
    step({"request", path("in.pdf"), path("r0.pdf"), "Ann Able <ann@example.org>", "Bob Baker <bob@example.org>",
          "--sender", "Sam Sender", "--sender-email", "sam@example.org", "--ordered", "yes"});
    step({"request-field", path("r0.pdf"), path("r1.pdf"), "0", "Signature", "1", "72,600,272,640"});
    step({"request-field", path("r1.pdf"), path("r2.pdf"), "0", "Date", "1", "300,600,400,620"});
    step({"request-field", path("r2.pdf"), path("r3.pdf"), "1", "Signature", "1", "72,500,272,540"});
    step({"request-field", path("r3.pdf"), path("r4.pdf"), "1", "Name", "1", "300,500,460,520"});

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
    // The sender's certification allows filling in and signing: no signature reads as broken.
    EXPECT_EQ(check.find("tone: error"), std::string::npos) << check;

    // Discarding keeps what finished signers filled.
    step({"request-discard", path("done.pdf"), path("gone.pdf")});
    show = step({"request-show", path("gone.pdf")});
    EXPECT_NE(show.find("request: none"), std::string::npos) << show;
}
