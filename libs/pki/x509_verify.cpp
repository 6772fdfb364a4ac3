// Signature algorithms and the check of a signature over a digest.
#include "pki/x509.hpp"
#include "ossl.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>

using platform::util::crypto;

namespace pki::x509 {

namespace {

using hash::HashAlg;

PkiError cannot_verify(std::string text) { return PkiError::make(PkiErrorKind::CannotVerify, std::move(text)); }
PkiError unknown_pss_digest() { return cannot_verify("RSASSA-PSS with an unknown digest"); }

// A row maps the contents bytes of an algorithm identifier to a scheme and a digest. A row without
// a digest tells only the scheme, so the digest has to come from the caller's hint.
struct KnownAlgorithm {
    std::initializer_list<std::uint8_t> oid;
    SignatureScheme scheme;
    std::optional<HashAlg> hash;  // none: the hint
};

// signature_algorithm scans the rows in order and takes the first equal identifier. RSASSA-PSS has
// no row because its digest and salt length sit in the identifier's parameters, which
// read_pss_parameters reads.
const KnownAlgorithm kAlgorithms[] = {
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}, SignatureScheme::Pkcs1v15, std::nullopt},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}, SignatureScheme::Pkcs1v15, HashAlg::Sha1},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}, SignatureScheme::Pkcs1v15, HashAlg::Sha256},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0C}, SignatureScheme::Pkcs1v15, HashAlg::Sha384},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0D}, SignatureScheme::Pkcs1v15, HashAlg::Sha512},
    {{0x2B, 0x0E, 0x03, 0x02, 0x1D}, SignatureScheme::Pkcs1v15, HashAlg::Sha1},
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01}, SignatureScheme::Ecdsa, std::nullopt},
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x01}, SignatureScheme::Ecdsa, HashAlg::Sha1},
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02}, SignatureScheme::Ecdsa, HashAlg::Sha256},
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x03}, SignatureScheme::Ecdsa, HashAlg::Sha384},
    {{0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x04}, SignatureScheme::Ecdsa, HashAlg::Sha512},
};

// Compared byte for byte in read_pss_parameters; another mask function is refused, because
// verify_pss sets up only this one.
constexpr std::uint8_t kMgf1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};

// DigestInfo prefixes with NULL parameters (RFC 8017 9.2 note 1).
ByteView digest_info_prefix(HashAlg alg) {
    // Static storage keeps these arrays alive after the return, as the caller gets only a view of
    // them.
    static constexpr std::uint8_t sha1[] = {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2B, 0x0E,
                                            0x03, 0x02, 0x1A, 0x05, 0x00, 0x04, 0x14};
    static constexpr std::uint8_t sha256[] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    static constexpr std::uint8_t sha384[] = {0x30, 0x41, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30};
    static constexpr std::uint8_t sha512[] = {0x30, 0x51, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                              0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40};
    switch (alg) {
    case HashAlg::Sha1: return sha1;
    case HashAlg::Sha256: return sha256;
    case HashAlg::Sha384: return sha384;
    case HashAlg::Sha512: return sha512;
    }
    return sha256;
}

// The digest objects belong to OpenSSL, so callers must not free them.
const EVP_MD* md_of(HashAlg alg) {
    switch (alg) {
        case HashAlg::Sha1:
            return crypto().EVP_sha1();
        case HashAlg::Sha256:
            return crypto().EVP_sha256();
        case HashAlg::Sha384:
            return crypto().EVP_sha384();
        case HashAlg::Sha512:
            return crypto().EVP_sha512();
    }
    return crypto().EVP_sha256();
}

using ossl::PkeyCtx;

// The modulus length in bytes, counted from the highest set bit; a signature must have exactly
// this length. For 256 bytes with top byte 0x80 the count is 8 * 255 + 8 = 2048 bits, so 256; with
// top byte 0x01 it is 2041 bits, which rounds up to 256 too. An empty n gives 0, and below_modulus
// then refuses even an empty signature.
std::size_t modulus_bytes(const keys::PublicKey& key) {
    if (key.n.empty()) return 0;
    std::size_t bits = 8 * (key.n.size() - 1);
    for (std::uint8_t top = key.n[0]; top; top >>= 1) ++bits;
    return (bits + 7) / 8;
}

// s below n (both big-endian, s of exactly k bytes).
bool below_modulus(const keys::PublicKey& key, ByteView s, std::size_t k) {
    // Zeros go in front of a shorter n. Big-endian numbers of equal length order as their bytes
    // do, so the first differing byte decides: 01 FF is below 02 00. An s equal to n is not below
    // it.
    Bytes n(k - std::min(k, key.n.size()), 0);
    n.insert(n.end(), key.n.begin(), key.n.end());
    return std::lexicographical_compare(s.begin(), s.end(), n.begin(), n.end());
}

// Builds the whole block the digest should give and compares it with the block recovered from the
// signature. Nothing recovered is parsed, so odd padding, another digest identifier or extra data
// shows up as a differing byte. A DigestInfo without the NULL parameters is answered with no as
// well.
bool verify_pkcs1(const keys::PublicKey& key, HashAlg alg, ByteView digest, ByteView sig) {
    if (digest.size() != hash::digest_length(alg)) return false;
    const std::size_t k = modulus_bytes(key);
    // s and s + n give the same result modulo n, so only the value below n is accepted.
    if (sig.size() != k || !below_modulus(key, sig, k)) return false;
    const ByteView prefix = digest_info_prefix(alg);
    // The 11 bytes are 00 01, at least eight FF, and 00. For SHA-256 the prefix and digest take 19
    // + 32 = 51 bytes, so k must be at least 62. This also keeps the index k - tail - 1 below from
    // wrapping around.
    if (k < prefix.size() + digest.size() + 11) return false;
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key.key.get(), nullptr));
    // Without a padding mode OpenSSL returns the raw RSA result, all k bytes with the padding
    // still on, which the comparison below needs.
    if (!ctx || crypto().EVP_PKEY_verify_recover_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) != 1)
        return false;
    Bytes em(k);
    std::size_t len = em.size();
    if (crypto().EVP_PKEY_verify_recover(ctx.get(), em.data(), &len, sig.data(), sig.size()) != 1 || len != k)
        return false;
    // Filled with FF, then overwritten at both ends. With k = 256 and SHA-256, tail is 51: 00 01
    // at 0 and 1, FF from 2 to 203, 00 at 204, the prefix from 205 and the digest from 224 to the
    // end.
    Bytes expected(k, 0xFF);
    expected[0] = 0x00;
    expected[1] = 0x01;
    const std::size_t tail = prefix.size() + digest.size();
    expected[k - tail - 1] = 0x00;
    std::copy(prefix.begin(), prefix.end(), expected.end() - static_cast<std::ptrdiff_t>(tail));
    std::copy(digest.begin(), digest.end(), expected.end() - static_cast<std::ptrdiff_t>(digest.size()));
    return em == expected;
}

// PSS mixes a random salt into the block, so the expected block cannot be built beforehand as in
// verify_pkcs1; OpenSSL decodes and checks it. A context that cannot be set up also counts as no.
bool verify_pss(const keys::PublicKey& key, const SignatureAlgorithm& alg, ByteView digest, ByteView sig) {
    if (digest.size() != hash::digest_length(alg.hash)) return false;
    const std::size_t k = modulus_bytes(key);
    if (sig.size() != k || !below_modulus(key, sig, k)) return false;
    // The length is cast to int below. A larger value would turn negative, and OpenSSL gives
    // negative salt lengths special meanings, such as finding the length from the signature.
    if (alg.salt_length > 0x7FFFFFFF) return false;
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key.key.get(), nullptr));
    // The padding mode comes first because OpenSSL takes the mask digest and salt length only on a
    // context set to PSS. The salt length is exact: a signature with a 20-byte salt fails when the
    // parameters say 32.
    if (!ctx || crypto().EVP_PKEY_verify_init(ctx.get()) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PSS_PADDING) != 1 ||
        crypto().EVP_PKEY_CTX_set_signature_md(ctx.get(), md_of(alg.hash)) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), md_of(alg.hash)) != 1 ||
        crypto().EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx.get(), static_cast<int>(alg.salt_length)) != 1)
        return false;
    return crypto().EVP_PKEY_verify(ctx.get(), sig.data(), sig.size(), digest.data(), digest.size()) == 1;
}

// Splits the DER signature into r and s of fixed width, checks their range and verifies a new
// encoding of them. verify_signature must keep RSA keys out, since every kind other than P256 is
// handled here as the curve with 48-byte numbers.
bool verify_ecdsa(const keys::PublicKey& key, ByteView digest, ByteView sig) {
    const std::size_t size = key.kind == keys::KeyKind::P256 ? 32 : 48;
    auto fixed = keys::ecdsa_signature_to_fixed(sig, size);
    if (!fixed) return false;
    // Both are views into fixed, which has to live until the new encoding is made.
    const ByteView r(fixed->data(), size), s(fixed->data() + size, size);
    // r and s in 1 .. n-1; the primitive's own check is not relied on for this.
    ossl::Group group(
        crypto().EC_GROUP_new_by_curve_name(key.kind == keys::KeyKind::P256 ? NID_X9_62_prime256v1 : NID_secp384r1));
    if (!group) return false;
    // Borrowed from group: it is not freed here, and group must outlive the loop.
    const BIGNUM* order = crypto().EC_GROUP_get0_order(group.get());
    for (ByteView part : {r, s}) {
        ossl::Bn v = ossl::bn_from(part);
        if (!v || crypto().BN_is_zero(v.get()) || crypto().BN_cmp(v.get(), order) >= 0) return false;
    }
    // The primitive gets an encoding rebuilt from the r and s just checked, not the caller's
    // bytes, so the values checked are the values verified.
    const Bytes canonical = asn1::encode_sequence({asn1::encode_integer(r), asn1::encode_integer(s)});
    // The primitive takes the digest's leftmost bytes up to the order's size, as the
    // standard does; a shorter digest is used whole.
    PkeyCtx ctx(crypto().EVP_PKEY_CTX_new_from_pkey(nullptr, key.key.get(), nullptr));
    if (!ctx || crypto().EVP_PKEY_verify_init(ctx.get()) != 1) return false;
    // Only 1 means a match; OpenSSL reports a mismatch as 0 and other errors as negative values,
    // and both become no.
    return crypto().EVP_PKEY_verify(ctx.get(), canonical.data(), canonical.size(), digest.data(), digest.size()) == 1;
}

// The content of the explicit tag is a whole AlgorithmIdentifier; only its identifier picks the
// digest.
PkiResult<HashAlg> pss_hash(const asn1::DerElement& wrapped) {
    asn1::DerCursor c{wrapped.content};
    auto alg = asn1::read_algorithm_identifier(c);
    if (!alg) return std::unexpected(alg.error());
    auto h = hash::hash_from_oid(alg->oid);
    if (!h) return std::unexpected(unknown_pss_digest());
    return *h;
}

}  // namespace

// Starts from the defaults and overwrites what the SEQUENCE carries. The fields are asked for in
// tag order, [0] to [3], because they share one cursor that moves through the content.
PkiResult<SignatureAlgorithm> read_pss_parameters(const std::optional<asn1::DerElement>& parameters) {
    SignatureAlgorithm out{SignatureScheme::Pss, HashAlg::Sha1, 20};
    // Absent or empty parameters mean SHA-1 for message and mask and a 20-byte salt.
    if (!parameters || parameters->tag != 0x30 || parameters->content.empty()) return out;
    HashAlg mgf_hash = HashAlg::Sha1;
    std::uint32_t trailer = 1;
    asn1::DerCursor c{parameters->content};
    // The result has two layers: an error for unreadable bytes, and inside a good result an empty
    // value when the field is absent.
    auto field = [&](std::uint8_t tag) { return asn1::read_optional(c, tag); };

    auto h = field(0xA0);
    if (!h) return std::unexpected(h.error());
    if (*h) {
        auto alg = pss_hash(**h);
        if (!alg) return std::unexpected(alg.error());
        out.hash = *alg;
    }
    auto mgf = field(0xA1);
    if (!mgf) return std::unexpected(mgf.error());
    if (*mgf) {
        asn1::DerCursor m{(*mgf)->content};
        auto alg = asn1::read_algorithm_identifier(m);
        if (!alg) return std::unexpected(alg.error());
        // The mask function's parameters name its digest, so they cannot be missing here.
        if (!std::ranges::equal(alg->oid, kMgf1) || !alg->parameters)
            return std::unexpected(cannot_verify("RSASSA-PSS with an unknown mask function"));
        // The parameters element is itself the AlgorithmIdentifier, so the cursor starts at its
        // whole encoding; in pss_hash the identifier lies inside a wrapper, hence the content
        // there.
        asn1::DerCursor p{alg->parameters->encoding};
        auto inner = asn1::read_algorithm_identifier(p);
        if (!inner) return std::unexpected(inner.error());
        auto mh = hash::hash_from_oid(inner->oid);
        if (!mh) return std::unexpected(unknown_pss_digest());
        mgf_hash = *mh;
    }
    // [2] saltLength and [3] trailerField: explicit INTEGERs, kept at their defaults when absent.
    for (auto [tag, target] : {std::pair{std::uint8_t{0xA2}, &out.salt_length}, std::pair{std::uint8_t{0xA3}, &trailer}}) {
        auto wrapped = field(tag);
        if (!wrapped) return std::unexpected(wrapped.error());
        if (!*wrapped) continue;
        asn1::DerCursor value{(*wrapped)->content};
        auto e = asn1::read_expected(value, 0x02);
        if (!e) return std::unexpected(e.error());
        auto v = asn1::integer_to_u32(*e);
        if (!v) return std::unexpected(v.error());
        *target = *v;
    }
    if (trailer != 1) return std::unexpected(cannot_verify("RSASSA-PSS with an unknown trailer"));
    // SignatureAlgorithm holds one digest, and verify_pss uses it for message and mask. If [0]
    // says SHA-256 and [1] is absent, the mask stays at SHA-1 and the parameters are refused here.
    if (mgf_hash != out.hash) return std::unexpected(cannot_verify("RSASSA-PSS with different digests for message and mask"));
    return out;
}

PkiResult<SignatureAlgorithm> signature_algorithm(const asn1::AlgorithmIdentifier& algorithm,
                                                  std::optional<HashAlg> hash_hint) {
    if (keys::oid_is(algorithm.oid, keys::oid::rsassa_pss)) return read_pss_parameters(algorithm.parameters);
    for (const KnownAlgorithm& known : kAlgorithms) {
        if (!std::ranges::equal(algorithm.oid, known.oid)) continue;
        // The row's own digest wins; the hint fills in only where the row has none.
        std::optional<HashAlg> h = known.hash ? known.hash : hash_hint;
        // A matching row with neither digest nor hint ends as an unknown algorithm.
        if (!h) break;
        return SignatureAlgorithm{known.scheme, *h, 0};
    }
    return std::unexpected(unknown_signature_algorithm_error(algorithm.oid));
}

PkiError unknown_signature_algorithm_error(ByteView oid) {
    return cannot_verify("unknown signature algorithm " + asn1::oid_to_text(oid));
}

PkiResult<bool> verify_signature(const keys::PublicKey& key, const SignatureAlgorithm& algorithm, ByteView digest,
                                 ByteView signature) {
    const bool rsa = key.kind == keys::KeyKind::Rsa;
    // An RSA key goes with both RSA schemes, any other key with ECDSA alone. The null test beside
    // it lets the helpers use key.key without asking again.
    const bool fits = rsa ? algorithm.scheme != SignatureScheme::Ecdsa : algorithm.scheme == SignatureScheme::Ecdsa;
    if (!fits || !key.key) return std::unexpected(cannot_verify("the signature algorithm does not fit the signer's key"));
    switch (algorithm.scheme) {
    case SignatureScheme::Pkcs1v15: return verify_pkcs1(key, algorithm.hash, digest, signature);
    case SignatureScheme::Pss: return verify_pss(key, algorithm, digest, signature);
    case SignatureScheme::Ecdsa: return verify_ecdsa(key, digest, signature);
    }
    // Reached only when scheme holds a value outside the enumerators.
    return false;
}

}  // namespace pki::x509
