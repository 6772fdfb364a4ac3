// Private keys of digital-ID files (PKCS#8 over PKCS#1 RSA and SEC 1 EC keys) and the
// elliptic-curve signing key with deterministic nonces.
#include "openssl_keys.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"
#include "pki/x509.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using keys::KeyKind;
using pki_test::hex;
using pki_test::to_hex;

// Only the content bytes of each object identifier; oid() adds the tag and length.
const Bytes kP256 = hex("2a8648ce3d030107"), kP384 = hex("2b81040022"), kSecp256k1 = hex("2b8104000a"),
            kP521 = hex("2b81040023"), kEcPublicKey = hex("2a8648ce3d0201");
// The order n of the P-256 group. Valid private scalars run from 1 to n - 1, so n itself is the
// smallest value that is too large.
const std::string kP256Order = "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551";

Bytes oid(const Bytes& contents) { return asn1::encode_tlv(0x06, contents); }
// Takes a single content byte, so v must stay below 0x80 to be read as a positive number; the
// callers pass 0 and 1.
Bytes integer(std::uint8_t v) { return asn1::encode_tlv(0x02, Bytes{v}); }

Bytes pkcs8(const Bytes& algorithm, const Bytes& private_key) {
    return asn1::encode_sequence({integer(0), algorithm, asn1::encode_tlv(0x04, private_key)});
}

// The scalar is written exactly as given, with no padding or range check, so tests can build keys
// with short, long or invalid scalars. The curve, when present, goes into the [0] element.
Bytes ec_private_key(const Bytes& scalar, const std::optional<Bytes>& named) {
    Bytes inner = asn1::concat({integer(1), asn1::encode_tlv(0x04, scalar)});
    if (named) inner = asn1::concat({inner, asn1::encode_tlv(0xA0, oid(*named))});
    return asn1::encode_tlv(0x30, inner);
}

// A curve can be named in two places, the PKCS#8 algorithm and the inner key. Either may be left
// out, which lets the tests check each source alone, both together and neither.
Bytes ec_pkcs8(const Bytes& scalar, const std::optional<Bytes>& pkcs8_curve, const std::optional<Bytes>& named) {
    const Bytes algorithm = pkcs8_curve ? asn1::encode_sequence({oid(kEcPublicKey), oid(*pkcs8_curve)})
                                        : asn1::encode_sequence({oid(kEcPublicKey)});
    return pkcs8(algorithm, ec_private_key(scalar, named));
}

// Writes the version and then the numbers in the order given: n, e, d, p, q and, if wanted, the
// CRT values. The count is not checked, so a truncated key can be built as well.
Bytes rsa_pkcs8(const std::vector<Bytes>& magnitudes) {
    Bytes inner = integer(0);
    for (const Bytes& m : magnitudes) inner = asn1::concat({inner, asn1::encode_integer(m)});
    return pkcs8(asn1::encode_sequence({oid(to_bytes(keys::oid::rsa_encryption)), asn1::encode_null()}),
                 asn1::encode_tlv(0x30, inner));
}

// Turns success and failure alike into one string, so a table of cases needs only one expected
// text per row.
std::string outcome(const PkiResult<keys::PrivateKey>& r) {
    if (r) return std::holds_alternative<std::unique_ptr<keys::RsaKey>>(*r) ? "rsa" : "ec";
    return error_text(r.error());
}

keys::PublicKey public_key(const Bytes& der) {
    auto cert = x509::parse_certificate(der);
    EXPECT_TRUE(cert);
    auto key = keys::public_key_of(*cert);
    EXPECT_TRUE(key);
    return *key;
}

// Decoded keys belong to openssl's certificates and sign digests that verify with them.
TEST(PrivateKeyInfo, OpensslKeysDecodeMatchAndSign) {
    for (const char* name : {"rsa2048", "p256", "p384"}) {
        const auto& k = pki_test::openssl_key(name);
        auto key = keys::read_private_key_info(pki_test::pkcs8_of(k.key));
        ASSERT_TRUE(key) << name << ": " << error_text(key.error());
        const keys::PublicKey pub = public_key(k.der);
        EXPECT_TRUE(keys::key_matches(*key, pub)) << name;
        // Each key is also tried against a certificate of another kind: p256 against p384, the
        // other two against p256. The std::string makes this a comparison of text and not of
        // pointers.
        EXPECT_FALSE(keys::key_matches(*key, public_key(pki_test::openssl_key(name == std::string("p256") ? "p384" : "p256").der)));
        // The key is moved into the signer, so the matching checks have to come before this.
        auto signer = keys::signer_of(std::move(*key));
        EXPECT_EQ(signer->kind(), pub.kind);
        const Bytes digest = hash::digest(hash::HashAlg::Sha256, {pki_test::bytes_of(name)});
        auto sig = signer->sign(digest);
        ASSERT_TRUE(sig);
        const x509::SignatureAlgorithm alg{pub.kind == KeyKind::Rsa ? x509::SignatureScheme::Pkcs1v15 : x509::SignatureScheme::Ecdsa,
                                           hash::HashAlg::Sha256, 0};
        // An error from the verifier counts as false here, so it fails the test just as a bad
        // signature does.
        EXPECT_EQ(x509::verify_signature(pub, alg, digest, *sig).value_or(false), true) << name;
    }
}

TEST(PrivateKeyInfo, RsaComponents) {
    const auto& k = pki_test::openssl_key("rsa2048");
    const keys::RsaNumbers n = pki_test::numbers_of(k.key, true);
    // Copied into plain Bytes because rsa_pkcs8 takes a list of those.
    const Bytes d(n.d.begin(), n.d.end()), p(n.p.begin(), n.p.end()), q(n.q.begin(), n.q.end());
    const keys::PublicKey pub = public_key(k.der);
    const Bytes digest(32, 0x5A);

    // Wrong CRT values are not read: they are recomputed.
    auto wrong_crt = keys::read_private_key_info(rsa_pkcs8({n.n, n.e, d, p, q, hex("01"), hex("01"), hex("01")}));
    ASSERT_TRUE(wrong_crt) << error_text(wrong_crt.error());
    auto signer = keys::signer_of(std::move(*wrong_crt));
    auto sig = signer->sign(digest);
    ASSERT_TRUE(sig);
    // A signature made with the CRT values of 1 from the file would not verify, so success shows
    // that they were not used.
    EXPECT_TRUE(x509::verify_signature(pub, {x509::SignatureScheme::Pkcs1v15, hash::HashAlg::Sha256, 0}, digest, *sig).value_or(false));

    Bytes other_n = n.n;
    other_n.back() ^= 2;  // still odd, no longer p·q
    // 1025 bytes starting with 01 make a number of 8193 bits, one more than the limit of 8192.
    Bytes too_long(1025, 0x01), long_with_zero(1025, 0x01);
    long_with_zero[0] = 0;
    // Each row spoils one thing in an otherwise good key, so the message can be tied to it.
    // 010003, for example, is a usable public exponent in itself but does not fit d. The last row
    // ends after d, so the reader runs out of data when it looks for p.
    const struct {
        std::vector<Bytes> numbers;
        std::string want;
    } cases[] = {
        {{other_n, n.e, d, p, q}, "Unsupported key type: the RSA private key is not usable (invalid modulus)."},
        {{n.n, hex("010003"), d, p, q}, "Unsupported key type: the RSA private key is not usable (invalid exponent)."},
        {{n.n, n.e, d, hex("01"), q}, "Unsupported key type: the RSA private key is not usable (invalid prime value)."},
        {{n.n, hex("01"), d, p, q}, "Unsupported key type: the RSA private key is not usable (public exponent too small)."},
        {{too_long, n.e, d, p, q}, "Unsupported key type: RSA keys longer than 8192 bits."},
        // 1024 bytes once the zero is dropped: read, then refused as a key.
        {{long_with_zero, n.e, d, p, q}, "Unsupported key type: the RSA private key is not usable (invalid modulus)."},
        {{n.n, n.e, d}, "Unsupported key type: the RSA private key is damaged (unexpected end of data)."},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(keys::read_private_key_info(rsa_pkcs8(c.numbers))), c.want);
}

// A key whose primes differ in length (one longer than half the modulus) is still usable.
TEST(PrivateKeyInfo, UnequalPrimes) {
    // Primes of 1200 and 848 bits give a modulus of about 2048 bits, so p is 176 bits longer than
    // half of it. Code that sizes its buffers by half the modulus would fail on this key.
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *q = BN_new(), *n = BN_new(), *e = BN_new(), *d = BN_new(), *l = BN_new(), *p1 = BN_new(),
           *q1 = BN_new(), *g = BN_new();
    BN_set_word(e, 65537);
    do {
        ASSERT_EQ(BN_generate_prime_ex(p, 1200, 0, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(BN_generate_prime_ex(q, 848, 0, nullptr, nullptr, nullptr), 1);
        BN_sub(p1, p, BN_value_one());
        BN_sub(q1, q, BN_value_one());
        BN_gcd(g, p1, q1, ctx);
        // l becomes the least common multiple of p - 1 and q - 1: their product divided by their
        // greatest common divisor.
        BN_mul(l, p1, q1, ctx);
        BN_div(l, nullptr, l, g, ctx);
    } while (!BN_mod_inverse(d, e, l, ctx));
    BN_mul(n, p, q, ctx);
    // Gives the shortest big-endian form, without leading zeros.
    auto bytes = [](const BIGNUM* b) {
        Bytes out(static_cast<size_t>(BN_num_bytes(b)));
        BN_bn2bin(b, out.data());
        return out;
    };
    // Only five numbers are passed, so the CRT values are absent and the key must be usable
    // without them.
    auto key = keys::read_private_key_info(rsa_pkcs8({bytes(n), bytes(e), bytes(d), bytes(p), bytes(q)}));
    EXPECT_EQ(outcome(key), "rsa");
    // A plain if and not an ASSERT, so a key that cannot be read still reaches the code below that
    // frees the numbers.
    if (key) {
        auto sig = keys::signer_of(std::move(*key))->sign(Bytes(32, 1));
        ASSERT_TRUE(sig);
        // An RSA signature is as long as the modulus, whatever the lengths of the primes.
        EXPECT_EQ(sig->size(), static_cast<size_t>(BN_num_bytes(n)));
    }
    for (BIGNUM* b : {p, q, n, e, d, l, p1, q1, g}) BN_clear_free(b);
    BN_CTX_free(ctx);
}

TEST(PrivateKeyInfo, EllipticCurveCases) {
    const Bytes scalar = hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
    // The value 0x1ff in 32 bytes. The table drops its first zero byte to get a 31-byte scalar,
    // which must be accepted.
    Bytes short_scalar = hex("00000000000000000000000000000000000000000000000000000000000001ff");
    // A 33-byte scalar with the same value; a leading zero does not make it too long, while the
    // leading 01 of the next one does.
    const Bytes with_zero = asn1::concat({hex("00"), scalar});
    const Bytes too_long = asn1::concat({hex("01"), scalar});
    const std::string invalid = "Unsupported key type: the elliptic-curve private key is not valid.";
    // The scalars n and 0 lie just outside the valid range. Without a curve in either place the
    // key is reported as having explicit parameters. The DSA, RSA-PSS and Ed25519 rows carry a
    // mere INTEGER as their key, so they must be refused by the algorithm alone. In the last row
    // the inner sequence claims ten bytes where none are left.
    const struct {
        Bytes der;
        std::string want;
    } cases[] = {
        {ec_pkcs8(scalar, kP256, std::nullopt), "ec"},
        {ec_pkcs8(scalar, std::nullopt, kP256), "ec"},
        {ec_pkcs8(with_zero, kP256, std::nullopt), "ec"},
        {ec_pkcs8(Bytes(short_scalar.begin() + 1, short_scalar.end()), kP256, std::nullopt), "ec"},
        {ec_pkcs8(too_long, kP256, std::nullopt), invalid},
        {ec_pkcs8(hex(kP256Order), kP256, std::nullopt), invalid},
        {ec_pkcs8(Bytes(32, 0), kP256, std::nullopt), invalid},
        {ec_pkcs8(scalar, std::nullopt, std::nullopt), "Unsupported key type: elliptic curve with explicit parameters."},
        {ec_pkcs8(scalar, kSecp256k1, std::nullopt), "Unsupported key type: elliptic curve secp256k1."},
        {ec_pkcs8(scalar, std::nullopt, kP521), "Unsupported key type: elliptic curve P-521."},
        {pkcs8(asn1::encode_sequence({oid(kEcPublicKey), oid(kP256)}), hex("3003020101")),
         "Unsupported key type: the elliptic-curve private key is damaged (unexpected end of data)."},
        {pkcs8(asn1::encode_sequence({oid(kEcPublicKey), oid(kP256)}), hex("30060201010201ff")),
         "Unsupported key type: the elliptic-curve private key is damaged (unexpected element)."},
        {pkcs8(asn1::encode_sequence({oid(hex("2a8648ce380401"))}), hex("020101")), "Unsupported key type: DSA."},
        {pkcs8(asn1::encode_sequence({oid(to_bytes(keys::oid::rsassa_pss))}), hex("020101")), "Unsupported key type: RSA-PSS."},
        {pkcs8(asn1::encode_sequence({oid(hex("2b6570"))}), hex("020101")), "Unsupported key type: Ed25519."},
        {hex("3005020100300a"), "Malformed data: unexpected end of data."},
    };
    // Prints the DER on failure, since several rows share the same expected text.
    for (const auto& c : cases) EXPECT_EQ(outcome(keys::read_private_key_info(c.der)), c.want) << to_hex(c.der);

    // The curve of PKCS#8 wins over the one the key names; padded scalars are the same key.
    auto mixed = keys::read_private_key_info(ec_pkcs8(scalar, kP256, kP384));
    ASSERT_TRUE(mixed);
    const auto& ec = std::get<std::unique_ptr<keys::EcKey>>(*mixed);
    EXPECT_EQ(ec->kind(), KeyKind::P256);
    auto padded = keys::read_private_key_info(ec_pkcs8(with_zero, kP256, std::nullopt));
    ASSERT_TRUE(padded);
    // Equal public points show that the leading zero did not change the scalar.
    EXPECT_EQ(std::get<std::unique_ptr<keys::EcKey>>(*padded)->public_point(), ec->public_point());
    // RFC 6979 A.2.5 gives this key's public point.
    EXPECT_EQ(to_hex(ec->public_point()),
              "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
              "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
}

// ---- ECDSA with deterministic nonces ------------------------------------------------------------

std::unique_ptr<keys::EcKey> rfc6979_p256_key() {
    auto key = keys::EcKey::from_scalar(KeyKind::P256, hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"));
    EXPECT_TRUE(key);
    // Returns null on failure, so the caller can stop with its own ASSERT before using the key.
    return key ? std::move(*key) : nullptr;
}

// RFC 6979 appendix A.2.5, P-256 with SHA-256: r and s of the published vectors.
TEST(EcKey, Rfc6979Vectors) {
    auto key = rfc6979_p256_key();
    ASSERT_TRUE(key);
    const struct {
        const char* message;
        const char* r;
        const char* s;
    } vectors[] = {
        {"sample", "efd48b2aacb6a8fd1140dd9cd45e81d69d2c877b56aaf991c34d0ea84eaf3716",
         "f7cb1c942d657c41d436c7a1b6e29f65f3e900dbb9aff4064dc4ab2f843acda8"},
        {"test", "f1abb023518351cd71d881567b1ea663ed3efcf6c5132b354f28d3b0b7d38367",
         "019f4113742a2b14bd25926b49c649155f267e60d3814b4c0cc84250e46f0083"},
    };
    for (const auto& v : vectors) {
        const Bytes digest = hash::digest(hash::HashAlg::Sha256, {pki_test::bytes_of(v.message)});
        auto sig = key->sign(digest);
        ASSERT_TRUE(sig);
        // The DER signature is turned into r followed by s, 32 bytes each, because DER drops or
        // adds leading zeros and the published values have a fixed width.
        auto fixed = keys::ecdsa_signature_to_fixed(*sig, 32);
        ASSERT_TRUE(fixed);
        EXPECT_EQ(to_hex(ByteView(*fixed).first(32)), v.r) << v.message;
        EXPECT_EQ(to_hex(ByteView(*fixed).subspan(32)), v.s) << v.message;
        EXPECT_EQ(key->sign(digest).value_or(Bytes{}), *sig);  // same digest, same bytes
    }
    // "sample": r has its high bit set (33 content bytes with a leading 00), and s lies
    // above n/2 and is left there.
    auto sample = key->sign(hash::digest(hash::HashAlg::Sha256, {pki_test::bytes_of("sample")}));
    ASSERT_TRUE(sample);
    // 0x46 is 70: both r and s begin with a high bit set and take 2 + 33 bytes each. The outer
    // header brings this to the 72 bytes checked next.
    EXPECT_EQ(to_hex(ByteView(*sample).first(5)), "3046022100");
    EXPECT_EQ(sample->size(), 72u);
    // 62 zero digits are 31 bytes, so r is 1 and s is 0x80. The encoder must strip the zeros but
    // keep one in front of 80, since the number would otherwise read as negative.
    const std::string zeros(62, '0');
    EXPECT_EQ(to_hex(keys::ecdsa_signature_der(hex(zeros + "01" + zeros + "80"))), "300702010102020080");
}

TEST(EcKey, P384SignsSha256DigestsThatVerify) {
    const auto& k = pki_test::openssl_key("p384");
    auto decoded = keys::read_private_key_info(pki_test::pkcs8_of(k.key));
    ASSERT_TRUE(decoded);
    auto key = keys::signer_of(std::move(*decoded));
    EXPECT_EQ(key->kind(), KeyKind::P384);
    const keys::PublicKey pub = public_key(k.der);
    bool saw_long_r = false;
    // The high bit of r is set for about half of all messages, so 24 tries miss it only about once
    // in 16 million.
    for (int i = 0; i < 24; ++i) {
        const Bytes digest = hash::digest(hash::HashAlg::Sha256, {pki_test::bytes_of("message " + std::to_string(i))});
        auto sig = key->sign(digest);
        ASSERT_TRUE(sig);
        // At most 49 bytes for each number with its leading zero: 2 + 2 * (2 + 49) = 104.
        EXPECT_LE(sig->size(), 104u);
        EXPECT_EQ(key->sign(digest).value_or(Bytes{}), *sig);
        EXPECT_TRUE(x509::verify_signature(pub, {x509::SignatureScheme::Ecdsa, hash::HashAlg::Sha256, 0}, digest, *sig)
                        .value_or(false));
        // Index 3 is the length byte of r, after 30, the total length and 02. The total stays
        // below 128, so its length takes one byte and the index is fixed.
        if ((*sig)[3] == 49) saw_long_r = true;  // r with its high bit set: 00 in front
    }
    EXPECT_TRUE(saw_long_r);
}

}  // namespace
