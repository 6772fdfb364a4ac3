/*
 * Writes CMS SignedData for a detached signature and checks such structures when read back. On the
 * way out, `sign_detached` hashes the ranges and `assemble` lays out the whole structure, calling
 * back for the signature once the attributes are encoded; the trial build runs the same layout
 * with a dummy signature to learn its size. On the way in, `check` walks the fields in order with
 * cursors, picks the signer's certificate from the included ones, then judges data and signature
 * separately. Results are copied out, while the parsing in between works on views borrowed from
 * the caller's bytes.
 */
#include "pki/cms.hpp"

#include <algorithm>
#include <functional>

namespace pki::cms {

namespace {

using asn1::DerCursor;
using asn1::DerElement;
using hash::HashAlg;

// The object identifiers here are contents only, without tag and length: they compare directly
// with `DerElement::content` when reading, and `oid` adds the 06 header when writing.
constexpr std::uint8_t kSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::uint8_t kData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t kEcdsaSha256[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x04, 0x03, 0x02};
constexpr std::uint8_t kContentType[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x03};
constexpr std::uint8_t kMessageDigest[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x04};
constexpr std::uint8_t kSigningTime[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x05};
constexpr std::uint8_t kSigningCertificate[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x0C};
constexpr std::uint8_t kSigningCertificateV2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x02, 0x2F};
// AlgorithmIdentifier of SHA-256 with NULL parameters.
constexpr std::uint8_t kSha256Algorithm[] = {0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                             0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00};

// Fifteen characters against the thirteen of a UTCTime, so a real signing time cannot make the
// attribute longer than it was in the trial.
constexpr std::int64_t kTrialSigningTime = 4102444800;  // 2100-01-01: the longer time form

bool is(ByteView a, ByteView b) { return std::ranges::equal(a, b); }
Bytes oid(ByteView contents) { return asn1::encode_tlv(0x06, contents); }

// `var` holds the PkiResult, not the value, so it is used as `*var` or `var->`. The macro expands
// to several statements with a `return` inside: it needs a braced scope and a name not yet used
// there.
#define TRY(var, expr)        \
    auto var = (expr);        \
    if (!var) return std::unexpected(var.error())

using SignFunction = std::function<PkiResult<Bytes>(ByteView signed_attributes_hash)>;

// The whole ContentInfo; `sign` receives the SHA-256 of the signed attributes in SET form.
PkiResult<Bytes> assemble(std::span<const Bytes> chain, const x509::Certificate& certificate, bool key_is_ec,
                          ByteView message_digest, std::int64_t signing_time, const SignFunction& sign) {
    // `issuer` and `serial_element` go in as complete encodings, byte for byte from the
    // certificate, which is what lets a reader match the issuer by plain comparison.
    const Bytes issuer_and_serial = asn1::encode_sequence({certificate.issuer, certificate.serial_element});
    const Bytes cert_hash = hash::digest(HashAlg::Sha256, {certificate.der});
    // The issuer becomes a one-entry GeneralNames list. A4 wraps the name rather than replacing
    // its tag, because a Name is a CHOICE and cannot be tagged implicitly.
    const Bytes issuer_serial = asn1::encode_sequence(
        {asn1::encode_sequence({asn1::encode_tlv(0xA4, certificate.issuer)}), certificate.serial_element});
    // No hash algorithm is written: SHA-256 is the default of this structure and DER leaves
    // defaults out. `certificate_hash_matches` makes the same assumption when the field is absent.
    const Bytes ess_cert_id = asn1::encode_sequence({asn1::encode_tlv(0x04, cert_hash), issuer_serial});
    const Bytes signing_certificate = asn1::encode_sequence({asn1::encode_sequence({ess_cert_id})});

    // The order of these calls does not matter, since `encode_set_of` sorts the encodings.
    std::vector<Bytes> attributes;
    attributes.push_back(encode_attribute(kContentType, oid(kData)));
    attributes.push_back(encode_attribute(kSigningTime, asn1::encode_time(signing_time)));
    attributes.push_back(encode_attribute(kMessageDigest, asn1::encode_tlv(0x04, message_digest)));
    attributes.push_back(encode_attribute(kSigningCertificateV2, signing_certificate));
    // Signed as a SET (RFC 5652 5.4), stored under [0] IMPLICIT: same content, other tag.
    Bytes attribute_set = asn1::encode_set_of(std::move(attributes));
    // Must come before the tag is changed below: the signature covers the attributes with the SET
    // tag 31. Both tags are one byte, so changing it leaves length and content as they were.
    const Bytes to_sign = hash::digest(HashAlg::Sha256, {attribute_set});
    TRY(signature, sign(to_sign));
    attribute_set[0] = 0xA0;

    // ECDSA identifiers carry no parameters, while RSA ones carry an explicit NULL.
    const Bytes signature_algorithm = key_is_ec ? asn1::encode_sequence({oid(kEcdsaSha256)})
                                                : asn1::encode_sequence({oid(keys::oid::rsa_encryption), asn1::encode_null()});
    // Version 1 serves both structures: for the signer because it is named by issuer and serial,
    // for the outer one because the content type is plain data.
    const std::uint8_t one[] = {1};
    const Bytes signer_info =
        asn1::encode_sequence({asn1::encode_integer(one), issuer_and_serial, kSha256Algorithm, attribute_set,
                               signature_algorithm, asn1::encode_tlv(0x04, *signature)});
    // Sorting loses the order of the chain, so the signer's certificate has no fixed position;
    // readers find it through the issuer and serial in the signer info.
    std::vector<Bytes> certificates;
    certificates.push_back(to_bytes(certificate.der));
    for (const Bytes& c : chain) certificates.push_back(c);
    // SET OF order, then written under [0] IMPLICIT.
    Bytes certificate_set = asn1::encode_set_of(std::move(certificates));
    certificate_set[0] = 0xA0;
    std::vector<Bytes> signer_infos;
    signer_infos.push_back(signer_info);
    std::vector<Bytes> digest_algorithms;
    digest_algorithms.push_back(to_bytes(kSha256Algorithm));
    // The encapsulated content has just its type and no octets, which makes the signature
    // detached: the signed data reaches the checker separately.
    const Bytes signed_data = asn1::encode_sequence(
        {asn1::encode_integer(one), asn1::encode_set_of(std::move(digest_algorithms)),
         asn1::encode_sequence({oid(kData)}), certificate_set, asn1::encode_set_of(std::move(signer_infos))});
    return asn1::encode_sequence({oid(kSignedData), asn1::encode_tlv(0xA0, signed_data)});
}

}  // namespace

// ---- Building -----------------------------------------------------------------------------------

Bytes encode_attribute(ByteView type_oid, ByteView value) {
    std::vector<Bytes> values;
    values.push_back(to_bytes(value));
    return asn1::encode_sequence({oid(type_oid), asn1::encode_set_of(std::move(values))});
}

// `key_is_ec` selects the algorithm identifier that is written, and `signer.check` the one used
// for the test below, so the two have to agree. The lambda captures by reference, which holds
// because `assemble` calls it before returning.
PkiResult<Bytes> build_signed_data(std::span<const Bytes> chain, const x509::Certificate& certificate, bool key_is_ec,
                                   ByteView message_digest, std::int64_t signing_time, const Signer& signer) {
    return assemble(chain, certificate, key_is_ec, message_digest, signing_time, [&](ByteView to_sign) -> PkiResult<Bytes> {
        // `to_sign` is already the SHA-256 hash, so the key signs a digest and not the attributes
        // themselves.
        TRY(signature, signer.key.sign(to_sign));
        // A key that is not the certificate's would give a signature nobody can check.
        auto valid = x509::verify_signature(signer.public_key, signer.check, to_sign, *signature);
        // A check that could not be carried out and one that came out negative both end as
        // KeyMismatch.
        if (!valid || !*valid) return std::unexpected(PkiError::make(PkiErrorKind::KeyMismatch));
        return signature;
    });
}

// Runs the real layout with a signature of zeros, so no private key is needed. The result is for
// measuring: its digest, time and signature are placeholders, each as long as the real one can
// get. Empty when the public key cannot be read or the layout fails.
std::optional<Bytes> build_trial_signed_data(std::span<const Bytes> chain, const x509::Certificate& certificate) {
    auto key = keys::public_key_of(certificate);
    if (!key) return std::nullopt;
    // Each of the two integers can need a leading zero byte. P-256: 2 header bytes plus twice (2 +
    // 33) gives 72; P-384: 2 plus twice (2 + 49) gives 104. Real signatures may be a few bytes
    // shorter.
    std::size_t length = 72;  // the longest DER ECDSA-Sig-Value of P-256; 104 for P-384
    if (key->kind == keys::KeyKind::P384) length = 104;
    if (key->kind == keys::KeyKind::Rsa) {
        // An RSA signature is as long as the modulus without leading zeros: a 2048-bit modulus
        // stored as 257 bytes with a zero in front gives 256.
        ByteView n = key->n;
        while (n.size() > 1 && n[0] == 0) n = n.subspan(1);
        length = n.size();
    }
    const Bytes zero_digest(32, 0);
    auto trial = assemble(chain, certificate, key->kind != keys::KeyKind::Rsa, zero_digest, kTrialSigningTime,
                          [length](ByteView) -> PkiResult<Bytes> { return Bytes(length, 0); });
    if (!trial) return std::nullopt;
    return std::move(*trial);
}

// The trial's size plus 16 spare bytes. If the certificate does not parse or the trial fails, a
// rough figure takes over: a 1500-byte certificate with two chain entries of 1200 gives 3000 +
// 4096 + 2400 = 9496.
std::size_t estimate_signature_size(ByteView certificate, std::span<const Bytes> chain) {
    if (auto parsed = x509::parse_certificate(certificate))
        if (auto trial = build_trial_signed_data(chain, *parsed)) return trial->size() + 16;
    std::size_t total = 2 * certificate.size() + 4096;
    for (const Bytes& c : chain) total += c.size();
    return total;
}

}  // namespace pki::cms

namespace pki::x509 {

// The ranges are hashed in the order given, as one run of bytes, so a checker has to pass the same
// bytes in the same order. How they are split makes no difference.
PkiResult<Bytes> sign_detached(const SigningCredentials& credentials, std::span<const ByteView> ranges,
                               std::int64_t signing_time) {
    // Both limits are themselves allowed.
    if (signing_time < kEarliestSigningTime || signing_time > kLatestSigningTime)
        return std::unexpected(PkiError::message("The signing time is out of range"));
    TRY(certificate, parse_certificate(credentials.certificate));
    TRY(public_key, keys::public_key_of(*certificate));
    const bool ec = public_key->kind != keys::KeyKind::Rsa;
    // Has to describe the same algorithm that `assemble` writes for this kind of key, SHA-256
    // included; otherwise the test in `build_signed_data` would reject good signatures.
    const SignatureAlgorithm check{ec ? SignatureScheme::Ecdsa : SignatureScheme::Pkcs1v15, hash::HashAlg::Sha256, 0};
    const Bytes digest = hash::digest(hash::HashAlg::Sha256, ranges);
    // Has to precede the call below, which dereferences the key.
    if (!credentials.key) return std::unexpected(PkiError::make(PkiErrorKind::KeyMismatch));
    return cms::build_signed_data(credentials.chain, *certificate, ec, digest, signing_time,
                                  cms::Signer{*credentials.key, *public_key, check});
}

}  // namespace pki::x509

// ---- Checking -----------------------------------------------------------------------------------

namespace pki::cms {

namespace {

// The last byte stays even when it is zero, so 00 00 becomes 00 and not an empty view. With it,
// the serials 00 8F and 8F compare equal.
ByteView without_leading_zeros(ByteView v) {
    while (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    return v;
}

PkiError bad_signature_data(std::string text) { return PkiError::make(PkiErrorKind::BadSignatureData, std::move(text)); }

// The first ESSCertID(v2) of a SigningCertificate(V2) value, compared with the signer's.
PkiResult<bool> certificate_hash_matches(const DerElement& value, bool v2, ByteView signer_certificate) {
    DerCursor c{value.encoding};
    TRY(outer, asn1::read_sequence(c));
    DerCursor o{outer->content};
    TRY(certs, asn1::read_sequence(o));
    DerCursor list{certs->content};
    // A list without entries contradicts nothing, so it counts as a match.
    if (list.empty()) return true;
    TRY(id, asn1::read_sequence(list));
    DerCursor fields{id->content};
    std::optional<HashAlg> alg = v2 ? HashAlg::Sha256 : HashAlg::Sha1;
    // The algorithm is optional in the second version, so the next tag decides: 30 is an algorithm
    // identifier, while 04 is already the hash and SHA-256 stays in force. The first version has
    // no such field and uses SHA-1.
    if (v2 && !fields.empty() && fields.rest[0] == 0x30) {
        TRY(algorithm, asn1::read_algorithm_identifier(fields));
        alg = hash::hash_from_oid(algorithm->oid);
    }
    // Read before the unknown-hash exit, so a malformed entry is still reported as an error.
    TRY(cert_hash, asn1::read_expected(fields, 0x04));
    if (!alg) return true;  // an unknown hash says nothing either way
    return is(hash::digest(*alg, {signer_certificate}), cert_hash->content);
}

}  // namespace

// Entries that do not parse are dropped without an error, so positions in the result need not
// match those in the input.
std::vector<x509::Certificate> parse_certificates(std::span<const Bytes> certificates) {
    std::vector<x509::Certificate> out;
    for (const Bytes& c : certificates)
        if (auto parsed = x509::parse_certificate(c)) out.push_back(std::move(*parsed));
    return out;
}

// Tells two failures apart: an identifier that cannot be read is an error, while one that fits no
// certificate gives an empty value, which the caller has to test for.
PkiResult<std::optional<x509::Certificate>> find_signer_certificate(const std::vector<x509::Certificate>& certificates,
                                                                    const DerElement& sid) {
    using Found = std::optional<x509::Certificate>;
    if (sid.tag == 0x30) {
        DerCursor c{sid.content};
        TRY(issuer, asn1::read_sequence(c));
        TRY(serial, asn1::read_expected(c, 0x02));
        const ByteView wanted = without_leading_zeros(serial->content);
        const auto serial_matches = [&](const x509::Certificate& cert) {
            return is(without_leading_zeros(cert.serial), wanted);
        };
        for (const x509::Certificate& cert : certificates)
            if (serial_matches(cert) && is(cert.issuer, issuer->encoding)) return Found(cert);
        // Some signers re-encode the issuer name; a serial that only one certificate has
        // still names it.
        const x509::Certificate* only = nullptr;
        // Two certificates with the wanted serial, even identical copies, leave the choice open,
        // and the result is then empty rather than a guess.
        std::size_t matches = 0;
        for (const x509::Certificate& cert : certificates)
            if (serial_matches(cert)) {
                only = &cert;
                ++matches;
            }
        return matches == 1 ? Found(*only) : Found();
    }
    // The key identifier under [0], primitive (80) or in segments (A0). Certificates without a key
    // identifier of their own cannot match.
    if (sid.tag == 0x80 || sid.tag == 0xA0) {
        TRY(key_id, asn1::implicit_octets(sid));
        for (const x509::Certificate& cert : certificates)
            if (cert.subject_key_id && is(*cert.subject_key_id, key_id->bytes)) return Found(cert);
        return Found();
    }
    return std::unexpected(PkiError::malformed("unknown signer identifier"));
}

PkiError signer_certificate_missing() { return bad_signature_data("the signer's certificate is not included"); }

PkiError unknown_digest_error(ByteView oid) {
    return PkiError::make(PkiErrorKind::CannotVerify, "unknown digest algorithm " + asn1::oid_to_text(oid));
}

// Compares in place, without building a joined copy. The sizes are added up first, which keeps
// `first` and `subspan` in bounds: parts of 2 and 3 bytes are compared only against exactly 5
// bytes.
bool is_concatenation(ByteView bytes, std::span<const ByteView> parts) {
    std::size_t total = 0;
    for (ByteView part : parts) total += part.size();
    if (total != bytes.size()) return false;
    for (ByteView part : parts) {
        if (!is(bytes.first(part.size()), part)) return false;
        bytes = bytes.subspan(part.size());
    }
    return true;
}

bool is_concatenation(ByteView bytes, ByteView first, ByteView second) {
    const ByteView parts[] = {first, second};
    return is_concatenation(bytes, parts);
}

// Unknown attributes and those with an empty value set are skipped, and only the first value of a
// set is read. When an attribute is repeated, the last signing time or digest stands.
PkiResult<SignedAttributes> read_signed_attributes(ByteView content, ByteView signer_certificate) {
    SignedAttributes out;
    DerCursor c{content};
    while (!c.empty()) {
        TRY(attribute, asn1::read_sequence(c));
        DerCursor fields{attribute->content};
        TRY(type, asn1::read_oid(fields));
        TRY(values, asn1::read_expected(fields, 0x31));
        if (values->content.empty()) continue;
        TRY(value, asn1::read_element(values->content));
        if (is(type->content, kSigningTime)) {
            TRY(time, asn1::parse_time(*value));
            out.signing_time = *time;
        } else if (is(type->content, kMessageDigest)) {
            if (value->tag != 0x04) return std::unexpected(PkiError::malformed(asn1::kUnexpectedElement));
            out.message_digest = to_bytes(value->content);
        } else if (is(type->content, kSigningCertificate) || is(type->content, kSigningCertificateV2)) {
            TRY(matches, certificate_hash_matches(*value, is(type->content, kSigningCertificateV2), signer_certificate));
            // Only ever set to false, so a later matching attribute cannot undo an earlier
            // mismatch.
            if (!*matches) out.certificate_hash_matches = false;
        }
    }
    return out;
}

// Hashes with the hash of the signature algorithm, which is passed apart from the digest algorithm
// used on the data.
PkiResult<bool> verify_parts(const keys::PublicKey& key, const x509::SignatureAlgorithm& algorithm,
                             std::span<const ByteView> parts, ByteView signature, const hash::PartDone& part_done) {
    return x509::verify_signature(key, algorithm, hash::digest(algorithm.hash, parts, part_done), signature);
}

bool digest_equals(HashAlg alg, std::span<const ByteView> parts, ByteView expected, const hash::PartDone& part_done) {
    return is(hash::digest(alg, parts, part_done), expected);
}

std::vector<Bytes> copy_certificate_list(std::span<const ByteView> certificates) {
    std::vector<Bytes> out;
    for (ByteView c : certificates) out.push_back(to_bytes(c));
    return out;
}

namespace {

// The reads follow the field order of the structure and each one advances its cursor, so they
// cannot be reordered, and fields whose value is not used still have to be read. Certificates and
// algorithms are settled before the data is hashed.
PkiResult<CheckedSignature> check(ByteView contents, std::span<const ByteView> parts, const hash::PartDone& part_done) {
    TRY(content_info, asn1::read_element(contents));
    if (content_info->tag != 0x30) return std::unexpected(PkiError::malformed(asn1::kUnexpectedElement));
    DerCursor ci{content_info->content};
    TRY(type, asn1::read_expected(ci, 0x06));
    if (!is(type->content, kSignedData)) return std::unexpected(bad_signature_data("it is not signed data"));
    TRY(wrapper, asn1::read_explicit0(ci));
    DerCursor w{wrapper->content};
    TRY(signed_data, asn1::read_sequence(w));
    DerCursor sd{signed_data->content};
    TRY(version, asn1::read_expected(sd, 0x02));
    TRY(digest_algorithms, asn1::read_expected(sd, 0x31));
    TRY(encap, asn1::read_sequence(sd));
    DerCursor e{encap->content};
    TRY(encap_type, asn1::read_oid(e));
    // Stays empty for a detached signature; an embedded content of zero length is still a value.
    std::optional<asn1::Octets> econtent;
    TRY(econtent_wrapper, asn1::read_optional(e, 0xA0));
    if (*econtent_wrapper) {
        DerCursor inner{(*econtent_wrapper)->content};
        TRY(octets, asn1::read_octet_string(inner));
        econtent = std::move(*octets);
    }
    // The same certificates twice: owned copies for parsing, and views into `contents` for the
    // list that is returned.
    std::vector<Bytes> kept;
    std::vector<ByteView> kept_views;
    TRY(certificate_set, asn1::read_optional(sd, 0xA0));
    if (*certificate_set) {
        DerCursor certs{(*certificate_set)->content};
        while (!certs.empty()) {
            TRY(cert, asn1::read_any(certs));
            // Other certificate forms have context tags instead of 30 and are passed over.
            if (cert->tag != 0x30) continue;
            kept.push_back(to_bytes(cert->encoding));
            kept_views.push_back(cert->encoding);
        }
    }
    // Read only to move the cursor past revocation lists to the signer infos.
    TRY(crls, asn1::read_optional(sd, 0xA1));
    TRY(signer_infos, asn1::read_expected(sd, 0x31));
    if (signer_infos->content.empty()) return std::unexpected(bad_signature_data("it does not contain a signer"));
    DerCursor si_list{signer_infos->content};
    // Only the first signer is checked; further entries are not read.
    TRY(signer_info, asn1::read_sequence(si_list));
    DerCursor si{signer_info->content};
    TRY(si_version, asn1::read_expected(si, 0x02));
    TRY(sid, asn1::read_any(si));
    TRY(digest_algorithm, asn1::read_algorithm_identifier(si));
    TRY(signed_attributes, asn1::read_optional(si, 0xA0));
    TRY(signature_algorithm, asn1::read_algorithm_identifier(si));
    TRY(signature, asn1::read_octet_string(si));

    const std::vector<x509::Certificate> certificates = parse_certificates(kept);
    TRY(signer, find_signer_certificate(certificates, *sid));
    if (!*signer) return std::unexpected(signer_certificate_missing());
    TRY(public_key, keys::public_key_of(**signer));
    const auto digest_hash = hash::hash_from_oid(digest_algorithm->oid);
    if (!digest_hash) return std::unexpected(unknown_digest_error(digest_algorithm->oid));
    TRY(algorithm, x509::signature_algorithm(*signature_algorithm, *digest_hash));

    // With embedded content, the digest and signature are computed over that content. `covers`
    // then ties it to the caller's parts: it must be either the parts end to end or their 20-byte
    // SHA-1 hash.
    std::vector<ByteView> data(parts.begin(), parts.end());
    bool covers = true;
    if (econtent) {
        data = {econtent->bytes};
        covers = is_concatenation(econtent->bytes, parts) || is(econtent->bytes, hash::digest(HashAlg::Sha1, parts, part_done));
    }

    CheckedSignature out;
    if (*signed_attributes) {
        TRY(attributes, read_signed_attributes((*signed_attributes)->content, (*signer)->der));
        out.signing_time = attributes->signing_time;
        // The order matters: the digest is dereferenced only after it is known to be there.
        // Attributes without a message digest give `intact` false, not an error.
        out.intact = covers && attributes->message_digest && digest_equals(*digest_hash, data, *attributes->message_digest, part_done);
        // The signature covers a definite length. A second byte of 80 marks the indefinite form,
        // so the header is rebuilt around the content; otherwise the stored bytes are kept and
        // only the tag goes from A0 back to 31.
        Bytes set_form = (*signed_attributes)->encoding.size() > 1 && (*signed_attributes)->encoding[1] == 0x80
                             ? asn1::encode_tlv(0x31, (*signed_attributes)->content)
                             : to_bytes((*signed_attributes)->encoding);
        set_form[0] = 0x31;
        // When the attributes name a different certificate, the signature is not tested at all and
        // `signature_valid` keeps its initial value.
        if (attributes->certificate_hash_matches) {
            const ByteView signed_part[] = {set_form};
            TRY(valid, verify_parts(*public_key, *algorithm, signed_part, signature->bytes));
            out.signature_valid = *valid;
        }
    } else {
        // Without attributes the signature covers the data directly. Changed data and a bad
        // signature then look the same, so `intact` depends on the signature too.
        TRY(valid, verify_parts(*public_key, *algorithm, data, signature->bytes, part_done));
        out.signature_valid = *valid;
        out.intact = covers && *valid;
    }
    // Copied, so the result does not depend on `contents` staying alive.
    out.signer_certificate = to_bytes((*signer)->der);
    out.certificates = copy_certificate_list(kept_views);
    return out;
}

}  // namespace

// Turns the reader's Malformed errors into BadSignatureData with the same detail text; errors of
// other kinds, such as an unknown digest algorithm, pass through unchanged.
PkiResult<CheckedSignature> check_signed_data(ByteView contents, std::span<const ByteView> parts,
                                              const hash::PartDone& part_done) {
    auto result = check(contents, parts, part_done);
    if (!result && result.error().kind == PkiErrorKind::Malformed)
        return std::unexpected(bad_signature_data(result.error().detail));
    return result;
}

}  // namespace pki::cms
