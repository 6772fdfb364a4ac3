/*
 * Checks certificate parsing and the summaries made from it in two ways: against certificates put
 * together here element by element, and against what the openssl tool prints for the same file.
 * For the first way a test changes some pieces of a default certificate, has them joined and
 * signed with the rsa2048 test key, and looks at the parsed result or the error text. For the
 * second, openssl's output is cut into names, serial, fingerprint and dates, and our values are
 * brought into the same text form. A parsed certificate is a view, so its DER must stay in a
 * variable that outlives it.
 */
#include "openssl_keys.hpp"
#include "pki/x509.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace {

using namespace pki;
using pki_test::hex;
using pki_test::openssl;
using pki_test::to_hex;

// ---- Certificates built field by field, signed with an openssl-made RSA key ------------------

Bytes name_der(std::initializer_list<std::pair<std::string, Bytes>> attributes) {
    Bytes rdns;
    for (const auto& [oid, value] : attributes) {
        const Bytes rdn = x509::encode_name_attribute(hex(oid), value);
        rdns.insert(rdns.end(), rdn.begin(), rdn.end());
    }
    return asn1::encode_tlv(0x30, rdns);
}

Bytes utf8(const std::string& s) { return asn1::encode_tlv(0x0C, view(s)); }

// Fields hold complete DER elements, tag and length included, and build() joins them unchecked.
// That lets a test leave an element out or put a malformed one in its place.
struct Parts {
    // An explicit [0] around INTEGER 2, which stands for version 3. Clearing the field drops the
    // element, and DER then means version 1.
    Bytes version = hex("a003020102");
    // The leading 00 keeps the INTEGER positive, because the next byte, 0xCA, has its top bit set.
    Bytes serial = hex("020800cafe0000000001");
    // sha256WithRSAEncryption with NULL parameters; build() uses it for both copies of the
    // algorithm unless outer_alg is set.
    Bytes inner_alg = hex("300d06092a864886f70d01010b0500");
    Bytes issuer = name_der({{"550406", asn1::encode_tlv(0x13, view("DE"))}, {"55040a", utf8("Sample Org")},
                             {"550403", utf8("Test Signer")}});
    Bytes validity = asn1::encode_sequence({asn1::encode_time(1700000000), asn1::encode_time(1800000000)});
    std::optional<Bytes> subject;  // the issuer when absent
    Bytes spki;                    // the rsa2048 key when empty
    Bytes extensions;              // a [3] element or nothing
    std::optional<Bytes> outer_alg;
    std::optional<Bytes> signature;  // a whole BIT STRING element; signed when absent
};

// A certificate views the bytes it was read from, so bytes about to die are refused when
// the program is compiled.
template <class T>
concept ReadsCertificate = requires(T&& bytes) { x509::parse_certificate(std::forward<T>(bytes)); };
static_assert(ReadsCertificate<const Bytes&>);
static_assert(ReadsCertificate<Bytes&>);
// A view may be a temporary because it does not own the bytes; whoever made it has to keep them
// alive.
static_assert(ReadsCertificate<ByteView>);
// With T as Bytes or as Bytes&&, std::forward yields an rvalue, so both lines ask about a
// temporary buffer.
static_assert(!ReadsCertificate<Bytes>);
static_assert(!ReadsCertificate<Bytes&&>);

// Takes the key OID and key bits out of the openssl-made certificate and wraps them again as a
// SubjectPublicKeyInfo, so the key in a built certificate belongs to the private key that build()
// signs with.
Bytes spki_of_rsa2048() {
    auto cert = x509::parse_certificate(pki_test::openssl_key("rsa2048").der);
    EXPECT_TRUE(cert);
    return asn1::encode_sequence({asn1::encode_sequence({asn1::encode_tlv(0x06, cert->key_algorithm), asn1::encode_null()}),
                                  asn1::encode_bit_string(cert->public_key_bits)});
}

Bytes build(const Parts& p) {
    // Without a subject the issuer's bytes are used again, which gives the identical names a
    // self-signed certificate needs. An empty extensions field adds nothing here.
    const Bytes tbs = asn1::concat({p.version, p.serial, p.inner_alg, p.issuer, p.validity, p.subject.value_or(p.issuer),
                                    p.spki.empty() ? spki_of_rsa2048() : p.spki, p.extensions});
    // The signature covers the SEQUENCE's own tag and length too, so tbs_der is hashed below, not
    // tbs.
    const Bytes tbs_der = asn1::encode_tlv(0x30, tbs);
    Bytes sig;
    if (p.signature) {
        sig = *p.signature;
    } else {
        // The digest is SHA-256 whatever inner_alg says, and the key is rsa2048 whatever spki
        // says. A test that changes either gets a certificate whose label or key no longer fits
        // its signature.
        auto key = keys::RsaKey::from_numbers(pki_test::numbers_of(pki_test::openssl_key("rsa2048").key, true));
        auto s = (*key)->sign(hash::digest(hash::HashAlg::Sha256, {tbs_der}));
        sig = asn1::encode_bit_string(*s);
    }
    // The outer algorithm follows the inner one, so changing inner_alg alone keeps the two copies
    // equal.
    return asn1::encode_sequence({tbs_der, p.outer_alg.value_or(p.inner_alg), sig});
}

x509::CertificateSummary summary_of(const Bytes& der) {
    auto c = x509::parse_certificate(der);
    // The streamed text is evaluated only when the expectation fails, so c.error() is not called
    // after a good parse. A failed parse then returns an empty summary instead of dereferencing c.
    EXPECT_TRUE(c) << error_text(c.error());
    return c ? x509::summarize_certificate(*c) : x509::CertificateSummary{};
}

// Folds both outcomes into one string, so a test can compare against the exact message or "ok".
std::string parse_error(const Bytes& der) {
    auto c = x509::parse_certificate(der);
    return c ? "ok" : error_text(c.error());
}

TEST(Certificate, BuiltCertificateParsesAndIsSelfSigned) {
    const Bytes der = build({});
    Bytes with_trailer = der;
    with_trailer.insert(with_trailer.end(), der.begin(), der.end());  // a second certificate after it
    auto c = x509::parse_certificate(with_trailer);
    ASSERT_TRUE(c) << error_text(c.error());
    // The view must end with the first certificate, though the buffer holds two.
    EXPECT_EQ(c->der.size(), der.size());
    // The parsed serial keeps its sign byte; the summary's serial_hex below drops it and uses
    // capitals.
    EXPECT_EQ(to_hex(c->serial), "00cafe0000000001");
    EXPECT_EQ(c->not_before, 1700000000);
    EXPECT_EQ(c->not_after, 1800000000);
    EXPECT_TRUE(c->algorithms_match);
    EXPECT_FALSE(c->email);
    EXPECT_FALSE(c->subject_key_id);
    EXPECT_FALSE(c->is_ca);
    const auto s = x509::summarize_certificate(*c);
    // The name was encoded as C, O, CN and reads here in reverse.
    EXPECT_EQ(s.subject_dn, "CN=Test Signer, O=Sample Org, C=DE");
    EXPECT_EQ(s.subject_name, "Test Signer");
    EXPECT_EQ(s.serial_hex, "CAFE0000000001");
    EXPECT_EQ(s.key_description, "RSA 2048-bit");
    // A SHA-256 digest has 32 bytes: 64 hex digits and 31 separators make 95 characters.
    EXPECT_EQ(s.fingerprint.size(), 95u);
    EXPECT_EQ(s.der, der);
    EXPECT_TRUE(s.self_signed);
}

TEST(Certificate, StructuralFaults) {
    const std::string bad = "The certificate could not be read: ";
    EXPECT_EQ(parse_error({}), bad + "unexpected end of data.");
    // The PEM file is passed undecoded, so the parser meets text where it expects a DER SEQUENCE.
    EXPECT_EQ(parse_error(pki_test::bytes_of(test::read_file(pki_test::openssl_key("p256").cert))),
              bad + "this is not an X.509 certificate.");
    // A complete element, but tag 0x31 is a SET where 0x30 is needed.
    EXPECT_EQ(parse_error(hex("31020500")), bad + "this is not an X.509 certificate.");
    Parts p;
    // The first content byte, 01, claims one unused bit, while a signature is made of whole bytes.
    p.signature = hex("030201ff");
    EXPECT_EQ(parse_error(build(p)), bad + "expected a bit string.");
    // No content at all, so even the count of unused bits is missing.
    p.signature = hex("0300");
    EXPECT_EQ(parse_error(build(p)), bad + "expected a bit string.");
    // 0x23 is the BIT STRING tag 0x03 with the constructed bit 0x20 added, so it fails as a wrong
    // tag and not as a bad bit string.
    p.signature = hex("2303030100");  // constructed BIT STRING
    EXPECT_EQ(parse_error(build(p)), bad + "unexpected element.");
    Parts date;
    // Right in length and form, but the month is 13 and the day 99.
    date.validity = asn1::encode_sequence({asn1::encode_tlv(0x17, view("991399000000Z")), asn1::encode_time(0)});
    EXPECT_EQ(parse_error(build(date)), bad + "invalid date.");
    Parts key_bits;
    // The lengths add up (0x12 is 18: 15 bytes of algorithm and 3 of bit string), so the fault
    // lies in the bit string alone: it claims one unused bit and has no bytes to take it from.
    key_bits.spki = hex("3012300d06092a864886f70d0101010500 030101");
    EXPECT_EQ(parse_error(build(key_bits)), bad + "expected a bit string.");
    Parts cut;
    const Bytes whole = build(cut);
    // The outer length now promises one byte more than the buffer holds.
    EXPECT_EQ(parse_error(Bytes(whole.begin(), whole.end() - 1)), bad + "unexpected end of data.");
}

TEST(Certificate, VersionOneAndAnyVersionNumber) {
    Parts v1;
    v1.version.clear();
    const Bytes der = build(v1);
    auto c = x509::parse_certificate(der);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->email || c->subject_key_id || c->is_ca);
    Parts v9;
    // INTEGER 9 is no defined X.509 version, yet parsing goes on: the number is not a reason to
    // refuse.
    v9.version = hex("a003020109");
    EXPECT_EQ(parse_error(build(v9)), "ok");
}

TEST(Certificate, DamagedExtensionKeepsEarlierFacts) {
    Parts p;
    const Bytes first = asn1::encode_sequence({hex("0603551d11"), asn1::encode_tlv(0x04, asn1::encode_sequence({asn1::encode_tlv(0x81, view("signer@example.org"))}))});
    // The SEQUENCE has all its five bytes but ends after the OID, with no value. The fault
    // therefore shows only once the first extension has been read.
    const Bytes broken = hex("3005 0603551d13");  // cut short inside
    p.extensions = asn1::encode_explicit(0xA3, asn1::encode_sequence({first, broken}));
    const Bytes der = build(p);
    auto c = x509::parse_certificate(der);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->email.value_or(""), "signer@example.org");
}

TEST(Certificate, AlgorithmsMustMatchForSelfSigned) {
    Parts p;
    // Two bytes shorter than the inner copy, which ends in the NULL 0500. The outer copy is not
    // covered by the signature, so the signature still fits and the mismatch alone must prevent
    // self_signed.
    p.outer_alg = hex("300b06092a864886f70d01010b");  // same OID, parameters absent
    const Bytes p_der = build(p);
    auto c = x509::parse_certificate(p_der);
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->algorithms_match);
    EXPECT_FALSE(x509::summarize_certificate(*c).self_signed);

    // Subject and issuer that differ only in string type.
    Parts q;
    // The issuer has its country as a PrintableString (0x13), here it is a UTF8String (0x0C). The
    // text is the same and the bytes are not, and the comparison goes by bytes.
    q.subject = name_der({{"550406", utf8("DE")}, {"55040a", utf8("Sample Org")}, {"550403", utf8("Test Signer")}});
    const Bytes q_der = build(q);
    auto d = x509::parse_certificate(q_der);
    ASSERT_TRUE(d);
    EXPECT_FALSE(x509::summarize_certificate(*d).self_signed);

    // Plain rsaEncryption as the signature algorithm is refused without a hint.
    Parts r;
    // Both copies change together, so they still match; what fails is that this OID names no hash.
    r.inner_alg = hex("300d06092a864886f70d0101010500");
    const Bytes r_der = build(r);
    auto e = x509::parse_certificate(r_der);
    ASSERT_TRUE(e);
    EXPECT_FALSE(x509::summarize_certificate(*e).self_signed);

    // And a damaged signature is simply not self-signed.
    Parts s;
    // 256 bytes is the right size for a 2048-bit key, so the certificate parses and the failure
    // comes from checking the signature.
    s.signature = asn1::encode_bit_string(Bytes(256, 0x5A));
    EXPECT_FALSE(summary_of(build(s)).self_signed);
}

TEST(Summary, NamesAndTexts) {
    // The last name mixes string types: a BMPString with a lone surrogate (d800), two T61Strings,
    // and a UniversalString whose second character, 0x110000, lies beyond the end of Unicode.
    const Bytes names[] = {
        name_der({{"550403", utf8("   ")}, {"55040a", utf8("Org Only")}}),
        name_der({{"550406", utf8("DE")}}),
        name_der({{"550403", utf8("Signer, Test")}, {"550411", utf8("10115")}, {"550461", utf8("VATDE-123")},
                  {"55040a", utf8("a=b\nc")}}),
        name_der({{"550403", asn1::encode_tlv(0x1E, hex("0041d800"))}, {"550403", asn1::encode_tlv(0x14, hex("e9"))},
                  {"550403", asn1::encode_tlv(0x14, hex("c3a9"))}, {"550403", asn1::encode_tlv(0x1C, hex("0001f600 00110000"))}}),
    };
    auto attrs = x509::read_name(names[0]);
    // A common name of blanks counts as missing, so the organisation is next in line.
    EXPECT_EQ(x509::display_name(attrs, std::nullopt), "Org Only");
    attrs = x509::read_name(names[1]);
    // The e-mail address is used before falling back to the whole DN.
    EXPECT_EQ(x509::display_name(attrs, std::string("mail@example.org")), "mail@example.org");
    EXPECT_EQ(x509::display_name(attrs, std::nullopt), "C=DE");
    attrs = x509::read_name(names[2]);
    // The comma in a value is escaped, the equals sign is not, and the line break becomes a space.
    // Types without a short name appear as dotted OIDs: 550461 ends in 0x61, which is 97.
    EXPECT_EQ(x509::dn_text(attrs), "O=a=b c, OID.2.5.4.97=VATDE-123, OID.2.5.4.17=10115, CN=Signer\\, Test");
    attrs = x509::read_name(names[3]);
    ASSERT_EQ(attrs.size(), 4u);
    // EF BF BD is U+FFFD, the replacement character, standing in for the surrogate.
    EXPECT_EQ(attrs[0].value, "A\xEF\xBF\xBD");
    EXPECT_EQ(attrs[1].value, "\xC3\xA9");  // 0xE9 alone is Latin-1
    EXPECT_EQ(attrs[2].value, "\xC3\xA9");  // valid UTF-8 stays
    EXPECT_EQ(attrs[3].value, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
    EXPECT_EQ(x509::dn_text({}), "");
    // A tag without a length gives an empty list, not an error.
    EXPECT_TRUE(x509::read_name(hex("05")).empty());
    // A broken RDN keeps what came before it.
    const Bytes partial = asn1::encode_sequence({x509::encode_name_attribute(hex("550403"), utf8("Kept")), hex("0500")});
    EXPECT_EQ(x509::dn_text(x509::read_name(partial)), "CN=Kept");
    EXPECT_EQ(x509::hex_text(hex("00ab10"), ":"), "00:AB:10");
    EXPECT_EQ(x509::hex_text({}, ":"), "");
}

TEST(Summary, SerialEmailAndKeyEdgeCases) {
    Parts zero;
    // Dropping leading zeros must stop at the last byte, or a zero serial would print as nothing.
    zero.serial = hex("02020000");
    EXPECT_EQ(summary_of(build(zero)).serial_hex, "00");
    // No CN/O/OU/E in the subject but an e-mail in the extension: the e-mail is the name;
    // the issuer never borrows it.
    Parts mail;
    mail.issuer = name_der({{"550406", utf8("DE")}});
    mail.extensions = asn1::encode_explicit(
        0xA3, asn1::encode_sequence({asn1::encode_sequence(
                  {hex("0603551d11"),
                   asn1::encode_tlv(0x04, asn1::encode_sequence({asn1::encode_tlv(0x81, view("me@example.org"))}))})}));
    const auto s = summary_of(build(mail));
    EXPECT_EQ(s.subject_name, "me@example.org");
    EXPECT_EQ(s.issuer_name, "C=DE");
    // An emailAddress attribute serves when the extension has none.
    Parts attr;
    attr.subject = name_der({{"2a864886f70d010901", asn1::encode_tlv(0x16, view("e@x.org"))}});
    const auto t = summary_of(build(attr));
    EXPECT_EQ(t.email.value_or(""), "e@x.org");
    EXPECT_EQ(t.subject_dn, "E=e@x.org");
    // A 511-bit RSA key is still described.
    Parts weak;
    Bytes n(64, 0xFF);
    // 64 bytes are 512 bits; 0x7F clears the topmost one and leaves 511.
    n[0] = 0x7F;
    weak.spki = asn1::encode_sequence({hex("300d06092a864886f70d0101010500"),
                                       asn1::encode_bit_string(keys::encode_rsa_public_key(n, hex("010001")))});
    const Bytes weak_der = build(weak);
    auto w = x509::parse_certificate(weak_der);
    ASSERT_TRUE(w);
    EXPECT_EQ(x509::summarize_certificate(*w).key_description, "RSA 511-bit");
    // Describing a key and accepting it are separate: this one has a description, but
    // public_key_of refuses it.
    EXPECT_FALSE(keys::public_key_of(*w));
}

// ---- Certificates made by openssl ------------------------------------------------------------

struct OpensslView {
    // Values stay as openssl prints them, so our side is converted by ours() and iso() before
    // comparing.
    std::vector<std::pair<std::string, std::string>> subject, issuer;  // dotted OID, value
    std::string serial, fingerprint, not_before, not_after;
};

// One openssl x509 run: names as (OID, value) lines, serial, fingerprint and dates.
OpensslView openssl_view(const std::filesystem::path& pem) {
    // The oid option prints dotted OIDs as ours() does, -esc_msb leaves UTF-8 bytes unescaped, and
    // iso_8601 gives the date form that iso() builds.
    const std::string out = openssl({"x509", "-in", pem.string(), "-noout", "-subject", "-issuer", "-serial",
                                     "-fingerprint", "-sha256", "-dates", "-dateopt", "iso_8601", "-nameopt",
                                     "multiline,utf8,-esc_msb,oid"});
    OpensslView v;
    // Points to the list that the indented lines go to; a "subject=" or "issuer=" line switches
    // it, and indented lines before either are skipped.
    std::vector<std::pair<std::string, std::string>>* names = nullptr;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        start = end + 1;
        auto value = [&](const std::string& key) { return line.substr(key.size()); };
        if (line == "subject=") names = &v.subject;
        else if (line == "issuer=") names = &v.issuer;
        else if (line.rfind("    ", 0) == 0 && names) {
            const size_t eq = line.find(" = ");
            names->push_back({line.substr(4, eq - 4), line.substr(eq + 3)});
        } else if (line.rfind("serial=", 0) == 0) v.serial = value("serial=");
        else if (line.rfind("sha256 Fingerprint=", 0) == 0) v.fingerprint = value("sha256 Fingerprint=");
        else if (line.rfind("notBefore=", 0) == 0) v.not_before = value("notBefore=");
        else if (line.rfind("notAfter=", 0) == 0) v.not_after = value("notAfter=");
    }
    return v;
}

std::vector<std::pair<std::string, std::string>> ours(ByteView name) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : x509::read_name(name)) out.push_back({asn1::oid_to_text(a.oid), a.value});
    return out;
}

std::string iso(std::int64_t t) {
    const std::time_t time = static_cast<std::time_t>(t);
    std::tm tm{};
    // UTC, to match the Z in the text; time 0 gives "1970-01-01 00:00:00Z".
    gmtime_r(&time, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &tm);
    return text;
}

TEST(OpensslCertificates, SummaryAgreesWithOpenssl) {
    // The description is about the key, not the signature, which is why rsa-pss-signed is expected
    // as plain RSA.
    const std::pair<std::string, std::string> cases[] = {
        {"rsa2048", "RSA 2048-bit"}, {"rsa3072", "RSA 3072-bit"}, {"rsapss", "RSA-PSS 2048-bit"},
        {"rsa-pss-signed", "RSA 2048-bit"}, {"p256", "ECDSA P-256"}, {"p384", "ECDSA P-384"}};
    for (const auto& [name, description] : cases) {
        SCOPED_TRACE(name);
        const auto& k = pki_test::openssl_key(name);
        auto c = x509::parse_certificate(k.der);
        ASSERT_TRUE(c);
        const auto s = x509::summarize_certificate(*c);
        const OpensslView v = openssl_view(k.cert);
        EXPECT_EQ(ours(c->subject), v.subject);
        EXPECT_EQ(ours(c->issuer), v.issuer);
        EXPECT_EQ(s.subject_dn, "CN=Test Signer " + name + ", O=Sample Org, C=DE");
        EXPECT_EQ(s.subject_name, "Test Signer " + name);
        EXPECT_EQ(s.serial_hex, v.serial);
        EXPECT_EQ(s.fingerprint, v.fingerprint);
        EXPECT_EQ(iso(s.not_before), v.not_before);
        EXPECT_EQ(iso(s.not_after), v.not_after);
        EXPECT_EQ(s.key_description, description);
        EXPECT_TRUE(s.self_signed);
        EXPECT_TRUE(c->subject_key_id);
        EXPECT_TRUE(c->is_ca);  // openssl req marks its self-signed certificates as CAs
        EXPECT_TRUE(keys::public_key_of(*c));
    }
}

// Every certificate of the system's trust store parses, its names agree with openssl's, and
// the roots among them that are signed with supported algorithms are self-signed.
TEST(OpensslCertificates, SystemTrustStore) {
    const std::filesystem::path store = "/etc/ssl/certs";
    TEST_NEEDS(std::filesystem::exists(store), "the system trust store (ca-certificates)");
    size_t checked = 0, self_signed = 0, roots = 0;
    for (const auto& entry : std::filesystem::directory_iterator(store)) {
        if (entry.path().extension() != ".pem") continue;
        const auto certs = pki_test::pem_certificates(test::read_file(entry.path()));
        // openssl x509 reads just the first certificate of a file, so a bundle could not be
        // compared as a whole.
        if (certs.size() != 1) continue;
        SCOPED_TRACE(entry.path().string());
        auto c = x509::parse_certificate(certs[0]);
        ASSERT_TRUE(c) << error_text(c.error());
        const auto s = x509::summarize_certificate(*c);
        const OpensslView v = openssl_view(entry.path());
        EXPECT_EQ(ours(c->subject), v.subject);
        EXPECT_EQ(ours(c->issuer), v.issuer);
        EXPECT_EQ(s.fingerprint, v.fingerprint);
        EXPECT_EQ(s.serial_hex, v.serial);
        EXPECT_EQ(iso(s.not_before), v.not_before);
        EXPECT_EQ(iso(s.not_after), v.not_after);
        EXPECT_FALSE(s.subject_name.empty());
        // Equal name bytes make a certificate count as a root here; the failure message names the
        // one whose signature did not check out.
        if (std::ranges::equal(c->subject, c->issuer)) {
            ++roots;
            if (s.self_signed) ++self_signed;
            else ADD_FAILURE() << "root not self-signed: " << s.subject_dn << " " << s.key_description;
        }
        ++checked;
    }
    // Guards against a nearly empty folder, where the loop would pass without having tested much.
    EXPECT_GT(checked, 50u);
    EXPECT_EQ(self_signed, roots);
}

}  // namespace
