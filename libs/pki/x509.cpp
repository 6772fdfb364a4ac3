// Certificate parsing, the extensions the program uses, and the certificate summary.
#include "pki/x509.hpp"

#include <algorithm>

namespace pki::x509 {

namespace {

using asn1::DerCursor;
using asn1::DerElement;

PkiError malformed(const char* text) { return PkiError::malformed(text); }

// Structural faults of a certificate reach the user as BadCertificate with the same text.
PkiError as_bad_certificate(PkiError e) {
    // Only the Malformed kind is renamed; errors of other kinds pass through untouched.
    if (e.kind == PkiErrorKind::Malformed) e.kind = PkiErrorKind::BadCertificate;
    return e;
}

// BIT STRING contents without the unused-bits octet, which must be 0.
PkiResult<ByteView> bit_string_bits(const DerElement& e) {
    // The empty test must come first, since the next one reads the first octet. Only whole bytes
    // are accepted, and the result is a view into the element, not a copy.
    if (e.content.empty() || e.content[0] != 0) return std::unexpected(malformed("expected a bit string"));
    return e.content.subspan(1);
}

// Expands to two statements and declares var in the surrounding scope, so it cannot be the
// unbraced body of an if, and each name can be used once per scope. It returns from the enclosing
// function on error; afterwards the value is reached with * or ->.
#define TRY_READ(var, expr)                                     \
    auto var = (expr);                                          \
    if (!var) return std::unexpected(as_bad_certificate(var.error()))

}  // namespace

// ---- UTF-8 ----------------------------------------------------------------------------------

std::u32string decode_utf8_lossy(ByteView b) {
    std::u32string out;
    std::size_t i = 0;
    // Each pass consumes at least one byte and adds exactly one character, so the loop ends on any
    // input.
    while (i < b.size()) {
        const std::uint8_t c = b[i];
        if (c < 0x80) {
            out += c;
            ++i;
            continue;
        }
        std::size_t need = 0;
        char32_t cp = 0;
        // The allowed range for the next continuation byte. The lead bytes E0 and F0 raise the
        // lower bound to refuse overlong forms, ED lowers the upper one to refuse surrogates, and
        // F4 lowers it to stay within U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        // C0 and C1 are left out because they could only start overlong forms of ASCII.
        if (c >= 0xC2 && c <= 0xDF) need = 1, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, cp = c & 0x0F;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, cp = c & 0x07;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        std::size_t j = 1;
        for (; j <= need; ++j) {
            if (i + j >= b.size()) break;
            const std::uint8_t t = b[i + j];
            if (t < lo || t > hi) break;
            // The narrowed range applies to the first continuation byte only.
            lo = 0x80, hi = 0xBF;
            // Six bits are added per byte: C3 A9 starts with cp = 3 and gives (3 << 6) | 0x29 =
            // 0xE9.
            cp = (cp << 6) | (t & 0x3F);
        }
        // For E2 82 41 the loop stops at j = 2, so E2 82 becomes one replacement character and 41
        // is then read as an ordinary letter. When the first continuation byte is already wrong, j
        // is 1 and only the lead byte is skipped.
        if (j <= need) {  // the maximal valid prefix becomes one replacement character
            out += U'\uFFFD';
            i += j;
            continue;
        }
        out += cp;
        i += need + 1;
    }
    return out;
}

// Surrogates and values above U+10FFFF are not checked for, so callers must replace them first, as
// decode_utf8_lossy and decode_value do. U+20AC comes out as E2 82 AC.
std::string encode_utf8(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) out += static_cast<char>(c);
        else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_unicode_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Works on code points because white space such as U+3000 takes several bytes. As a side effect
// the result is well-formed UTF-8: broken sequences come back as replacement characters even when
// nothing is trimmed. All-blank text gives an empty string.
std::string trim_white_space(std::string_view text) {
    std::u32string t = decode_utf8_lossy(view(text));
    std::size_t a = 0, b = t.size();
    while (a < b && is_unicode_white_space(t[a])) ++a;
    while (b > a && is_unicode_white_space(t[b - 1])) --b;
    return encode_utf8(std::u32string_view(t).substr(a, b - a));
}

// ---- Parsing ---------------------------------------------------------------------------------

PkiResult<void> read_extensions(ByteView contents, Certificate& certificate) {
    DerCursor outer{contents};
    auto list = asn1::read_sequence(outer);
    if (!list) return std::unexpected(list.error());
    DerCursor cursor{list->content};
    // A fault in the frame of an extension ends the walk with an error, while an unreadable value
    // only skips that extension. Fields already stored in the certificate stay set in both cases.
    while (!cursor.empty()) {
        auto ext = asn1::read_sequence(cursor);
        if (!ext) return std::unexpected(ext.error());
        DerCursor inner{ext->content};
        auto oid = asn1::read_expected(inner, 0x06);
        if (!oid) return std::unexpected(oid.error());
        // The flag is optional, so its tag is peeked at before reading; the cursor must be past it
        // before the value can be read.
        if (!inner.empty() && inner.rest[0] == 0x01) {
            auto critical = asn1::read_any(inner);  // never interpreted
            if (!critical) return std::unexpected(critical.error());
        }
        auto value = asn1::read_expected(inner, 0x04);
        if (!value) continue;
        const ByteView id = oid->content;
        // Identifiers of interest are three bytes starting 55 1D, and the last byte selects the
        // case below.
        if (id.size() != 3 || id[0] != 0x55 || id[1] != 0x1D) continue;
        DerCursor v{value->content};
        switch (id[2]) {
        case 0x0E: {
            auto key_id = asn1::read_expected(v, 0x04);
            if (key_id) certificate.subject_key_id = key_id->content;
            break;
        }
        case 0x11: {
            auto names = asn1::read_sequence(v);
            if (!names) break;
            DerCursor n{names->content};
            while (!n.empty()) {
                auto name = asn1::read_any(n);
                if (!name) break;
                // The first non-empty e-mail entry wins, also across repeated extensions, whereas
                // a repeated key identifier or CA flag overwrites the earlier one.
                if (name->tag == 0x81 && !name->content.empty() && !certificate.email)
                    certificate.email = encode_utf8(decode_utf8_lossy(name->content));
            }
            break;
        }
        case 0x13: {
            auto constraints = asn1::read_sequence(v);
            if (!constraints) break;
            bool ca = false;
            DerCursor c{constraints->content};
            // An omitted flag means false. Any non-zero first byte is taken as true, not only the
            // 0xFF that DER prescribes.
            if (!c.empty() && c.rest[0] == 0x01) {
                auto flag = asn1::read_any(c);
                ca = flag && !flag->content.empty() && flag->content[0] != 0;
            }
            certificate.is_ca = ca;
            break;
        }
        default: break;
        }
    }
    return {};
}

// Reads the three outer parts first, then walks the signed part in its fixed field order; each
// read moves the cursor, so the calls cannot be reordered. Only the structure is checked here:
// neither the signature nor the dates are judged.
PkiResult<Certificate> parse_certificate(ByteView der) {
    Certificate cert;
    TRY_READ(outer_el, asn1::read_element(der, 0));
    if (outer_el->tag != 0x30) return std::unexpected(as_bad_certificate(malformed("this is not an X.509 certificate")));
    // Takes the encoding of the element itself, so bytes following the certificate do not enter
    // the fingerprint.
    cert.der = outer_el->encoding;
    DerCursor outer{outer_el->content};
    TRY_READ(tbs_el, asn1::read_expected(outer, 0x30));
    // Tag and length are kept because the signature is computed over the complete encoding;
    // self_signed hashes exactly this.
    cert.tbs = tbs_el->encoding;
    TRY_READ(sig_alg_el, asn1::read_expected(outer, 0x30));
    TRY_READ(sig_alg, asn1::read_oid_and_parameters(sig_alg_el->content));
    cert.signature_algorithm = *sig_alg;
    TRY_READ(sig_el, asn1::read_expected(outer, 0x03));
    TRY_READ(sig_bits, bit_string_bits(*sig_el));
    cert.signature = *sig_bits;

    DerCursor tbs{tbs_el->content};
    // The version may be absent and its value is not used. It is read only to bring the cursor to
    // the serial number.
    TRY_READ(version, asn1::read_optional(tbs, 0xA0));
    TRY_READ(serial, asn1::read_expected(tbs, 0x02));
    cert.serial = serial->content;
    cert.serial_element = serial->encoding;
    TRY_READ(inner_alg, asn1::read_expected(tbs, 0x30));
    TRY_READ(issuer, asn1::read_expected(tbs, 0x30));
    // The names are kept with their outer SEQUENCE header, which read_name expects to unwrap.
    cert.issuer = issuer->encoding;
    TRY_READ(validity, asn1::read_sequence(tbs));
    DerCursor times{validity->content};
    // The dates may carry either of two time tags, so any element is accepted here and the
    // decision is left to parse_time.
    TRY_READ(nb_el, asn1::read_any(times));
    TRY_READ(na_el, asn1::read_any(times));
    TRY_READ(nb, asn1::parse_time(*nb_el));
    TRY_READ(na, asn1::parse_time(*na_el));
    cert.not_before = *nb;
    cert.not_after = *na;
    TRY_READ(subject, asn1::read_expected(tbs, 0x30));
    cert.subject = subject->encoding;
    TRY_READ(spki, asn1::read_sequence(tbs));
    DerCursor spki_cursor{spki->content};
    TRY_READ(key_alg, asn1::read_algorithm_identifier(spki_cursor));
    cert.key_algorithm = key_alg->oid;
    cert.key_parameters = key_alg->parameters;
    TRY_READ(key_el, asn1::read_expected(spki_cursor, 0x03));
    TRY_READ(key_bits, bit_string_bits(*key_el));
    cert.public_key_bits = *key_bits;
    // A mismatch does not fail the parse; it is recorded, and self_signed then answers false.
    cert.algorithms_match = std::ranges::equal(inner_alg->encoding, sig_alg_el->encoding);

    // Elements other than the extensions are passed over. An element whose own header cannot be
    // read still fails the certificate, unlike faults inside the extensions.
    while (!tbs.empty()) {
        TRY_READ(element, asn1::read_any(tbs));
        // A broken extension keeps what was read before it and never fails the certificate.
        if (element->tag == 0xA3) (void)read_extensions(element->content, cert);
    }
    return cert;
}

// ---- Summary ---------------------------------------------------------------------------------

namespace {

// The initializer_list does not own its bytes. They last here because the table has static
// storage; a ShortName returned from a function would be left pointing at a dead array.
struct ShortName {
    std::initializer_list<std::uint8_t> oid;
    const char* name;
};

const ShortName kShortNames[] = {
    {{0x55, 0x04, 0x03}, "CN"},
    {{0x55, 0x04, 0x04}, "SN"},
    {{0x55, 0x04, 0x05}, "SERIALNUMBER"},
    {{0x55, 0x04, 0x06}, "C"},
    {{0x55, 0x04, 0x07}, "L"},
    {{0x55, 0x04, 0x08}, "ST"},
    {{0x55, 0x04, 0x09}, "STREET"},
    {{0x55, 0x04, 0x0A}, "O"},
    {{0x55, 0x04, 0x0B}, "OU"},
    {{0x55, 0x04, 0x0C}, "T"},
    {{0x55, 0x04, 0x2A}, "GN"},
    {{0x55, 0x04, 0x61}, "OID.2.5.4.97"},
    {{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x19}, "DC"},
    {{0x09, 0x92, 0x26, 0x89, 0x93, 0xF2, 0x2C, 0x64, 0x01, 0x01}, "UID"},
    {{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01}, "E"},
};

constexpr std::uint8_t kCommonName[] = {0x55, 0x04, 0x03};
constexpr std::uint8_t kOrganization[] = {0x55, 0x04, 0x0A};
constexpr std::uint8_t kOrgUnit[] = {0x55, 0x04, 0x0B};
constexpr std::uint8_t kEmailAddress[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};

// Identifiers are compared whole, so a longer one that merely begins like an entry falls through
// to the dotted form.
std::string short_name(ByteView oid) {
    for (const ShortName& s : kShortNames)
        if (std::ranges::equal(oid, s.oid)) return s.name;
    return "OID." + asn1::oid_to_text(oid);
}

// The tag selects the character encoding. Whatever the source, the result is UTF-8 with a
// replacement character for each unusable unit, and types not listed are read as UTF-8.
std::string decode_value(const DerElement& e) {
    std::u32string text;
    const ByteView b = e.content;
    switch (e.tag) {
    case 0x14: {
        text = decode_utf8_lossy(b);
        // Bytes that are valid UTF-8 survive decoding and encoding unchanged; a difference shows
        // they were not. For 63 61 66 E9 the last byte lacks its continuation bytes, so all four
        // are taken as Latin-1 and E9 becomes U+00E9.
        if (encode_utf8(text) != std::string(b.begin(), b.end())) text.assign(b.begin(), b.end());  // Latin-1
        break;
    }
    case 0x1E:
        // Two bytes per unit, high byte first; an odd byte at the end is dropped.
        for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
            char32_t u = static_cast<char32_t>(b[i] << 8 | b[i + 1]);
            if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
                const char32_t low = static_cast<char32_t>(b[i + 2] << 8 | b[i + 3]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra step of
                    // two, with the one in the loop header, consumes all four bytes of the pair.
                    text += 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                    continue;
                }
            }
            text += (u >= 0xD800 && u <= 0xDFFF) ? U'\uFFFD' : u;
        }
        break;
    case 0x1C:
        for (std::size_t i = 0; i + 3 < b.size(); i += 4) {
            // The casts make the shifts unsigned; a plain byte would be promoted to int, where a
            // top byte of 0x80 or more reaches the sign bit.
            const char32_t u = static_cast<char32_t>(b[i]) << 24 | static_cast<char32_t>(b[i + 1]) << 16 |
                               static_cast<char32_t>(b[i + 2]) << 8 | b[i + 3];
            text += (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) ? U'\uFFFD' : u;
        }
        break;
    default: text = decode_utf8_lossy(b); break;
    }
    return encode_utf8(text);
}

bool is_blank(const std::string& value) { return trim_white_space(value).empty(); }

// Leading zero bytes dropped while more than one remains.
ByteView minimal(ByteView v) {
    while (v.size() > 1 && v[0] == 0) v = v.subspan(1);
    return v;
}

// An EC key names its curve only when the parameters are an object identifier. For RSA the size is
// measured from the modulus, and it stays 0 when the key cannot be read.
std::string key_description(const Certificate& cert) {
    using namespace keys;
    if (oid_is(cert.key_algorithm, oid::ec_public_key)) {
        if (cert.key_parameters && cert.key_parameters->tag == 0x06)
            return "ECDSA " + curve_name(cert.key_parameters->content);
        return "ECDSA";
    }
    if (oid_is(cert.key_algorithm, oid::rsa_encryption) || oid_is(cert.key_algorithm, oid::rsassa_pss)) {
        std::size_t bits = 0;
        DerCursor c{cert.public_key_bits};
        auto seq = asn1::read_sequence(c);
        if (seq) {
            DerCursor inner{seq->content};
            auto n = asn1::read_expected(inner, 0x02);
            if (n && !n->content.empty()) {
                // A modulus with its top bit set carries a leading zero byte to stay positive,
                // which must not count. For 2048 bits, 257 bytes shrink to 256, giving 8 * 255 =
                // 2040, and the loop adds 8 for the top byte.
                const ByteView m = minimal(n->content);
                bits = 8 * (m.size() - 1);
                for (std::uint8_t top = m[0]; top; top >>= 1) ++bits;
            }
        }
        return key_algorithm_name(cert.key_algorithm) + " " + std::to_string(bits) + "-bit";
    }
    return key_algorithm_name(cert.key_algorithm);
}

// Equal names alone prove nothing, so the signature is also verified with the certificate's own
// key. The cheap comparisons run first, and every failure on the way, including an unsupported
// algorithm, counts as not self-signed.
bool self_signed(const Certificate& cert) {
    if (!std::ranges::equal(cert.issuer, cert.subject) || !cert.algorithms_match) return false;
    auto key = keys::public_key_of(cert);
    if (!key) return false;
    auto alg = signature_algorithm(cert.signature_algorithm, std::nullopt);
    if (!alg) return false;
    const Bytes d = hash::digest(alg->hash, {cert.tbs});
    auto ok = verify_signature(*key, *alg, d, cert.signature);
    return ok && *ok;
}

}  // namespace

// Never fails: it returns the attributes it could read, in encoded order, and an empty list when
// the outer element is unreadable.
std::vector<NameAttribute> read_name(ByteView name) {
    std::vector<NameAttribute> out;
    auto outer = asn1::read_element(name, 0);
    if (!outer) return out;
    DerCursor rdns{outer->content};
    for (;;) {
        auto rdn = asn1::read_expected(rdns, 0x31);
        if (!rdn) break;
        ByteView rest = rdn->content;
        while (!rest.empty()) {
            auto atv = asn1::read_element(rest, 0);
            // Gives up on this set only; the outer loop goes on with the next one.
            if (!atv || atv->tag != 0x30) break;
            // Must come before the checks below, because their continue would otherwise read the
            // same attribute forever.
            rest = rest.subspan(atv->consumed);
            auto type = asn1::read_element(atv->content, 0);
            if (!type || type->tag != 0x06) continue;
            auto value = asn1::read_element(atv->content.subspan(type->consumed), 0);
            if (!value) continue;
            out.push_back({type->content, decode_value(*value)});
        }
    }
    return out;
}

// The kind of attribute decides first, then position: the search runs from the end, so the last
// non-blank common name beats earlier ones, and an organization is used only when there is none.
// Without a match the fallback is used, then the full name text.
std::string display_name(const std::vector<NameAttribute>& attributes, const std::optional<std::string>& fallback) {
    for (ByteView wanted : {ByteView(kCommonName), ByteView(kOrganization), ByteView(kOrgUnit), ByteView(kEmailAddress)}) {
        for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
            if (std::ranges::equal(it->oid, wanted) && !is_blank(it->value)) return it->value;
    }
    if (fallback) return *fallback;
    return dn_text(attributes);
}

// Prints the attributes in reverse of their encoded order, so country, organization, common name
// reads as "CN=..., O=..., C=...".
std::string dn_text(const std::vector<NameAttribute>& attributes) {
    std::string out;
    for (auto it = attributes.rbegin(); it != attributes.rend(); ++it) {
        if (!out.empty()) out += ", ";
        out += short_name(it->oid);
        out += '=';
        std::u32string value;
        for (char32_t c : decode_utf8_lossy(view(it->value))) {
            // Escaping the separators keeps a value from looking like further attributes: "A, B"
            // is written as "A\, B". The backslash itself is escaped so that the text stays
            // unambiguous.
            if (c == U'"' || c == U'+' || c == U',' || c == U';' || c == U'<' || c == U'>' || c == U'\\') {
                value += U'\\';
                value += c;
            } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                // Control characters become spaces, which keeps the text on one line.
                value += U' ';
            } else {
                value += c;
            }
        }
        out += encode_utf8(value);
    }
    return out;
}

// The separator goes between bytes only: 0A FF with ":" gives "0A:FF", and empty input gives an
// empty string.
std::string hex_text(ByteView bytes, std::string_view separator) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i) out += separator;
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

CertificateSummary summarize_certificate(const Certificate& cert) {
    CertificateSummary s;
    const auto subject = read_name(cert.subject);
    const auto issuer = read_name(cert.issuer);
    // The address from the alternative names takes precedence; otherwise the last non-blank one in
    // the subject is used.
    if (cert.email) {
        s.email = cert.email;
    } else {
        for (auto it = subject.rbegin(); it != subject.rend(); ++it)
            if (std::ranges::equal(it->oid, kEmailAddress) && !is_blank(it->value)) {
                s.email = it->value;
                break;
            }
    }
    // The e-mail must be settled before this call, as it is the fallback name. The issuer has no
    // such fallback and goes straight to its full name text.
    s.subject_name = display_name(subject, s.email);
    s.subject_dn = dn_text(subject);
    s.issuer_name = display_name(issuer, std::nullopt);
    s.issuer_dn = dn_text(issuer);
    s.self_signed = self_signed(cert);
    // Drops the sign byte, so 00 8F shows as "8F", while a serial number of zero still shows as
    // "00".
    s.serial_hex = hex_text(minimal(cert.serial), "");
    s.fingerprint = hex_text(hash::sha256(cert.der), ":");
    s.key_description = key_description(cert);
    s.der = to_bytes(cert.der);
    s.not_before = cert.not_before;
    s.not_after = cert.not_after;
    s.is_ca = cert.is_ca;
    return s;
}

}  // namespace pki::x509
