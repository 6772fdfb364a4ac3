// Every kind of certificate-and-key error, each reached through a real operation, with the
// sentence the user reads.
#include "openssl_keys.hpp"
#include "pki/cms.hpp"
#include "pki/pkcs12.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using pki_test::hex;

// EXPECT_FALSE records a failure without ending the test, so a result that unexpectedly succeeded
// gives a default PkiError here instead of a call to error() on a result that holds a value.
template <class T>
PkiError error_of(const PkiResult<T>& r) {
    EXPECT_FALSE(r);
    return r ? PkiError{} : r.error();
}

// Keeps the injected random failure to one scope: 0 makes the very first draw fail, and the
// destructor passes -1 on every way out. The operation under test has to run while the object is
// alive.
struct RandomFailure {
    explicit RandomFailure(int draws) { fail_system_random_after(draws); }
    ~RandomFailure() { fail_system_random_after(-1); }
};

TEST(PkiErrors, EveryKindReachedWithItsText) {
    const auto& p256 = pki_test::openssl_key("p256");
    const Bytes key = pki_test::pkcs8_of(p256.key);
    auto id = pkcs12::write_pkcs12(p256.der, key, "Name", "pw");
    ASSERT_TRUE(id);
    // Reads the key afresh on each call because it is moved into signer_of; the two credentials
    // below each need a signer of their own.
    auto signer = [&] {
        auto k = keys::read_private_key_info(key);
        EXPECT_TRUE(k);
        return keys::signer_of(std::move(*k));
    };
    const ByteView ranges[] = {view(std::string_view("a")), {}};
    // Builds by hand an ID file that holds p256.der and no key, from the inside out: the
    // certificate bag, the list of bags wrapped as data content, then the outer sequence, where
    // 020103 is a ready-made INTEGER 3. No MAC follows the content, and the read ends at the
    // missing private key, not at the password.
    const auto cert_only = [&] {
        const Bytes bag = asn1::encode_sequence(
            {asn1::encode_tlv(0x06, hex("2a864886f70d010c0a0103")),
             asn1::encode_tlv(0xA0, asn1::encode_sequence({asn1::encode_tlv(0x06, hex("2a864886f70d01091601")),
                                                           asn1::encode_tlv(0xA0, asn1::encode_tlv(0x04, p256.der))}))});
        const Bytes safe = asn1::encode_sequence(
            {asn1::encode_sequence({asn1::encode_tlv(0x06, hex("2a864886f70d010701")),
                                    asn1::encode_tlv(0xA0, asn1::encode_tlv(0x04, asn1::encode_sequence({bag})))})});
        return asn1::encode_sequence({hex("020103"), asn1::encode_sequence({asn1::encode_tlv(0x06, hex("2a864886f70d010701")),
                                                                           asn1::encode_tlv(0xA0, asn1::encode_tlv(0x04, safe))})});
    }();
    // The certificate is P-384 but signer() holds the P-256 key, so signing stops at the pairing
    // check. The credentials in right do match, which lets the signing time row get past that
    // check.
    x509::SigningCredentials mismatched{pki_test::openssl_key("p384").der, {}, signer()};
    x509::SigningCredentials right{p256.der, {}, signer()};
    // The first OID byte packs two arcs: 0x2a is 42 = 1 * 40 + 2, and 03 follows, which gives the
    // 1.2.3 quoted in the expected text.
    const Bytes unknown_oid = hex("2a03");
    // A well-formed OCTET STRING of one byte, so it is rejected as the wrong element and not for
    // broken encoding.
    const Bytes not_a_certificate = hex("0401ff");
    const asn1::AlgorithmIdentifier unknown_algorithm{unknown_oid, std::nullopt};

    // The operations run while this table is being built, in row order. The lambda's RandomFailure
    // is destroyed before the next row is evaluated, so the failure does not spread. In the last
    // row, 30 is a tag with no length byte after it.
    const struct {
        PkiErrorKind kind;
        PkiError error;
        std::string text;
    } cases[] = {
        {PkiErrorKind::WrongPassword, error_of(pkcs12::read_pkcs12(*id, "pv")), "The password for this digital ID file is not correct."},
        {PkiErrorKind::InvalidIdFile, error_of(pkcs12::read_pkcs12(hex("0401ff"), "pw")),
         "This is not a valid digital ID file (PKCS#12 / .pfx): unexpected element."},
        {PkiErrorKind::Unusable,
         error_of(pkcs12::read_pkcs12(hex("3011020103300c06092a864886f70d010702a000"), "pw")),
         "This digital ID file cannot be used: it is protected with a certificate instead of a password."},
        {PkiErrorKind::NotForSigning, error_of(pkcs12::read_pkcs12(cert_only, "pw")),
         "This digital ID file cannot be used for signing: it does not contain a private key."},
        {PkiErrorKind::BadCertificate, error_of(x509::parse_certificate(not_a_certificate)),
         "The certificate could not be read: this is not an X.509 certificate."},
        {PkiErrorKind::UnsupportedKey, error_of(keys::read_private_key_info(hex("304a1fcd31af6394d5a8f538186df27847"))),
         "Unsupported key type: key algorithm 1.3.132.0.10.10."},
        {PkiErrorKind::KeyMismatch, error_of(x509::sign_detached(mismatched, ranges, 0)),
         "The private key does not belong to the certificate of this digital ID."},
        {PkiErrorKind::BadSignatureData, error_of(cms::check_signed_data(hex("0400"), ranges)),
         "The digital signature data is damaged or not a CMS signature: unexpected element."},
        {PkiErrorKind::CannotVerify, error_of(x509::signature_algorithm(unknown_algorithm, std::nullopt)),
         "This digital signature cannot be checked: unknown signature algorithm 1.2.3."},
        {PkiErrorKind::Message, error_of(x509::sign_detached(right, ranges, -631152001)), "The signing time is out of range."},
        {PkiErrorKind::SigningFailed, error_of(right.key->sign(Bytes(20, 0))), "Signing failed: internal error."},
        {PkiErrorKind::RandomUnavailable, [] { RandomFailure f(0); return error_of(pkcs12::encrypt_pbes2(hex("00"), hex("00"))); }(),
         "The system random number generator is not available."},
        {PkiErrorKind::Malformed, error_of(asn1::read_element(hex("30"))), "Malformed data: unexpected end of data."},
    };
    // Values 0 to 12 make 13 kinds, one per row above. A kind inserted ahead of Malformed shifts
    // its value and stops the build, a reminder to add a row.
    static_assert(static_cast<int>(PkiErrorKind::Malformed) == 12);
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.kind, c.kind) << c.text;
        // Compares the whole sentence, so a wrong detail, such as another OID in the unsupported
        // key row, fails even when the kind is right.
        EXPECT_EQ(error_text(c.error), c.text);
    }
}

TEST(PkiErrors, DetailFraming) {
    // The closing period comes from the framing, not from the caller: an empty message still
    // yields one, so details are passed without it.
    EXPECT_EQ(error_text(PkiError::message("")), ".");
    EXPECT_EQ(error_text(PkiError::make(PkiErrorKind::Unusable, "")), "This digital ID file cannot be used: .");
    // The kinds without a detail ignore one.
    EXPECT_EQ(error_text(PkiError::make(PkiErrorKind::KeyMismatch, "ignored")),
              "The private key does not belong to the certificate of this digital ID.");
    EXPECT_EQ(error_text(PkiError::make(PkiErrorKind::WrongPassword, "ignored")), "The password for this digital ID file is not correct.");
}

}  // namespace
