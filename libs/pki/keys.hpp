// Keys: the signing-key interface with its RSA implementation, RSA key generation, and the
// verification keys read from certificates (RSA, P-256, P-384).
#pragma once

#include "pki/asn1.hpp"

#include <array>
#include <memory>
#include <optional>
#include <variant>

typedef struct evp_pkey_st EVP_PKEY;

namespace pki::x509 {
struct Certificate;
}

namespace pki::keys {

// One owner of the primitives' key object; freeing it wipes the private numbers.
struct EvpPkeyFree {
    void operator()(EVP_PKEY* key) const;
};
using EvpPkey = std::unique_ptr<EVP_PKEY, EvpPkeyFree>;

// Numbered as the signing keys' kinds: 0 RSA, 1 ECDSA P-256, 2 ECDSA P-384.
enum class KeyKind : std::uint8_t { Rsa = 0, P256 = 1, P384 = 2 };

// A private key that signs SHA-256 digests; destroying it wipes its secrets.
class SignerKey {
public:
    virtual ~SignerKey() = default;
    virtual KeyKind kind() const = 0;
    virtual PkiResult<Bytes> sign(ByteView sha256_digest) const = 0;
};

// The numbers of an RSA private key, big-endian magnitudes (secret ones wiped on release).
struct RsaNumbers {
    Bytes n, e;
    SecretBytes d, p, q, dp, dq, qinv;  // p .. qinv empty when the key has no CRT values
};

class RsaKey final : public SignerKey {
public:
    // From its numbers; p, q and the CRT values may be left empty.
    static PkiResult<std::unique_ptr<RsaKey>> from_numbers(const RsaNumbers& numbers);
    // 2048 bits, e = 65537, two primes with CRT values, checked; RandomUnavailable on failure.
    static PkiResult<std::unique_ptr<RsaKey>> generate();

    KeyKind kind() const override { return KeyKind::Rsa; }
    // RSASSA-PKCS1-v1_5 with SHA-256, exactly k bytes, checked with the public key before
    // it is returned.
    PkiResult<Bytes> sign(ByteView sha256_digest) const override;

    // Two primes and their CRT values; false for a key made from n, e and d alone.
    bool has_crt() const;
    PkiResult<RsaNumbers> numbers() const;
    std::size_t modulus_bits() const;

private:
    explicit RsaKey(EvpPkey key) : key_(std::move(key)) {}
    EvpPkey key_;
};

// ECDSA on P-256 or P-384 with the nonce of RFC 6979 (HMAC-DRBG over the curve's own hash:
// SHA-256 for P-256, SHA-384 for P-384), the digest always SHA-256. The same digest always
// gives the same signature.
class EcKey final : public SignerKey {
public:
    // From the secret scalar, exactly 32 (P-256) or 48 (P-384) bytes big-endian; refused
    // unless 0 < d < n.
    static PkiResult<std::unique_ptr<EcKey>> from_scalar(KeyKind curve, ByteView scalar);

    KeyKind kind() const override { return curve_; }
    // A DER ECDSA-Sig-Value; never fails for a 32-byte digest.
    PkiResult<Bytes> sign(ByteView sha256_digest) const override;
    // The uncompressed SEC 1 point Q = d·G.
    const Bytes& public_point() const { return point_; }

private:
    EcKey(KeyKind curve, SecretBytes d, Bytes point) : curve_(curve), d_(std::move(d)), point_(std::move(point)) {}
    KeyKind curve_;
    SecretBytes d_;
    Bytes point_;
};

// r then s as halves of equal length, to an Ecdsa-Sig-Value.
Bytes ecdsa_signature_der(ByteView r_and_s);

// RSAPublicKey (RFC 8017 A.1.1): SEQUENCE of INTEGER n and INTEGER e.
Bytes encode_rsa_public_key(ByteView n, ByteView e);

struct PublicKey {
    KeyKind kind = KeyKind::Rsa;
    Bytes n, e;    // RSA: minimal magnitudes
    Bytes point;   // EC: the uncompressed SEC 1 point
    std::shared_ptr<EVP_PKEY> key;  // the primitives' key, shared by copies

    // Same kind and same numbers, whatever their stored widths.
    bool operator==(const PublicKey& other) const {
        return kind == other.kind && n == other.n && e == other.e && point == other.point;
    }
};

PkiResult<PublicKey> public_key_of(const x509::Certificate& certificate);
// The same from the three parts of a SubjectPublicKeyInfo.
PkiResult<PublicKey> public_key_from_info(ByteView algorithm, const std::optional<asn1::DerElement>& parameters,
                                          ByteView key_bits);

std::string key_algorithm_name(ByteView oid);
std::string curve_name(ByteView oid);

// ---- Private keys of digital-ID files ---------------------------------------------------------

using PrivateKey = std::variant<std::unique_ptr<RsaKey>, std::unique_ptr<EcKey>>;

// PKCS#8 PrivateKeyInfo holding an RSAPrivateKey or an ECPrivateKey. Problems with the key
// itself are UnsupportedKey; only a broken envelope is Malformed.
PkiResult<PrivateKey> read_private_key_info(ByteView der);
PkiResult<std::unique_ptr<RsaKey>> read_rsa_private_key(ByteView der);
PkiResult<std::unique_ptr<EcKey>> read_ec_private_key(ByteView der, std::optional<ByteView> curve_oid);
// Leading zeros dropped, then left-padded to `size`; UnsupportedKey when too long.
PkiResult<SecretBytes> fit_scalar(ByteView octets, std::size_t size);

inline constexpr std::size_t kMaxRsaBytes = 1024;

// Whether the key's public part is that public key (all of it compared before deciding).
bool key_matches(const PrivateKey& key, const PublicKey& public_key);
std::unique_ptr<SignerKey> signer_of(PrivateKey key);

// DER ECDSA-Sig-Value to r then s, each right-aligned in `size` bytes; none when damaged.
std::optional<Bytes> ecdsa_signature_to_fixed(ByteView der, std::size_t size);

// Object identifiers (contents bytes) the modules share.
namespace oid {
inline constexpr std::uint8_t rsa_encryption[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
inline constexpr std::uint8_t rsassa_pss[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0A};
inline constexpr std::uint8_t ec_public_key[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
inline constexpr std::uint8_t prime256v1[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
inline constexpr std::uint8_t secp384r1[] = {0x2B, 0x81, 0x04, 0x00, 0x22};
}  // namespace oid

bool oid_is(ByteView oid, ByteView expected);

}  // namespace pki::keys
