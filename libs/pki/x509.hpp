// X.509 certificates: the parser (a view into the caller's bytes), the summary shown to the
// user, signature verification, and the maker of self-signed digital IDs.
#pragma once

#include "pki/asn1.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"

#include <optional>

namespace pki::x509 {

// Every byte field is a view into the bytes given to parse_certificate, which must outlive
// it; only `email` is owned.
struct Certificate {
    ByteView der;      // the whole certificate element; bytes after it are not part of it
    ByteView tbs;      // the whole TBSCertificate encoding: what the issuer signed
    ByteView serial;   // INTEGER contents as stored
    ByteView serial_element;  // the whole INTEGER as stored
    ByteView issuer;   // whole Name encodings
    ByteView subject;
    std::int64_t not_before = 0;
    std::int64_t not_after = 0;
    ByteView key_algorithm;
    std::optional<asn1::DerElement> key_parameters;
    ByteView public_key_bits;
    asn1::AlgorithmIdentifier signature_algorithm;
    ByteView signature;
    bool algorithms_match = false;
    std::optional<ByteView> subject_key_id;
    std::optional<std::string> email;
    bool is_ca = false;
};

// Reads the first certificate of the bytes; structural faults are BadCertificate.
PkiResult<Certificate> parse_certificate(ByteView der);
// The certificate would view bytes that die at the end of the call's statement.
PkiResult<Certificate> parse_certificate(Bytes&& der) = delete;
// The contents of a TBSCertificate's [3] element: fills subject_key_id, email and is_ca.
PkiResult<void> read_extensions(ByteView contents, Certificate& certificate);

// ---- Signature verification -------------------------------------------------------------

enum class SignatureScheme : std::uint8_t { Pkcs1v15 = 0, Pss = 1, Ecdsa = 2 };

struct SignatureAlgorithm {
    SignatureScheme scheme = SignatureScheme::Pkcs1v15;
    hash::HashAlg hash = hash::HashAlg::Sha256;
    std::uint32_t salt_length = 0;  // PSS only
    bool operator==(const SignatureAlgorithm&) const = default;
};

// The hint serves only the key-type identifiers (rsaEncryption, id-ecPublicKey) that CMS
// allows as a signature algorithm; certificates pass none.
PkiResult<SignatureAlgorithm> signature_algorithm(const asn1::AlgorithmIdentifier& algorithm,
                                                  std::optional<hash::HashAlg> hash_hint);
PkiError unknown_signature_algorithm_error(ByteView oid);
PkiResult<SignatureAlgorithm> read_pss_parameters(const std::optional<asn1::DerElement>& parameters);
// Yes or no; an error only when the algorithm does not fit the key.
PkiResult<bool> verify_signature(const keys::PublicKey& key, const SignatureAlgorithm& algorithm, ByteView digest,
                                 ByteView signature);

// ---- Summary ------------------------------------------------------------------------------

struct NameAttribute {
    ByteView oid;
    std::string value;
};

// Owns all it holds.
struct CertificateSummary {
    std::string subject_name, subject_dn, issuer_name, issuer_dn;
    std::string serial_hex, fingerprint, key_description;
    Bytes der;
    std::optional<std::string> email;
    std::int64_t not_before = 0, not_after = 0;
    bool self_signed = false;
    bool is_ca = false;
};

CertificateSummary summarize_certificate(const Certificate& certificate);
std::vector<NameAttribute> read_name(ByteView name);
std::string display_name(const std::vector<NameAttribute>& attributes, const std::optional<std::string>& fallback);
std::string dn_text(const std::vector<NameAttribute>& attributes);
std::string hex_text(ByteView bytes, std::string_view separator);

// ---- Self-made digital ID -----------------------------------------------------------------

struct SelfIdRequest {
    std::string name;
    std::optional<std::string> email;
    std::optional<std::string> organisation;
    std::optional<std::string> country;
    std::int64_t not_before = 0;
    std::uint32_t validity_days = 0;
};

// A new RSA key and self-signed certificate as the bytes of a password-protected PKCS#12
// file. An empty password is refused: the file would leave the private key unprotected.
PkiResult<Bytes> make_self_signed_id(const SelfIdRequest& request, std::string_view password);

PkiResult<void> check_subject_text(std::string_view label, std::string_view text);
Bytes encode_name_attribute(ByteView oid, ByteView value_encoding);
Bytes encode_extension(ByteView oid, bool critical, ByteView value_encoding);

// UTF-8 helpers the certificate texts need.
std::u32string decode_utf8_lossy(ByteView bytes);  // invalid sequences become U+FFFD
std::string encode_utf8(std::u32string_view text);
bool is_unicode_white_space(char32_t c);
std::string trim_white_space(std::string_view text);

}  // namespace pki::x509
