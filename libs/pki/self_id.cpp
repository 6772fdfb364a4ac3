// The self-made digital ID: a new RSA key, a self-signed certificate for it and the two
// written as a password-protected PKCS#12 file.
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"

#include <array>

namespace pki::x509 {

namespace {

// These arrays hold only the contents octets of an object identifier. The oid helper adds tag 0x06
// and the length, so a new entry must leave both out.
constexpr std::uint8_t kSha256WithRsa[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B};
constexpr std::uint8_t kCountryName[] = {0x55, 0x04, 0x06};
constexpr std::uint8_t kOrganizationName[] = {0x55, 0x04, 0x0A};
constexpr std::uint8_t kCommonName[] = {0x55, 0x04, 0x03};
constexpr std::uint8_t kBasicConstraints[] = {0x55, 0x1D, 0x13};
constexpr std::uint8_t kKeyUsage[] = {0x55, 0x1D, 0x0F};
constexpr std::uint8_t kSubjectKeyId[] = {0x55, 0x1D, 0x0E};
constexpr std::uint8_t kSubjectAltName[] = {0x55, 0x1D, 0x11};
constexpr std::int64_t kLastSecond = 253402300799;  // 9999-12-31T23:59:59Z

// Counted in decoded code points, not bytes: 64 two-byte letters take 128 bytes and still pass.
constexpr std::size_t kMaxSubjectCharacters = 64;

// Missing and blank text both come back as nullopt, so callers test once and never encode an empty
// attribute.
std::optional<std::string> present(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string t = trim_white_space(*text);
    if (t.empty()) return std::nullopt;
    return t;
}

// Only printable ASCII without spaces passes. The search for '@' starts at index 1 and the last
// byte must differ from it, so "a@b" passes while "@b" and "a@" fail.
bool valid_email(std::string_view a) {
    if (a.empty() || a.size() > 255) return false;
    for (unsigned char c : a)
        if (c < 0x21 || c > 0x7E) return false;
    return a.find('@', 1) != std::string_view::npos && a.back() != '@';
}

Bytes oid(ByteView contents) { return asn1::encode_tlv(0x06, contents); }

}  // namespace

// The label only builds the error text. A malformed UTF-8 sequence is counted as the replacement
// character it decodes to. Control characters are refused in both ranges, below 0x20 and from 0x7F
// to 0x9F.
PkiResult<void> check_subject_text(std::string_view label, std::string_view text) {
    const std::u32string chars = decode_utf8_lossy(view(text));
    if (chars.empty()) return std::unexpected(PkiError::message("The " + std::string(label) + " must not be empty"));
    if (chars.size() > kMaxSubjectCharacters)
        return std::unexpected(PkiError::message("The " + std::string(label) + " must not be longer than " +
                                                 std::to_string(kMaxSubjectCharacters) + " characters"));
    for (char32_t c : chars)
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            return std::unexpected(
                PkiError::message("The " + std::string(label) + " contains characters that are not allowed"));
    return {};
}

// Builds a SET that holds one SEQUENCE of identifier and value. The value must arrive already
// encoded with its own string tag, because the country uses a different string type from the other
// attributes.
Bytes encode_name_attribute(ByteView attribute_oid, ByteView value_encoding) {
    std::vector<Bytes> one;
    one.push_back(asn1::encode_sequence({oid(attribute_oid), value_encoding}));
    return asn1::encode_set_of(std::move(one));
}

// The criticality flag defaults to false and DER leaves default values out, so a non-critical
// extension has no BOOLEAN at all rather than one set to false. The value is encoded by the caller
// and wrapped here in an OCTET STRING.
Bytes encode_extension(ByteView extension_oid, bool critical, ByteView value_encoding) {
    const Bytes value = asn1::encode_tlv(0x04, value_encoding);
    if (critical) return asn1::encode_sequence({oid(extension_oid), Bytes{0x01, 0x01, 0xFF}, value});
    return asn1::encode_sequence({oid(extension_oid), value});
}

// Checks and encodes the subject, signs the certificate body with the new key, then encodes the
// private key and hands both to write_pkcs12. Failures come back as an error and never as a
// partial result.
PkiResult<Bytes> make_self_signed_id(const SelfIdRequest& request, std::string_view password) {
    // Refused before the costly key generation: nothing would protect the key.
    if (password.empty()) return std::unexpected(PkiError::message(pkcs12::kEmptyPassword));

    auto key = keys::RsaKey::generate();
    if (!key) return std::unexpected(key.error());

    const std::string name = trim_white_space(request.name);
    if (auto ok = check_subject_text("name", name); !ok) return std::unexpected(ok.error());
    std::optional<std::string> country = present(request.country);
    if (country) {
        const bool letters = country->size() == 2 && std::isalpha(static_cast<unsigned char>((*country)[0])) &&
                             std::isalpha(static_cast<unsigned char>((*country)[1]));
        // isalpha depends on the current locale and may accept bytes from 0x80 up, so those are
        // excluded separately.
        if (!letters || static_cast<unsigned char>((*country)[0]) >= 0x80 ||
            static_cast<unsigned char>((*country)[1]) >= 0x80)
            return std::unexpected(PkiError::message("The country must be a two-letter code such as GB or US"));
        for (char& c : *country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    const std::optional<std::string> organisation = present(request.organisation);
    if (organisation)
        if (auto ok = check_subject_text("organisation", *organisation); !ok) return std::unexpected(ok.error());

    // The attributes are joined in the order country, organisation, name. dn_text prints them
    // backwards, so the name comes first in the readable form.
    Bytes rdns;
    if (country) {
        const Bytes a = encode_name_attribute(kCountryName, asn1::encode_tlv(0x13, view(*country)));
        rdns.insert(rdns.end(), a.begin(), a.end());
    }
    if (organisation) {
        const Bytes a = encode_name_attribute(kOrganizationName, asn1::encode_tlv(0x0C, view(*organisation)));
        rdns.insert(rdns.end(), a.begin(), a.end());
    }
    {
        const Bytes a = encode_name_attribute(kCommonName, asn1::encode_tlv(0x0C, view(name)));
        rdns.insert(rdns.end(), a.begin(), a.end());
    }
    const Bytes subject = asn1::encode_tlv(0x30, rdns);

    if (request.validity_days < 1 || request.validity_days > 36500)
        return std::unexpected(PkiError::message("The validity must be between 1 day and 100 years"));
    // The cast comes before the multiplication because the longest validity, 36500 * 86400 =
    // 3153600000 seconds, does not fit a signed 32-bit integer.
    const std::int64_t not_after = request.not_before + static_cast<std::int64_t>(request.validity_days) * 86400;
    if (request.not_before < 0 || request.not_before > kLastSecond || not_after > kLastSecond)
        return std::unexpected(PkiError::message("The validity dates are out of range"));

    std::array<std::uint8_t, 16> serial{};
    if (!system_random(serial)) return std::unexpected(PkiError::random_unavailable());
    // Clearing the top bit keeps the INTEGER positive, and setting the next one keeps the first
    // byte from being zero, so the 16 bytes are already a minimal encoding and need no padding. A
    // random 0xFF becomes 0x7F and 0x00 becomes 0x40.
    serial[0] = static_cast<std::uint8_t>((serial[0] & 0x3F) | 0x40);

    auto numbers = (*key)->numbers();
    if (!numbers) return std::unexpected(numbers.error());
    const Bytes rsa_public = keys::encode_rsa_public_key(numbers->n, numbers->e);
    const Bytes spki = asn1::encode_sequence(
        {asn1::encode_sequence({oid(keys::oid::rsa_encryption), asn1::encode_null()}), asn1::encode_bit_string(rsa_public)});
    const Bytes algorithm = asn1::encode_sequence({oid(kSha256WithRsa), asn1::encode_null()});

    // The identifier is the SHA-1 of the encoded public key alone, without the algorithm or the
    // BIT STRING header around it.
    const Bytes key_id = hash::digest(hash::HashAlg::Sha1, {rsa_public});
    // The empty SEQUENCE leaves the CA flag at its default of false, so read_extensions reports
    // is_ca as false for this certificate.
    Bytes extensions = asn1::concat({encode_extension(kBasicConstraints, true, Bytes{0x30, 0x00}),
                                     encode_extension(kKeyUsage, true, Bytes{0x03, 0x02, 0x06, 0xC0}),
                                     encode_extension(kSubjectKeyId, false, asn1::encode_tlv(0x04, key_id))});
    // A blank address counts as none and adds no extension; one that is present but not valid
    // fails the whole request.
    if (request.email) {
        const std::string email = trim_white_space(*request.email);
        if (!email.empty()) {
            if (!valid_email(email)) return std::unexpected(PkiError::message("The e-mail address is not valid"));
            const Bytes names = asn1::encode_sequence({asn1::encode_tlv(0x81, view(email))});
            const Bytes ext = encode_extension(kSubjectAltName, false, names);
            extensions.insert(extensions.end(), ext.begin(), ext.end());
        }
    }

    // The subject appears twice, first as issuer, and the algorithm is repeated outside the signed
    // part. self_signed relies on both pairs being byte for byte equal. The leading explicit field
    // marks version 3, which extensions require.
    const Bytes tbs = asn1::encode_sequence(
        {Bytes{0xA0, 0x03, 0x02, 0x01, 0x02}, asn1::encode_tlv(0x02, serial), algorithm, subject,
         asn1::encode_sequence({asn1::encode_time(request.not_before), asn1::encode_time(not_after)}), subject, spki,
         asn1::encode_explicit(0xA3, asn1::encode_tlv(0x30, extensions))});
    // The signature covers exactly these bytes, so tbs must go into the certificate unchanged.
    const auto digest = hash::sha256(tbs);
    auto signature = (*key)->sign(digest);
    if (!signature) return std::unexpected(signature.error());
    const Bytes certificate = asn1::encode_sequence({tbs, algorithm, asn1::encode_bit_string(*signature)});

    // The private key structure below has fields for the primes and the CRT values, so a key
    // without them cannot be written.
    if (!(*key)->has_crt() || numbers->p.empty())
        return std::unexpected(PkiError::make(PkiErrorKind::SigningFailed, "the RSA key has no CRT parameters"));
    // Every buffer holding private numbers is a wiping one; the encoder's plain buffers are
    // wiped by hand as soon as they are copied on.
    auto secret_integer = [](ByteView magnitude) {
        Bytes plain = asn1::encode_integer(magnitude);
        SecretBytes out(plain.begin(), plain.end());
        wipe(plain.data(), plain.size());
        return out;
    };
    auto secret_tlv = [](std::uint8_t tag, const SecretBytes& content) {
        Bytes plain = asn1::encode_tlv(tag, view(content));
        SecretBytes out(plain.begin(), plain.end());
        wipe(plain.data(), plain.size());
        return out;
    };
    SecretBytes rsa_private;
    // A reader tells these integers apart by position alone, so the order must not change. The
    // empty first entry is encoded as the version number, zero.
    for (ByteView part : {ByteView(), view(numbers->n), view(numbers->e), view(numbers->d), view(numbers->p),
                          view(numbers->q), view(numbers->dp), view(numbers->dq), view(numbers->qinv)}) {
        const SecretBytes integer = secret_integer(part);
        rsa_private.insert(rsa_private.end(), integer.begin(), integer.end());
    }
    const SecretBytes rsa_private_key = secret_tlv(0x30, rsa_private);
    const Bytes info_head = asn1::concat(
        {asn1::encode_integer({}), asn1::encode_sequence({oid(keys::oid::rsa_encryption), asn1::encode_null()})});
    SecretBytes info_contents(info_head.begin(), info_head.end());
    {
        // The inner block ends the life of this extra copy of the key as soon as it has been
        // appended.
        const SecretBytes octets = secret_tlv(0x04, rsa_private_key);
        info_contents.insert(info_contents.end(), octets.begin(), octets.end());
    }
    const SecretBytes private_key_info = secret_tlv(0x30, info_contents);
    return pkcs12::write_pkcs12(certificate, view(private_key_info), name, password);
}

}  // namespace pki::x509
