// Signing end to end on the command line, checked by independent tools: poppler's pdfsig
// judges every signature, openssl verifies the CMS cut from /Contents over the byte range,
// qpdf checks the file's structure.
#include "support/hidden_library.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

// Runs the fixture script into a temporary directory that the object owns, so the keys and
// certificates belong to its lifetime. A failed script is recorded with EXPECT because ASSERT
// cannot return from a constructor; the test that asked for the IDs carries on.
struct Ids {
    test::TempDir dir;
    std::string path(const std::string& name) const { return (dir.path() / name).string(); }
    Ids() {
        auto made = test::run({std::string(PELAGRIN_FIXTURES_DIR) + "/make_signing_ids.sh", dir.path().string()});
        EXPECT_EQ(made.exit_code, 0) << made.out;
    }
};

// Made once per test program: the keys take a while.
const Ids& ids() {
    // Built on the first call and destroyed at program exit, so a reference taken by one test
    // stays valid for later ones.
    static const Ids made;
    return made;
}

// Takes the arguments by value so that the program's path can go in front; callers start with the
// subcommand.
test::CommandResult probe(std::vector<std::string> args) {
    args.insert(args.begin(), test::probe_path().string());
    return test::run(args);
}

// The signed bytes are a bytes from offset 0 and c bytes from offset b. The gap from a up to b
// holds the /Contents string, which cannot sign itself.
struct ByteRange {
    std::size_t a = 0, b = 0, c = 0;
};

// The newest signature's byte range and its CMS bytes.
ByteRange last_range(const std::string& bytes, std::string& cms) {
    std::smatch m;
    // Accepts spaces before the closing bracket, since the numbers may be padded to a fixed width.
    std::regex re(R"(/ByteRange \[0 (\d+) (\d+) (\d+) *\])");
    ByteRange r;
    // Each match overwrites the one before. Updates are appended to the file, so the last match is
    // the newest signature. The input must hold at least one such range.
    for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), re); it != std::sregex_iterator(); ++it) {
        r.a = std::stoull((*it)[1]);
        r.b = std::stoull((*it)[2]);
        r.c = std::stoull((*it)[3]);
    }
    // The gap includes the angle brackets around the hex string, so one character is left out at
    // each end. With a = 100 and b = 110, the eight digits at offsets 101 to 108 remain.
    std::string hex = bytes.substr(r.a + 1, r.b - r.a - 2);
    cms.clear();
    // Two digits make one byte, "30" becoming 0x30. Zero padding behind the CMS would be converted
    // as well and stay at the end of cms.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) cms += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return r;
}

// openssl verifies the detached CMS over [0, a) + [b, b + c) with the signer's own certificate.
void expect_openssl_verifies(const std::string& file, const std::string& certificate) {
    const std::string bytes = test::read_file(file);
    std::string cms;
    ByteRange r = last_range(bytes, cms);
    // The newest signature has to reach the end of the file. This also makes substr(r.b) below
    // exactly the c bytes of the second range. A failed ASSERT leaves only this helper, not the
    // calling test.
    ASSERT_EQ(r.b + r.c, bytes.size());
    test::TempDir dir;
    test::write_file(dir.path() / "sig.der", cms);
    test::write_file(dir.path() / "signed.bin", bytes.substr(0, r.a) + bytes.substr(r.b));
    // The CMS carries no content, so -content supplies the signed bytes, and -binary stops openssl
    // from translating line endings, which would change the digest. -CAfile makes the given
    // certificate the trust anchor, and -purpose any accepts it whatever use it was issued for.
    auto verified = test::run({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", (dir.path() / "sig.der").string(),
                               "-content", (dir.path() / "signed.bin").string(), "-CAfile", certificate, "-purpose", "any",
                               "-out", (dir.path() / "out").string()});
    EXPECT_EQ(verified.exit_code, 0) << verified.out;
}

// Returns only the text; the exit code is dropped, so callers must look for the verdict in the
// output.
std::string pdfsig(const std::string& file) { return test::run({"pdfsig", file}).out; }

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(ProbeSign, EveryKindOfIdSignsAVisibleSignature) {
    const Ids& id = ids();
    test::TempDir dir;
    const std::string in = (dir.path() / "in.pdf").string();
    test::write_file(in, test::make_simple_pdf());
    // The id part goes into the command line as it stands: a file with its password, or an nss:
    // name with its database and PIN. cert is what openssl verifies against, and signer is the
    // name expected in the drawn text.
    struct Case {
        std::vector<std::string> id;
        std::string cert;
        std::string signer;
    } cases[] = {
        {{id.path("rsa.p12"), "--password", "pw"}, id.path("rsa.pem"), "Rita Signer"},
        {{id.path("rsa-legacy.p12"), "--password", "pw"}, id.path("rsa.pem"), "Rita Signer"},
        {{id.path("ec.p12"), "--password", "pw"}, id.path("ec.pem"), "Elena Curve"},
        {{id.path("ec384.p12"), "--password", "pw"}, id.path("ec384.pem"), "Oscar Curve"},
        {{"nss:Store Signer", "--nssdb", id.path("nssdb"), "--pin", "dbpin"}, id.path("store.pem"), "Store Signer"},
        {{"nss:Store EC", "--nssdb", id.path("nssdb"), "--pin", "dbpin"}, id.path("storeec.pem"), "Store EC"},
    };
    for (const auto& c : cases) {
        // The same output name serves each round, so signing also has to replace an existing file.
        const std::string out = (dir.path() / "out.pdf").string();
        std::vector<std::string> args = {"sign", in, out};
        args.insert(args.end(), c.id.begin(), c.id.end());
        args.insert(args.end(), {"--page", "1", "--rect", "300,600,500,650", "--reason", "Approved", "--place", "Leeds",
                                 "--look", "typed:" + c.signer});
        auto signed_ = probe(args);
        ASSERT_EQ(signed_.exit_code, 0) << c.signer << ": " << signed_.out;
        const std::string bytes = test::read_file(out);
        // Signing must append an update: the input's bytes stay unchanged at the front, which is
        // what keeps earlier signatures valid.
        EXPECT_EQ(bytes.substr(0, test::read_file(in).size()), test::read_file(in));
        const std::string verdict = pdfsig(out);
        EXPECT_NE(verdict.find("Signature Validation: Signature is Valid."), std::string::npos) << c.signer << verdict;
        EXPECT_NE(verdict.find("Signature Type: ETSI.CAdES.detached"), std::string::npos) << verdict;
        EXPECT_NE(verdict.find("Total document signed"), std::string::npos) << verdict;
        expect_openssl_verifies(out, c.cert);
        // qpdf exits with 0 only when it finds neither errors nor warnings.
        auto check = test::run({"qpdf", "--check", out});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        const std::string text = test::run({"pdftotext", "-layout", out, "-"}).out;
        // Reads the visible signature back from the page text. The date is checked by its label
        // alone because its value changes with each run.
        for (const std::string& line : {"Digitally signed by " + c.signer, std::string("Date: "), std::string("Reason: Approved"),
                                       std::string("Place: Leeds")})
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

TEST(ProbeSign, SigningAgainKeepsTheFirstAndAFlippedByteIsCaught) {
    const Ids& id = ids();
    test::TempDir dir;
    auto path = [&](const char* n) { return (dir.path() / n).string(); };
    test::write_file(path("in.pdf"), test::make_simple_pdf());
    ASSERT_EQ(probe({"sign", path("in.pdf"), path("one.pdf"), id.path("rsa.p12"), "--password", "pw", "--certify", "2"}).exit_code, 0);
    // Asks for a certification on a file that is already signed. The command must still succeed,
    // but without certifying.
    auto second = probe({"sign", path("one.pdf"), path("two.pdf"), id.path("ec.p12"), "--password", "pw", "--certify", "1",
                         "--page", "1", "--rect", "50,50,250,100"});
    ASSERT_EQ(second.exit_code, 0) << second.out;
    const std::string one = test::read_file(path("one.pdf")), two = test::read_file(path("two.pdf"));
    EXPECT_EQ(two.substr(0, one.size()), one);
    // Certification only on the unsigned file.
    EXPECT_EQ(count(two, "/Reference"), 1);
    // two.pdf contains all of one.pdf, whose certification is the one counted here, so a total of
    // 1 means the second signature added none.
    EXPECT_EQ(count(two, "/TransformMethod /DocMDP"), 1);
    const std::string verdict = pdfsig(path("two.pdf"));
    EXPECT_EQ(count(verdict, "Signature is Valid."), 2) << verdict;

    std::string flipped = two;
    const std::size_t at = two.find("/Helvetica");
    ASSERT_NE(at, std::string::npos);
    // Changes the H of the font name to lower case. The length stays the same, so the byte ranges
    // still line up, and the byte lies in the first revision, which both signatures cover. Both
    // must therefore fail.
    flipped[at + 1] = 'h';
    test::write_file(path("flipped.pdf"), flipped);
    EXPECT_EQ(count(pdfsig(path("flipped.pdf")), "Signature is Valid."), 0);
}

TEST(ProbeSign, SealsOfSenderAndSigner) {
    const Ids& id = ids();
    test::TempDir dir;
    auto path = [&](const char* n) { return (dir.path() / n).string(); };
    test::write_file(path("in.pdf"), test::make_simple_pdf());
    // The sender seals first; the second call adds --finishing to seal as the signer on top of
    // that result.
    ASSERT_EQ(probe({"seal", path("in.pdf"), path("sent.pdf"), id.path("rsa.p12"), "--password", "pw"}).exit_code, 0);
    ASSERT_EQ(probe({"seal", path("sent.pdf"), path("back.pdf"), id.path("ec.p12"), "--password", "pw", "--finishing", "yes"})
                  .exit_code, 0);
    const std::string back = test::read_file(path("back.pdf"));
    EXPECT_EQ(back.substr(0, test::read_file(path("sent.pdf")).size()), test::read_file(path("sent.pdf")));
    EXPECT_NE(back.find("/T (Sender seal)"), std::string::npos);
    // The sender's certification kept an empty field for the signer's seal, which it went into.
    const std::string sent = test::read_file(path("sent.pdf"));
    EXPECT_NE(sent.find("/T (Seal)"), std::string::npos);
    // Zero-size rectangles make both fields invisible: the sender's own seal and the empty one
    // kept for the signer.
    EXPECT_EQ(count(sent, "/Rect [0 0 0 0]"), 2);
    // Cutting off the sent bytes leaves only the signer's update. It names one field in all, and
    // that is Seal, so the waiting field was filled and no new one was created.
    EXPECT_EQ(count(back.substr(sent.size()), "/T (Seal)"), 1);
    EXPECT_EQ(count(back.substr(sent.size()), "/T ("), 1);
    // P 2 permits filling in forms and signing, which the second seal relies on. One hit in the
    // whole file shows that the finishing seal did not certify again.
    EXPECT_EQ(count(back, "/P 2 /Type /TransformParams"), 1);
    // 3 is 1 for "signatures exist" plus 2 for "append only".
    EXPECT_NE(back.find("/SigFlags 3"), std::string::npos);
    EXPECT_EQ(count(pdfsig(path("back.pdf")), "Signature is Valid."), 2);
    EXPECT_EQ(test::run({"qpdf", "--check", path("back.pdf")}).exit_code, 0);
    const auto check = probe({"sigcheck", path("back.pdf"), "--chain", "no"});
    EXPECT_EQ(check.out.find("tone: error"), std::string::npos) << check.out;
}

TEST(ProbeSign, BadInputWritesNothing) {
    const Ids& id = ids();
    test::TempDir dir;
    auto path = [&](const char* n) { return (dir.path() / n).string(); };
    test::write_file(path("in.pdf"), test::make_simple_pdf());
    // Encrypted with user password u, owner password o and a 256-bit key.
    ASSERT_EQ(test::run({"qpdf", "--encrypt", "u", "o", "256", "--", path("in.pdf"), path("locked.pdf")}).exit_code, 0);
    test::write_file(path("junk.p12"), "not a digital ID");
    // error is the complete expected output. An empty one, used for the junk file, leaves only the
    // "error: " prefix to be checked.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"sign", path("locked.pdf"), path("out.pdf"), id.path("rsa.p12"), "--password", "pw"},
         "error: remove the password protection before signing\n"},
        {{"seal", path("in.pdf"), path("out.pdf"), id.path("rsa.p12"), "--password", "px"}, "error: That password is not correct.\n"},
        {{"sign", path("in.pdf"), path("out.pdf"), "nss:Store Signer", "--nssdb", id.path("nssdb"), "--pin", "nope"},
         "error: Could not sign with this certificate: the PIN is not correct.\n"},
        {{"sign", path("in.pdf"), path("out.pdf"), "nss:Store Signer", "--nssdb", id.path("nssdb")}, "error: PIN required\n"},
        {{"sign", path("in.pdf"), path("out.pdf"), path("junk.p12"), "--password", "pw"}, ""},
        {{"sign", path("in.pdf"), path("out.pdf"), id.path("rsa.p12"), "--password", "pw", "--field", "Nope"},
         "error: the document has no empty signature field of that name\n"},
    };
    for (const auto& c : cases) {
        auto r = probe(c.args);
        EXPECT_EQ(r.exit_code, 1) << r.out;
        // rfind from position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(r.out.rfind("error: ", 0), 0u) << r.out;
        if (!c.error.empty()) {
            EXPECT_EQ(r.out, c.error);
        }
        // The cases share one output path, so a file left by one of them would also fail those
        // after it.
        EXPECT_FALSE(std::filesystem::exists(path("out.pdf")));
    }
}

TEST(ProbeSign, DigitalIdListFiltersTheDatabaseAndMergesFiles) {
    const Ids& id = ids();
    // Files and passwords follow in pairs. Both rsa files hold the same certificate, which is
    // listed once under the first file's name; store.p12 adds no line because the database already
    // has its certificate.
    auto listed = probe({"ids", "--nssdb", id.path("nssdb"), id.path("rsa.p12"), "pw", id.path("rsa-legacy.p12"), "pw",
                         id.path("store.p12"), "pw"});
    ASSERT_EQ(listed.exit_code, 0) << listed.out;
    // The database's IDs come first, in its own order; the file's certificate once, after them.
    std::vector<std::string> lines;
    // Splits at line ends; text after the last newline would not be collected.
    for (std::size_t at = 0, next; (next = listed.out.find('\n', at)) != std::string::npos; at = next + 1)
        lines.push_back(listed.out.substr(at, next - at));
    ASSERT_EQ(lines.size(), 4u) << listed.out;
    EXPECT_EQ(lines.back(), "id: Rita Signer (self-made, rsa.p12)");
    // The file's entry is taken off before sorting because its place at the end is part of the
    // check, while the database's order is not fixed.
    lines.pop_back();
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"id: Plain Signer (self-made, certificate database)",
                                               "id: Store EC (self-made, certificate database)",
                                               "id: Store Signer (self-made, certificate database)"}));
    // One wrong password replaces the whole list with the error, database entries included.
    auto wrong = probe({"ids", "--nssdb", id.path("nssdb"), id.path("rsa.p12"), "nope"});
    EXPECT_EQ(wrong.out, "error: That password is not correct.\n");
}

TEST(ProbeSign, WithoutTheDatabaseLibraryTheListSaysSoAndKeepsTheFiles) {
    const Ids& id = ids();
    auto listed = test::run_without_library(
        "libnss3.so", {test::probe_path().string(), "ids", "--nssdb", id.path("nssdb"), id.path("rsa.p12"), "pw"});
    // An empty result means the library could not be hidden on this machine, so this has to come
    // before listed is dereferenced.
    TEST_NEEDS(listed.has_value(), test::kHidingLibraries);
    // A missing library is reported as a line of the list, not as a failure, and the IDs from
    // files still follow.
    EXPECT_EQ(listed->exit_code, 0) << listed->out;
    EXPECT_EQ(listed->out,
              "store: The certificate database cannot be used: its library (NSS, libnss3) is not installed.\n"
              "id: Rita Signer (self-made, rsa.p12)\n");
    // A database that is simply not there is nothing to tell.
    EXPECT_EQ(probe({"ids", "--nssdb", id.path("no-such-db"), id.path("rsa.p12"), "pw"}).out,
              "id: Rita Signer (self-made, rsa.p12)\n");
}

TEST(ProbeSign, PictureLooksLoseTheirPaper) {
    test::TempDir dir;
    auto path = [&](const char* n) { return (dir.path() / n).string(); };
    // White, light grey 220 and black pixels side by side.
    ASSERT_EQ(test::run({"convert", "-size", "1x1", "xc:white", "xc:rgb(220,220,220)", "xc:black", "+append", path("in.png")})
                  .exit_code, 0);
    ASSERT_EQ(probe({"look-picture", path("in.png"), path("out.png")}).exit_code, 0);
    // Turns the alpha channel into grey values and prints one line per pixel, so (0,0,0) means
    // fully transparent and (255,255,255) fully opaque.
    auto alpha = test::run({"convert", path("out.png"), "-alpha", "extract", "-depth", "8", "txt:-"}).out;
    EXPECT_NE(alpha.find("0,0: (0,0,0)"), std::string::npos) << alpha;
    // Light grey fades instead of vanishing. Its alpha of 60 is more than the 35 that plain
    // inversion, 255 - 220, would give.
    EXPECT_NE(alpha.find("1,0: (60,60,60)"), std::string::npos) << alpha;
    EXPECT_NE(alpha.find("2,0: (255,255,255)"), std::string::npos) << alpha;
}
