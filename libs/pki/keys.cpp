/*
 * Turns RSA and elliptic-curve key material into OpenSSL keys, signs SHA-256 digests with RSA, and
 * names the algorithms and curves it refuses. Private keys enter through from_numbers or generate,
 * and sign checks its own result with the public half before returning it. Public keys enter
 * through public_key_of or public_key_from_info, which picks rsa_key or ec_key by the algorithm
 * identifier; both check the numbers first and return them beside an OpenSSL handle. Owning
 * pointers hold the OpenSSL objects, so an early return releases them.
 */
#include "pki/keys.hpp"

#include "pki/x509.hpp"
#include "ossl.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/rsa.h>

#include <algorithm>

using platform::util::crypto;

namespace pki::keys {

void EvpPkeyFree::operator()(EVP_PKEY* key) const { crypto().EVP_PKEY_free(key); }

namespace {

using ossl::Bn;
using ossl::BnCtx;
using ossl::bn_bytes;
using ossl::bn_from;
using ossl::GroupFree;
using ossl::ParamBldFree;
using ossl::ParamsFree;
using ossl::PkeyCtx;
using ossl::PointFree;

// Drops leading zero bytes but leaves the last byte, so 00 00 05 becomes 05 and 00 00 becomes 00.
// DER puts a zero before a positive number whose top bit is set, and with it the number would
// count as one byte too long. The result borrows the given bytes.
ByteView strip_zeros(ByteView v) {
    while (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    return v;
}

PkiError signing_failed(const char* detail) { return PkiError::make(PkiErrorKind::SigningFailed, detail); }

// DigestInfo prefix of SHA-256 (RFC 8017 9.2 note 1).
constexpr std::uint8_t kSha256Prefix[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};

Bn get_bn(EVP_PKEY* key, const char* name) {
    // Starting from null makes OpenSSL allocate a fresh number, which Bn then owns. A value the
    // key lacks comes back as null, and has_crt relies on that.
    BIGNUM* b = nullptr;
    if (crypto().EVP_PKEY_get_bn_param(key, name, &b) != 1) return nullptr;
    return Bn(b);
}

// The raw RSA operation with the public key: s^e mod n as k bytes; none when s is not
// below n or the primitive refuses.
std::optional<Bytes> rsa_public_op(EVP_PKEY* key, ByteView s, std::size_t k) {
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // Without padding, verify_recover is the bare exponentiation, so sign gets the full encoded
    // block back to compare, padding included.
    if (!ctx || crypto().EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
        return std::nullopt;
    Bytes out(k);
    std::size_t len = out.size();
    if (crypto().EVP_PKEY_verify_recover(ctx.get(), out.data(), &len, s.data(), s.size()) != 1 || len != k)
        return std::nullopt;
    return out;
}

}  // namespace

// The lengths must agree as well, so an identifier that merely begins with the expected bytes does
// not match.
bool oid_is(ByteView oid, ByteView expected) { return std::ranges::equal(oid, expected); }

// ---- RSA signing key ----------------------------------------------------------------------

PkiResult<std::unique_ptr<RsaKey>> RsaKey::from_numbers(const RsaNumbers& numbers) {
    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(crypto().OSSL_PARAM_BLD_new());
    Bn n = bn_from(numbers.n), e = bn_from(numbers.e), d = bn_from(view(numbers.d));
    if (!bld || !n || !e || !d) return std::unexpected(signing_failed("internal error"));
    // The builder keeps pointers to these numbers and copies them in OSSL_PARAM_BLD_to_param, so
    // they must stay alive until then.
    crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_D, d.get());
    // Declared outside the branch below because numbers local to it would be freed before to_param
    // reads them.
    Bn p, q, dp, dq, qinv;
    // The five CRT values are used together or not at all; if one is missing, the key is built
    // from n, e and d alone.
    const bool crt = !numbers.p.empty() && !numbers.q.empty() && !numbers.dp.empty() && !numbers.dq.empty() &&
                     !numbers.qinv.empty();
    if (crt) {
        p = bn_from(view(numbers.p));
        q = bn_from(view(numbers.q));
        dp = bn_from(view(numbers.dp));
        dq = bn_from(view(numbers.dq));
        qinv = bn_from(view(numbers.qinv));
        if (!p || !q || !dp || !dq || !qinv) return std::unexpected(signing_failed("internal error"));
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR1, p.get());
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_FACTOR2, q.get());
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1, dp.get());
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2, dq.get());
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1, qinv.get());
    }
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(crypto().OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    const bool made = params && ctx && crypto().EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
                      crypto().EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_KEYPAIR, params.get()) == 1;
    // The parameter array holds copies of the private numbers.
    if (params)
        for (OSSL_PARAM* p = params.get(); p->key; ++p) wipe(p->data, p->data_size);
    // Tested only after the wipe, so that a refused key leaves no private numbers in the array
    // either.
    if (!made) return std::unexpected(signing_failed("internal error"));
    return std::unique_ptr<RsaKey>(new RsaKey(EvpPkey(raw)));
}

PkiResult<std::unique_ptr<RsaKey>> RsaKey::generate() {
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    Bn e(crypto().BN_new());
    EVP_PKEY* raw = nullptr;
    // A two-prime key of 2048 bits with public exponent 65537. Whichever step fails, the caller
    // gets RandomUnavailable, and that includes the pairwise check and the test for CRT values
    // below.
    if (!ctx || !e || crypto().BN_set_word(e.get(), 65537) != 1 || crypto().EVP_PKEY_keygen_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), 2048) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_keygen_primes(ctx.get(), 2) != 1 ||
        crypto().EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get()) != 1 ||
        crypto().EVP_PKEY_generate(ctx.get(), &raw) != 1)
        return std::unexpected(PkiError::random_unavailable());
    EvpPkey key(raw);
    PkeyCtx check(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || crypto().EVP_PKEY_pairwise_check(check.get()) != 1)
        return std::unexpected(PkiError::random_unavailable());
    std::unique_ptr<RsaKey> out(new RsaKey(std::move(key)));
    if (!out->has_crt()) return std::unexpected(PkiError::random_unavailable());
    return out;
}

bool RsaKey::has_crt() const {
    // A third factor marks a multi-prime key, which the five two-prime values do not describe
    // completely. It counts as having none, and numbers() then leaves those fields empty.
    if (get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_FACTOR3)) return false;
    for (const char* name : {OSSL_PKEY_PARAM_RSA_FACTOR1, OSSL_PKEY_PARAM_RSA_FACTOR2, OSSL_PKEY_PARAM_RSA_EXPONENT1,
                             OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1})
        if (!get_bn(key_.get(), name)) return false;
    return true;
}

PkiResult<RsaNumbers> RsaKey::numbers() const {
    RsaNumbers out;
    Bn n = get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_N), e = get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_E),
       d = get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_D);
    if (!n || !e || !d) return std::unexpected(signing_failed("internal error"));
    out.n = bn_bytes<Bytes>(n.get());
    out.e = bn_bytes<Bytes>(e.get());
    out.d = bn_bytes<SecretBytes>(d.get());
    // The fields stay empty unless all five values exist, which from_numbers takes as a key
    // without them, so the result can be fed back to it. has_crt has just fetched each value,
    // hence no null tests here.
    if (has_crt()) {
        out.p = bn_bytes<SecretBytes>(get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_FACTOR1).get());
        out.q = bn_bytes<SecretBytes>(get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_FACTOR2).get());
        out.dp = bn_bytes<SecretBytes>(get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_EXPONENT1).get());
        out.dq = bn_bytes<SecretBytes>(get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_EXPONENT2).get());
        out.qinv = bn_bytes<SecretBytes>(get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_COEFFICIENT1).get());
    }
    return out;
}

std::size_t RsaKey::modulus_bits() const {
    Bn n = get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_N);
    return n ? static_cast<std::size_t>(crypto().BN_num_bits(n.get())) : 0;
}

PkiResult<Bytes> RsaKey::sign(ByteView sha256_digest) const {
    Bn n = get_bn(key_.get(), OSSL_PKEY_PARAM_RSA_N);
    if (!n || sha256_digest.size() != 32) return std::unexpected(signing_failed("internal error"));
    const std::size_t k = (static_cast<std::size_t>(crypto().BN_num_bits(n.get())) + 7) / 8;
    // 62 is the 51 bytes of the DigestInfo (19 of prefix, 32 of digest) plus 11 for the leading 00
    // 01, at least eight FF bytes and the 00 separator.
    if (k < 62) return std::unexpected(signing_failed("message too long"));
    // Filled with FF first, then the other fields are laid over it. For a 2048-bit key k is 256:
    // 00 01 at the start, FF at 2 to 203, 00 at 204, the prefix at 205 to 223 and the digest at
    // 224 to 255.
    Bytes em(k, 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    em[k - 52] = 0x00;
    std::copy(std::begin(kSha256Prefix), std::end(kSha256Prefix), em.begin() + static_cast<std::ptrdiff_t>(k - 51));
    std::copy(sha256_digest.begin(), sha256_digest.end(), em.begin() + static_cast<std::ptrdiff_t>(k - 32));
    Bn m = bn_from(em);
    // The raw operation needs a number below n. The leading 00 01 keeps em under 2^(8k-15), while
    // a modulus of k bytes is at least 2^(8k-8).
    if (!m || crypto().BN_cmp(m.get(), n.get()) >= 0) return std::unexpected(signing_failed("decryption error"));

    // The primitive's private operation blinds with fresh randomness and uses the CRT
    // values when the key has them.
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    Bytes s(k);
    std::size_t len = s.size();
    // The padding is already in em, so OpenSSL must not add its own.
    if (!ctx || crypto().EVP_PKEY_sign_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
        return std::unexpected(signing_failed("internal error"));
    if (crypto().EVP_PKEY_sign(ctx.get(), s.data(), &len, em.data(), em.size()) != 1)
        return std::unexpected(signing_failed("rng error"));
    if (len < k) {  // right-align a short result
        // With k = 256 and len = 255 each byte moves up one place and s[0] becomes 0. The ranges
        // overlap, so the copy has to run from the back.
        std::copy_backward(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len), s.end());
        std::fill(s.begin(), s.end() - static_cast<std::ptrdiff_t>(len), 0);
    }
    // Raising the signature to the public exponent must give em back. An error in the CRT
    // computation would otherwise leave here as a wrong signature, from which a prime factor of n
    // can be worked out.
    auto back = rsa_public_op(key_.get(), s, k);
    if (!back || crypto().CRYPTO_memcmp(back->data(), em.data(), k) != 0)
        return std::unexpected(signing_failed("internal error"));
    return s;
}

Bytes encode_rsa_public_key(ByteView n, ByteView e) {
    return asn1::encode_sequence({asn1::encode_integer(n), asn1::encode_integer(e)});
}

// ---- Verification keys ----------------------------------------------------------------

std::string key_algorithm_name(ByteView oid) {
    static constexpr std::uint8_t dsa[] = {0x2A, 0x86, 0x48, 0xCE, 0x38, 0x04, 0x01};
    static constexpr std::uint8_t ed25519[] = {0x2B, 0x65, 0x70};
    static constexpr std::uint8_t ed448[] = {0x2B, 0x65, 0x71};
    if (oid_is(oid, oid::rsa_encryption)) return "RSA";
    if (oid_is(oid, oid::rsassa_pss)) return "RSA-PSS";
    if (oid_is(oid, oid::ec_public_key)) return "ECDSA";
    if (oid_is(oid, dsa)) return "DSA";
    if (oid_is(oid, ed25519)) return "Ed25519";
    if (oid_is(oid, ed448)) return "Ed448";
    return "key algorithm " + asn1::oid_to_text(oid);
}

std::string curve_name(ByteView oid) {
    static constexpr std::uint8_t secp521r1[] = {0x2B, 0x81, 0x04, 0x00, 0x23};
    static constexpr std::uint8_t secp256k1[] = {0x2B, 0x81, 0x04, 0x00, 0x0A};
    if (oid_is(oid, oid::prime256v1)) return "P-256";
    if (oid_is(oid, oid::secp384r1)) return "P-384";
    if (oid_is(oid, secp521r1)) return "P-521";
    if (oid_is(oid, secp256k1)) return "secp256k1";
    return asn1::oid_to_text(oid);
}

namespace {

PkiError unsupported(std::string text) { return PkiError::make(PkiErrorKind::UnsupportedKey, std::move(text)); }

PkiResult<PublicKey> ec_key(KeyKind kind, ByteView bits) {
    const int nid = kind == KeyKind::P256 ? NID_X9_62_prime256v1 : NID_secp384r1;
    const std::size_t size = kind == KeyKind::P256 ? 32 : 48;
    const auto invalid = [] { return std::unexpected(unsupported("the elliptic-curve public key is not valid")); };
    if (bits.empty()) return invalid();
    const std::uint8_t form = bits[0];
    // Form 04 carries x and y, the other accepted forms one coordinate: 65 or 33 bytes for P-256,
    // 97 or 49 for P-384. The one-byte encoding of the point at infinity, form 00, is refused
    // below.
    const std::size_t expected = form == 0x04 ? 1 + 2 * size : 1 + size;
    if ((form < 0x02 || form > 0x05) || bits.size() != expected) return invalid();

    std::unique_ptr<EC_GROUP, GroupFree> group(crypto().EC_GROUP_new_by_curve_name(nid));
    std::unique_ptr<EC_POINT, PointFree> point(group ? crypto().EC_POINT_new(group.get()) : nullptr);
    BnCtx bctx(crypto().BN_CTX_new());
    if (!group || !point || !bctx) return invalid();
    if (form == 0x05) {
        // The compact form: x alone, y the smaller of the two roots.
        Bn x = bn_from(bits.subspan(1)), p(crypto().BN_new()), y(crypto().BN_new()), other(crypto().BN_new());
        // An x of p or more is refused, since it would be a second encoding of a smaller x.
        // Decompression with parity bit 0 yields the even root y, and the other root is p - y.
        if (!x || !p || !y || !other ||
            crypto().EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, bctx.get()) != 1 ||
            crypto().BN_cmp(x.get(), p.get()) >= 0 ||
            crypto().EC_POINT_set_compressed_coordinates(group.get(), point.get(), x.get(), 0, bctx.get()) != 1 ||
            crypto().EC_POINT_get_affine_coordinates(group.get(), point.get(), nullptr, y.get(), bctx.get()) != 1 ||
            crypto().BN_sub(other.get(), p.get(), y.get()) != 1)
            return invalid();
        // In small numbers, with p = 23: y = 16 gives other = 7, which replaces it, while y = 6
        // gives other = 17 and stays.
        if (crypto().BN_cmp(other.get(), y.get()) < 0 &&
            crypto().EC_POINT_set_affine_coordinates(group.get(), point.get(), x.get(), other.get(), bctx.get()) != 1)
            return invalid();
    } else if (crypto().EC_POINT_oct2point(group.get(), point.get(), bits.data(), bits.size(), bctx.get()) != 1) {
        return invalid();
    }
    // Runs after either branch, so no point reaches the key without passing it.
    if (crypto().EC_POINT_is_at_infinity(group.get(), point.get()) ||
        crypto().EC_POINT_is_on_curve(group.get(), point.get(), bctx.get()) != 1)
        return invalid();
    // Whichever form came in, the point is kept uncompressed, 65 bytes for P-256 and 97 for P-384.
    Bytes octets(1 + 2 * size);
    if (crypto().EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, octets.data(),
                                    octets.size(), bctx.get()) != octets.size())
        return invalid();

    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(crypto().OSSL_PARAM_BLD_new());
    const char* group_name = kind == KeyKind::P256 ? "prime256v1" : "secp384r1";
    if (!bld || crypto().OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, group_name, 0) != 1 ||
        crypto().OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, octets.data(), octets.size()) !=
            1)
        return invalid();
    // This copies octets out of the builder's reference to it, so octets may be moved into the
    // result only afterwards.
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(crypto().OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || crypto().EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return invalid();
    PublicKey out;
    out.kind = kind;
    out.point = std::move(octets);
    out.key = std::shared_ptr<EVP_PKEY>(raw, crypto().EVP_PKEY_free);
    return out;
}

PkiResult<PublicKey> rsa_key(ByteView bits) {
    asn1::DerCursor outer{bits};
    auto seq = asn1::read_sequence(outer);
    if (!seq) return std::unexpected(seq.error());
    asn1::DerCursor inner{seq->content};
    auto n_el = asn1::read_expected(inner, 0x02);
    if (!n_el) return std::unexpected(n_el.error());
    auto e_el = asn1::read_expected(inner, 0x02);
    if (!e_el) return std::unexpected(e_el.error());
    if (n_el->content.empty() || e_el->content.empty()) return std::unexpected(PkiError::malformed("expected an integer"));
    const ByteView n_bytes = strip_zeros(n_el->content), e_bytes = strip_zeros(e_el->content);
    Bn n = bn_from(n_bytes), e = bn_from(e_bytes), e_max(crypto().BN_new());
    // 8589934591 is 2^33 - 1, the largest public exponent accepted.
    if (!n || !e || !e_max || crypto().BN_set_word(e_max.get(), 8589934591ULL) != 1)
        return std::unexpected(unsupported("RSA public key not usable (internal error)"));
    const auto refuse = [](const char* why) {
        return std::unexpected(unsupported(std::string("RSA public key not usable (") + why + ")"));
    };
    const int bits_n = crypto().BN_num_bits(n.get());
    if (bits_n < 512) return refuse("modulus too small");
    if (bits_n > 16384) return refuse("modulus too large");
    // The first test that fails gives the reason. An e not below n is reported as an invalid
    // modulus, e = 0 fails as even, and e = 1 is odd and needs its own test, so the smallest
    // exponent accepted is 3.
    if (crypto().BN_cmp(e.get(), n.get()) >= 0 || !crypto().BN_is_odd(n.get())) return refuse("invalid modulus");
    if (!crypto().BN_is_odd(e.get())) return refuse("invalid exponent");
    if (crypto().BN_is_one(e.get())) return refuse("public exponent too small");
    if (crypto().BN_cmp(e.get(), e_max.get()) > 0) return refuse("public exponent too large");

    std::unique_ptr<OSSL_PARAM_BLD, ParamBldFree> bld(crypto().OSSL_PARAM_BLD_new());
    if (!bld || crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
        crypto().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
        return refuse("internal error");
    std::unique_ptr<OSSL_PARAM, ParamsFree> params(crypto().OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* raw = nullptr;
    if (!params || !ctx || crypto().EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return refuse("internal error");
    PublicKey out;
    out.kind = KeyKind::Rsa;
    out.n = to_bytes(n_bytes);
    out.e = to_bytes(e_bytes);
    out.key = std::shared_ptr<EVP_PKEY>(raw, crypto().EVP_PKEY_free);
    return out;
}

}  // namespace

PkiResult<PublicKey> public_key_from_info(ByteView algorithm, const std::optional<asn1::DerElement>& parameters,
                                          ByteView key_bits) {
    if (oid_is(algorithm, oid::ec_public_key)) {
        // Tag 06 is an OBJECT IDENTIFIER, the named-curve form. Missing parameters, or a curve
        // spelled out by its numbers, end here, because ec_key works only from a curve it knows.
        if (!parameters || parameters->tag != 0x06)
            return std::unexpected(unsupported("elliptic curve with explicit parameters"));
        if (oid_is(parameters->content, oid::secp384r1)) return ec_key(KeyKind::P384, key_bits);
        if (oid_is(parameters->content, oid::prime256v1)) return ec_key(KeyKind::P256, key_bits);
        return std::unexpected(unsupported("elliptic curve " + curve_name(parameters->content)));
    }
    if (oid_is(algorithm, oid::rsa_encryption) || oid_is(algorithm, oid::rsassa_pss)) {
        auto key = rsa_key(key_bits);
        // Key bytes that do not parse mean a damaged certificate, so the user reads "The
        // certificate could not be read" instead of "Malformed data". Other errors pass through
        // unchanged.
        if (!key && key.error().kind == PkiErrorKind::Malformed)
            return std::unexpected(PkiError::make(PkiErrorKind::BadCertificate, key.error().detail));
        return key;
    }
    return std::unexpected(unsupported(key_algorithm_name(algorithm)));
}

PkiResult<PublicKey> public_key_of(const x509::Certificate& certificate) {
    return public_key_from_info(certificate.key_algorithm, certificate.key_parameters, certificate.public_key_bits);
}

// Rewrites the DER pair r, s as r followed by s, each filling exactly size bytes. An empty
// integer, or one still longer than size after its leading zeros are dropped, gives none.
std::optional<Bytes> ecdsa_signature_to_fixed(ByteView der, std::size_t size) {
    asn1::DerCursor outer{der};
    auto seq = asn1::read_expected(outer, 0x30);
    if (!seq) return std::nullopt;
    asn1::DerCursor inner{seq->content};
    Bytes out(2 * size, 0);
    for (std::size_t half = 0; half < 2; ++half) {
        auto integer = asn1::read_expected(inner, 0x02);
        if (!integer || integer->content.empty()) return std::nullopt;
        const ByteView magnitude = strip_zeros(integer->content);
        if (magnitude.size() > size) return std::nullopt;
        // Right-aligns each number in its half. With size 32, an s of 31 bytes starts at 32 + 32 -
        // 31 = 33, and byte 32 keeps the zero it was created with.
        std::copy(magnitude.begin(), magnitude.end(),
                  out.begin() + static_cast<std::ptrdiff_t>(half * size + size - magnitude.size()));
    }
    return out;
}

}  // namespace pki::keys
