/*
 * Opens an NSS certificate database, lists the certificates in it that can sign, logs in to their
 * tokens and signs digests. open_database hands out a shared Database whose destructor shuts the
 * NSS context down; the other calls take it by reference only to show that NSS is initialised,
 * since they work on NSS's global state. A certificate travels as its DER bytes and is looked up
 * again by each later call, so one that has vanished is noticed there. The usual order is listing,
 * needs_login, log_in where needed, then sign_digest, with one process-wide mutex keeping these
 * calls apart.
 */
#include "platform/certstore/certstore.hpp"

#include "platform/util/nss.hpp"

#include <secerr.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform::certstore {

namespace {

// Only reached with a database open, which needs the library.
const util::NssCalls& nss() { return *util::nss_calls(); }

}  // namespace

// Owns one NSS context. It cannot be copied, because a second owner would shut the same context
// down again.
class Database {
public:
    explicit Database(NSSInitContext* context) : context_(context) {}
    ~Database() {
        // The mutex is not recursive, so the last handle must not be dropped by code that already
        // holds it.
        std::lock_guard lock(mutex());
        nss().NSS_ShutdownContext(context_);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    // NSS's global state is shared by every context: one call into it at a time.
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }

private:
    NSSInitContext* context_;
};

namespace {

constexpr const char* kSignLead = "Could not sign with this certificate";

// These deleters call into NSS, so they have to run under the mutex. The functions below therefore
// declare the lock before their handles: locals are destroyed in reverse order, and the lock goes
// last.
struct CertFree {
    void operator()(CERTCertificate* c) const { nss().CERT_DestroyCertificate(c); }
};
struct ListFree {
    void operator()(CERTCertList* l) const { nss().CERT_DestroyCertList(l); }
};
struct KeyFree {
    void operator()(SECKEYPrivateKey* k) const { nss().SECKEY_DestroyPrivateKey(k); }
};
struct SlotFree {
    void operator()(PK11SlotInfo* s) const { nss().PK11_FreeSlot(s); }
};
struct ItemFree {
    void operator()(SECItem* i) const { nss().SECITEM_FreeItem(i, PR_TRUE); }
};
using Cert = std::unique_ptr<CERTCertificate, CertFree>;
using CertList = std::unique_ptr<CERTCertList, ListFree>;
using Key = std::unique_ptr<SECKEYPrivateKey, KeyFree>;
using Slot = std::unique_ptr<PK11SlotInfo, SlotFree>;

// Copies the bytes, so the result stays valid after NSS frees the item.
Der der_of(const SECItem& item) { return Der(item.data, item.data + item.len); }

// The reason is set between the lead and a full stop, so it is passed without a capital or a stop:
// "the PIN is not correct" becomes "Could not sign with this certificate: the PIN is not correct."
Failure failure(FailureKind kind, std::string reason) {
    return {kind, std::string(kSignLead) + ": " + std::move(reason) + "."};
}

Failure no_private_key() {
    return failure(FailureKind::NoKey,
                   "its private key is not available on this computer (if it is on a smart card or token, insert it)");
}
Failure malformed_key_signature() { return failure(FailureKind::Failed, "the key returned a malformed signature"); }

// The sentence for the error NSS left on this thread.
Failure last_failure() {
    // Must be read before another NSS call can replace it. Callers build their return value from
    // this before their handles are released, so the deleters cannot disturb it.
    const PRErrorCode code = nss().PORT_GetError();
    switch (code) {
        case SEC_ERROR_BAD_PASSWORD: return failure(FailureKind::WrongPin, "the PIN is not correct");
        case SEC_ERROR_NO_KEY:
        case SEC_ERROR_UNRECOGNIZED_OID: return no_private_key();
        case SEC_ERROR_NO_TOKEN:
        case SEC_ERROR_TOKEN_NOT_LOGGED_IN: return failure(FailureKind::NoToken, "the smart card or token is not inserted or not unlocked");
        case SEC_ERROR_USER_CANCELLED: return {FailureKind::Cancelled, "Signing was cancelled."};
        default: break;
    }
    // NSPR gives null for a code it has no name for.
    const char* name = nss().PR_ErrorToName(code);
    return failure(FailureKind::Failed, std::string("the certificate database refused (") + (name ? name : "unknown error") + ")");
}

Cert find_certificate(const Der& der) {
    // SECItem has a mutable data pointer, hence the const_cast; the item only borrows the caller's
    // bytes for the lookup.
    SECItem item{siBuffer, const_cast<unsigned char*>(der.data()), static_cast<unsigned int>(der.size())};
    return Cert(nss().CERT_FindCertByDERCert(nss().CERT_GetDefaultCertDB(), &item));
}

Failure certificate_gone() {
    return {FailureKind::CertificateGone,
            "This certificate is no longer in your certificate database. Please choose the digital ID again."};
}

// The token that holds the certificate's key: the certificate's own, else the internal one.
Slot slot_of(CERTCertificate* cert) {
    // Takes an extra reference, so that in both branches the caller owns one for SlotFree to give
    // back.
    if (cert->slot) return Slot(nss().PK11_ReferenceSlot(cert->slot));
    return Slot(nss().PK11_GetInternalKeySlot());
}

std::string trimmed(std::string text) {
    const char* blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    // Text of blanks alone has to leave here: substr throws when it starts at npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string certificate_name(CERTCertificate* cert) {
    std::string name = cert->nickname ? trimmed(cert->nickname) : std::string();
    if (!name.empty()) return name;
    // NSS allocates the common name, so it is copied and then freed with PORT_Free. With neither a
    // nickname nor a common name the result is empty.
    if (char* common = nss().CERT_GetCommonName(&cert->subject)) {
        name = trimmed(common);
        nss().PORT_Free(common);
    }
    return name;
}

// PRTime counts microseconds: 5 seconds become 5000000.
PRTime pr_time(std::int64_t seconds) { return static_cast<PRTime>(seconds) * PR_USEC_PER_SEC; }

}  // namespace

std::string default_database_dir() {
    const char* home = std::getenv("HOME");
    return std::string(home ? home : "") + "/.pki/nssdb";
}

util::Checked<DatabaseHandle, Failure> open_database(const std::string& dir) {
    // This test comes before the first use of nss(), which dereferences the same pointer
    // unchecked.
    if (!util::nss_calls()) return std::unexpected(Failure{FailureKind::NoLibrary, util::kNoNssText});
    std::lock_guard lock(Database::mutex());
    // The "sql:" prefix makes NSS use its SQLite database format.
    const std::string config = "sql:" + dir;
    NSSInitContext* context =
        nss().NSS_InitContext(config.c_str(), "", "", "", nullptr, NSS_INIT_READONLY | NSS_INIT_NOROOTINIT | NSS_INIT_NOMODDB);
    if (!context) return std::unexpected(Failure{FailureKind::NoDatabase, "Could not open your certificate database."});
    return std::make_shared<Database>(context);
}

std::vector<StoreCertificate> list_signing_certificates(Database&, std::int64_t now) {
    std::lock_guard lock(Database::mutex());
    std::vector<StoreCertificate> out;
    CertList list(nss().PK11_ListCerts(PK11CertListUser, nullptr));
    // A list NSS could not make gives the same empty result as a database without such
    // certificates.
    if (!list) return out;
    for (CERTCertListNode* node = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(node, list.get());
         node = CERT_LIST_NEXT(node)) {
        CERTCertificate* cert = node->cert;
        if (!cert || cert->derCert.len == 0) continue;
        if (nss().CERT_CheckCertValidTimes(cert, pr_time(now), PR_FALSE) != secCertTimeValid) continue;
        // A certificate without the key usage extension is unrestricted. Otherwise one of the two
        // signing bits is enough: key encipherment alone (0x20) is skipped, while 0x60, which adds
        // non-repudiation (0x40), is kept.
        if (cert->keyUsagePresent && !(cert->rawKeyUsage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) continue;
        StoreCertificate entry;
        entry.der = der_of(cert->derCert);
        entry.name = certificate_name(cert);
        entry.elliptic_curve =
            nss().SECOID_GetAlgorithmTag(&cert->subjectPublicKeyInfo.algorithm) == SEC_OID_ANSIX962_EC_PUBLIC_KEY;
        // Issuers are looked up in the database only: no network.
        if (CertList chain{nss().CERT_GetCertChainFromCert(cert, pr_time(now), certUsageEmailSigner)}) {
            // The chain NSS builds includes the certificate itself, which the comparison of
            // encodings leaves out, so a self-signed certificate ends with no issuers. If no chain
            // can be built, the entry is still listed with an empty one.
            for (CERTCertListNode* link = CERT_LIST_HEAD(chain.get()); !CERT_LIST_END(link, chain.get());
                 link = CERT_LIST_NEXT(link))
                if (link->cert && !nss().SECITEM_ItemsAreEqual(&link->cert->derCert, &cert->derCert))
                    entry.chain.push_back(der_of(link->cert->derCert));
        }
        out.push_back(std::move(entry));
    }
    return out;
}

bool needs_login(Database&, const Der& certificate) {
    std::lock_guard lock(Database::mutex());
    Cert cert = find_certificate(certificate);
    // A vanished certificate needs no PIN; log_in and sign_digest are the calls that report it as
    // gone.
    if (!cert) return false;
    Slot slot = slot_of(cert.get());
    return slot && nss().PK11_NeedLogin(slot.get()) && !nss().PK11_IsLoggedIn(slot.get(), nullptr);
}

util::Checked<void, Failure> log_in(Database&, const Der& certificate, std::string_view pin) {
    std::lock_guard lock(Database::mutex());
    Cert cert = find_certificate(certificate);
    if (!cert) return std::unexpected(certificate_gone());
    Slot slot = slot_of(cert.get());
    if (!slot) return std::unexpected(failure(FailureKind::NoToken, "the smart card or token is not inserted"));
    // NSS wants a terminated string; the copy is wiped whatever happens.
    std::string terminated(pin);
    // On success the token stays logged in, which is what lets a later sign_digest find the key.
    const SECStatus status = nss().PK11_CheckUserPassword(slot.get(), terminated.c_str());
    // explicit_bzero is not optimised away as a plain memset before destruction could be. The
    // whole capacity is cleared, not just the length in use.
    explicit_bzero(terminated.data(), terminated.capacity());
    if (status != SECSuccess) return std::unexpected(last_failure());
    return {};
}

util::Checked<Der, Failure> sign_digest(Database&, const Der& certificate, std::span<const std::uint8_t> digest) {
    std::lock_guard lock(Database::mutex());
    Cert cert = find_certificate(certificate);
    if (!cert) return std::unexpected(certificate_gone());
    // Clears what earlier calls left on this thread, so that last_failure does not report an old
    // error.
    nss().PORT_SetError(0);
    Key key(nss().PK11_FindKeyByAnyCert(cert.get(), nullptr));
    // A locked token and a missing key both give null here, so the slot is asked which it is: the
    // first asks the user for a PIN, the second says the key is not available.
    if (!key) {
        Slot slot = slot_of(cert.get());
        if (slot && nss().PK11_NeedLogin(slot.get()) && !nss().PK11_IsLoggedIn(slot.get(), nullptr))
            return std::unexpected(failure(FailureKind::WrongPin, "the certificate database is locked; enter its PIN first"));
        return std::unexpected(no_private_key());
    }
    SECItem hash{siBuffer, const_cast<unsigned char*>(digest.data()), static_cast<unsigned int>(digest.size())};
    const KeyType type = nss().SECKEY_GetPrivateKeyType(key.get());
    if (type == rsaKey) {
        // SGN_Digest wraps the digest in a DigestInfo for SHA-256 and pads it, so the caller
        // passes the bare digest. NSS allocates the result's data, which is copied and then freed;
        // PR_FALSE spares the SECItem itself, as it lives on the stack.
        SECItem result{siBuffer, nullptr, 0};
        if (nss().SGN_Digest(key.get(), SEC_OID_SHA256, &result, &hash) != SECSuccess) return std::unexpected(last_failure());
        Der out = der_of(result);
        nss().SECITEM_FreeItem(&result, PR_FALSE);
        if (out.empty()) return std::unexpected(failure(FailureKind::Failed, "the key reported an empty signature"));
        return out;
    }
    if (type == ecKey) {
        const int length = nss().PK11_SignatureLen(key.get());
        // The raw signature is r followed by s at equal width, so an odd length cannot be split.
        if (length <= 0 || length % 2) return std::unexpected(malformed_key_signature());
        Der raw(static_cast<std::size_t>(length));
        // Points at raw, so NSS writes into the vector's own memory and nothing has to be freed
        // for it.
        SECItem sig{siBuffer, raw.data(), static_cast<unsigned int>(raw.size())};
        if (nss().PK11_Sign(key.get(), &sig, &hash) != SECSuccess) return std::unexpected(last_failure());
        SECItem der{siBuffer, nullptr, 0};
        // Turns the raw pair into a DER SEQUENCE of two INTEGERs: for P-256, the 64 bytes are
        // split into 32 for r and 32 for s. The length passed is the one PK11_Sign left in sig.
        if (nss().DSAU_EncodeDerSigWithLen(&der, &sig, sig.len) != SECSuccess)
            return std::unexpected(malformed_key_signature());
        Der out = der_of(der);
        nss().SECITEM_FreeItem(&der, PR_FALSE);
        return out;
    }
    return std::unexpected(Failure{FailureKind::Failed,
                                   "This certificate's key type is not supported for signing (only RSA and ECDSA keys are)."});
}

}  // namespace platform::certstore
