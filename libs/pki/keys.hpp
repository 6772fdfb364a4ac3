// Keys: the signing-key interface with its RSA implementation, RSA key generation, and the
// verification keys read from certificates (RSA, P-256, P-384).
#pragma once

#include "pki/asn1.hpp"

#include <array>
#include <memory>
#include <optional>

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
