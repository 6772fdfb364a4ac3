/*
 * Creates self-signed digital IDs in memory and checks them against openssl as well as our own
 * PKCS#12 and certificate readers. The refusal tests start from a valid request, change one thing
 * and compare the outcome as text. The certificate tests pass a finished ID to a helper that
 * writes it to a temporary file, has openssl extract certificate and key, and returns the
 * certificate for a closer look at its fields and DER bytes. Start times are fixed, so the
 * expected dates can be written out. One test switches on a failure of the system's random source
 * and must switch it off again for the tests after it.
 */
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"
#include "pki_test_util.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using pki_test::hex;
using pki_test::openssl;
using pki_test::to_hex;

x509::SelfIdRequest request(const std::string& name) {
    x509::SelfIdRequest r;
    r.name = name;
    r.not_before = 1767225600;  // 2026-01-01
    // 1095 days, one less than the years 2026 to 2028 have, because 2028 is a leap year. The
    // certificate therefore ends on 31 December 2028.
    r.validity_days = 3 * 365;
    return r;
}

// Folds success and failure into one string, so a table can hold either "ok" or the exact message.
std::string outcome(const x509::SelfIdRequest& r, const std::string& password = "pw") {
    auto id = x509::make_self_signed_id(r, password);
    return id ? "ok" : error_text(id.error());
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(SelfId, RequestChecks) {
    // Tab, DEL and U+0085 are all control characters. Some literals in the table are split after a
    // hex escape because a following letter such as D or a would be read as part of the escape.
    const std::string chars = "The name contains characters that are not allowed.";
    // Lower-case letters are fine elsewhere in these tests, but length, digits and non-ASCII
    // letters are refused. A country of only spaces counts as not given, while a name of only
    // spaces is an error.
    const std::string country = "The country must be a two-letter code such as GB or US.";
    // "@a@b" passes and "@a" does not, so an address may begin with @ as long as another one
    // follows with text on both sides. The long case has 256 characters.
    const std::string mail = "The e-mail address is not valid.";
    // 253402300799 is the last second of the year 9999, the latest time a certificate can express.
    // A start one day earlier with a validity of 1 day ends exactly there and passes; one second
    // more is refused.
    const std::string range = "The validity dates are out of range.";
    // The upper limit is 100 times 365 = 36500 days, with no leap days added.
    const std::string days = "The validity must be between 1 day and 100 years.";
    using R = x509::SelfIdRequest;
    // Applies a change to a fresh valid request, so a refusal can only come from the field that
    // was changed.
    auto with = [](auto change) {
        R r = request("Jane Doe");
        change(r);
        return r;
    };
    // The limit of 64 counts characters, not bytes: 64 two-byte letters take 128 bytes and pass,
    // the 65th is refused. The 40 emoji need 160 bytes in UTF-8 and 80 units in UTF-16 and still
    // pass, so code points are what counts.
    const std::pair<R, std::string> cases[] = {
        {request(repeat("\xC3\xA9", 64)), "ok"},
        {request(repeat("\xC3\xA9", 65)), "The name must not be longer than 64 characters."},
        {request(repeat("\xF0\x9F\x98\x80", 40)), "ok"},
        {request("Jane\tDoe"), chars},
        {request("Jane\xC2\x85" "Doe"), chars},
        {request("Jane\x7F"), chars},
        {request("   "), "The name must not be empty."},
        {request(""), "The name must not be empty."},
        {with([](R& r) { r.country = "g"; }), country},
        {with([](R& r) { r.country = "gbr"; }), country},
        {with([](R& r) { r.country = "g1"; }), country},
        {with([](R& r) { r.country = "\xC3\xA9" "a"; }), country},
        {with([](R& r) { r.country = "   "; }), "ok"},
        {with([](R& r) { r.organisation = repeat("o", 65); }), "The organisation must not be longer than 64 characters."},
        {with([](R& r) { r.organisation = "Org\nName"; }), "The organisation contains characters that are not allowed."},
        {with([](R& r) { r.validity_days = 36500; }), "ok"},
        {with([](R& r) { r.validity_days = 36501; }), days},
        {with([](R& r) { r.validity_days = 0; }), days},
        {with([](R& r) { r.not_before = 0; }), "ok"},
        {with([](R& r) { r.not_before = -1; }), range},
        {with([](R& r) { r.not_before = 253402300799 - 86400; r.validity_days = 1; }), "ok"},
        {with([](R& r) { r.not_before = 253402300800 - 86400; r.validity_days = 1; }), range},
        {with([](R& r) { r.email = "a@b"; }), "ok"},
        {with([](R& r) { r.email = "@a@b"; }), "ok"},
        {with([](R& r) { r.email = "ab"; }), mail},
        {with([](R& r) { r.email = "@a"; }), mail},
        {with([](R& r) { r.email = "a@"; }), mail},
        {with([](R& r) { r.email = "a b@c"; }), mail},
        {with([](R& r) { r.email = "a@\xC3\xA9"; }), mail},
        {with([](R& r) { r.email = "a@" + repeat("b", 254); }), mail},
        {with([](R& r) { r.email = "  "; }), "ok"},
    };
    for (const auto& [r, want] : cases) EXPECT_EQ(outcome(r), want) << r.name << " " << r.validity_days;
}

// A digital ID is never written without a password: the key would be unprotected.
TEST(SelfId, RefusesEmptyPassword) {
    EXPECT_EQ(outcome(request("Jane Doe"), ""), "A digital ID needs a password that is not empty.");
}

TEST(SelfId, RandomFailureAtTheSerial) {
    fail_system_random_after(0);
    auto id = x509::make_self_signed_id(request("Jane Doe"), "pw");
    // Switched off before the assertion, because a failing ASSERT leaves the test at once and the
    // random source would stay broken for later tests.
    fail_system_random_after(-1);
    ASSERT_FALSE(id);
    EXPECT_EQ(id.error(), PkiError::random_unavailable());
}

struct Opened {
    Bytes der;
    std::string text;  // openssl x509 -text
};

std::string error_of(const PkiResult<pkcs12::Pkcs12Contents>& r) { return r ? "ok" : error_text(r.error()); }

// The certificate of an ID, read back by openssl from the PKCS#12 file and by our own reader,
// which must agree.
Opened open_with_openssl(const Bytes& id, const std::string& password) {
    test::TempDir dir;
    const auto p12 = (dir / "id.p12").string();
    test::write_file(p12, std::string(id.begin(), id.end()));
    const auto certs = pki_test::pem_certificates(openssl({"pkcs12", "-in", p12, "-passin", "pass:" + password, "-nokeys"}));
    // An EXPECT, since ASSERT cannot be used in a function that returns a value. Execution goes on
    // after a failure, so the empty list is handled below.
    EXPECT_EQ(certs.size(), 1u);
    openssl({"pkcs12", "-in", p12, "-passin", "pass:" + password, "-nokeys", "-out", (dir / "c.pem").string()});
    Opened o{certs.empty() ? Bytes{} : certs[0], openssl({"x509", "-in", (dir / "c.pem").string(), "-noout", "-text"})};
    // The key in the file belongs to the certificate.
    openssl({"pkcs12", "-in", p12, "-passin", "pass:" + password, "-nocerts", "-noenc", "-out", (dir / "k.pem").string()});
    // Equal moduli tie the private key to the certificate, and the check after it confirms that
    // the parts of the key fit together.
    EXPECT_EQ(openssl({"x509", "-in", (dir / "c.pem").string(), "-noout", "-modulus"}),
              openssl({"rsa", "-in", (dir / "k.pem").string(), "-noout", "-modulus"}));
    openssl({"rsa", "-in", (dir / "k.pem").string(), "-noout", "-check"});
    EXPECT_NE(pki_test::openssl_status({"pkcs12", "-in", p12, "-passin", "pass:" + password + "x", "-info", "-noout"}), 0);

    auto ours = pkcs12::read_pkcs12(id, password);
    // The message is only evaluated when the expectation fails, so error() is not called on a good
    // result.
    EXPECT_TRUE(ours) << error_text(ours.error());
    if (ours) {
        EXPECT_EQ(ours->certificate, o.der);
        EXPECT_TRUE(ours->others.empty());
        auto cert = x509::parse_certificate(ours->certificate);
        auto key = keys::public_key_of(*cert);
        EXPECT_TRUE(key && keys::key_matches(ours->key, *key));
    }
    EXPECT_EQ(error_of(pkcs12::read_pkcs12(id, password + "x")), "The password for this digital ID file is not correct.");
    return o;
}

// Splits the content of a constructed element into its direct children, without descending into
// them. Each read is dereferenced unchecked, so the content must be well-formed DER.
std::vector<asn1::DerElement> children(ByteView content) {
    std::vector<asn1::DerElement> out;
    asn1::DerCursor c{content};
    while (!c.empty()) out.push_back(*asn1::read_any(c));
    return out;
}

TEST(SelfId, FullCertificate) {
    // The spaces around the name and the lower-case country are deliberate input: the certificate
    // must show the trimmed name and "GB".
    x509::SelfIdRequest r = request("  Jane Q. Signer ");
    r.email = "jane@example.org";
    r.organisation = "Sample Org";
    r.country = "gb";
    auto id = x509::make_self_signed_id(r, "correct horse");
    ASSERT_TRUE(id);
    const Opened o = open_with_openssl(*id, "correct horse");
    for (const std::string want : {"Version: 3 (0x2)", "Issuer: C = GB, O = Sample Org, CN = Jane Q. Signer",
                                   "Subject: C = GB, O = Sample Org, CN = Jane Q. Signer", "Not Before: Jan  1 00:00:00 2026 GMT",
                                   "Not After : Dec 31 00:00:00 2028 GMT", "Public-Key: (2048 bit)",
                                   "X509v3 Basic Constraints: critical", "CA:FALSE", "X509v3 Key Usage: critical",
                                   "Digital Signature, Non Repudiation", "X509v3 Subject Key Identifier:",
                                   "email:jane@example.org", "Signature Algorithm: sha256WithRSAEncryption"})
        EXPECT_NE(o.text.find(want), std::string::npos) << want << "\n" << o.text;
    EXPECT_EQ(o.text.find("Authority Key Identifier"), std::string::npos);

    auto cert = x509::parse_certificate(o.der);
    ASSERT_TRUE(cert);
    // The two names must agree byte for byte, since that is how a certificate is matched to its
    // issuer.
    EXPECT_TRUE(std::ranges::equal(cert->issuer, cert->subject));
    EXPECT_EQ(to_hex(asn1::read_element(cert->subject)->content).substr(0, 26), "310b3009060355040613024742");  // C first, PrintableString
    ASSERT_EQ(cert->serial.size(), 16u);
    // With the top bit clear the INTEGER is positive without an extra zero byte, and with the next
    // bit set the first byte is never zero. Together they keep the serial at exactly 16 bytes.
    EXPECT_GE(cert->serial[0], 0x40);
    EXPECT_LE(cert->serial[0], 0x7F);
    EXPECT_EQ(cert->email.value_or(""), "jane@example.org");
    const auto s = x509::summarize_certificate(*cert);
    EXPECT_TRUE(s.self_signed);
    EXPECT_FALSE(s.is_ca);
    EXPECT_EQ(s.subject_dn, "CN=Jane Q. Signer, O=Sample Org, C=GB");
    // The subject key identifier is the SHA-1 of the RSAPublicKey.
    EXPECT_EQ(to_hex(*cert->subject_key_id), to_hex(hash::digest(hash::HashAlg::Sha1, {cert->public_key_bits})));

    // Extensions in order: basicConstraints and keyUsage critical, then SKI and SAN.
    asn1::DerCursor tbs{asn1::read_element(cert->tbs)->content};
    std::optional<asn1::DerElement> ext_block;
    while (!tbs.empty()) {
        auto e = asn1::read_any(tbs);
        // Tag 0xA3 is the explicit [3] field that wraps the extensions in a certificate body.
        if (e->tag == 0xA3) ext_block = *e;
    }
    ASSERT_TRUE(ext_block);
    const auto list = children(asn1::read_element(ext_block->content)->content);
    ASSERT_EQ(list.size(), 4u);
    const std::pair<std::string, bool> want[] = {{"551d13", true}, {"551d0f", true}, {"551d0e", false}, {"551d11", false}};
    for (size_t i = 0; i < 4; ++i) {
        const auto parts = children(list[i].content);
        EXPECT_EQ(to_hex(parts[0].content), want[i].first);
        // DER leaves out a default value, so the BOOLEAN is there only for a critical extension.
        // Otherwise the value follows the OID directly.
        EXPECT_EQ(parts[1].tag == 0x01, want[i].second) << i;
    }
    // An OCTET STRING around an empty SEQUENCE: CA:FALSE is the default and so is not written.
    EXPECT_EQ(to_hex(children(list[0].content)[2].encoding), "04023000");
    // The BIT STRING has 6 unused bits and the value c0, so just the first two bits are set:
    // digital signature and non-repudiation.
    EXPECT_EQ(to_hex(children(list[1].content)[2].encoding), "0404030206c0");
}

TEST(SelfId, MinimalCertificateAndTimeForms) {
    x509::SelfIdRequest r = request("Solo");
    // Certificates use UTCTime through 2049 and GeneralizedTime from 2050. Starting in 2049 and
    // ending 730 days later, on 1 January 2051, puts both forms into one certificate.
    r.not_before = 2493072000;  // 2049-01-01
    r.validity_days = 2 * 365;
    auto id = x509::make_self_signed_id(r, "pw");
    ASSERT_TRUE(id);
    const Opened o = open_with_openssl(*id, "pw");
    auto cert = x509::parse_certificate(o.der);
    ASSERT_TRUE(cert);
    EXPECT_EQ(x509::dn_text(x509::read_name(cert->subject)), "CN=Solo");
    EXPECT_FALSE(cert->email);
    EXPECT_EQ(cert->not_before, r.not_before);
    EXPECT_EQ(cert->not_after, r.not_before + 730 * 86400);
    EXPECT_NE(o.text.find("Not After : Jan  1 00:00:00 2051 GMT"), std::string::npos) << o.text;
    // notBefore as UTCTime, notAfter as GeneralizedTime.
    asn1::DerCursor tbs{asn1::read_element(cert->tbs)->content};
    // Skips version, serial number, signature algorithm and issuer, so the next element is the
    // validity.
    for (int i = 0; i < 4; ++i) (void)asn1::read_any(tbs);
    const auto validity = children(asn1::read_any(tbs)->content);
    EXPECT_EQ(validity[0].tag, 0x17);
    EXPECT_EQ(validity[1].tag, 0x18);
    // The request has no e-mail address, so the extension that would carry it must be absent
    // altogether, not empty.
    EXPECT_EQ(o.text.find("Subject Alternative Name"), std::string::npos);
    EXPECT_TRUE(x509::summarize_certificate(*cert).self_signed);
}

}  // namespace
