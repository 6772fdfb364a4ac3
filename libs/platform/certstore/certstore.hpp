// The user's certificate database (NSS, shared by the desktop's programs) behind a small
// interface: the certificates that have a private key, their chains, logging in to the
// token with a PIN the program asked for itself, and signing a SHA-256 digest with a key
// the program never sees.
#pragma once

#include "platform/util/util.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::certstore {

using Der = std::vector<std::uint8_t>;

// NoLibrary: the database's library (NSS) is not installed, so no database can be opened.
enum class FailureKind : std::uint8_t { NoDatabase, NoLibrary, CertificateGone, NoKey, WrongPin, NoToken, Cancelled, Failed };

struct Failure {
    FailureKind kind = FailureKind::Failed;
    std::string text;  // a sentence for the user
};

// One certificate with a key in the database, as listed.
struct StoreCertificate {
    Der der;
    std::vector<Der> chain;  // issuers, nearest first, found in the database only
    std::string name;        // the nickname, else the subject's common name
    bool elliptic_curve = false;
};

// An open database; NSS stays initialised for it until the last handle goes.
class Database;
using DatabaseHandle = std::shared_ptr<Database>;

// The folder of the user's database: $HOME/.pki/nssdb.
std::string default_database_dir();

// Opens the database in the folder (read-only: nothing here writes to it).
util::Checked<DatabaseHandle, Failure> open_database(const std::string& dir);

// The certificates that have a private key, are valid at `now` (seconds since 1970) and
// are not restricted by their key usage to other uses than signing, in database order.
std::vector<StoreCertificate> list_signing_certificates(Database& db, std::int64_t now);

// Whether the key's token asks for a PIN before it signs.
bool needs_login(Database& db, const Der& certificate);

// Logs in to the certificate's token. The caller wipes the PIN.
util::Checked<void, Failure> log_in(Database& db, const Der& certificate, std::string_view pin);

// RSA: the PKCS #1 v1.5 signature of the SHA-256 digest; EC: a DER ECDSA-Sig-Value.
util::Checked<Der, Failure> sign_digest(Database& db, const Der& certificate, std::span<const std::uint8_t> digest);

}  // namespace platform::certstore
