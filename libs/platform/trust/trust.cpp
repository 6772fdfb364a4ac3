#include "platform/trust/trust.hpp"

// NSS first: both define the key-usage names, and only OpenSSL's is read as a system header,
// whose redefinitions are not reported.
#include "platform/util/nss.hpp"
#include "platform/util/crypto.hpp"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <pwd.h>
#include <unistd.h>

using platform::util::crypto;

namespace platform::trust {

namespace {

// Only reached once the library is known to be there.
const util::NssCalls& nss() { return *util::nss_calls(); }

struct X509Free { void operator()(X509* x) const { crypto().X509_free(x); } };
struct StoreFree { void operator()(X509_STORE* s) const { crypto().X509_STORE_free(s); } };
struct StoreCtxFree { void operator()(X509_STORE_CTX* c) const { crypto().X509_STORE_CTX_free(c); } };
// The typed stack macros stand for the untyped calls, which are what the table holds.
OPENSSL_STACK* untyped(STACK_OF(X509)* s) { return reinterpret_cast<OPENSSL_STACK*>(s); }
struct StackFree {
    void operator()(STACK_OF(X509)* s) const {
        crypto().OPENSSL_sk_pop_free(untyped(s), reinterpret_cast<OPENSSL_sk_freefunc>(crypto().X509_free));
    }
};
struct NssContextFree { void operator()(NSSInitContext* c) const { nss().NSS_ShutdownContext(c); } };
struct CertListFree { void operator()(CERTCertList* l) const { nss().CERT_DestroyCertList(l); } };

using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr parse(const Der& der) {
    const unsigned char* p = der.data();
    X509Ptr x(crypto().d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    return x;
}

constexpr std::uint32_t kUnknownProblem = 0x10000000;

std::string env_or(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

// Whether the system's folder of anchors is indexed by subject hash, so that a chain check
// reads only the few it needs. Asked once per process.
bool hashed_folder(const std::string& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 10 && name[8] == '.' && name[9] == '0') return true;
    }
    return false;
}

// The system's trust anchors, taken in once per process: the hashed folder is read lazily by
// the check itself, and only without one is the bundle file decoded, once, and kept.
struct SystemAnchors {
    std::string folder;  // empty: no hashed folder, the bundle below serves
    std::vector<X509Ptr> bundle;
};

const SystemAnchors& system_anchors() {
    static const SystemAnchors anchors = [] {
        SystemAnchors a;
        const std::string folder =
            env_or(crypto().X509_get_default_cert_dir_env(), crypto().X509_get_default_cert_dir());
        if (hashed_folder(folder)) {
            a.folder = folder;
            return a;
        }
        const std::string file =
            env_or(crypto().X509_get_default_cert_file_env(), crypto().X509_get_default_cert_file());
        std::unique_ptr<X509_STORE, StoreFree> scratch(crypto().X509_STORE_new());
        if (!scratch || crypto().X509_STORE_load_file(scratch.get(), file.c_str()) != 1) return a;
        STACK_OF(X509)* all = crypto().X509_STORE_get1_all_certs(scratch.get());
        for (int i = 0; all && i < crypto().OPENSSL_sk_num(untyped(all)); ++i)
            a.bundle.emplace_back(static_cast<X509*>(crypto().OPENSSL_sk_value(untyped(all), i)));
        crypto().OPENSSL_sk_free(untyped(all));
        return a;
    }();
    return anchors;
}

int collect(int ok, X509_STORE_CTX* ctx) {
    if (!ok) {
        auto* status = static_cast<std::uint32_t*>(crypto().X509_STORE_CTX_get_ex_data(ctx, 0));
        *status |= status_bit(crypto().X509_STORE_CTX_get_error(ctx));
    }
    return 1;  // go on, so that every problem of the chain is collected
}

}  // namespace

std::filesystem::path default_nss_database() {
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".pki" / "nssdb";
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return std::filesystem::path(found->pw_dir) / ".pki" / "nssdb";
    return {};
}

std::vector<Der> nss_trusted_authorities(const std::filesystem::path& database) {
    std::vector<Der> out;
    std::error_code error;
    // Without the library the user's own anchors are unknown; the system's still serve.
    if (database.empty() || !std::filesystem::is_directory(database, error) || !util::nss_calls()) return out;
    const std::string config = "sql:" + database.string();
    std::unique_ptr<NSSInitContext, NssContextFree> context(
        nss().NSS_InitContext(config.c_str(), "", "", "", nullptr, NSS_INIT_READONLY | NSS_INIT_NOROOTINIT));
    if (!context) return out;
    {
        std::unique_ptr<CERTCertList, CertListFree> list(nss().PK11_ListCerts(PK11CertListAll, nullptr));
        if (!list) return out;
        for (CERTCertListNode* node = CERT_LIST_HEAD(list.get()); !CERT_LIST_END(node, list.get());
             node = CERT_LIST_NEXT(node)) {
            CERTCertTrust trust{};
            if (nss().CERT_GetCertTrust(node->cert, &trust) != SECSuccess) continue;
            const unsigned all = trust.sslFlags | trust.emailFlags | trust.objectSigningFlags;
            if (!(all & CERTDB_TRUSTED_CA)) continue;
            const SECItem& der = node->cert->derCert;
            out.emplace_back(der.data, der.data + der.len);
        }
    }
    return out;
}

std::uint32_t status_bit(int e) {
    switch (e) {
        case X509_V_OK: return 0;
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD: return 0x1;
        case X509_V_ERR_CERT_REVOKED: return 0x4;
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY: return 0x8;
        case X509_V_ERR_INVALID_PURPOSE:
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE: return 0x10;
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_CERT_UNTRUSTED: return 0x20;
        case X509_V_ERR_INVALID_EXTENSION: return 0x100;
        case X509_V_ERR_INVALID_POLICY_EXTENSION:
        case X509_V_ERR_NO_EXPLICIT_POLICY: return 0x200;
        case X509_V_ERR_INVALID_CA:
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
        case X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED: return 0x400;
        case X509_V_ERR_PERMITTED_VIOLATION:
        case X509_V_ERR_EXCLUDED_VIOLATION:
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX: return 0x800;
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE: return 0x10000;
        case X509_V_ERR_EE_KEY_TOO_SMALL:
        case X509_V_ERR_CA_KEY_TOO_SMALL:
        case X509_V_ERR_CA_MD_TOO_WEAK: return 0x100000;
        case X509_V_ERR_CERT_REJECTED: return 0x04000000;
        case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: return 0x08000000;
        default: return kUnknownProblem;
    }
}

std::optional<std::uint32_t> chain_status(const Der& signer, const std::vector<Der>& intermediates,
                                          std::int64_t moment, const std::vector<Der>& anchors) {
    X509Ptr leaf = parse(signer);
    if (!leaf) return std::nullopt;
    std::unique_ptr<X509_STORE, StoreFree> store(crypto().X509_STORE_new());
    if (!store) return std::nullopt;
    const SystemAnchors& system = system_anchors();
    if (!system.folder.empty()) crypto().X509_STORE_load_path(store.get(), system.folder.c_str());
    for (const X509Ptr& anchor : system.bundle) crypto().X509_STORE_add_cert(store.get(), anchor.get());
    for (const Der& der : anchors)
        if (X509Ptr anchor = parse(der)) crypto().X509_STORE_add_cert(store.get(), anchor.get());
    std::unique_ptr<STACK_OF(X509), StackFree> untrusted(
        reinterpret_cast<STACK_OF(X509)*>(crypto().OPENSSL_sk_new_null()));
    if (!untrusted) return std::nullopt;
    for (const Der& der : intermediates) {
        X509Ptr x = parse(der);
        if (x && crypto().OPENSSL_sk_push(untyped(untrusted.get()), x.get())) x.release();
    }
    std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(crypto().X509_STORE_CTX_new());
    if (!ctx || crypto().X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
        return std::nullopt;
    X509_VERIFY_PARAM* param = crypto().X509_STORE_CTX_get0_param(ctx.get());
    crypto().X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(moment));
    crypto().X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_ANY);
    // A CA the user trusts anchors the chain even when it is not a root.
    crypto().X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
    std::uint32_t status = 0;
    crypto().X509_STORE_CTX_set_ex_data(ctx.get(), 0, &status);
    crypto().X509_STORE_CTX_set_verify_cb(ctx.get(), collect);
    if (crypto().X509_verify_cert(ctx.get()) <= 0) {
        // With every problem collected, a refusal here means the check itself broke down.
        if (status == 0) return std::nullopt;
    }
    // Any purpose will do, but a signer whose key usage rules out signing is not valid for it.
    const std::uint32_t usage = crypto().X509_get_key_usage(leaf.get());
    if (usage != UINT32_MAX && !(usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION))) status |= 0x10;
    return status;
}

}  // namespace platform::trust
