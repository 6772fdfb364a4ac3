// Reading digital-ID files (PKCS#12, RFC 7292): the outer structure and its integrity
// check, password-based decryption, the bags, and the choice of key and certificate.
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/crypto.h>

#include <algorithm>

using platform::util::crypto;

namespace pki::pkcs12 {

namespace {

using asn1::DerCursor;
using asn1::DerElement;
using hash::CipherKind;
using hash::HashAlg;

// These arrays hold the content bytes of an object identifier, without tag and length, because
// they are compared with what read_oid returns as content and with the oid of an algorithm
// identifier.
constexpr std::uint8_t kData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t kEncryptedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06};
constexpr std::uint8_t kPbes2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0D};
constexpr std::uint8_t kPbkdf2[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0C};
constexpr std::uint8_t kPbmac1[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x05, 0x0E};
// A prefix is deliberately one byte short of a full identifier: arc_under matches it and hands
// back the missing last byte as the number that selects a scheme or a bag type.
constexpr std::uint8_t kPbes1Prefix[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x01};
constexpr std::uint8_t kBagPrefix[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x0C, 0x0A, 0x01};
constexpr std::uint8_t kX509Certificate[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x16, 0x01};

// Bags can nest, and each level is a recursive call, so the depth has to be bounded or a file
// could use up the stack. Counting starts at 0 and depth 9 is refused, which leaves levels 0 to 8
// readable.
constexpr std::uint32_t kMaxBagDepth = 9;

// One cipher accepted inside PBES2. The key length is in bytes and decides how much PBKDF2 output
// is produced; a length stated in the file is only compared with it.
struct Pbes2Scheme {
    std::initializer_list<std::uint8_t> oid;
    CipherKind kind;
    std::uint32_t key_length;
};
const Pbes2Scheme kPbes2Schemes[] = {
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x02}, CipherKind::Aes128Cbc, 16},
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x16}, CipherKind::Aes192Cbc, 24},
    {{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x2A}, CipherKind::Aes256Cbc, 32},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07}, CipherKind::DesEde3Cbc, 24},
};

// One of the older PKCS#12 schemes, found by position instead of by identifier. The lengths are in
// bytes, and has_iv is false for the two RC4 entries, since a stream cipher takes no
// initialization vector.
struct Pbes1Scheme {
    CipherKind kind;
    std::size_t key_length;
    bool has_iv;
};
// pbeWithSHAAnd... n = 1 to 6.
const Pbes1Scheme kPbes1Schemes[] = {
    {CipherKind::Rc4Key128, 16, false}, {CipherKind::Rc4Key40, 5, false},  {CipherKind::DesEde3Cbc, 24, true},
    {CipherKind::DesEde2Cbc, 16, true}, {CipherKind::Rc2Cbc128, 16, true}, {CipherKind::Rc2Cbc40, 5, true},
};

// The error kind steers the control flow, not just the message. Malformed may later be turned into
// WrongPassword or InvalidIdFile, WrongPassword makes read_file try the next password form, and
// Unusable ends the reading at once.
PkiError malformed(const char* text) { return PkiError::malformed(text); }
PkiError unusable(std::string text) { return PkiError::make(PkiErrorKind::Unusable, std::move(text)); }
PkiError unsupported_key_derivation(ByteView oid) {
    return unusable("unsupported key derivation (" + asn1::oid_to_text(oid) + ")");
}
PkiError unsupported_encryption(ByteView oid) { return unusable("unsupported encryption (" + asn1::oid_to_text(oid) + ")"); }
PkiError not_for_signing(const char* text) { return PkiError::make(PkiErrorKind::NotForSigning, text); }
PkiError wrong_password() { return PkiError::make(PkiErrorKind::WrongPassword); }
bool is(ByteView oid, ByteView expected) { return std::ranges::equal(oid, expected); }

// The last byte of an OID under `prefix`, when it has exactly one more.
std::optional<std::uint8_t> arc_under(ByteView oid, ByteView prefix) {
    // The length test comes first, so std::equal can't run past the end of a short identifier.
    // With the ten-byte kBagPrefix only an eleven-byte identifier matches, and its last byte is
    // the bag type, such as 3 for a certificate bag.
    if (oid.size() != prefix.size() + 1 || !std::equal(prefix.begin(), prefix.end(), oid.begin())) return std::nullopt;
    return oid.back();
}

// Declares var in the enclosing scope and leaves the function with the same error when expr
// failed. It expands to two statements, so it can't be the body of an if without braces, and var
// is still the result wrapper: callers reach the value with * or ->.
#define TRY(var, expr)        \
    auto var = (expr);        \
    if (!var) return std::unexpected(var.error())

// Gathers what all sections of one file yield, so that choose_key can pair a key with a
// certificate from a different section. The password form is held by reference and must outlive
// the collection.
struct BagCollection {
    std::vector<keys::PrivateKey> keys;
    std::vector<Bytes> certificates;
    std::optional<PkiError> key_error;
    const PasswordForm& form;
    bool integrity_checked;
};

// Decides whether a key that could not be read ends the whole file. An unsupported or damaged key
// is only noted, because another bag may hold a usable one; any other error, such as broken
// structure or a wrong password, is passed up and stops the reading.
PkiResult<void> store_key(PkiResult<keys::PrivateKey> key, BagCollection& bags) {
    if (key) {
        bags.keys.push_back(std::move(*key));
        return {};
    }
    if (key.error().kind != PkiErrorKind::UnsupportedKey) return std::unexpected(key.error());
    bags.key_error = key.error();  // the last refused key is the one reported
    return {};
}

// A decryption under the wrong password passes the padding check one time in 256 and comes
// out as random bytes. Without a MAC to vouch for the password, broken structure is a wrong
// password; with one, only a plaintext that is one whole DER sequence can be a damaged file,
// since random bytes practically never are.
PkiError as_wrong_password(PkiError e, const BagCollection& bags, ByteView plain) {
    if (e.kind != PkiErrorKind::Malformed) return e;
    if (!bags.integrity_checked) return wrong_password();
    DerCursor c{plain};
    // Both conditions count: the sequence must parse and nothing may follow it. A short sequence
    // that happens to appear at the start of random bytes leaves a remainder and is still taken
    // for a wrong password.
    const bool structured = asn1::read_sequence(c).has_value() && c.empty();
    return structured ? e : wrong_password();
}

// Walks one list of bags and appends keys and certificates to the shared collection in file order.
// It is called for plain and for decrypted sections, and calls itself for nested lists. On an
// error the collection keeps what was added so far, but the callers then give up the whole
// attempt.
PkiResult<void> read_safe_contents(ByteView bytes, BagCollection& bags, std::uint32_t depth) {
    if (depth >= kMaxBagDepth) return std::unexpected(malformed(asn1::kTooDeep));
    DerCursor outer{bytes};
    TRY(safe, asn1::read_sequence(outer));
    DerCursor c{safe->content};
    while (!c.empty()) {
        TRY(bag, asn1::read_sequence(c));
        DerCursor fields{bag->content};
        TRY(bag_id, asn1::read_oid(fields));
        // The value is read before the bag type is known, so a bag without it is an error even
        // when its type would be skipped. Whatever follows the value, such as the bag's
        // attributes, is not looked at.
        TRY(value, asn1::read_explicit0(fields));
        const auto kind = arc_under(bag_id->content, kBagPrefix);
        // Bag types without a branch below are skipped instead of refused, so a file that also
        // carries other objects can still be opened.
        if (!kind) continue;
        if (*kind == 1) {  // keyBag
            // The error isn't reinterpreted here, as this bag has no encryption of its own. If the
            // section around it was encrypted, open_contents does that with the section's
            // plaintext.
            auto stored = store_key(keys::read_private_key_info(value->content), bags);
            if (!stored) return stored;
        } else if (*kind == 2) {  // pkcs8ShroudedKeyBag
            DerCursor v{value->content};
            TRY(info, asn1::read_sequence(v));
            DerCursor inner{info->content};
            TRY(algorithm, asn1::read_algorithm_identifier(inner));
            TRY(encrypted, asn1::read_octet_string(inner));
            // A failure to decrypt, including an unsupported algorithm, returns directly and does
            // not go through store_key, so it ends the reading even if other bags hold usable
            // keys.
            TRY(plain, decrypt_pbe(*algorithm, encrypted->bytes, bags.form));
            auto key = keys::read_private_key_info(view(*plain));
            // Has to happen before store_key. A structural error in the decrypted bytes may mean a
            // wrong password, which read_file needs to see in order to try the next form.
            if (!key) key = std::unexpected(as_wrong_password(key.error(), bags, view(*plain)));
            auto stored = store_key(std::move(key), bags);
            if (!stored) return stored;
        } else if (*kind == 3) {  // certBag
            DerCursor v{value->content};
            TRY(cert_bag, asn1::read_sequence(v));
            DerCursor inner{cert_bag->content};
            TRY(cert_id, asn1::read_oid(inner));
            // Other certificate formats are passed over without an error; the loop goes on with
            // the next bag.
            if (!is(cert_id->content, kX509Certificate)) continue;
            TRY(wrapper, asn1::read_explicit0(inner));
            DerCursor w{wrapper->content};
            TRY(octets, asn1::read_octet_string(w));
            bags.certificates.push_back(to_bytes(octets->bytes));
        } else if (*kind == 6) {  // safeContentsBag
            // The nested list adds to the same collection, so its keys and certificates rank by
            // their place in the file like those of the outer list.
            auto nested = read_safe_contents(value->content, bags, depth + 1);
            if (!nested) return nested;
        }
    }
    return {};
}

// The parsed certificates in file order, each an exact copy of its certificate element.
std::vector<Bytes> candidate_certificates(const std::vector<Bytes>& found) {
    std::vector<Bytes> out;
    for (const Bytes& bytes : found)
        if (auto cert = x509::parse_certificate(bytes)) out.push_back(to_bytes(cert->der));
    return out;
}

// Nearest issuer first, as long as the issuers are there; then the rest in file order.
std::vector<Bytes> order_others(const Bytes& chosen, std::vector<Bytes> rest) {
    // Removes every byte-identical copy, so the chosen certificate can't turn up again among the
    // others.
    std::erase(rest, chosen);
    std::vector<Bytes> chain;
    Bytes current = chosen;
    for (;;) {
        auto cert = x509::parse_certificate(current);
        // A certificate whose issuer equals its subject ends the chain, as there is nothing above
        // it to look for.
        if (!cert || std::ranges::equal(cert->issuer, cert->subject)) break;
        const Bytes issuer = to_bytes(cert->issuer);
        auto it = std::ranges::find_if(rest, [&](const Bytes& candidate) {
            auto parsed = x509::parse_certificate(candidate);
            return parsed && std::ranges::equal(parsed->subject, issuer);
        });
        // The loop is sure to end: it stops when no issuer is found, and otherwise takes one entry
        // out of rest. Two certificates that name each other as issuer therefore can't keep it
        // running.
        if (it == rest.end()) break;
        current = *it;
        chain.push_back(std::move(*it));
        rest.erase(it);
    }
    for (Bytes& r : rest) chain.push_back(std::move(r));
    return chain;
}

// Returns the first key in file order for which some certificate carries the matching public key.
// The pairing compares the public numbers themselves, not names or attributes stored in the bags.
PkiResult<Pkcs12Contents> choose_key(BagCollection& bags) {
    if (bags.keys.empty()) {
        // A refused key is reported only when no usable one was found; otherwise the user would be
        // told about a key that is not needed.
        if (bags.key_error) return std::unexpected(*bags.key_error);
        return std::unexpected(not_for_signing("it does not contain a private key"));
    }
    const std::vector<Bytes> candidates = candidate_certificates(bags.certificates);
    for (keys::PrivateKey& key : bags.keys) {
        for (const Bytes& candidate : candidates) {
            auto cert = x509::parse_certificate(candidate);
            if (!cert) continue;
            auto public_key = keys::public_key_of(*cert);
            // A certificate whose public key can't be read is treated as no match, so it does not
            // stop the search.
            if (!public_key || !keys::key_matches(key, *public_key)) continue;
            // The keys passed over and those after the winner are wiped as `bags` goes.
            Pkcs12Contents out{candidate, order_others(candidate, candidates), std::move(key)};
            return out;
        }
    }
    return std::unexpected(not_for_signing("it does not contain the certificate that belongs to its private key"));
}

}  // namespace

// ---- Password-based decryption -------------------------------------------------------------

PkiResult<std::uint32_t> read_iteration_count(DerCursor& cursor) {
    TRY(element, asn1::read_expected(cursor, 0x02));
    TRY(count, asn1::integer_to_u32(*element));
    if (*count == 0 || *count > kMaxIterations)
        return std::unexpected(unusable("its password protection uses an unreasonable iteration count"));
    return *count;
}

// The salt and count are required, the key length and the hash are optional. Fields left out of
// the file keep the values that Pbkdf2Params starts with.
PkiResult<Pbkdf2Params> read_pbkdf2_params(const asn1::AlgorithmIdentifier& kdf) {
    if (!is(kdf.oid, kPbkdf2)) return std::unexpected(unsupported_key_derivation(kdf.oid));
    if (!kdf.parameters || kdf.parameters->tag != 0x30) return std::unexpected(malformed("missing PBKDF2 parameters"));
    DerCursor c{kdf.parameters->content};
    Pbkdf2Params out;
    TRY(salt, asn1::read_octet_string(c));
    out.salt = to_bytes(salt->bytes);
    TRY(count, read_iteration_count(c));
    out.iterations = *count;
    // The two optional fields are told apart by their tag: 0x02 is an integer and so the key
    // length, while anything else left over must be the algorithm identifier of the hash.
    if (!c.empty() && c.rest[0] == 0x02) {
        TRY(element, asn1::read_any(c));
        TRY(length, asn1::integer_to_u32(*element));
        if (*length == 0 || *length > 128) return std::unexpected(malformed("invalid key length"));
        out.key_length = *length;
    }
    if (!c.empty()) {
        TRY(prf, asn1::read_algorithm_identifier(c));
        const auto h = hash::hash_from_oid(prf->oid);
        if (!h) return std::unexpected(unsupported_key_derivation(prf->oid));
        out.prf = *h;
    }
    return out;
}

// Derives key and initialization vector from the password as the algorithm identifier demands,
// then decrypts. PBES2 takes the UTF-8 form of the password and reads the vector from the file;
// the older schemes take the 16-bit form and derive the vector too. Success only means that the
// cipher accepted the data, so callers must still judge the structure of the plaintext.
PkiResult<SecretBytes> decrypt_pbe(const asn1::AlgorithmIdentifier& algorithm, ByteView ciphertext,
                                   const PasswordForm& form) {
    if (!algorithm.parameters || algorithm.parameters->tag != 0x30)
        return std::unexpected(malformed("missing encryption parameters"));
    DerCursor c{algorithm.parameters->content};
    SecretBytes key, iv;
    CipherKind kind;
    // Kept for the error message: under PBES2 it is replaced by the inner cipher's identifier,
    // which tells more than the one naming PBES2 as a whole.
    ByteView cipher_oid = algorithm.oid;
    if (is(algorithm.oid, kPbes2)) {
        TRY(kdf, asn1::read_algorithm_identifier(c));
        TRY(params, read_pbkdf2_params(*kdf));
        TRY(scheme, asn1::read_algorithm_identifier(c));
        const auto known = std::ranges::find_if(kPbes2Schemes, [&](const Pbes2Scheme& s) { return is(scheme->oid, s.oid); });
        if (known == std::end(kPbes2Schemes))
            return std::unexpected(unsupported_encryption(scheme->oid));
        if (!scheme->parameters || scheme->parameters->tag != 0x04) return std::unexpected(malformed("missing IV"));
        // A stated length must agree with the cipher. A file that asks PBKDF2 for 16 bytes but
        // names the AES-256 entry, which needs 32, is refused here.
        if (params->key_length && *params->key_length != known->key_length)
            return std::unexpected(malformed("inconsistent key length"));
        kind = known->kind;
        cipher_oid = scheme->oid;
        iv.assign(scheme->parameters->content.begin(), scheme->parameters->content.end());
        key = hash::pbkdf2(params->prf, view(form.utf8), params->salt, params->iterations, known->key_length);
    } else if (const auto n = arc_under(algorithm.oid, kPbes1Prefix); n && *n >= 1 && *n <= 6) {
        // The numbers start at 1 and the table at 0. For n = 3 this picks index 2, the DesEde3Cbc
        // entry with a 24-byte key and a vector.
        const Pbes1Scheme& scheme = kPbes1Schemes[*n - 1];
        TRY(salt, asn1::read_octet_string(c));
        TRY(count, read_iteration_count(c));
        kind = scheme.kind;
        // The number after the salt is the purpose of the derived bytes: 1 for a key and 2 for a
        // vector here, 3 for the MAC key in find_mac_password. It makes the same password and salt
        // give different bytes for each use.
        key = derive_key(HashAlg::Sha1, view(form.bmp), salt->bytes, 1, *count, scheme.key_length);
        if (scheme.has_iv) iv = derive_key(HashAlg::Sha1, view(form.bmp), salt->bytes, 2, *count, 8);
    } else {
        return std::unexpected(unsupported_encryption(algorithm.oid));
    }
    // Must come before the decryption, where any failure is reported as a wrong password. A cipher
    // missing from the crypto library would otherwise make the user retype a correct password.
    if (!hash::cipher_available(kind))
        return std::unexpected(unsupported_encryption(cipher_oid));
    auto plain = hash::decrypt(kind, view(key), view(iv), ciphertext);
    if (!plain) return std::unexpected(wrong_password());
    return std::move(*plain);
}

// ---- The contents ------------------------------------------------------------------------------

PkiResult<Pkcs12Contents> open_contents(ByteView authenticated_safe, const PasswordForm& form, bool integrity_checked) {
    BagCollection bags{{}, {}, std::nullopt, form, integrity_checked};
    DerCursor outer{authenticated_safe};
    TRY(safe, asn1::read_sequence(outer));
    DerCursor c{safe->content};
    while (!c.empty()) {
        TRY(info, asn1::read_sequence(c));
        DerCursor fields{info->content};
        TRY(type, asn1::read_oid(fields));
        if (is(type->content, kData)) {
            TRY(wrapper, asn1::read_explicit0(fields));
            DerCursor w{wrapper->content};
            TRY(octets, asn1::read_octet_string(w));
            auto read = read_safe_contents(octets->bytes, bags, 0);
            if (!read) return std::unexpected(read.error());
        } else if (is(type->content, kEncryptedData)) {
            TRY(wrapper, asn1::read_explicit0(fields));
            DerCursor w{wrapper->content};
            TRY(encrypted_data, asn1::read_sequence(w));
            DerCursor e{encrypted_data->content};
            TRY(version, asn1::read_expected(e, 0x02));
            TRY(content_info, asn1::read_sequence(e));
            DerCursor eci{content_info->content};
            TRY(content_type, asn1::read_oid(eci));
            TRY(algorithm, asn1::read_algorithm_identifier(eci));
            // The encrypted content is optional, and a section without it is skipped. The tag 0x80
            // is the primitive form and 0xA0 the constructed one, in which the octets come in
            // pieces.
            if (eci.empty() || (eci.rest[0] != 0x80 && eci.rest[0] != 0xA0)) continue;
            TRY(element, asn1::read_any(eci));
            TRY(ciphertext, asn1::implicit_octets(*element));
            TRY(plain, decrypt_pbe(*algorithm, ciphertext->bytes, form));
            auto read = read_safe_contents(view(*plain), bags, 0);
            // Covers every structural error below this point, nested lists included, because it
            // judges the plaintext of the section as a whole.
            if (!read) return std::unexpected(as_wrong_password(read.error(), bags, view(*plain)));
        } else {
            // An unknown section type ends the reading, unlike an unknown bag type: it may hide
            // the very key or certificate that is needed.
            return std::unexpected(unusable("unsupported protection (" + asn1::oid_to_text(type->content) + ")"));
        }
    }
    return choose_key(bags);
}

// Applied only after the MAC has matched. The password is then known to be right for the file, so
// asking for it again would not help, and the error becomes Unusable.
PkiResult<Pkcs12Contents> map_inner_password_error(PkiResult<Pkcs12Contents> result) {
    if (!result && result.error().kind == PkiErrorKind::WrongPassword)
        return std::unexpected(unusable("its contents are encrypted with a different password than the file itself"));
    return result;
}

// ---- The file -----------------------------------------------------------------------------------

PkiResult<MacParams> read_mac_data(ByteView content) {
    DerCursor c{content};
    TRY(digest_info, asn1::read_sequence(c));
    DerCursor d{digest_info->content};
    TRY(algorithm, asn1::read_algorithm_identifier(d));
    TRY(expected, asn1::read_expected(d, 0x04));
    TRY(salt, asn1::read_expected(c, 0x04));
    MacParams out;
    out.expected = to_bytes(expected->content);
    out.salt = to_bytes(salt->content);
    if (!c.empty()) {
        TRY(count, read_iteration_count(c));
        out.iterations = *count;
    }
    const auto unsupported = [](ByteView oid) {
        return std::unexpected(unusable("unsupported integrity check (" + asn1::oid_to_text(oid) + ")"));
    };
    if (is(algorithm->oid, kPbmac1)) {
        if (!algorithm->parameters || algorithm->parameters->tag != 0x30)
            return std::unexpected(malformed("missing PBMAC1 parameters"));
        DerCursor p{algorithm->parameters->content};
        TRY(kdf, asn1::read_algorithm_identifier(p));
        TRY(params, read_pbkdf2_params(*kdf));
        TRY(scheme, asn1::read_algorithm_identifier(p));
        const auto h = hash::hash_from_oid(scheme->oid);
        if (!h) return unsupported(scheme->oid);
        out.hash = *h;
        // The presence of this member is what later selects PBKDF2 over the older derivation, so
        // it is set in this branch alone.
        out.pbmac1 = std::move(*params);
        return out;
    }
    const auto h = hash::hash_from_oid(algorithm->oid);
    if (!h) return unsupported(algorithm->oid);
    out.hash = *h;
    return out;
}

// Lists the encodings under which a file may have been written, the regular one first. The result
// has at least one entry and at most two. A pure ASCII password needs only one, since widening its
// bytes gives the same 16-bit units as a proper conversion.
std::vector<PasswordForm> password_candidates(std::string_view password) {
    std::vector<PasswordForm> out;
    out.push_back(password_form(password));
    if (password.empty()) {
        out.push_back(PasswordForm{});  // writers that encode the empty password as no bytes at all
    } else if (std::ranges::any_of(password, [](char ch) { return static_cast<unsigned char>(ch) >= 0x80; })) {
        // Writers that widen each UTF-8 byte to a 16-bit unit.
        PasswordForm widened;
        // The two bytes C3 A9 of an accented e become 00 C3 00 A9, whereas proper UTF-16 has the
        // single unit 00 E9.
        for (char ch : password) {
            widened.bmp.push_back(0);
            widened.bmp.push_back(static_cast<std::uint8_t>(ch));
        }
        // The 16-bit form ends with a zero unit, which is part of the bytes that enter the key
        // derivation.
        widened.bmp.push_back(0);
        widened.bmp.push_back(0);
        widened.utf8.assign(password.begin(), password.end());
        out.push_back(std::move(widened));
    }
    return out;
}

// Returns the position of the form whose MAC matches, so that the contents are then decrypted with
// that same form. The MAC covers exactly the octets that are parsed afterwards.
std::optional<std::size_t> find_mac_password(const std::vector<PasswordForm>& forms, const MacParams& mac,
                                             ByteView authenticated_safe) {
    const std::size_t length = hash::digest_length(mac.hash);
    for (std::size_t i = 0; i < forms.size(); ++i) {
        const SecretBytes key =
            mac.pbmac1 ? hash::pbkdf2(mac.pbmac1->prf, view(forms[i].utf8), mac.pbmac1->salt, mac.pbmac1->iterations,
                                      mac.pbmac1->key_length.value_or(static_cast<std::uint32_t>(length)))
                       : derive_key(mac.hash, view(forms[i].bmp), mac.salt, 3, mac.iterations, length);
        const SecretBytes computed = hash::hmac(mac.hash, view(key), authenticated_safe);
        // The lengths are compared first, so the comparison can't read past the stored value and a
        // shortened one does not match. CRYPTO_memcmp takes the same time wherever the bytes
        // differ.
        if (computed.size() == mac.expected.size() &&
            crypto().CRYPTO_memcmp(computed.data(), mac.expected.data(), computed.size()) == 0)
            return i;
    }
    return std::nullopt;
}

namespace {

PkiResult<Pkcs12Contents> read_file(ByteView file, std::string_view password) {
    TRY(pfx, asn1::read_element(file));
    if (pfx->tag != 0x30) return std::unexpected(malformed(asn1::kUnexpectedElement));
    DerCursor c{pfx->content};
    TRY(version_element, asn1::read_expected(c, 0x02));
    TRY(version, asn1::integer_to_u32(*version_element));
    if (*version != 3) return std::unexpected(malformed("unknown version"));
    TRY(auth_safe_info, asn1::read_sequence(c));
    DerCursor a{auth_safe_info->content};
    TRY(type, asn1::read_oid(a));
    if (!is(type->content, kData)) return std::unexpected(unusable("it is protected with a certificate instead of a password"));
    TRY(wrapper, asn1::read_explicit0(a));
    DerCursor w{wrapper->content};
    TRY(auth_safe, asn1::read_octet_string(w));
    std::optional<MacParams> mac;
    // The MAC is optional, and its presence decides below how the right password form is found.
    if (!c.empty()) {
        TRY(mac_data, asn1::read_sequence(c));
        TRY(params, read_mac_data(mac_data->content));
        mac = std::move(*params);
    }

    const std::vector<PasswordForm> forms = password_candidates(password);
    if (mac) {
        const auto matched = find_mac_password(forms, *mac, auth_safe->bytes);
        if (!matched) return std::unexpected(wrong_password());
        return map_inner_password_error(open_contents(auth_safe->bytes, forms[*matched], true));
    }
    // Without a MAC the only test of a form is to open the contents with it. WrongPassword moves
    // on to the next form; success or any other error ends the loop, since another encoding would
    // not change it.
    PkiResult<Pkcs12Contents> result = std::unexpected(wrong_password());
    for (const PasswordForm& form : forms) {
        result = open_contents(auth_safe->bytes, form, false);
        if (result || result.error().kind != PkiErrorKind::WrongPassword) break;
    }
    return result;
}

}  // namespace

// The one place where Malformed becomes InvalidIdFile. It has to be outermost, because the
// functions below still need to tell Malformed from the other kinds. The detail text is kept.
PkiResult<Pkcs12Contents> read_pkcs12(ByteView file, std::string_view password) {
    auto result = read_file(file, password);
    if (!result && result.error().kind == PkiErrorKind::Malformed)
        return std::unexpected(PkiError::make(PkiErrorKind::InvalidIdFile, result.error().detail));
    return result;
}

}  // namespace pki::pkcs12
