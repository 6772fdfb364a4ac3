// The probe's CMS commands end to end: digital IDs made by openssl (modern and legacy)
// sign on the command line, openssl cms verifies, and our checker reports tampering.
#include "openssl_keys.hpp"

#include <gtest/gtest.h>

namespace {

using pki_test::openssl;

// Takes the arguments by value, so the executable's path can be put in front without touching the
// caller's list.
test::CommandResult probe(std::vector<std::string> args) {
    args.insert(args.begin(), test::probe_path().string());
    return test::run(args);
}

TEST(ProbeCms, SignWithOpensslIdsAndVerifyBothWays) {
    test::TempDir dir;
    const std::string data = (dir / "data.bin").string(), sig = (dir / "sig.der").string(), p12 = (dir / "id.p12").string();
    // The length is given because the literal holds a zero byte: 6 letters, the zero, 4 letters
    // and CR LF make 13. Without it the string would end after "binary". The zero and the CR LF
    // also show that the content is signed byte for byte, which is why openssl gets -binary below.
    test::write_file(data, std::string("binary\0data\r\n", 13));
    for (const char* name : {"rsa2048", "p256"}) {
        const auto& k = pki_test::openssl_key(name);
        // Each pass overwrites the same id.p12 and sig.der, so the last pass leaves a legacy P-256
        // ID behind for the wrong-password check after the loops.
        for (bool legacy : {false, true}) {
            std::vector<std::string> args = {"pkcs12", "-export", "-inkey", k.key.string(), "-in", k.cert.string(),
                                             "-out", p12, "-passout", "pass:pw"};
            if (legacy) args.push_back("-legacy");
            openssl(args);
            auto signed_ = probe({"cms-sign", p12, "pw", data, sig});
            // Stops here on failure, since sig.der could still hold the signature of the pass
            // before and openssl would then verify that one.
            ASSERT_EQ(signed_.exit_code, 0) << name << " " << signed_.out;
            // The signature is detached, so the content is passed separately. The signer's own
            // certificate serves as the trust anchor, and -purpose any keeps openssl from
            // demanding an e-mail signing certificate.
            openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", sig, "-content", data, "-CAfile", k.cert.string(),
                     "-purpose", "any", "-out", (dir / "out").string()});
            auto checked = probe({"cms-verify", sig, data});
            EXPECT_EQ(checked.exit_code, 0) << checked.out;
            // Searches for both lines as one string, so they must stay next to each other and in
            // this order.
            EXPECT_NE(checked.out.find("intact: yes\nsignature_valid: yes\n"), std::string::npos) << checked.out;
        }
    }
    auto wrong = probe({"cms-sign", p12, "px", data, sig});
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.out, "error: The password for this digital ID file is not correct.\n");

    // openssl's own signature, then the content changed.
    const auto& k = pki_test::openssl_key("rsa2048");
    // Without -nodetach the DER output leaves the content out, as cms-verify expects when it is
    // given a data file.
    openssl({"cms", "-sign", "-binary", "-outform", "DER", "-in", data, "-signer", k.cert.string(), "-inkey", k.key.string(),
             "-out", sig});
    EXPECT_EQ(probe({"cms-verify", sig, data}).exit_code, 0);
    // Differs from the signed content in a space for the zero byte and in the missing CR LF, so
    // the digest cannot match while the signature itself is untouched.
    test::write_file(dir / "other.bin", "binary data");
    auto altered = probe({"cms-verify", sig, (dir / "other.bin").string()});
    EXPECT_EQ(altered.exit_code, 1);
    EXPECT_NE(altered.out.find("error: The document was altered after it was signed.\n"), std::string::npos) << altered.out;
    std::string bytes = test::read_file(sig);
    // The RSA signature value is the last field of this DER structure, so the last byte but one
    // lies inside it. Flipping a bit there keeps every length valid: the file still parses and the
    // content digest still matches, which leaves the signature check as the one that fails.
    bytes[bytes.size() - 2] ^= 0x40;
    test::write_file(dir / "bad.der", bytes);
    auto bad = probe({"cms-verify", (dir / "bad.der").string(), data});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("error: The signature does not match its certificate.\n"), std::string::npos) << bad.out;
    // An empty OCTET STRING is well-formed DER but not the SEQUENCE that a CMS file starts with,
    // hence "unexpected element" and not a complaint about truncation. The length keeps the zero
    // byte in the string.
    test::write_file(dir / "junk.der", std::string("\x04\x00", 2));
    auto junk = probe({"cms-verify", (dir / "junk.der").string(), data});
    EXPECT_EQ(junk.out, "error: Cannot be verified: The digital signature data is damaged or not a CMS signature: unexpected element.\n");
}

// A leaf issued by an intermediate: the SignedData carries the chain, and openssl builds
// the path to the root from it.
TEST(ProbeCms, ChainFromTheIdFileIsCarried) {
    test::TempDir dir;
    auto path = [&](const std::string& n) { return (dir / n).string(); };
    for (const char* n : {"root", "inter", "leaf"})
        openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384", "-out", path(std::string(n) + ".key")});
    openssl({"req", "-x509", "-new", "-key", path("root.key"), "-subj", "/CN=Root", "-days", "30", "-out", path("root.pem")});
    // Without these extensions openssl would not accept the intermediate as an issuer, and
    // building the path would fail for a reason unrelated to the signature.
    test::write_file(path("ca.ext"), "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign\n");
    openssl({"req", "-new", "-key", path("inter.key"), "-subj", "/CN=Intermediate", "-out", path("inter.csr")});
    // An explicit serial number saves openssl from needing a serial file next to the CA
    // certificate.
    openssl({"x509", "-req", "-in", path("inter.csr"), "-CA", path("root.pem"), "-CAkey", path("root.key"), "-set_serial", "2",
             "-days", "30", "-extfile", path("ca.ext"), "-out", path("inter.pem")});
    openssl({"req", "-new", "-key", path("leaf.key"), "-subj", "/CN=Leaf", "-out", path("leaf.csr")});
    openssl({"x509", "-req", "-in", path("leaf.csr"), "-CA", path("inter.pem"), "-CAkey", path("inter.key"), "-set_serial", "3",
             "-days", "30", "-out", path("leaf.pem")});
    // The ID file gets the leaf and the intermediate but not the root, so the root can reach
    // openssl only through -CAfile.
    openssl({"pkcs12", "-export", "-inkey", path("leaf.key"), "-in", path("leaf.pem"), "-certfile", path("inter.pem"), "-out",
             path("id.p12"), "-passout", "pass:pw"});
    test::write_file(path("data"), "chained");
    auto signed_ = probe({"cms-sign", path("id.p12"), "pw", path("data"), path("sig")});
    ASSERT_EQ(signed_.exit_code, 0) << signed_.out;
    // The chain count leaves out the signer's own certificate: 1 stands for the intermediate.
    EXPECT_NE(signed_.out.find("key: ECDSA P-384\nchain: 1\n"), std::string::npos) << signed_.out;
    openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", path("sig"), "-content", path("data"), "-CAfile", path("root.pem"),
             "-purpose", "any", "-out", path("out")});
    auto checked = probe({"cms-verify", path("sig"), path("data")});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    EXPECT_NE(checked.out.find("signer: Leaf\n"), std::string::npos) << checked.out;
    // Here the leaf counts too, so leaf and intermediate make 2.
    EXPECT_NE(checked.out.find("certificates: 2\n"), std::string::npos) << checked.out;
}

// Without the crypto library's legacy module an RC2-protected file is reported as
// unsupported, not as a wrong password.
TEST(ProbeCms, MissingLegacyCipherIsNotAWrongPassword) {
    test::TempDir dir;
    const auto& k = pki_test::openssl_key("p256");
    const std::string p12 = (dir / "id.p12").string(), data = (dir / "d").string();
    openssl({"pkcs12", "-export", "-legacy", "-inkey", k.key.string(), "-in", k.cert.string(), "-out", p12, "-passout", "pass:pw"});
    test::write_file(data, "x");
    // The variable is set through env for this one process, and the directory it names is never
    // created, so no module can load from it. The file above was written with the normal settings
    // and the password is right, which leaves the cipher as the reason for the refusal.
    auto r = test::run({"env", "OPENSSL_MODULES=" + (dir / "none").string(), test::probe_path().string(), "cms-sign", p12, "pw",
                        data, (dir / "s").string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "error: This digital ID file cannot be used: unsupported encryption (1.2.840.113549.1.12.1.6).\n");
}

// A self-made ID from the probe signs too.
TEST(ProbeCms, SelfMadeIdSigns) {
    test::TempDir dir;
    const std::string p12 = (dir / "id.p12").string(), data = (dir / "d").string(), sig = (dir / "s").string();
    ASSERT_EQ(probe({"pki-id", p12, "Self Signer", "pw"}).exit_code, 0);
    test::write_file(data, "x");
    auto signed_ = probe({"cms-sign", p12, "pw", data, sig});
    ASSERT_EQ(signed_.exit_code, 0) << signed_.out;
    // A self-signed certificate has no issuers to carry, so the chain is 0.
    EXPECT_NE(signed_.out.find("key: RSA\nchain: 0\n"), std::string::npos) << signed_.out;
    auto checked = probe({"cms-verify", sig, data});
    EXPECT_EQ(checked.exit_code, 0) << checked.out;
    EXPECT_NE(checked.out.find("signer: Self Signer\n"), std::string::npos);
}

}  // namespace
