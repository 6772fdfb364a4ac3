// The probe's certificate commands, end to end: an ID made on the command line opens in
// openssl, and its certificate's summary matches what openssl reads.
#include "pki_test_util.hpp"
#include "support/hidden_library.hpp"

#include <gtest/gtest.h>

namespace {

using pki_test::openssl;

// Returns the text after "key: " up to the end of that line, or an empty string if the key is
// missing. In "serial: 0A\n" the key is found at 0 and the newline at 10, so 10 - 0 - 6 - 2 = 2
// characters are taken from position 8. The match is not tied to the start of a line, so a key
// must not be the tail of an earlier label. The colon keeps "subject" apart from "subject_dn".
std::string line_of(const std::string& out, const std::string& key) {
    const size_t at = out.find(key + ": ");
    if (at == std::string::npos) return "";
    return out.substr(at + key.size() + 2, out.find('\n', at) - at - key.size() - 2);
}

TEST(ProbePki, MakeIdThenSummariseItsCertificate) {
    test::TempDir dir;
    const std::string p12 = (dir / "id.p12").string(), pem = (dir / "cert.pem").string();
    auto made = test::run({test::probe_path().string(), "pki-id", p12, "Probe Signer", "pw0rd", "--email", "p@example.org",
                           "--organisation", "Sample Org", "--country", "de", "--years", "2"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    // The certificate is taken out by openssl, so the summary below is tested on what the file
    // really holds.
    openssl({"pkcs12", "-in", p12, "-passin", "pass:pw0rd", "-nokeys", "-out", pem});
    auto shown = test::run({test::probe_path().string(), "cert", pem});
    ASSERT_EQ(shown.exit_code, 0) << shown.out;
    EXPECT_EQ(line_of(shown.out, "subject"), "Probe Signer");
    // The common name comes first and the country last, and the "de" from the command line appears
    // in capitals.
    EXPECT_EQ(line_of(shown.out, "subject_dn"), "CN=Probe Signer, O=Sample Org, C=DE");
    EXPECT_EQ(line_of(shown.out, "issuer_dn"), "CN=Probe Signer, O=Sample Org, C=DE");
    EXPECT_EQ(line_of(shown.out, "email"), "p@example.org");
    EXPECT_EQ(line_of(shown.out, "key"), "RSA 2048-bit");
    EXPECT_EQ(line_of(shown.out, "self_signed"), "yes");
    EXPECT_EQ(line_of(shown.out, "ca"), "no");
    // The whole output line is compared, which fixes the letter case and the separators of the
    // fingerprint as well as its value.
    const std::string fingerprint = openssl({"x509", "-in", pem, "-noout", "-fingerprint", "-sha256"});
    EXPECT_EQ("sha256 Fingerprint=" + line_of(shown.out, "fingerprint") + "\n", fingerprint);
    const std::string serial = openssl({"x509", "-in", pem, "-noout", "-serial"});
    EXPECT_EQ("serial=" + line_of(shown.out, "serial") + "\n", serial);
}

// The crypto library is opened at the first key, hash or certificate: a run that needs none
// starts without it, and one that does ends with the loader's own status and says why.
TEST(ProbePki, OnlyWorkWithKeysNeedsTheCryptoLibrary) {
    test::TempDir dir;
    const std::string sample =
        (std::filesystem::path(PELAGRIN_CORPUS_DIR) / "pdf" / "001-trivial_minimal-document.pdf").string();
    const std::string saved = (dir / "saved.pdf").string();
    // The result is optional, so it is tested before it is dereferenced.
    auto save = test::run_without_library("libcrypto.so.3", {test::probe_path().string(), "save", sample, saved});
    TEST_NEEDS(save.has_value(), test::kHidingLibraries);
    EXPECT_EQ(save->exit_code, 0) << save->out;
    // qpdf exits with 0 only if it finds neither errors nor warnings.
    EXPECT_EQ(test::run({"qpdf", "--check", saved}).exit_code, 0);

    const std::string p12 = (dir / "id.p12").string();
    const std::vector<std::string> make_id = {test::probe_path().string(), "pki-id", p12, "Probe Signer", "pw0rd"};
    auto missing = test::run_without_library("libcrypto.so.3", make_id);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->exit_code, 127) << missing->out;
    EXPECT_EQ(missing->out, "The crypto library (libcrypto.so.3) cannot be loaded.\n");
    // The failed run must not leave a partial file behind.
    EXPECT_FALSE(std::filesystem::exists(p12));
    // The same arguments succeed once the library can be found, so the failure above came from the
    // hidden library and not from the command line.
    auto present = test::run(make_id);
    EXPECT_EQ(present.exit_code, 0) << present.out;
    EXPECT_TRUE(std::filesystem::exists(p12));
}

TEST(ProbePki, Refusals) {
    test::TempDir dir;
    auto empty = test::run({test::probe_path().string(), "pki-id", (dir / "x.p12").string(), "Name", ""});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.out, "error: A digital ID needs a password that is not empty.\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "x.p12"));
    // A SEQUENCE that announces 5 bytes but has only 2, so the reader runs out of data inside it.
    test::write_file(dir / "junk.der", "\x30\x05\x02\x01");
    auto junk = test::run({test::probe_path().string(), "cert", (dir / "junk.der").string()});
    EXPECT_EQ(junk.exit_code, 1);
    EXPECT_EQ(junk.out, "error: The certificate could not be read: unexpected end of data.\n");
}

}  // namespace
