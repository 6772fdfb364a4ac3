// CMS SignedData: what we build verifies in openssl's cms command, and what openssl signs
// our checker accepts; the building and checking blocks on their edge cases.
#include "openssl_keys.hpp"
#include "pki/cms.hpp"
#include "pki/pkcs12.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using asn1::DerCursor;
using asn1::DerElement;
using pki_test::hex;
using pki_test::openssl;
using pki_test::to_hex;

// Takes the bare content bytes of an identifier, without tag and length.
Bytes oid(const Bytes& c) { return asn1::encode_tlv(0x06, c); }
// The parts must already be complete encodings; they are joined in the given order and not sorted.
Bytes seq(const std::vector<Bytes>& parts) {
    Bytes joined;
    for (const Bytes& p : parts) joined.insert(joined.end(), p.begin(), p.end());
    return asn1::encode_tlv(0x30, joined);
}

// Builds a signing identity from one of the named openssl keys: its certificate, the extra chain
// certificates and a signer that takes over the parsed private key. The certificate can be
// replaced afterwards, which is how the mismatch tests get a key that does not belong to it.
x509::SigningCredentials credentials(const std::string& name, std::vector<Bytes> chain = {}) {
    const auto& k = pki_test::openssl_key(name);
    auto key = keys::read_private_key_info(pki_test::pkcs8_of(k.key));
    EXPECT_TRUE(key);
    return {k.der, std::move(chain), keys::signer_of(std::move(*key))};
}

// Splits the content of a constructed element into its direct children. It stops at the first one
// that cannot be read and returns those before it. The elements view the caller's bytes, so that
// buffer has to outlive the result.
std::vector<DerElement> children(ByteView content) {
    std::vector<DerElement> out;
    DerCursor c{content};
    while (!c.empty()) {
        auto e = asn1::read_any(c);
        if (!e) break;
        out.push_back(*e);
    }
    return out;
}

// The fields of our SignedData: [0] version, digests, encap, certificates, signerInfos.
std::vector<DerElement> signed_data_fields(const Bytes& content_info) {
    // ContentInfo is a SEQUENCE of a type identifier and a [0] wrapper. Child 1 is that wrapper,
    // its single child is SignedData, and the children of that are the fields returned.
    auto outer = asn1::read_element(content_info);
    EXPECT_TRUE(outer);
    const auto ci = children(outer->content);
    return children(children(ci.at(1).content).at(0).content);
}

// Gives the fields of the first signer: version, signer identifier, digest algorithm, signed
// attributes, signature algorithm and signature value. Index 4 for the signer set relies on the
// certificates being present at index 3.
std::vector<DerElement> signer_info_fields(const Bytes& content_info) {
    const auto sd = signed_data_fields(content_info);
    return children(children(sd.at(4).content).at(0).content);
}

// Signs two fixed ranges and returns "ok" or the full sentence a user would see, so that tests can
// compare either.
std::string sign_outcome(const x509::SigningCredentials& c, std::int64_t time) {
    const ByteView ranges[] = {view(std::string_view("first")), view(std::string_view("second"))};
    auto sig = x509::sign_detached(c, ranges, time);
    return sig ? "ok" : error_text(sig.error());
}

// ---- Against openssl ------------------------------------------------------------------------------

TEST(CmsBuild, OpensslVerifiesOurSignatures) {
    test::TempDir dir;
    // The two parts stand for a file with a gap where the signature goes. The signature covers
    // them joined, which is what the content file holds.
    const std::string part1 = "%PDF-1.7 first part <", part2 = "> second part %%EOF";
    test::write_file(dir / "content", part1 + part2);
    for (const char* name : {"rsa2048", "p256", "p384"}) {
        const auto c = credentials(name);
        const ByteView ranges[] = {view(part1), view(part2)};
        auto sig = x509::sign_detached(c, ranges, 1750000000);
        ASSERT_TRUE(sig) << name << ": " << error_text(sig.error());
        test::write_file(dir / "sig.der", std::string(sig->begin(), sig->end()));
        const std::string ca = pki_test::openssl_key(name).cert.string();
        // The certificates are self-signed, so each serves as its own trust anchor. The option
        // -binary stops line-end conversion, which would change the digest, and "-purpose any"
        // keeps the certificate's intended use out of the verdict.
        openssl({"cms", "-verify", "-binary", "-inform", "DER", "-in", (dir / "sig.der").string(), "-content",
                 (dir / "content").string(), "-CAfile", ca, "-out", (dir / "out").string(), "-purpose", "any"});
        // One byte is added at the seam between the parts, and openssl has to reject the result.
        test::write_file(dir / "content2", part1 + "!" + part2);
        EXPECT_NE(pki_test::openssl_status({"cms", "-verify", "-binary", "-inform", "DER", "-in", (dir / "sig.der").string(),
                                            "-content", (dir / "content2").string(), "-CAfile", ca, "-out", (dir / "out").string(),
                                            "-purpose", "any"}),
                  0);

        // And our own checker agrees.
        auto checked = cms::check_signed_data(*sig, ranges);
        ASSERT_TRUE(checked);
        EXPECT_TRUE(checked->intact && checked->signature_valid) << name;
        EXPECT_EQ(checked->signing_time, 1750000000);
        EXPECT_EQ(checked->signer_certificate, c.certificate);
        // The reserved size is enough.
        EXPECT_LE(sig->size(), cms::estimate_signature_size(c.certificate, c.chain)) << name;
    }
}

// Covers what our own builder does not produce: PSS padding, a signature without signed
// attributes, SHA-384 and SHA-512 digests, and a signer named by key identifier.
TEST(CmsCheck, AcceptsOpensslSignaturesAndSeesTampering) {
    test::TempDir dir;
    const std::string content = "signed by openssl";
    test::write_file(dir / "content", content);
    const auto& rsa = pki_test::openssl_key("rsa2048");
    const auto& p384 = pki_test::openssl_key("p384");
    const struct {
        std::string name;
        const pki_test::OpensslKey& key;
        std::vector<std::string> extra;
        // The signing time is itself a signed attribute, so -noattr removes it as well.
        bool has_time;
    } cases[] = {
        {"RSA", rsa, {}, true},
        {"RSA-PSS", rsa, {"-keyopt", "rsa_padding_mode:pss"}, true},
        {"RSA without attributes", rsa, {"-noattr"}, false},
        {"P-384 with SHA-384", p384, {"-md", "sha384"}, true},
        {"P-384 with SHA-512, key identifier", p384, {"-md", "sha512", "-keyid"}, true},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"cms", "-sign", "-binary", "-outform", "DER", "-in", (dir / "content").string(), "-signer",
                                         c.key.cert.string(), "-inkey", c.key.key.string(), "-out", (dir / "sig").string()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        openssl(args);
        const Bytes sig = pki_test::bytes_of(test::read_file(dir / "sig"));
        // The content is split after "signed"; the digest over the parts must equal the one
        // openssl took over the whole.
        const ByteView parts[] = {view(std::string_view(content).substr(0, 6)), view(std::string_view(content).substr(6))};
        auto good = cms::check_signed_data(sig, parts);
        ASSERT_TRUE(good) << c.name << ": " << error_text(good.error());
        EXPECT_TRUE(good->intact && good->signature_valid) << c.name;
        EXPECT_EQ(good->signing_time.has_value(), c.has_time) << c.name;

        const ByteView altered[] = {view(std::string_view("signed by opensSl"))};
        auto bad_content = cms::check_signed_data(sig, altered);
        // Changed content is reported in the result and not as an error, because the signature
        // data itself can still be read.
        ASSERT_TRUE(bad_content);
        EXPECT_FALSE(bad_content->intact) << c.name;

        Bytes broken = sig;
        // The signature value is the last field, so a bit flipped three bytes from the end leaves
        // the structure readable and spoils just the value.
        broken[broken.size() - 3] ^= 0x01;  // inside the signature value
        auto bad_signature = cms::check_signed_data(broken, parts);
        ASSERT_TRUE(bad_signature) << c.name;
        EXPECT_FALSE(bad_signature->signature_valid) << c.name;
    }
}

// ---- Building ---------------------------------------------------------------------------------------

TEST(CmsBuild, SigningTimeRange) {
    // The accepted seconds run from the start of 1950 to the end of 9999, the last year that four
    // digits can hold. One second beyond either end is refused before a signature is returned.
    const auto c = credentials("p256");
    const std::string out_of_range = "The signing time is out of range.";
    EXPECT_EQ(sign_outcome(c, -631152000), "ok");
    EXPECT_EQ(sign_outcome(c, 253402300799), "ok");
    EXPECT_EQ(sign_outcome(c, -631152001), out_of_range);
    EXPECT_EQ(sign_outcome(c, 253402300800), out_of_range);
}

// Reads the built structure field by field. The order and exact bytes matter because the digest is
// taken over the encoding, so a different layout of the same facts would not verify.
TEST(CmsBuild, LayoutAttributesAndCertificates) {
    const auto& other = pki_test::openssl_key("rsa2048");
    const auto& p384 = pki_test::openssl_key("p384");
    const auto c = credentials("p256", {other.der, p384.der});
    const ByteView ranges[] = {view(std::string_view("a")), view(std::string_view("b"))};
    // The two times lie on each side of the change from UTCTime to GeneralizedTime, and the tag
    // inside the attribute must change with them.
    for (const auto& [time, tag] : {std::pair<std::int64_t, std::uint8_t>{2524607999, 0x17}, {2524608000, 0x18}}) {
        auto sig = x509::sign_detached(c, ranges, time);  // 2049-12-31T23:59:59Z, 2050-01-01T00:00:00Z
        ASSERT_TRUE(sig);
        const auto sd = signed_data_fields(*sig);
        EXPECT_EQ(to_hex(sd[0].encoding), "020101");
        // One digest algorithm in the set: SHA-256 with an explicit NULL.
        EXPECT_EQ(to_hex(sd[1].encoding), "310f300d06096086480165030402010500");
        EXPECT_EQ(to_hex(sd[2].encoding), "300b06092a864886f70d010701");  // detached: no eContent
        // Certificates in DER SET OF order, whatever the signer's place.
        std::vector<Bytes> want = {c.certificate, other.der, p384.der};
        // Comparing the complete encodings byte by byte gives the DER order.
        std::sort(want.begin(), want.end());
        std::vector<Bytes> got;
        for (const auto& e : children(sd[3].content)) got.push_back(to_bytes(e.encoding));
        EXPECT_EQ(sd[3].tag, 0xA0);
        EXPECT_EQ(got, want);

        const auto si = signer_info_fields(*sig);
        ASSERT_EQ(si.size(), 6u);
        // Version 1 goes with a signer named by issuer and serial number.
        EXPECT_EQ(to_hex(si[0].encoding), "020101");
        EXPECT_EQ(to_hex(si[4].encoding), "300a06082a8648ce3d040302");  // ecdsa-with-SHA256, no parameters
        const auto attributes = children(si[3].content);
        ASSERT_EQ(attributes.size(), 4u);
        // The order is that of the encodings, not of the identifiers. The length byte decides:
        // with the first time the attributes hold 24 bytes for the content type, 28 for the
        // signing time and 47 for the digest, so 9.5 precedes 9.4.
        const char* order[] = {"2a864886f70d010903", "2a864886f70d010905", "2a864886f70d010904", "2a864886f70d010910022f"};
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(to_hex(children(attributes[i].content)[0].content), order[i]);
        // An attribute is an identifier followed by a SET of values, so child 1 is the set and its
        // child 0 the value.
        EXPECT_EQ(children(children(attributes[1].content)[1].content)[0].tag, tag);
        EXPECT_EQ(to_hex(children(children(attributes[2].content)[1].content)[0].content),
                  to_hex(hash::digest(hash::HashAlg::Sha256, {view(std::string_view("ab"))})));
        // What was signed is the attributes as a SET.
        Bytes as_set = to_bytes(si[3].encoding);
        // In the message the attributes carry the tag A0, but the signature is made over the same
        // bytes with the SET tag 31.
        as_set[0] = 0x31;
        auto cert = x509::parse_certificate(c.certificate);
        auto pub = keys::public_key_of(*cert);
        EXPECT_TRUE(x509::verify_signature(*pub, {x509::SignatureScheme::Ecdsa, hash::HashAlg::Sha256, 0},
                                           hash::digest(hash::HashAlg::Sha256, {as_set}), si[5].content)
                        .value_or(false));
    }
    // With no chain: just the signer's certificate.
    auto alone = x509::sign_detached(credentials("rsa2048"), ranges, 0);
    ASSERT_TRUE(alone);
    EXPECT_EQ(children(signed_data_fields(*alone)[3].content).size(), 1u);
    // The algorithm is plain RSA with a NULL, without naming a hash; the digest algorithm has its
    // own field in the signer's data.
    EXPECT_EQ(to_hex(signer_info_fields(*alone)[4].encoding), "300d06092a864886f70d0101010500");
}

// The key is compared with the certificate before a signature comes out. The first case differs in
// the curve alone, the second in the kind of key.
TEST(CmsBuild, KeyOfAnotherCertificateIsRefused) {
    auto mismatched = credentials("p256");
    mismatched.certificate = pki_test::openssl_key("p384").der;
    EXPECT_EQ(sign_outcome(mismatched, 0), "The private key does not belong to the certificate of this digital ID.");
    auto rsa_cert = credentials("p256");
    rsa_cert.certificate = pki_test::openssl_key("rsa2048").der;
    EXPECT_EQ(sign_outcome(rsa_cert, 0), "The private key does not belong to the certificate of this digital ID.");
    auto junk = credentials("p256");
    // This is well-formed DER but an OCTET STRING, so the refusal is about the certificate and not
    // about the key.
    junk.certificate = hex("0401ff");
    EXPECT_EQ(sign_outcome(junk, 0), "The certificate could not be read: this is not an X.509 certificate.");
}

// The trial is a complete structure with zeros in place of the signature. It lets the space be
// reserved before the real signature exists, so its parts must be at least as long as the real
// ones.
TEST(CmsBuild, TrialAndEstimate) {
    const auto& rsa = pki_test::openssl_key("rsa2048");
    auto cert = x509::parse_certificate(rsa.der);
    ASSERT_TRUE(cert);
    auto trial = cms::build_trial_signed_data({}, *cert);
    ASSERT_TRUE(trial);
    const auto si = signer_info_fields(*trial);
    // An RSA signature is as long as the modulus: 2048 bits are 256 bytes.
    EXPECT_EQ(si[5].content.size(), 256u);
    EXPECT_TRUE(std::all_of(si[5].content.begin(), si[5].content.end(), [](std::uint8_t b) { return b == 0; }));
    // The estimate leaves 16 bytes on top of the trial's size.
    EXPECT_EQ(cms::estimate_signature_size(rsa.der, {}), trial->size() + 16);
    const auto attributes = children(si[3].content);
    EXPECT_EQ(to_hex(children(children(attributes[1].content)[1].content)[0].encoding), to_hex(asn1::encode_time(4102444800)));

    // These are the longest ECDSA encodings. For P-256 each of the two numbers takes up to 33
    // bytes plus a 2-byte header, and the outer header adds 2: 2 * 35 + 2 = 72. For P-384 it is 2
    // * 51 + 2 = 104.
    for (const auto& [name, length] : {std::pair<const char*, size_t>{"p256", 72}, {"p384", 104}}) {
        auto ec = x509::parse_certificate(pki_test::openssl_key(name).der);
        auto t = cms::build_trial_signed_data({}, *ec);
        ASSERT_TRUE(t);
        EXPECT_EQ(signer_info_fields(*t)[5].content.size(), length);
    }
    const std::vector<Bytes> chain = {Bytes(100, 1), Bytes(50, 2)};
    // When the certificate cannot be read there is no trial, and the size comes from a sum: twice
    // the 3-byte certificate, 150 bytes of chain and 4096 spare, 4252 in all.
    EXPECT_EQ(cms::estimate_signature_size(hex("0401ff"), chain), 2 * 3 + 150 + 4096u);
}

// ---- Checking blocks ------------------------------------------------------------------------------

// Two self-signed certificates with the same serial and different issuers.
struct SameSerial {
    Bytes a, b;
};
const SameSerial& same_serial() {
    // Built on the first call and kept, so later calls get the same pair without running openssl
    // again.
    static const SameSerial s = [] {
        test::TempDir dir;
        std::vector<Bytes> out;
        for (const char* name : {"A", "B"}) {
            const std::string key = (dir / (std::string(name) + ".key")).string(), pem = (dir / (std::string(name) + ".pem")).string();
            openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key});
            // Self-signing makes the issuer equal to the subject, so the names A and B set the
            // issuers apart while both serials are 5.
            openssl({"req", "-x509", "-new", "-key", key, "-subj", std::string("/CN=") + name, "-set_serial", "5", "-days", "3", "-out", pem});
            out.push_back(pki_test::pem_certificates(test::read_file(pem)).at(0));
        }
        return SameSerial{out[0], out[1]};
    }();
    return s;
}

// Turns the outcomes of a search into text: the error sentence, "none" when no certificate fits,
// or the subject name of the one found.
std::string found(const std::vector<x509::Certificate>& certs, const Bytes& sid) {
    auto e = asn1::read_element(sid);
    EXPECT_TRUE(e);
    auto r = cms::find_signer_certificate(certs, *e);
    if (!r) return error_text(r.error());
    if (!*r) return "none";
    return x509::summarize_certificate(**r).subject_name;
}

// Issuer and serial are compared first. If no issuer fits, the serial alone is accepted, but just
// when a single certificate has it; with two candidates the search gives up instead of picking
// one.
TEST(CmsCheck, FindingTheSigner) {
    const auto& s = same_serial();
    const std::vector<Bytes> both_der = {s.a, s.b};
    const auto both = cms::parse_certificates(both_der);
    const std::vector<Bytes> a_der = {s.a};
    const auto only_a = cms::parse_certificates(a_der);
    auto a = x509::parse_certificate(s.a);
    auto b = x509::parse_certificate(s.b);
    const Bytes issuer_a = to_bytes(a->issuer), issuer_b = to_bytes(b->issuer);
    // A well-formed name with the common name C, which neither certificate bears.
    const Bytes issuer_c = seq({asn1::encode_tlv(0x31, seq({oid(hex("550403")), asn1::encode_tlv(0x0C, pki_test::bytes_of("C"))}))});
    auto sid = [](const Bytes& issuer, const std::string& serial) { return seq({issuer, asn1::encode_tlv(0x02, hex(serial))}); };
    EXPECT_EQ(found(both, sid(issuer_a, "05")), "A");
    EXPECT_EQ(found(both, sid(issuer_b, "0005")), "B");  // an extra leading zero
    EXPECT_EQ(found(both, sid(issuer_c, "05")), "none");  // serial alone names two
    EXPECT_EQ(found(only_a, sid(issuer_c, "05")), "A");  // serial alone names one
    // The issuer fits but the serial does not, and a matching issuer alone is not enough.
    EXPECT_EQ(found(both, sid(issuer_a, "06")), "none");
    ASSERT_TRUE(a->subject_key_id);
    // The tag 80 marks the other form of identifier, the subject key identifier.
    EXPECT_EQ(found(both, asn1::encode_tlv(0x80, *a->subject_key_id)), "A");
    EXPECT_EQ(found(both, asn1::encode_tlv(0x80, hex("0102"))), "none");
    // An INTEGER is neither of the two forms, which is an error and not a search without result.
    EXPECT_EQ(found(both, hex("020101")), "Malformed data: unknown signer identifier.");
    EXPECT_EQ(error_text(cms::signer_certificate_missing()),
              "The digital signature data is damaged or not a CMS signature: the signer's certificate is not included.");
}

Bytes attribute(const char* type_hex, const Bytes& value) { return cms::encode_attribute(hex(type_hex), value); }

TEST(CmsCheck, SignedAttributes) {
    const Bytes cert = same_serial().a;
    const char* time = "2a864886f70d010905";
    const char* digest = "2a864886f70d010904";
    const char* v1 = "2a864886f70d010910020c";
    const char* v2 = "2a864886f70d010910022f";
    // Builds the attribute value that ties a signature to a certificate by its hash. Without an
    // algorithm, version 2 means SHA-256. The version 1 cases below reuse this form, where the
    // hash is SHA-1.
    auto ess_v2 = [&](const std::optional<Bytes>& alg, const Bytes& h) {
        Bytes id = alg ? seq({seq({oid(*alg)}), asn1::encode_tlv(0x04, h)}) : seq({asn1::encode_tlv(0x04, h)});
        return seq({seq({id})});
    };
    const Bytes sha512 = hex("608648016503040203");
    // The digest attribute appears twice, and the later value 02 is the one kept.
    const Bytes two_digests =
        asn1::concat({attribute(digest, asn1::encode_tlv(0x04, hex("01"))), attribute(digest, asn1::encode_tlv(0x04, hex("02")))});
    auto read = cms::read_signed_attributes(two_digests, cert);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->signing_time);
    EXPECT_EQ(to_hex(read->message_digest.value_or(Bytes{})), "02");
    // With no certificate hash among the attributes there is nothing to contradict, so the answer
    // is true.
    EXPECT_TRUE(read->certificate_hash_matches);

    // The hash must fit the algorithm named beside it: a right SHA-256 value labelled SHA-512 does
    // not match. A hash under an unknown algorithm cannot be compared and counts as a match.
    const struct {
        std::string name;
        Bytes attributes;
        bool matches;
    } cases[] = {
        {"v2 SHA-256 right", attribute(v2, ess_v2(std::nullopt, hash::digest(hash::HashAlg::Sha256, {cert}))), true},
        {"v2 SHA-256 wrong", attribute(v2, ess_v2(std::nullopt, Bytes(32, 0))), false},
        {"v2 SHA-512 right", attribute(v2, ess_v2(sha512, hash::digest(hash::HashAlg::Sha512, {cert}))), true},
        {"v2 SHA-512 given a SHA-256 hash", attribute(v2, ess_v2(sha512, hash::digest(hash::HashAlg::Sha256, {cert}))), false},
        {"v2 unknown hash", attribute(v2, ess_v2(hex("2a03"), Bytes(5, 0))), true},
        {"v1 SHA-1 right", attribute(v1, ess_v2(std::nullopt, hash::digest(hash::HashAlg::Sha1, {cert}))), true},
        {"v1 SHA-1 wrong", attribute(v1, ess_v2(std::nullopt, Bytes(20, 0))), false},
    };
    for (const auto& c : cases) {
        auto r = cms::read_signed_attributes(c.attributes, cert);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(r->certificate_hash_matches, c.matches) << c.name;
    }
    auto with_time = cms::read_signed_attributes(attribute(time, asn1::encode_time(1700000000)), cert);
    ASSERT_TRUE(with_time);
    EXPECT_EQ(with_time->signing_time, 1700000000);
    // A time of the wrong type is an error for the whole set of attributes; it is not treated as a
    // missing time.
    auto bad_time = cms::read_signed_attributes(attribute(time, hex("020101")), cert);
    ASSERT_FALSE(bad_time);
    EXPECT_EQ(bad_time.error().detail, "invalid date");
    auto bad_digest = cms::read_signed_attributes(attribute(digest, hex("020101")), cert);
    ASSERT_FALSE(bad_digest);
    EXPECT_EQ(bad_digest.error().detail, "unexpected element");
}

TEST(CmsCheck, SmallBlocks) {
    const Bytes ab = pki_test::bytes_of("ab");
    EXPECT_TRUE(cms::is_concatenation(ab, view(std::string_view("a")), view(std::string_view("b"))));
    // The first part alone already equals the whole, so the extra b must still make the answer
    // false.
    EXPECT_FALSE(cms::is_concatenation(ab, view(std::string_view("ab")), view(std::string_view("b"))));
    EXPECT_TRUE(cms::is_concatenation(Bytes{}, {}, {}));
    const ByteView parts[] = {view(std::string_view("a")), view(std::string_view("b"))};
    const Bytes d = hash::digest(hash::HashAlg::Sha384, {ab});
    EXPECT_TRUE(cms::digest_equals(hash::HashAlg::Sha384, parts, d));
    // A SHA-384 digest has 48 bytes, and its first 47 must not pass as equal.
    EXPECT_FALSE(cms::digest_equals(hash::HashAlg::Sha384, parts, ByteView(d).first(47)));
    EXPECT_EQ(error_text(cms::unknown_digest_error(hex("2a03"))), "This digital signature cannot be checked: unknown digest algorithm 1.2.3.");
    EXPECT_EQ(error_text(x509::unknown_signature_algorithm_error(hex("2a03"))),
              "This digital signature cannot be checked: unknown signature algorithm 1.2.3.");
    const ByteView list[] = {view(std::string_view("x")), {}};
    // The empty entry stays in the copied list, so positions and count are unchanged.
    EXPECT_EQ(cms::copy_certificate_list(list), (std::vector<Bytes>{pki_test::bytes_of("x"), Bytes{}}));
}

// Damages a good signature in one place at a time and compares the full sentence, so that each
// refusal comes from the intended check.
TEST(CmsCheck, StructuralRefusals) {
    const auto c = credentials("p256");
    const ByteView ranges[] = {view(std::string_view("x")), {}};
    auto good = x509::sign_detached(c, ranges, 0);
    ASSERT_TRUE(good);
    const std::string lead = "The digital signature data is damaged or not a CMS signature: ";
    auto text = [&](const Bytes& bytes) {
        auto r = cms::check_signed_data(bytes, ranges);
        return r ? std::string("ok") : error_text(r.error());
    };
    // The untouched signature has to pass first, or the refusals below would prove nothing.
    EXPECT_EQ(text(*good), "ok");
    EXPECT_EQ(text(hex("0400")), lead + "unexpected element.");
    // The outer length promises more than the 40 bytes that are left.
    EXPECT_EQ(text(Bytes(good->begin(), good->begin() + 40)), lead + "unexpected end of data.");
    // The identifier ends in 7.1, plain data, where signed data would be 7.2.
    EXPECT_EQ(text(seq({oid(hex("2a864886f70d010701")), asn1::encode_tlv(0xA0, seq({}))})), lead + "it is not signed data.");

    const auto sd = signed_data_fields(*good);
    // Keeps version, digest algorithms and content type from the good signature and replaces the
    // last two fields. The result is well-formed, so the checker gets as far as looking for a
    // signer.
    auto rebuild = [&](const Bytes& certificates, const Bytes& signer_infos) {
        const Bytes signed_data =
            seq({to_bytes(sd[0].encoding), to_bytes(sd[1].encoding), to_bytes(sd[2].encoding), certificates, signer_infos});
        return seq({oid(hex("2a864886f70d010702")), asn1::encode_tlv(0xA0, signed_data)});
    };
    // An empty SET stands in for the signers here, and an empty [0] for the certificates in the
    // next case.
    EXPECT_EQ(text(rebuild(to_bytes(sd[3].encoding), hex("3100"))), lead + "it does not contain a signer.");
    EXPECT_EQ(text(rebuild(hex("a000"), to_bytes(sd[4].encoding))), lead + "the signer's certificate is not included.");
    // A digest algorithm nobody knows.
    Bytes unknown_digest = *good;
    const Bytes sha256_oid = hex("0609608648016503040201");
    // The identifier also occurs in the digest set near the start, so the search runs over
    // reversed ranges to find the last occurrence. The base of the reverse iterator lies just
    // after the match, and one step back is the identifier's final byte.
    auto it = std::search(unknown_digest.rbegin(), unknown_digest.rend(), sha256_oid.rbegin(), sha256_oid.rend());
    ASSERT_NE(it, unknown_digest.rend());
    *(it.base() - 1) = 0x09;  // the signer's digestAlgorithm becomes 2.16.840.1.101.3.4.2.9
    EXPECT_EQ(text(unknown_digest), "This digital signature cannot be checked: unknown digest algorithm 2.16.840.1.101.3.4.2.9.");
}

}  // namespace
