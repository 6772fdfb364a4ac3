/*
 * Checks RSA signing and the acceptance of RSA and elliptic-curve public keys, with keys made by
 * openssl and encodings built by hand. The signing tests load the raw numbers of a key, sign a
 * digest and compare the bytes with openssl's own signature. The public-key tests feed an
 * algorithm identifier, its parameters and the key bits into one function, either piece by piece
 * or cut out of a whole SubjectPublicKeyInfo. Refusals are compared by their exact text, so a
 * changed message fails here too.
 */
#include "openssl_keys.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>

namespace {

using namespace pki;
using pki_test::hex;
using pki_test::numbers_of;
using pki_test::openssl;
using pki_test::to_hex;

// Our signature equals openssl pkeyutl's (PKCS#1 v1.5 is deterministic) and verifies there;
// a key without CRT values gives the same bytes; repeated signing too.
TEST(RsaKey, SignsLikeOpenssl) {
    const auto& k = pki_test::openssl_key("rsa2048");
    auto key = keys::RsaKey::from_numbers(numbers_of(k.key, true));
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)->kind(), keys::KeyKind::Rsa);
    EXPECT_TRUE((*key)->has_crt());
    // Only the 32-byte hash goes into sign(), as pkeyutl also expects with digest:sha256. Both
    // sides then wrap the same hash, which is what makes a byte comparison possible.
    const Bytes digest = hash::digest(hash::HashAlg::Sha256, {pki_test::bytes_of("document bytes")});
    auto sig = (*key)->sign(digest);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->size(), 256u);
    // value_or turns a failed second signing into an empty value, so it shows up as a mismatch and
    // the error result is not dereferenced.
    EXPECT_EQ((*key)->sign(digest).value_or(Bytes{}), *sig);

    test::TempDir dir;
    test::write_file(dir / "digest", std::string(digest.begin(), digest.end()));
    test::write_file(dir / "sig", std::string(sig->begin(), sig->end()));
    openssl({"pkeyutl", "-verify", "-inkey", k.key.string(), "-pkeyopt", "digest:sha256", "-in", (dir / "digest").string(),
             "-sigfile", (dir / "sig").string()});
    openssl({"pkeyutl", "-sign", "-inkey", k.key.string(), "-pkeyopt", "digest:sha256", "-in", (dir / "digest").string(),
             "-out", (dir / "theirs").string()});
    EXPECT_EQ(test::read_file(dir / "theirs"), std::string(sig->begin(), sig->end()));

    // Without the primes and their derived values the signature has to come from n and d alone;
    // the result must not depend on which route was taken.
    auto plain = keys::RsaKey::from_numbers(numbers_of(k.key, false));
    ASSERT_TRUE(plain);
    EXPECT_FALSE((*plain)->has_crt());
    EXPECT_EQ((*plain)->sign(digest).value_or(Bytes{}), *sig);
}

TEST(RsaKey, SizesAndRefusals) {
    // A 488-bit modulus cannot hold the encoded message.
    keys::RsaNumbers tiny;
    // 61 bytes with the top bit set are 488 bits. A SHA-256 DigestInfo takes 19 + 32 = 51 bytes
    // and PKCS#1 v1.5 padding at least 11 more, so 62 are needed, one more than there are. The
    // numbers form no real key, yet from_numbers takes them, so the refusal has to come from
    // sign().
    tiny.n = Bytes(61, 0xC3);
    tiny.e = hex("010001");
    tiny.d = SecretBytes(60, 0x11);
    auto small = keys::RsaKey::from_numbers(tiny);
    ASSERT_TRUE(small);
    auto refused = (*small)->sign(Bytes(32, 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), PkiError::make(PkiErrorKind::SigningFailed, "message too long"));
    EXPECT_EQ(error_text(refused.error()), "Signing failed: message too long.");

    test::TempDir dir;
    openssl({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512", "-out", (dir / "k512").string()});
    auto k512 = keys::RsaKey::from_numbers(numbers_of(dir / "k512", true));
    ASSERT_TRUE(k512);
    // 512 bits are 64 bytes, enough for the 62 that the encoded message needs, so the smallest
    // size tried here still signs.
    EXPECT_EQ((*k512)->sign(Bytes(32, 7)).value_or(Bytes{}).size(), 64u);
}

TEST(RsaKey, GeneratedKeyHasCrtValues) {
    auto key = keys::RsaKey::generate();
    ASSERT_TRUE(key);
    EXPECT_EQ((*key)->modulus_bits(), 2048u);
    EXPECT_TRUE((*key)->has_crt());
    auto n = (*key)->numbers();
    ASSERT_TRUE(n);
    EXPECT_EQ(to_hex(n->e), "010001");
    // Two 1024-bit primes of 128 bytes each make up the 2048-bit modulus.
    EXPECT_EQ(n->p.size() + n->q.size(), 256u);
}

// An RSA SubjectPublicKeyInfo body (the BIT STRING contents) from raw INTEGER contents.
Bytes rsa_bits(const Bytes& n, const Bytes& e) {
    // The contents are written exactly as given. That lets a test build integers a normal encoder
    // would not produce: empty, with a spare leading zero, or with the top bit set and no zero
    // before it.
    return asn1::encode_sequence({asn1::encode_tlv(0x02, n), asn1::encode_tlv(0x02, e)});
}

// Gives an odd number of exactly this many bits, all of them ones. For 511 bits that is 64 bytes
// starting with 0x7F; for 16385 it is 2049 bytes starting with 0x01.
Bytes modulus_of_bits(int bits) {
    Bytes n((bits + 7) / 8, 0xFF);
    if (bits % 8) n[0] = static_cast<std::uint8_t>((1u << (bits % 8)) - 1);
    return n;
}

TEST(PublicKey, RsaChecks) {
    const Bytes rsa(std::begin(keys::oid::rsa_encryption), std::end(keys::oid::rsa_encryption));
    // These are the good halves of most rows, so that a refusal can be put down to the other
    // number. The rows pin both ends of each range: moduli of 512 to 16384 bits pass, as do the
    // odd exponents 3 and 0x1ffffffff, while 0x200000001 is too large.
    const Bytes n2048 = modulus_of_bits(2048), f4 = hex("010001");
    const struct {
        Bytes n, e;
        std::string want;
    } cases[] = {
        {modulus_of_bits(511), f4, "modulus too small"},
        {modulus_of_bits(512), f4, "ok"},
        {modulus_of_bits(16384), f4, "ok"},
        {modulus_of_bits(16385), f4, "modulus too large"},
        {n2048, hex("01"), "public exponent too small"},
        {n2048, hex("00"), "invalid exponent"},
        {n2048, hex("02"), "invalid exponent"},
        {n2048, hex("03"), "ok"},
        {n2048, hex("0200000001"), "public exponent too large"},
        {n2048, hex("01ffffffff"), "ok"},
        {hex("00ff"), hex("03"), "modulus too small"},
        {modulus_of_bits(1024), modulus_of_bits(1024), "invalid modulus"},
    };
    for (const auto& c : cases) {
        auto key = keys::public_key_from_info(rsa, std::nullopt, rsa_bits(c.n, c.e));
        const std::string got = key ? "ok" : key.error().detail;
        const std::string want = c.want == "ok" ? "ok" : "RSA public key not usable (" + c.want + ")";
        EXPECT_EQ(got, want) << c.n.size() << " " << to_hex(c.e);
        // Whatever the reason, a number outside the limits is an unsupported key and not a damaged
        // certificate; the malformed encodings further down give the other kind.
        if (!key) {
            EXPECT_EQ(key.error().kind, PkiErrorKind::UnsupportedKey);
        }
    }
    Bytes even = modulus_of_bits(1024);
    // Clearing the lowest bit makes the modulus even, which a product of two odd primes cannot be.
    even.back() = 0xFE;
    EXPECT_EQ(keys::public_key_from_info(rsa, std::nullopt, rsa_bits(even, f4)).error().detail,
              "RSA public key not usable (invalid modulus)");

    // A leading zero does not change the key; a "negative" modulus reads as positive.
    Bytes with_zero(n2048.size() + 1, 0);
    std::copy(n2048.begin(), n2048.end(), with_zero.begin() + 1);
    auto a = keys::public_key_from_info(rsa, std::nullopt, rsa_bits(with_zero, f4));
    auto b = keys::public_key_from_info(rsa, std::nullopt, rsa_bits(n2048, f4));
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b);
    // An INTEGER without contents and a NULL in place of the SEQUENCE fail while the structure is
    // read, before any limit is looked at, hence BadCertificate.
    auto empty = keys::public_key_from_info(rsa, std::nullopt, rsa_bits({}, f4));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), PkiError::make(PkiErrorKind::BadCertificate, "expected an integer"));
    auto not_seq = keys::public_key_from_info(rsa, std::nullopt, hex("0500"));
    ASSERT_FALSE(not_seq);
    EXPECT_EQ(not_seq.error(), PkiError::make(PkiErrorKind::BadCertificate, "unexpected element"));
}

struct Spki {
    Bytes der;
};

// The SubjectPublicKeyInfo of an openssl key in the given point form.
Spki spki_of(const std::string& name, const std::string& form) {
    test::TempDir dir;
    openssl({"pkey", "-in", pki_test::openssl_key(name).key.string(), "-pubout", "-outform", "DER", "-ec_conv_form", form,
             "-out", (dir / "pub").string()});
    Spki s;
    const std::string der = test::read_file(dir / "pub");
    s.der.assign(der.begin(), der.end());
    return s;
}

// Unwraps the outer SEQUENCE, then reads the algorithm and the BIT STRING in their encoded order.
// The first content byte of a BIT STRING counts its unused bits and is not part of the key, so
// subspan(1) drops it.
PkiResult<keys::PublicKey> key_from_spki(const Bytes& der) {
    asn1::DerCursor c{der};
    auto seq = asn1::read_sequence(c);
    EXPECT_TRUE(seq);
    asn1::DerCursor inner{seq->content};
    auto alg = asn1::read_algorithm_identifier(inner);
    auto bits = asn1::read_expected(inner, 0x03);
    EXPECT_TRUE(alg && bits);
    return keys::public_key_from_info(alg->oid, alg->parameters, bits->content.subspan(1));
}

TEST(PublicKey, EllipticCurvePoints) {
    for (const std::string name : {"p256", "p384"}) {
        // The compressed form holds x and only the parity of y. The two keys can compare equal
        // only if the missing y was worked out from the curve equation.
        const Spki full = spki_of(name, "uncompressed"), packed = spki_of(name, "compressed");
        auto a = key_from_spki(full.der), b = key_from_spki(packed.der);
        ASSERT_TRUE(a && b) << name;
        EXPECT_EQ(a->kind, name == "p256" ? keys::KeyKind::P256 : keys::KeyKind::P384);
        EXPECT_TRUE(*a == *b) << name;
    }
    const Bytes ec(std::begin(keys::oid::ec_public_key), std::end(keys::oid::ec_public_key));
    const Bytes p256 = asn1::encode_tlv(0x06, keys::oid::prime256v1);
    auto p256_param = asn1::read_element(p256);
    auto bad = [&](const Bytes& bits) {
        auto k = keys::public_key_from_info(ec, *p256_param, bits);
        return k ? std::string("ok") : k.error().detail;
    };
    const std::string invalid = "the elliptic-curve public key is not valid";
    // 0x04 announces both coordinates, which for P-256 takes 1 + 32 + 32 = 65 bytes; here there
    // are 33.
    Bytes short04(33, 0x11);
    short04[0] = 0x04;
    EXPECT_EQ(bad(short04), invalid);
    EXPECT_EQ(bad(hex("00")), invalid);
    EXPECT_EQ(bad({}), invalid);
    // This one has the right length and prefix, so only the check of the curve equation can refuse
    // it.
    Bytes off_curve(65, 0x01);
    off_curve[0] = 0x04;
    EXPECT_EQ(bad(off_curve), invalid);

    // The compact form (0x05 and x) takes the smaller of the two y roots.
    auto full = key_from_spki(spki_of("p256", "uncompressed").der);
    ASSERT_TRUE(full);
    Bytes compact(full->point.begin(), full->point.begin() + 33);
    compact[0] = 0x05;
    Bytes hybrid = full->point;
    hybrid[0] = 0x06;
    EXPECT_EQ(bad(hybrid), invalid);
    auto c = keys::public_key_from_info(ec, *p256_param, compact);
    ASSERT_TRUE(c);
    // This is the field prime of P-256. The two roots for one x are y and p - y, and since the key
    // is new in each run, the test works out which is smaller and expects equality with the full
    // key only when y is.
    const Bytes p = hex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");
    BIGNUM* y = BN_bin2bn(full->point.data() + 33, 32, nullptr);
    BIGNUM* pp = BN_bin2bn(p.data(), 32, nullptr);
    BIGNUM* other = BN_new();
    BN_sub(other, pp, y);
    EXPECT_EQ(*c == *full, BN_cmp(y, other) < 0);
    BN_free(y);
    BN_free(pp);
    BN_free(other);
}

TEST(PublicKey, RefusedAlgorithmsAndCurves) {
    const Bytes ec(std::begin(keys::oid::ec_public_key), std::end(keys::oid::ec_public_key));
    const Bytes null = asn1::encode_null(), p521 = asn1::encode_tlv(0x06, hex("2b81040023"));
    const Bytes k1 = asn1::encode_tlv(0x06, hex("2b8104000a"));
    auto text = [](PkiResult<keys::PublicKey> r) { return r ? std::string("ok") : error_text(r.error()); };
    // The lone 0x04 is no valid point, so these messages also show that the curve is judged before
    // the point. NULL parameters and absent ones are reported alike.
    EXPECT_EQ(text(keys::public_key_from_info(ec, *asn1::read_element(null), hex("04"))),
              "Unsupported key type: elliptic curve with explicit parameters.");
    EXPECT_EQ(text(keys::public_key_from_info(ec, std::nullopt, hex("04"))),
              "Unsupported key type: elliptic curve with explicit parameters.");
    EXPECT_EQ(text(keys::public_key_from_info(ec, *asn1::read_element(p521), hex("04"))),
              "Unsupported key type: elliptic curve P-521.");
    EXPECT_EQ(text(keys::public_key_from_info(ec, *asn1::read_element(k1), hex("04"))),
              "Unsupported key type: elliptic curve secp256k1.");
    EXPECT_EQ(text(keys::public_key_from_info(hex("2b6570"), std::nullopt, hex("00"))), "Unsupported key type: Ed25519.");
    EXPECT_EQ(text(keys::public_key_from_info(hex("2a864886f70d01010b"), std::nullopt, hex("00"))),
              "Unsupported key type: key algorithm 1.2.840.113549.1.1.11.");
    EXPECT_EQ(keys::key_algorithm_name(hex("2a8648ce380401")), "DSA");
    EXPECT_EQ(keys::key_algorithm_name(hex("2b6571")), "Ed448");
    EXPECT_EQ(keys::curve_name(hex("2b81040022")), "P-384");
    // An unknown identifier is shown in dotted form: the first byte 0x2a is 42 = 1 * 40 + 2 and
    // gives 1.2, then 03 gives the last part.
    EXPECT_EQ(keys::curve_name(hex("2a03")), "1.2.3");
}

}  // namespace
