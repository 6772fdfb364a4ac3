/*
 * Checks signature verification against signatures made by openssl, then the tables that turn
 * algorithm identifiers and PSS parameters into a scheme, hash and salt length. For the signature
 * tests, one helper signs a short text with a named key and another reads the public key from the
 * matching certificate; the test hashes the text itself and passes the digest to the verifier. The
 * verifier has three outcomes, which the tests keep apart: yes, no, and an error when the check
 * cannot be made at all.
 */
#include "openssl_keys.hpp"
#include "pki/x509.hpp"

#include <gtest/gtest.h>

namespace {

using namespace pki;
using pki::hash::HashAlg;
using pki::x509::SignatureAlgorithm;
using pki::x509::SignatureScheme;
using pki_test::hex;
using pki_test::openssl;

keys::PublicKey key_of(const std::string& name) {
    const auto& k = pki_test::openssl_key(name);
    auto cert = x509::parse_certificate(k.der);
    EXPECT_TRUE(cert);
    auto key = keys::public_key_of(*cert);
    EXPECT_TRUE(key) << (key ? "" : error_text(key.error()));
    return *key;
}

struct Signed {
    Bytes data, signature;
};

// openssl dgst signs the data with the named key; PSS with the given salt length.
Signed openssl_sign(const std::string& name, const std::string& digest, std::optional<int> pss_salt = std::nullopt) {
    test::TempDir dir;
    // The text names the key and the digest, so each combination signs different data.
    const Bytes data = pki_test::bytes_of("The quick brown fox signs " + name + " " + digest);
    test::write_file(dir / "data", std::string(data.begin(), data.end()));
    std::vector<std::string> args = {"dgst", "-" + digest, "-sign", pki_test::openssl_key(name).key.string(),
                                     "-out", (dir / "sig").string()};
    // The mask digest is set to the message digest because our reader of PSS parameters refuses a
    // pair that differs.
    if (pss_salt)
        args.insert(args.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:" + std::to_string(*pss_salt),
                                 "-sigopt", "rsa_mgf1_md:" + digest});
    // The file name goes last, since openssl dgst stops reading options at the first file name.
    args.push_back((dir / "data").string());
    openssl(args);
    const std::string sig = test::read_file(dir / "sig");
    return {data, Bytes(sig.begin(), sig.end())};
}

// Any name other than sha256 and sha384 gives SHA-512, so only these three digests may be passed.
HashAlg alg_of(const std::string& digest) {
    return digest == "sha256" ? HashAlg::Sha256 : digest == "sha384" ? HashAlg::Sha384 : HashAlg::Sha512;
}

// Valid signatures made by openssl pass, the same with one bit flipped in the signature or
// in the digest fails, for every scheme and hash.
TEST(Verify, SignaturesMadeByOpenssl) {
    const struct {
        std::string key;
        SignatureScheme scheme;
    } keysets[] = {{"rsa2048", SignatureScheme::Pkcs1v15}, {"rsa3072", SignatureScheme::Pkcs1v15},
                   {"rsa2048", SignatureScheme::Pss},      {"rsapss", SignatureScheme::Pss},
                   {"p256", SignatureScheme::Ecdsa},       {"p384", SignatureScheme::Ecdsa}};
    for (const auto& ks : keysets)
        for (const std::string digest : {"sha256", "sha384", "sha512"}) {
            const HashAlg h = alg_of(digest);
            // PSS signatures here use a salt as long as the digest: 32, 48 or 64 bytes. The same
            // number goes to openssl and to the verifier.
            const std::uint32_t salt = static_cast<std::uint32_t>(hash::digest_length(h));
            const Signed s = ks.scheme == SignatureScheme::Pss ? openssl_sign(ks.key, digest, static_cast<int>(salt))
                                                              : openssl_sign(ks.key, digest);
            const keys::PublicKey key = key_of(ks.key);
            const SignatureAlgorithm alg{ks.scheme, h, ks.scheme == SignatureScheme::Pss ? salt : 0};
            const Bytes d = hash::digest(h, {s.data});
            SCOPED_TRACE(ks.key + " " + digest);
            // Compared with true and not just tested, because the result by itself is already
            // truthy when the check could be made, even if the answer was no.
            EXPECT_EQ(x509::verify_signature(key, alg, d, s.signature), true);

            // Changes are made to copies, since the good signature and digest are used again
            // further down.
            Bytes flipped = s.signature;
            flipped[flipped.size() / 2] ^= 0x08;
            EXPECT_EQ(x509::verify_signature(key, alg, d, flipped), false);
            Bytes other_digest = d;
            other_digest[0] ^= 1;
            EXPECT_EQ(x509::verify_signature(key, alg, other_digest, s.signature), false);
            if (ks.scheme == SignatureScheme::Pss) {
                SignatureAlgorithm wrong_salt = alg;
                // The salt length must match exactly, so a signature with a 32-byte salt fails
                // when 33 is asked for.
                wrong_salt.salt_length = salt + 1;
                EXPECT_EQ(x509::verify_signature(key, wrong_salt, d, s.signature), false);
            }
            // ECDSA is left out because its signature does not record which hash was used, and its
            // first byte is a DER tag and not part of a number.
            if (ks.scheme != SignatureScheme::Ecdsa) {
                // A digest of another hash's length is a no, not an error.
                SignatureAlgorithm sha1 = alg;
                sha1.hash = HashAlg::Sha1;
                EXPECT_EQ(x509::verify_signature(key, sha1, d, s.signature), false);
                // Dropping a byte (as a leading zero would be) is a no.
                EXPECT_EQ(x509::verify_signature(key, alg, d, ByteView(s.signature).subspan(1)), false);
            }
        }
}

TEST(Verify, EcdsaEncodings) {
    const Signed s = openssl_sign("p256", "sha256");
    const keys::PublicKey key = key_of("p256");
    const SignatureAlgorithm alg{SignatureScheme::Ecdsa, HashAlg::Sha256, 0};
    const Bytes d = hash::digest(HashAlg::Sha256, {s.data});
    // Turns the DER pair into r and s of 32 bytes each, one after the other. The tests below build
    // their odd encodings from these two halves.
    auto fixed = keys::ecdsa_signature_to_fixed(s.signature, 32);
    ASSERT_TRUE(fixed);
    const ByteView r(fixed->data(), 32), sv(fixed->data() + 32, 32);

    // r with a superfluous zero byte verifies as the minimal form; raw r||s does not.
    Bytes padded_r = {0x00};
    // encode_tlv is given the bytes as they are, while encode_integer would produce the minimal
    // form and drop a superfluous zero.
    padded_r.insert(padded_r.end(), r.begin(), r.end());
    const Bytes padded = asn1::encode_sequence({asn1::encode_tlv(0x02, padded_r), asn1::encode_integer(sv)});
    EXPECT_EQ(x509::verify_signature(key, alg, d, padded), true);
    EXPECT_EQ(x509::verify_signature(key, alg, d, *fixed), false);
    // 33 significant bytes, r = 0 and s = n are noes.
    Bytes long_r = {0x01};
    // The leading 01 makes r larger than 32 bytes can hold, so it cannot be a number for this
    // curve.
    long_r.insert(long_r.end(), r.begin(), r.end());
    EXPECT_EQ(x509::verify_signature(key, alg, d, asn1::encode_sequence({asn1::encode_tlv(0x02, long_r), asn1::encode_integer(sv)})), false);
    // Both r and s must lie between 1 and n - 1, so zero is refused even though its encoding is
    // correct.
    EXPECT_EQ(x509::verify_signature(key, alg, d, asn1::encode_sequence({asn1::encode_integer(hex("00")), asn1::encode_integer(sv)})), false);
    // The order of the P-256 group, the smallest value that is too large for s.
    const Bytes n = hex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");
    EXPECT_EQ(x509::verify_signature(key, alg, d, asn1::encode_sequence({asn1::encode_integer(r), asn1::encode_integer(n)})), false);
    // Two zeros convert without complaint: this step only rearranges the bytes and leaves the
    // range to the verifier. It gives up only on a broken structure, as in the next two cases.
    EXPECT_FALSE(keys::ecdsa_signature_to_fixed(hex("3006020100020100"), 32) == std::nullopt);
    EXPECT_EQ(keys::ecdsa_signature_to_fixed(hex("30050200020101"), 32), std::nullopt);  // empty r
    EXPECT_EQ(keys::ecdsa_signature_to_fixed(hex("3003020101"), 32), std::nullopt);      // no s
}

// The leftmost bytes of a long digest are what ECDSA signs: a P-256 signature over a
// SHA-512 digest verifies, and so does a P-384 one over a SHA-256 digest.
TEST(Verify, EcdsaDigestSizes) {
    test::TempDir dir;
    // P-256 takes the first 32 of the 64 digest bytes. P-384 has room for 48 and uses the 32-byte
    // digest whole.
    for (const auto& [name, digest] : {std::pair{"p256", "sha512"}, std::pair{"p384", "sha256"}}) {
        const Signed s = openssl_sign(name, digest);
        const HashAlg h = alg_of(digest);
        EXPECT_EQ(x509::verify_signature(key_of(name), {SignatureScheme::Ecdsa, h, 0}, hash::digest(h, {s.data}), s.signature),
                  true)
            << name;
    }
}

TEST(Verify, KeyAndSchemeMustFit) {
    // Filler bytes are enough, because a key that does not fit the scheme must give an error
    // whatever the signature holds.
    const Bytes d(32, 1), sig(64, 1);
    const std::string text = "the signature algorithm does not fit the signer's key";
    auto r1 = x509::verify_signature(key_of("rsa2048"), {SignatureScheme::Ecdsa, HashAlg::Sha256, 0}, d, sig);
    ASSERT_FALSE(r1);
    EXPECT_EQ(r1.error(), PkiError::make(PkiErrorKind::CannotVerify, text));
    auto r2 = x509::verify_signature(key_of("p256"), {SignatureScheme::Pkcs1v15, HashAlg::Sha256, 0}, d, sig);
    ASSERT_FALSE(r2);
    EXPECT_EQ(error_text(r2.error()), "This digital signature cannot be checked: " + text + ".");
    // Here key and scheme fit, so the same filler is judged as a signature. It does not start with
    // a SEQUENCE tag, and the answer is a plain no.
    EXPECT_EQ(x509::verify_signature(key_of("p384"), {SignatureScheme::Ecdsa, HashAlg::Sha256, 0}, d, sig), false);
}

TEST(SignatureAlgorithms, Table) {
    struct Case {
        std::string oid;
        // The digest algorithm known from elsewhere, used only when the OID itself names no hash.
        std::optional<HashAlg> hint;
        std::optional<SignatureAlgorithm> want;  // none: unknown
    };
    // The OIDs for a plain RSA key and a plain EC key name no hash, so the hint decides, and
    // without one the algorithm is unknown. An OID that does name its hash wins over the hint: the
    // fourth case gives SHA-256 although the hint says SHA-512. PSS without parameters falls back
    // to SHA-1 and a salt of 20 bytes.
    const Case cases[] = {
        {"2a864886f70d010101", HashAlg::Sha256, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha256, 0}},
        {"2a864886f70d010101", std::nullopt, std::nullopt},
        {"2a864886f70d010105", std::nullopt, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha1, 0}},
        {"2a864886f70d01010b", HashAlg::Sha512, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha256, 0}},
        {"2a864886f70d01010c", std::nullopt, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha384, 0}},
        {"2a864886f70d01010d", std::nullopt, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha512, 0}},
        {"2b0e03021d", std::nullopt, SignatureAlgorithm{SignatureScheme::Pkcs1v15, HashAlg::Sha1, 0}},
        {"2a8648ce3d0201", HashAlg::Sha384, SignatureAlgorithm{SignatureScheme::Ecdsa, HashAlg::Sha384, 0}},
        {"2a8648ce3d0201", std::nullopt, std::nullopt},
        {"2a8648ce3d0401", std::nullopt, SignatureAlgorithm{SignatureScheme::Ecdsa, HashAlg::Sha1, 0}},
        {"2a8648ce3d040302", std::nullopt, SignatureAlgorithm{SignatureScheme::Ecdsa, HashAlg::Sha256, 0}},
        {"2a8648ce3d040304", std::nullopt, SignatureAlgorithm{SignatureScheme::Ecdsa, HashAlg::Sha512, 0}},
        {"2a8648ce3d040301", std::nullopt, std::nullopt},      // ecdsa-with-SHA224
        {"2a864886f70d01010e", std::nullopt, std::nullopt},    // sha224WithRSAEncryption
        {"2a864886f70d010104", HashAlg::Sha256, std::nullopt}, // MD5
        {"2a864886f70d01010a", std::nullopt, SignatureAlgorithm{SignatureScheme::Pss, HashAlg::Sha1, 20}},
    };
    for (const Case& c : cases) {
        const Bytes oid = hex(c.oid);
        auto got = x509::signature_algorithm({oid, std::nullopt}, c.hint);
        if (c.want) {
            // The fallback has a salt length of 99, which no row expects, so an error shows up as
            // a mismatch instead of being dereferenced.
            EXPECT_EQ(got.value_or(SignatureAlgorithm{SignatureScheme::Ecdsa, HashAlg::Sha1, 99}), *c.want) << c.oid;
        } else {
            ASSERT_FALSE(got) << c.oid;
            EXPECT_EQ(got.error(), PkiError::make(PkiErrorKind::CannotVerify,
                                                  "unknown signature algorithm " + asn1::oid_to_text(oid)));
        }
    }
}

TEST(SignatureAlgorithms, PssParameters) {
    const std::string sha256 = "300d06096086480165030402010500", sha384 = "300d06096086480165030402020500";
    // The mask function's identifier holds its own OID (11 bytes) and the complete hash identifier
    // (15 bytes), which makes the length 26, or 1a.
    const std::string mgf_sha256 = "301a06092a864886f70d010108" + sha256;
    auto params = [](const std::string& h) {
        const Bytes b = hex(h);
        return b;
    };
    struct Case {
        std::string params;
        // The hash is written as the number of its enum value, 0 for SHA-1 and 1 for SHA-256, so
        // reordering HashAlg would break these strings.
        std::string want;  // "hash salt" or the error text
    };
    // The fields a0 hash, a1 mask, a2 salt length and a3 trailer are each optional. In the third
    // case they take 17 + 30 + 5 = 52 bytes, or 34 in hex, and 020120 gives a salt of 32; without
    // a2 the next case falls back to 20. A trailer may only be 1. The last two salts are -1 and
    // 2^32, one below and one above what 32 unsigned bits can hold.
    const Case cases[] = {
        {"", "0 20"},
        {"3000", "0 20"},
        {"3034 a00f" + sha256 + " a11c" + mgf_sha256 + " a203020120", "1 32"},
        {"302f a00f" + sha256 + " a11c" + mgf_sha256, "1 20"},
        {"3005 a203020140", "0 64"},
        {"3034 a00f" + sha384 + " a11c" + mgf_sha256 + " a203020130",
         "RSASSA-PSS with different digests for message and mask"},
        {"3011 a00f 300d06096086480165030402040500", "RSASSA-PSS with an unknown digest"},
        {"3011 a10f 300d06092a864886f70d0101090500", "RSASSA-PSS with an unknown mask function"},
        {"3005 a303020102", "RSASSA-PSS with an unknown trailer"},
        {"3005 a303020101", "0 20"},
        {"3004 a2020200", "expected an integer"},
        {"3004 a2020400", "unexpected element"},
        {"300f a10d 300b06092a864886f70d010108", "RSASSA-PSS with an unknown mask function"},
        {"3005 a2030201ff", "integer out of range"},
        {"3009 a20702050100000000", "integer out of range"},
    };
    for (const Case& c : cases) {
        std::optional<asn1::DerElement> element;
        const Bytes bytes = params(c.params);
        // An empty string means that the parameters are absent, while "3000" is an empty SEQUENCE.
        // Both must give the defaults.
        if (!bytes.empty()) element = *asn1::read_element(bytes);
        auto got = x509::read_pss_parameters(element);
        // On failure this takes the bare detail, without the sentence that error_text puts around
        // it.
        const std::string text = got ? std::to_string(int(got->hash)) + " " + std::to_string(got->salt_length)
                                     : got.error().detail;
        EXPECT_EQ(text, c.want) << c.params;
        if (got) {
            EXPECT_EQ(got->scheme, SignatureScheme::Pss);
        }
    }
}

}  // namespace
