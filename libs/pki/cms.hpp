// CMS SignedData (RFC 5652) of PDF signatures: building a detached signature with CAdES
// signed attributes (contentType, signingTime, messageDigest, signingCertificateV2), and
// the blocks that check one.
#pragma once

#include "pki/asn1.hpp"
#include "pki/hash.hpp"
#include "pki/keys.hpp"
#include "pki/x509.hpp"

#include <optional>

namespace pki::x509 {

// A digital ID offered for signing: its certificate, further certificates (in the ID's
// order) and the key that signs for it.
struct SigningCredentials {
    Bytes certificate;
    std::vector<Bytes> chain;
    std::unique_ptr<keys::SignerKey> key;
};

inline constexpr std::int64_t kEarliestSigningTime = -631152000;  // 1950-01-01T00:00:00Z
inline constexpr std::int64_t kLatestSigningTime = 253402300799;  // 9999-12-31T23:59:59Z

// The DER ContentInfo of a detached SignedData over the two byte ranges, signed with SHA-256.
PkiResult<Bytes> sign_detached(const SigningCredentials& credentials, std::span<const ByteView> ranges,
                               std::int64_t signing_time);

}  // namespace pki::x509

namespace pki::cms {

// ---- Building -----------------------------------------------------------------------------------

// The key that signs, and what its signature is checked against before it is used.
struct Signer {
    const keys::SignerKey& key;
    const keys::PublicKey& public_key;
    x509::SignatureAlgorithm check;
};

PkiResult<Bytes> build_signed_data(std::span<const Bytes> chain, const x509::Certificate& certificate, bool key_is_ec,
                                   ByteView message_digest, std::int64_t signing_time, const Signer& signer);
// The same structure with a zero digest, the longest signing time and a zero signature of
// the key's longest length; none when the certificate's key cannot be read.
std::optional<Bytes> build_trial_signed_data(std::span<const Bytes> chain, const x509::Certificate& certificate);
// Bytes to reserve for the signature; never fails.
std::size_t estimate_signature_size(ByteView certificate, std::span<const Bytes> chain);
Bytes encode_attribute(ByteView type_oid, ByteView value);

// ---- Checking -----------------------------------------------------------------------------------

struct SignedAttributes {
    std::optional<std::int64_t> signing_time;
    std::optional<Bytes> message_digest;
    bool certificate_hash_matches = true;
};

// The entries that parse, in order (they borrow the given bytes).
std::vector<x509::Certificate> parse_certificates(std::span<const Bytes> certificates);
PkiResult<std::optional<x509::Certificate>> find_signer_certificate(const std::vector<x509::Certificate>& certificates,
                                                                    const asn1::DerElement& sid);
PkiError signer_certificate_missing();
PkiError unknown_digest_error(ByteView oid);
bool is_concatenation(ByteView bytes, ByteView first, ByteView second);
bool is_concatenation(ByteView bytes, std::span<const ByteView> parts);
PkiResult<SignedAttributes> read_signed_attributes(ByteView content, ByteView signer_certificate);
PkiResult<bool> verify_parts(const keys::PublicKey& key, const x509::SignatureAlgorithm& algorithm,
                             std::span<const ByteView> parts, ByteView signature, const hash::PartDone& part_done = {});
bool digest_equals(hash::HashAlg alg, std::span<const ByteView> parts, ByteView expected,
                   const hash::PartDone& part_done = {});
std::vector<Bytes> copy_certificate_list(std::span<const ByteView> certificates);

// One signature checked against the bytes it claims to cover (two parts for a PDF).
struct CheckedSignature {
    bool intact = false;           // the signed data is what the signature covers
    bool signature_valid = false;  // the signature value verifies with the signer's key
    std::optional<std::int64_t> signing_time;
    Bytes signer_certificate;
    std::vector<Bytes> certificates;  // every certificate carried, parsed or not
};

// Reads the ContentInfo and checks its first signer. Structural faults are BadSignatureData.
// `part_done` is told after each of `parts` has been read.
PkiResult<CheckedSignature> check_signed_data(ByteView contents, std::span<const ByteView> parts,
                                              const hash::PartDone& part_done = {});

}  // namespace pki::cms
