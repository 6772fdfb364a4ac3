// Private keys of digital-ID files (PKCS#8 with PKCS#1 RSA or SEC 1 EC keys) and the
// elliptic-curve signing key with deterministic nonces (RFC 6979).
#include "ossl.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/crypto.h>

#include <fmt/format.h>

using platform::util::crypto;

namespace pki::keys {

namespace {

using ossl::Bn;
using ossl::BnCtx;
using ossl::bn_from;

// Every complaint about the key itself gets the kind UnsupportedKey, which lets the reader of the
// ID file pass over this key and go on to the next bag.
PkiError unsupported(std::string text) { return PkiError::make(PkiErrorKind::UnsupportedKey, std::move(text)); }
PkiError rsa_key_damaged(const PkiError& e) { return unsupported("the RSA private key is damaged (" + e.detail + ")"); }
PkiError ec_key_damaged(const PkiError& e) { return unsupported("the elliptic-curve private key is damaged (" + e.detail + ")"); }
PkiError rsa_not_usable(const char* why) { return unsupported(std::string("the RSA private key is not usable (") + why + ")"); }
PkiError ec_not_valid() { return unsupported("the elliptic-curve private key is not valid"); }

constexpr std::uint8_t kEcDh[] = {0x2B, 0x81, 0x04, 0x01, 0x0C};

// The crypto library's own check of primes and CRT values; the reason of a refusal is ours.
PkiResult<std::unique_ptr<RsaKey>> build_rsa(ByteView n_bytes, ByteView e_bytes, ByteView d_bytes, ByteView p_bytes,
                                             ByteView q_bytes) {
    // Computes the CRT values anew from d, p and q and refuses numbers that do not fit together.
    // Small numbers show the relations: with p = 11, q = 3, n = 33, e = 3 and d = 7, dp is 7 mod
    // 10 = 7, dq is 7 mod 2 = 1, and qinv is 4, since 3 * 4 = 12 leaves 1 modulo 11.
    Bn n = bn_from(n_bytes), e = bn_from(e_bytes), d = bn_from(d_bytes), p = bn_from(p_bytes), q = bn_from(q_bytes);
    Bn t(crypto().BN_new()), p1(crypto().BN_new()), q1(crypto().BN_new()), dp(crypto().BN_new()), dq(crypto().BN_new()),
        qinv(crypto().BN_new());
    BnCtx ctx(crypto().BN_CTX_new());
    if (!n || !e || !d || !p || !q || !t || !p1 || !q1 || !dp || !dq || !qinv || !ctx)
        return std::unexpected(rsa_not_usable("internal error"));
    // Set before the first calculation, so that the library picks its constant-time routines for
    // the divisions and the inverse that involve these numbers.
    for (BIGNUM* secret : {d.get(), p.get(), q.get(), dp.get(), dq.get(), qinv.get()})
        crypto().BN_set_flags(secret, BN_FLG_CONSTTIME);
    const int n_bits = crypto().BN_num_bits(n.get());
    // The product of two odd primes is odd, so an even modulus can't belong to a valid key.
    if (n_bits < 512 || !crypto().BN_is_odd(n.get())) return std::unexpected(rsa_not_usable("invalid modulus"));
    if (crypto().BN_is_word(e.get(), 1) || crypto().BN_is_zero(e.get()))
        return std::unexpected(rsa_not_usable("public exponent too small"));
    if (crypto().BN_num_bits(e.get()) > 33) return std::unexpected(rsa_not_usable("public exponent too large"));
    // An even exponent has no inverse modulo the even number p - 1, so no private exponent could
    // exist for it.
    if (!crypto().BN_is_odd(e.get())) return std::unexpected(rsa_not_usable("invalid exponent"));
    // Primes may be unequal in length, up to the whole modulus length.
    for (const BIGNUM* prime : {p.get(), q.get()})
        if (crypto().BN_cmp(prime, crypto().BN_value_one()) <= 0 || crypto().BN_num_bits(prime) > n_bits)
            return std::unexpected(rsa_not_usable("invalid prime value"));
    // Ties the primes to the modulus. Without it the CRT values could be consistent among
    // themselves and still belong to a different public key.
    if (crypto().BN_mul(t.get(), p.get(), q.get(), ctx.get()) != 1 || crypto().BN_cmp(t.get(), n.get()) != 0)
        return std::unexpected(rsa_not_usable("invalid modulus"));
    // The primes were found greater than 1 above, so p - 1 and q - 1 are at least 1 and the
    // divisions can't be by zero.
    if (crypto().BN_sub(p1.get(), p.get(), crypto().BN_value_one()) != 1 ||
        crypto().BN_sub(q1.get(), q.get(), crypto().BN_value_one()) != 1 ||
        crypto().BN_div(nullptr, dp.get(), d.get(), p1.get(), ctx.get()) != 1 ||
        crypto().BN_div(nullptr, dq.get(), d.get(), q1.get(), ctx.get()) != 1)
        return std::unexpected(rsa_not_usable("internal error"));
    // Checks d * e = 1 modulo p - 1 and q - 1 separately, so it does not matter whether d was
    // computed from the product of the two or from their least common multiple. In the small
    // example 7 * 3 = 21 leaves 1 modulo 10.
    for (auto [part, modulus] : {std::pair{dp.get(), p1.get()}, std::pair{dq.get(), q1.get()}})
        if (crypto().BN_mod_mul(t.get(), part, e.get(), modulus, ctx.get()) != 1 || !crypto().BN_is_one(t.get()))
            return std::unexpected(rsa_not_usable("invalid exponent"));
    // The inverse exists only if p and q share no factor, so two equal primes are refused here.
    if (!crypto().BN_mod_inverse(qinv.get(), q.get(), p.get(), ctx.get()))
        return std::unexpected(rsa_not_usable("invalid coefficient"));

    // The first five numbers are copied from the input as they came; the CRT values come from the
    // calculation above.
    RsaNumbers numbers;
    numbers.n = to_bytes(n_bytes);
    numbers.e = to_bytes(e_bytes);
    numbers.d.assign(d_bytes.begin(), d_bytes.end());
    numbers.p.assign(p_bytes.begin(), p_bytes.end());
    numbers.q.assign(q_bytes.begin(), q_bytes.end());
    numbers.dp = ossl::bn_bytes<SecretBytes>(dp.get());
    numbers.dq = ossl::bn_bytes<SecretBytes>(dq.get());
    numbers.qinv = ossl::bn_bytes<SecretBytes>(qinv.get());
    if (numbers.dp.empty()) numbers.dp.push_back(0);
    if (numbers.dq.empty()) numbers.dq.push_back(0);
    auto key = RsaKey::from_numbers(numbers);
    if (!key) return std::unexpected(rsa_not_usable("internal error"));
    return key;
}

// The size is in bytes and holds for a coordinate, the scalar and each half of a signature. The
// hash drives the nonce generator and is independent of the hash that made the digest to be
// signed.
struct Curve {
    int nid;
    std::size_t size;
    hash::HashAlg drbg_hash;
};

// Every kind other than P384 yields the P-256 data, Rsa included, so a caller that may hold an RSA
// kind has to rule it out itself, as from_scalar does.
Curve curve_of(KeyKind kind) {
    return kind == KeyKind::P384 ? Curve{NID_secp384r1, 48, hash::HashAlg::Sha384}
                                 : Curve{NID_X9_62_prime256v1, 32, hash::HashAlg::Sha256};
}

// 0 < d < n over all bytes, without branching on their values.
bool scalar_in_range(ByteView d, ByteView n) {
    unsigned borrow = 0;
    std::uint8_t any = 0;
    for (std::size_t i = d.size(); i-- > 0;) {
        const unsigned diff = static_cast<unsigned>(d[i]) - n[i] - borrow;
        // A negative difference wraps around and sets bit 8. For 5 - 7 the low bits are 0x1FE, so
        // the borrow is 1; for 7 - 5 the result is 2 and the borrow 0.
        borrow = (diff >> 8) & 1;
        any |= d[i];
    }
    // The single & evaluates both sides; && would skip the second one depending on the secret.
    return (borrow == 1) & (any != 0);
}

// RFC 6979 section 3.2 HMAC-DRBG: K and V, then candidates one after another.
class NonceGenerator {
public:
    NonceGenerator(hash::HashAlg alg, ByteView x, ByteView h) : alg_(alg) {
        const std::size_t len = hash::digest_length(alg);
        v_.assign(len, 0x01);
        k_.assign(len, 0x00);
        // Mixes key and digest into K twice, with the separator byte 0x00 and then 0x01. Within a
        // round V is recomputed with the new K, so the order of the two assignments matters.
        for (std::uint8_t round : {0x00, 0x01}) {
            SecretBytes m(v_.begin(), v_.end());
            m.push_back(round);
            m.insert(m.end(), x.begin(), x.end());
            m.insert(m.end(), h.begin(), h.end());
            k_ = hash::hmac(alg_, view(k_), view(m));
            v_ = hash::hmac(alg_, view(k_), view(v_));
        }
    }
    // The next qlen bits (here always whole hash outputs: both curves' orders fill their bytes).
    SecretBytes next(std::size_t size) {
        // The step that follows a refused candidate is put off until the next one is asked for.
        // The first call skips it, as the standard uses the seeded state directly for the first
        // candidate.
        if (started_) {
            SecretBytes m(v_.begin(), v_.end());
            m.push_back(0x00);
            k_ = hash::hmac(alg_, view(k_), view(m));
            v_ = hash::hmac(alg_, view(k_), view(v_));
        }
        started_ = true;
        SecretBytes t;
        // Runs once for the two curves in use: SHA-256 gives the 32 bytes for P-256, and SHA-384
        // the 48 bytes for P-384.
        while (t.size() < size) {
            v_ = hash::hmac(alg_, view(k_), view(v_));
            t.insert(t.end(), v_.begin(), v_.end());
        }
        t.resize(size);
        return t;
    }

private:
    hash::HashAlg alg_;
    SecretBytes k_, v_;
    // Turns true with the first candidate; from then on next() renews K and V before it produces
    // output.
    bool started_ = false;
};

}  // namespace

// ---- The elliptic-curve key -------------------------------------------------------------------

PkiResult<std::unique_ptr<EcKey>> EcKey::from_scalar(KeyKind kind, ByteView scalar) {
    const Curve c = curve_of(kind);
    if (kind == KeyKind::Rsa || scalar.size() != c.size) return std::unexpected(ec_not_valid());
    ossl::Group group(crypto().EC_GROUP_new_by_curve_name(c.nid));
    BnCtx ctx(crypto().BN_CTX_new());
    if (!group || !ctx) return std::unexpected(ec_not_valid());
    // Padded to the curve size, because scalar_in_range walks both numbers with one index.
    const Bytes n = ossl::bn_bytes<Bytes>(crypto().EC_GROUP_get0_order(group.get()), c.size);
    if (!scalar_in_range(scalar, n)) return std::unexpected(ec_not_valid());
    Bn d = bn_from(scalar);
    ossl::Point q(crypto().EC_POINT_new(group.get()));
    if (!d || !q) return std::unexpected(ec_not_valid());
    crypto().BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    // The uncompressed form is one format byte followed by both coordinates: 65 bytes for P-256
    // and 97 for P-384. The call below must report exactly this length.
    Bytes point(1 + 2 * c.size);
    if (crypto().EC_POINT_mul(group.get(), q.get(), d.get(), nullptr, nullptr, ctx.get()) != 1 ||
        crypto().EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
                                    ctx.get()) != point.size())
        return std::unexpected(ec_not_valid());
    return std::unique_ptr<EcKey>(new EcKey(kind, SecretBytes(scalar.begin(), scalar.end()), std::move(point)));
}

// Signs a 32-byte digest, also on P-384, and returns the signature as a DER sequence of r and s. A
// digest of another length is returned as an error, while a failing library call ends the program,
// so that no signature is made from half-computed numbers.
PkiResult<Bytes> EcKey::sign(ByteView digest) const {
    if (digest.size() != 32) return std::unexpected(PkiError::make(PkiErrorKind::SigningFailed, "internal error"));
    const Curve c = curve_of(curve_);
    ossl::Group group(crypto().EC_GROUP_new_by_curve_name(c.nid));
    BnCtx ctx(crypto().BN_CTX_new());
    if (!group || !ctx) std::abort();  // only memory exhaustion fails here
    const BIGNUM* n = crypto().EC_GROUP_get0_order(group.get());

    // z: the digest as a number below n (it is never longer than n, so never truncated).
    Bn z = bn_from(digest), d = bn_from(view(d_)), k, r(crypto().BN_new()), s(crypto().BN_new()), x(crypto().BN_new()),
       kinv(crypto().BN_new()), n_minus_2(crypto().BN_dup(n)), t(crypto().BN_new());
    ossl::MontCtx mont(crypto().BN_MONT_CTX_new());
    ossl::Point big_r(crypto().EC_POINT_new(group.get()));
    // The reduction matters on P-256, where a 32-byte digest can be as large as n or larger;
    // BN_mod_add_quick below needs both terms already below n. On P-384 it changes nothing.
    if (!z || !d || !r || !s || !x || !kinv || !n_minus_2 || !t || !mont || !big_r ||
        crypto().BN_nnmod(z.get(), z.get(), n, ctx.get()) != 1 || crypto().BN_sub_word(n_minus_2.get(), 2) != 1 ||
        crypto().BN_MONT_CTX_set(mont.get(), n, ctx.get()) != 1)
        std::abort();
    for (BIGNUM* secret : {d.get(), s.get(), kinv.get(), t.get()}) crypto().BN_set_flags(secret, BN_FLG_CONSTTIME);
    // The generator wants the reduced digest at the full length of the order, so on P-384 the 32
    // bytes get 16 zero bytes in front.
    const SecretBytes h = ossl::bn_bytes<SecretBytes>(z.get(), c.size);
    NonceGenerator nonces(c.drbg_hash, view(d_), view(h));
    // Repeats until k, r and s all meet the conditions. Each continue leads to a fresh candidate,
    // because next() renews its state first; using the same k again would only repeat the failure.
    for (;;) {
        const SecretBytes candidate = nonces.next(c.size);
        k = bn_from(view(candidate));
        if (!k) std::abort();
        crypto().BN_set_flags(k.get(), BN_FLG_CONSTTIME);
        // k must lie between 1 and n - 1. A value that is too large is thrown away and not
        // reduced, since a reduction would make small nonces slightly more likely.
        if (crypto().BN_is_zero(k.get()) || crypto().BN_cmp(k.get(), n) >= 0) continue;
        if (crypto().EC_POINT_mul(group.get(), big_r.get(), k.get(), nullptr, nullptr, ctx.get()) != 1 ||
            crypto().EC_POINT_get_affine_coordinates(group.get(), big_r.get(), x.get(), nullptr, ctx.get()) != 1 ||
            crypto().BN_nnmod(r.get(), x.get(), n, ctx.get()) != 1)
            std::abort();
        // With r = 0 the private key would drop out of s = k^-1 (z + r·d), so such a nonce can't
        // be used.
        if (crypto().BN_is_zero(r.get())) continue;
        // s = k^-1 (z + r·d) mod n: the inverse by Fermat's little theorem and the products in
        // Montgomery form, so that the secret numbers take no data-dependent paths.
        if (crypto().BN_mod_exp_mont_consttime(kinv.get(), k.get(), n_minus_2.get(), n, ctx.get(), mont.get()) != 1 ||
            crypto().BN_to_montgomery(t.get(), r.get(), mont.get(), ctx.get()) != 1 ||
            crypto().BN_mod_mul_montgomery(s.get(), t.get(), d.get(), mont.get(), ctx.get()) != 1 ||
            crypto().BN_mod_add_quick(s.get(), s.get(), z.get(), n) != 1 ||
            crypto().BN_to_montgomery(t.get(), s.get(), mont.get(), ctx.get()) != 1 ||
            crypto().BN_mod_mul_montgomery(s.get(), t.get(), kinv.get(), mont.get(), ctx.get()) != 1)
            std::abort();
        if (crypto().BN_is_zero(s.get())) continue;
        break;
    }
    // Both halves are padded to the curve size, because ecdsa_signature_der splits in the middle.
    // If r were written with only 31 bytes on P-256, the cut would fall inside s.
    Bytes rs = ossl::bn_bytes<Bytes>(r.get(), c.size);
    const Bytes s_bytes = ossl::bn_bytes<Bytes>(s.get(), c.size);
    rs.insert(rs.end(), s_bytes.begin(), s_bytes.end());
    return ecdsa_signature_der(rs);
}

// Takes the two numbers as one string of equal halves: 64 bytes give two of 32, and 96 bytes give
// two of 48.
Bytes ecdsa_signature_der(ByteView r_and_s) {
    const std::size_t half = r_and_s.size() / 2;
    return asn1::encode_sequence({asn1::encode_integer(r_and_s.first(half)), asn1::encode_integer(r_and_s.subspan(half))});
}

// ---- Decoding ------------------------------------------------------------------------------

PkiResult<SecretBytes> fit_scalar(ByteView octets, std::size_t size) {
    while (octets.size() > 1 && octets[0] == 0) octets = octets.subspan(1);
    // Measured after the leading zeros are gone, so 33 bytes that start with 00 still fit P-256. A
    // 31-byte scalar gets one zero in front. Empty input becomes all zeros, which from_scalar then
    // refuses.
    if (octets.size() > size) return std::unexpected(ec_not_valid());
    SecretBytes out(size - octets.size(), 0);
    out.insert(out.end(), octets.begin(), octets.end());
    return out;
}

namespace {

// An INTEGER's magnitude; UnsupportedKey beyond the longest modulus handled.
PkiResult<ByteView> read_rsa_integer(asn1::DerCursor& cursor) {
    auto e = asn1::read_any(cursor);
    if (!e) return std::unexpected(e.error());
    if (e->tag != 0x02 || e->content.empty()) return std::unexpected(PkiError::malformed("expected an integer"));
    ByteView v = e->content;
    while (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    // The limit applies to the significant bytes. A 2048-bit modulus is usually stored in 257
    // bytes, as its top bit is set and DER puts a zero in front to keep it positive; the loop
    // above brings it back to 256. The number zero keeps its one byte.
    if (v.size() > kMaxRsaBytes) return std::unexpected(unsupported(fmt::format("RSA keys longer than {} bits", kMaxRsaBytes * 8)));
    return v;
}

}  // namespace

// Reads the first six integers in their fixed order: version, modulus, public exponent, private
// exponent and the two primes. The views in parts point into der, which must stay valid until
// build_rsa has copied them.
PkiResult<std::unique_ptr<RsaKey>> read_rsa_private_key(ByteView der) {
    asn1::DerCursor outer{der};
    auto seq = asn1::read_sequence(outer);
    if (!seq) return std::unexpected(rsa_key_damaged(seq.error()));
    asn1::DerCursor c{seq->content};
    ByteView parts[6];
    for (ByteView& part : parts) {
        auto v = read_rsa_integer(c);
        // Structural errors get a text that names the RSA key, while the refusal of an overlong
        // number already has its final kind and text.
        if (!v) return std::unexpected(v.error().kind == PkiErrorKind::Malformed ? rsa_key_damaged(v.error()) : v.error());
        part = *v;
    }
    // exponent1, exponent2 and the coefficient are recomputed, not trusted.
    return build_rsa(parts[1], parts[2], parts[3], parts[4], parts[5]);
}

// The curve comes from the enclosing PKCS#8 structure if it was named there, and otherwise from
// the optional field inside the key itself. Structural errors are turned into UnsupportedKey, so a
// damaged key does not count as a damaged file.
PkiResult<std::unique_ptr<EcKey>> read_ec_private_key(ByteView der, std::optional<ByteView> curve_oid) {
    const auto damaged = [](const PkiError& e) { return std::unexpected(ec_key_damaged(e)); };
    asn1::DerCursor outer{der};
    auto seq = asn1::read_sequence(outer);
    if (!seq) return damaged(seq.error());
    asn1::DerCursor c{seq->content};
    auto version = asn1::read_expected(c, 0x02);
    if (!version) return damaged(version.error());
    auto secret = asn1::read_octet_string(c);
    if (!secret) return damaged(secret.error());
    // Copied into a buffer of the secret type, since the scalar is used again further down.
    const SecretBytes octets(secret->bytes.begin(), secret->bytes.end());
    auto named = asn1::read_optional(c, 0xA0);
    if (!named) return damaged(named.error());
    std::optional<ByteView> curve = curve_oid;
    if (!curve && *named) {
        asn1::DerCursor inner{(*named)->content};
        // Only a named curve starts with the identifier tag 0x06. Explicit parameters leave curve
        // empty and are refused just below.
        if (!inner.empty() && inner.rest[0] == 0x06) {
            auto oid = asn1::read_oid(inner);
            if (!oid) return damaged(oid.error());
            curve = oid->content;
        }
    }
    if (!curve) return std::unexpected(unsupported("elliptic curve with explicit parameters"));
    KeyKind kind;
    if (oid_is(*curve, oid::prime256v1)) kind = KeyKind::P256;
    else if (oid_is(*curve, oid::secp384r1)) kind = KeyKind::P384;
    else return std::unexpected(unsupported("elliptic curve " + curve_name(*curve)));
    // Writers differ in how they pad the scalar, and from_scalar accepts exactly one length, so it
    // is brought to that length first.
    auto scalar = fit_scalar(view(octets), curve_of(kind).size);
    if (!scalar) return std::unexpected(scalar.error());
    return EcKey::from_scalar(kind, view(*scalar));
}

// Opens the PKCS#8 wrapper and hands the inner key to the reader for its algorithm. Errors in the
// wrapper keep their own kind, whereas errors inside the key come back as UnsupportedKey. The
// PKCS#12 reader relies on this difference: the first may point to a wrong password, the second
// only rules out this one key.
PkiResult<PrivateKey> read_private_key_info(ByteView der) {
    asn1::DerCursor outer{der};
    auto seq = asn1::read_sequence(outer);
    if (!seq) return std::unexpected(seq.error());
    asn1::DerCursor c{seq->content};
    auto version = asn1::read_expected(c, 0x02);
    if (!version) return std::unexpected(version.error());
    auto algorithm = asn1::read_algorithm_identifier(c);
    if (!algorithm) return std::unexpected(algorithm.error());
    auto secret = asn1::read_octet_string(c);
    if (!secret) return std::unexpected(secret.error());
    const SecretBytes octets(secret->bytes.begin(), secret->bytes.end());

    if (oid_is(algorithm->oid, oid::rsa_encryption)) {
        auto key = read_rsa_private_key(view(octets));
        if (!key) return std::unexpected(key.error());
        return PrivateKey(std::move(*key));
    }
    if (oid_is(algorithm->oid, oid::ec_public_key) || oid_is(algorithm->oid, kEcDh)) {
        std::optional<ByteView> curve;
        // Parameters of another type leave curve empty, so read_ec_private_key looks for the name
        // inside the key.
        if (algorithm->parameters && algorithm->parameters->tag == 0x06) curve = algorithm->parameters->content;
        auto key = read_ec_private_key(view(octets), curve);
        if (!key) return std::unexpected(key.error());
        return PrivateKey(std::move(*key));
    }
    return std::unexpected(unsupported(key_algorithm_name(algorithm->oid)));
}

namespace {

// Compares two unsigned numbers regardless of leading zeros, so 00 C5 equals C5. The length is
// compared before the bytes, which keeps the byte comparison within both buffers.
bool same_magnitude(ByteView a, ByteView b) {
    while (a.size() > 1 && a[0] == 0) a = a.subspan(1);
    while (b.size() > 1 && b[0] == 0) b = b.subspan(1);
    return a.size() == b.size() && crypto().CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

// Tells whether a certificate's public key belongs to this private key: modulus and exponent for
// RSA, curve and point for elliptic curves. RSA numbers that can't be obtained count as no match.
bool key_matches(const PrivateKey& key, const PublicKey& public_key) {
    if (const auto* rsa = std::get_if<std::unique_ptr<RsaKey>>(&key)) {
        if (public_key.kind != KeyKind::Rsa) return false;
        auto numbers = (*rsa)->numbers();
        if (!numbers) return false;
        const bool n_equal = same_magnitude(numbers->n, public_key.n);
        const bool e_equal = same_magnitude(numbers->e, public_key.e);
        return n_equal & e_equal;
    }
    const auto& ec = std::get<std::unique_ptr<EcKey>>(key);
    // The lengths must agree before the bytes are compared. A point in the compressed form is
    // shorter than the uncompressed one held here and therefore does not match.
    return ec->kind() == public_key.kind && ec->public_point().size() == public_key.point.size() &&
           crypto().CRYPTO_memcmp(ec->public_point().data(), public_key.point.data(), public_key.point.size()) == 0;
}

// Moves the pointer out of whichever alternative the variant holds and returns it as the common
// base type. The caller becomes the sole owner; the key is taken by value, so it has to be moved
// in.
std::unique_ptr<SignerKey> signer_of(PrivateKey key) {
    return std::visit([](auto&& k) -> std::unique_ptr<SignerKey> { return std::move(k); }, std::move(key));
}

}  // namespace pki::keys
