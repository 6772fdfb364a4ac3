/*
 * Turns certificates from the user's certificate database and from opened ID files into entries of
 * one list, each with a summary to show and shared credentials to sign with. Both ways in go
 * through make_credentials, which pairs a certificate with a key of its kind. A file's key is read
 * out of the file, while a database key is a StoreKey that passes the digest on to the database
 * when it signs. For such a key, locked_store_key tells whether a login is due and
 * unlock_digital_id performs it, which has to come before signing.
 */
#include "ui/signing/ids.hpp"

#include <algorithm>
#include <filesystem>

namespace ui::signing {

namespace {

// Drops one stop at most: "Card removed." becomes "Card removed", and an empty text stays empty.
std::string without_final_stop(std::string text) {
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

// The digest goes to the database as it comes, with the certificate telling which key is meant. No
// login happens here; a failure comes back as SigningFailed with the database's own text, less its
// final stop.
pki::PkiResult<pki::Bytes> StoreKey::sign(pki::ByteView sha256_digest) const {
    auto signature = platform::certstore::sign_digest(*db_, certificate_, sha256_digest);
    if (!signature)
        return std::unexpected(pki::PkiError::make(pki::PkiErrorKind::SigningFailed, without_final_stop(signature.error().text)));
    return pki::Bytes(signature->begin(), signature->end());
}

// Takes over the key, which must not be null because its kind is read here. On an error the key is
// destroyed along with the parameter.
pki::PkiResult<pki::x509::SigningCredentials> make_credentials(pki::ByteView certificate,
                                                               const std::vector<pki::Bytes>& chain,
                                                               std::unique_ptr<pki::keys::SignerKey> key) {
    auto cert = pki::x509::parse_certificate(certificate);
    if (!cert) return std::unexpected(cert.error());
    auto public_key = pki::keys::public_key_of(*cert);
    if (!public_key) return std::unexpected(public_key.error());
    // A P256 key offered with a P384 certificate ends here as KeyMismatch. list_store_certificates
    // relies on that to find the right curve.
    if (public_key->kind != key->kind()) return std::unexpected(pki::PkiError::make(pki::PkiErrorKind::KeyMismatch));
    pki::x509::SigningCredentials out;
    out.certificate = pki::to_bytes(cert->der);
    // One unreadable certificate in the chain fails the whole call. Duplicates are found by
    // comparing parsed DER bytes: for certificate B, a chain of A, B, A leaves just A.
    for (const auto& other : chain) {
        auto parsed = pki::x509::parse_certificate(other);
        if (!parsed) return std::unexpected(parsed.error());
        pki::Bytes element = pki::to_bytes(parsed->der);
        if (element == out.certificate || std::find(out.chain.begin(), out.chain.end(), element) != out.chain.end())
            continue;
        out.chain.push_back(std::move(element));
    }
    out.key = std::move(key);
    return out;
}

void list_store_certificates(DigitalIdList& list, std::int64_t now) {
    if (list.store_listed) return;
    // Set before the database is opened, so a failed attempt counts as well and is not repeated
    // for this list.
    list.store_listed = true;
    auto db = platform::certstore::open_database(list.store_dir.empty() ? platform::certstore::default_database_dir()
                                                                        : list.store_dir);
    if (!db) {
        if (db.error().kind == platform::certstore::FailureKind::NoLibrary) list.store_problem = db.error().text;
        return;
    }
    list.store = *db;
    for (auto& entry : platform::certstore::list_signing_certificates(**db, now)) {
        pki::Bytes der(entry.der.begin(), entry.der.end());
        auto cert = pki::x509::parse_certificate(der);
        if (!cert) continue;
        std::vector<pki::Bytes> chain;
        for (const auto& c : entry.chain) chain.emplace_back(c.begin(), c.end());
        // The flag tells elliptic curve from RSA but not which curve, so both are tried. For a
        // P384 certificate the P256 attempt fails in make_credentials, the second succeeds and the
        // loop stops; if no kind fits, the certificate is left out.
        const std::vector<pki::keys::KeyKind> kinds = entry.elliptic_curve
            ? std::vector{pki::keys::KeyKind::P256, pki::keys::KeyKind::P384}
            : std::vector{pki::keys::KeyKind::Rsa};
        for (auto kind : kinds) {
            auto credentials = make_credentials(der, chain, std::make_unique<StoreKey>(*db, der, kind));
            if (!credentials) continue;
            auto summary = pki::x509::summarize_certificate(*cert);
            // The database's own name for the certificate is what its owner knows it by.
            if (!entry.name.empty()) summary.subject_name = entry.name;
            list.ids.push_back({std::move(summary), std::string(kStoreSource),
                                std::make_shared<const pki::x509::SigningCredentials>(std::move(*credentials)),
                                entry.name});
            break;
        }
    }
}

core::pdf::CoreError id_error(const pki::PkiError& error) {
    using Kind = core::pdf::CoreErrorKind;
    // Internal also stands for an error kind that no case below names.
    Kind kind = Kind::Internal;
    switch (error.kind) {
        case pki::PkiErrorKind::WrongPassword: kind = Kind::WrongPassword; break;
        case pki::PkiErrorKind::InvalidIdFile:
        case pki::PkiErrorKind::BadCertificate:
        case pki::PkiErrorKind::BadSignatureData:
        case pki::PkiErrorKind::Malformed: kind = Kind::Damaged; break;
        case pki::PkiErrorKind::UnsupportedKey: kind = Kind::Unsupported; break;
        case pki::PkiErrorKind::Unusable:
        case pki::PkiErrorKind::NotForSigning:
        case pki::PkiErrorKind::KeyMismatch: kind = Kind::Refused; break;
        case pki::PkiErrorKind::CannotVerify:
        case pki::PkiErrorKind::Message:
        case pki::PkiErrorKind::SigningFailed:
        case pki::PkiErrorKind::RandomUnavailable: kind = Kind::Internal; break;
    }
    return core::pdf::CoreError::of(kind, pki::error_text(error));
}

core::pdf::CoreResult<std::size_t> open_digital_id_file(std::vector<DigitalId>& ids, pki::ByteView file,
                                                        std::string_view password, std::string source) {
    auto contents = pki::pkcs12::read_pkcs12(file, password);
    if (!contents) {
        if (contents.error().kind == pki::PkiErrorKind::WrongPassword)
            return std::unexpected(
                core::pdf::CoreError::of(core::pdf::CoreErrorKind::WrongPassword, std::string(kWrongIdPassword)));
        return std::unexpected(id_error(contents.error()));
    }
    auto cert = pki::x509::parse_certificate(contents->certificate);
    if (!cert) return std::unexpected(id_error(cert.error()));
    auto summary = pki::x509::summarize_certificate(*cert);
    // The match comes before any credentials are built: if entry 1 of 3 has this fingerprint, 1 is
    // returned, the list keeps its three entries and that entry keeps its old source.
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i].summary.fingerprint == summary.fingerprint) return i;
    auto credentials = make_credentials(contents->certificate, contents->others, pki::keys::signer_of(std::move(contents->key)));
    if (!credentials) return std::unexpected(id_error(credentials.error()));
    // Appending is the last step, so a failure further up leaves the list as it was.
    ids.push_back({std::move(summary), std::move(source),
                   std::make_shared<const pki::x509::SigningCredentials>(std::move(*credentials)), {}});
    return ids.size() - 1;
}

std::string digital_id_label(const DigitalId& id) {
    const std::string issuer = id.summary.self_signed ? "self-made" : "issued by " + id.summary.issuer_name;
    return id.summary.subject_name + " (" + issuer + ", " + id.source + ")";
}

std::string signer_name(const DigitalId& id) { return id.summary.subject_name; }

// The ID must have credentials. A file ID's key fails the cast and gives null. The token is asked
// on each call, so the answer can change after a login, and the pointer lives only as long as the
// ID's credentials.
const StoreKey* locked_store_key(const DigitalId& id) {
    const auto* key = dynamic_cast<const StoreKey*>(id.credentials->key.get());
    if (!key || !platform::certstore::needs_login(key->database(), key->certificate())) return nullptr;
    return key;
}

}  // namespace ui::signing

namespace ui::signing {

core::pdf::CoreResult<void> unlock_digital_id(const DigitalId& id, std::string_view pin) {
    const StoreKey* key = locked_store_key(id);
    // Null means there is nothing to unlock, which counts as success, and the PIN is not looked
    // at.
    if (!key) return {};
    auto logged_in = platform::certstore::log_in(key->database(), key->certificate(), pin);
    if (!logged_in) return std::unexpected(core::pdf::CoreError::refused(logged_in.error().text));
    return {};
}

}  // namespace ui::signing
