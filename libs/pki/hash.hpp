// Message digests (SHA-1 and SHA-2) and the keyed constructions over them: HMAC and PBKDF2.
#pragma once

#include "pki/common.hpp"

#include <array>
#include <functional>
#include <initializer_list>
#include <optional>

namespace pki::hash {

enum class HashAlg : std::uint8_t { Sha1 = 0, Sha256 = 1, Sha384 = 2, Sha512 = 3 };

std::size_t digest_length(HashAlg alg);  // 20, 32, 48, 64
std::size_t block_length(HashAlg alg);   // 64, 64, 128, 128

// Told after each part a digest has taken in: a caller hashing a mapped file in parts lets
// the pages of each go there, so that the file is never resident all at once.
using PartDone = std::function<void()>;

// The hash of the parts joined in order; the parts are fed one after another, not copied.
Bytes digest(HashAlg alg, std::span<const ByteView> parts, const PartDone& part_done = {});
Bytes digest(HashAlg alg, std::initializer_list<ByteView> parts);
std::array<std::uint8_t, 32> sha256(ByteView data);

// The hash an OBJECT IDENTIFIER (its contents) names: the digests themselves and the
// HMAC identifiers over them.
std::optional<HashAlg> hash_from_oid(ByteView oid);

// RFC 2104.
SecretBytes hmac(HashAlg alg, ByteView key, ByteView message);
// RFC 8018 section 5.2 with HMAC over `prf`; an iteration count of 0 counts as 1.
SecretBytes pbkdf2(HashAlg prf, ByteView password, ByteView salt, std::uint32_t iterations, std::size_t length);

// ---- Ciphers of digital-ID files (decryption only) ------------------------------------------

enum class CipherKind : std::uint8_t {
    Aes128Cbc = 0,
    Aes192Cbc = 1,
    Aes256Cbc = 2,
    DesEde3Cbc = 3,  // three keys
    DesEde2Cbc = 4,  // two keys, K1 again as K3
    Rc2Cbc128 = 5,   // effective key bits 128
    Rc2Cbc40 = 6,    // effective key bits 40
    Rc4Key128 = 7,
    Rc4Key40 = 8,
};

// The plaintext with the CBC padding checked and removed; none for a key or IV of the
// wrong length, a ciphertext that is not a positive number of blocks, or a bad padding
// (how a wrong password shows itself).
std::optional<SecretBytes> decrypt(CipherKind kind, ByteView key, ByteView iv, ByteView ciphertext);
// False when the crypto library of this system lacks the cipher (RC2 and RC4 need its legacy
// module), so that a missing cipher is not taken for a wrong password.
bool cipher_available(CipherKind kind);

}  // namespace pki::hash
