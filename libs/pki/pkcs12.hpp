// Password-based key derivation and encryption (PBKDF2, the PKCS#12 derivation, PBES2 with
// AES-256-CBC) and the writer of digital-ID files (PKCS#12, RFC 7292).
#pragma once

#include "pki/asn1.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"

#include <optional>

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

// ---- Reading ------------------------------------------------------------------------------------

// What a digital-ID file yields: the certificate of its key, the other certificates (issuer
// chain first, nearest issuer first, then the rest in file order) and the key.
struct Pkcs12Contents {
    Bytes certificate;
    std::vector<Bytes> others;
    keys::PrivateKey key;
};

// Reads a PKCS#12 file protected by a password (classic HMAC, PBMAC1 or no integrity
// check). Every structural fault is InvalidIdFile.
PkiResult<Pkcs12Contents> read_pkcs12(ByteView file, std::string_view password);

struct Pbkdf2Params {
    Bytes salt;
    std::uint32_t iterations = 1;
    std::optional<std::uint32_t> key_length;
    hash::HashAlg prf = hash::HashAlg::Sha1;
};

struct MacParams {
    std::optional<Pbkdf2Params> pbmac1;  // none: the classic PKCS#12 MAC
    Bytes salt;
    std::uint32_t iterations = 1;
    Bytes expected;
    hash::HashAlg hash = hash::HashAlg::Sha1;
};

PkiResult<MacParams> read_mac_data(ByteView content);
// The password's own form, and for an empty or non-ASCII password the form other writers use.
std::vector<PasswordForm> password_candidates(std::string_view password);
// The index of the first form whose MAC matches.
std::optional<std::size_t> find_mac_password(const std::vector<PasswordForm>& forms, const MacParams& mac,
                                             ByteView authenticated_safe);
PkiResult<Pkcs12Contents> open_contents(ByteView authenticated_safe, const PasswordForm& form, bool integrity_checked);
PkiResult<Pkcs12Contents> map_inner_password_error(PkiResult<Pkcs12Contents> result);

// PBES2 (PBKDF2 with AES-CBC or 3DES) and the PKCS#12 PBES1 schemes.
PkiResult<SecretBytes> decrypt_pbe(const asn1::AlgorithmIdentifier& algorithm, ByteView ciphertext,
                                   const PasswordForm& form);
PkiResult<Pbkdf2Params> read_pbkdf2_params(const asn1::AlgorithmIdentifier& kdf);
inline constexpr std::uint32_t kMaxIterations = 10'000'000;
PkiResult<std::uint32_t> read_iteration_count(asn1::DerCursor& cursor);

inline constexpr const char* kEmptyPassword = "A digital ID needs a password that is not empty";

}  // namespace pki::pkcs12
