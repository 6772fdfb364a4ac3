// The digital IDs the user can sign with during this run: the certificates with a key in
// the user's certificate database, read the first time the list is needed, then the ID
// files opened since. Entries are never removed or reordered, so an index stays valid.
// Passwords are never kept; keys stay in memory (file IDs) or in the database (store IDs).
#pragma once

#include "core/pdf/error.hpp"
#include "platform/certstore/certstore.hpp"
#include "pki/cms.hpp"
#include "pki/pkcs12.hpp"
#include "pki/x509.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ui::signing {

inline constexpr std::string_view kStoreSource = "certificate database";
inline constexpr std::string_view kWrongIdPassword = "That password is not correct.";

struct DigitalId {
    pki::x509::CertificateSummary summary;
    std::string source;  // the file's name, or "certificate database"
    std::shared_ptr<const pki::x509::SigningCredentials> credentials;
    std::string store_name;  // the database's name for a store ID, else empty
};

struct DigitalIdList {
    std::vector<DigitalId> ids;
    bool store_listed = false;
    // The database folder; empty for the user's own.
    std::string store_dir;
    platform::certstore::DatabaseHandle store;
    // Why the database's IDs cannot be listed, when it is something the user can mend (its
    // library is missing); a database that is simply not there is no problem.
    std::string store_problem;
};

// A key the certificate database keeps: it signs through the database, after the caller
// logged in to its token when it asks for a PIN.
class StoreKey final : public pki::keys::SignerKey {
public:
    StoreKey(platform::certstore::DatabaseHandle db, pki::Bytes certificate, pki::keys::KeyKind kind)
        : db_(std::move(db)), certificate_(std::move(certificate)), kind_(kind) {}
    pki::keys::KeyKind kind() const override { return kind_; }
    pki::PkiResult<pki::Bytes> sign(pki::ByteView sha256_digest) const override;
    const pki::Bytes& certificate() const { return certificate_; }
    platform::certstore::Database& database() const { return *db_; }

private:
    platform::certstore::DatabaseHandle db_;
    pki::Bytes certificate_;
    pki::keys::KeyKind kind_;
};

// Checks that the key fits the certificate's public key and keeps the other certificates
// once each, without the certificate itself.
pki::PkiResult<pki::x509::SigningCredentials> make_credentials(pki::ByteView certificate,
                                                               const std::vector<pki::Bytes>& chain,
                                                               std::unique_ptr<pki::keys::SignerKey> key);

// Appends the database's signing certificates the first time; later calls do nothing.
void list_store_certificates(DigitalIdList& list, std::int64_t now);

// The index of the file's ID in the list: a new entry, or the one that has its certificate.
core::pdf::CoreResult<std::size_t> open_digital_id_file(std::vector<DigitalId>& ids, pki::ByteView file,
                                                        std::string_view password, std::string source);

// A failure of the certificate library in the kinds the document core tells apart, with its
// sentence.
core::pdf::CoreError id_error(const pki::PkiError& error);

// "Name (issued by Issuer, source)" or "Name (self-made, source)".
std::string digital_id_label(const DigitalId& id);

// The name a signature carries: the database's name for a store ID, else the subject's.
std::string signer_name(const DigitalId& id);

// The store key behind the ID, when it has one and its token wants a PIN now.
const StoreKey* locked_store_key(const DigitalId& id);

}  // namespace ui::signing

namespace ui::signing {

// Logs in to the token of a store ID with the PIN the user typed; the error's sentence
// otherwise. Nothing to do for a file ID or an unlocked token.
core::pdf::CoreResult<void> unlock_digital_id(const DigitalId& id, std::string_view pin);

}  // namespace ui::signing
