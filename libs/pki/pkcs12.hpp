// Password-based key derivation and encryption (PBKDF2, the PKCS#12 derivation, PBES2 with
// AES-256-CBC) and the writer of digital-ID files (PKCS#12, RFC 7292).
#pragma once

#include "pki/hash.hpp"

namespace pki::pkcs12 {

// One password in the two byte forms PKCS#12 needs; both wiped when dropped.
struct PasswordForm {
    SecretBytes bmp;   // UTF-16 big-endian code units and two zero bytes
    SecretBytes utf8;  // the text's bytes unchanged
};

PasswordForm password_form(std::string_view password);
// UTF-16 code units of the text, high byte first, no terminator.
Bytes utf16be_bytes(std::string_view text);

// RFC 7292 appendix B.2; id 1 key, 2 IV, 3 MAC key.
SecretBytes derive_key(hash::HashAlg alg, ByteView password, ByteView salt, std::uint8_t id,
                       std::uint32_t iterations, std::size_t length);

struct Pbes2Encryption {
    Bytes algorithm;   // the 97-byte AlgorithmIdentifier
    Bytes ciphertext;
};
inline constexpr std::uint32_t kIterations = 10000;
// PBES2: PBKDF2-HMAC-SHA-256 (fresh 16-byte salt, 10000 iterations) and AES-256-CBC (fresh IV).
PkiResult<Pbes2Encryption> encrypt_pbes2(ByteView password, ByteView plaintext);

// One bag attribute: SEQUENCE of the OID (nine content bytes) and a SET of the value.
Bytes bag_attribute(ByteView oid9, ByteView value);

// The certificate encrypted, the key shrouded, the whole under an HMAC-SHA-256. An empty
// password is refused: the key would be protected by nothing anyone has to know.
PkiResult<Bytes> write_pkcs12(ByteView certificate, ByteView private_key_info, std::string_view friendly_name,
                              std::string_view password);

inline constexpr const char* kEmptyPassword = "A digital ID needs a password that is not empty";

}  // namespace pki::pkcs12
