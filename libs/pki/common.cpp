/*
 * Erases memory, turns a PkiError into the sentence a user reads, and draws random bytes through
 * OpenSSL. Erasing and wording keep no state. Drawing first consults a per-thread countdown, which
 * fail_system_random_after sets, so a test can force a failure on its own thread without touching
 * the others.
 */
#include "pki/common.hpp"
#include "platform/util/crypto.hpp"

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <climits>

using platform::util::crypto;

namespace pki {

void wipe(void* data, std::size_t size) {
    // The optimiser may drop a plain memset just before a free; it cannot drop OPENSSL_cleanse.
    if (data && size) crypto().OPENSSL_cleanse(data, size);
}

std::string error_text(const PkiError& error) {
    const std::string& d = error.detail;
    // The framed sentences add their own full stop, so a detail comes without one: SigningFailed
    // with "internal error" reads "Signing failed: internal error."
    switch (error.kind) {
    case PkiErrorKind::WrongPassword: return "The password for this digital ID file is not correct.";
    case PkiErrorKind::InvalidIdFile: return fmt::format("This is not a valid digital ID file (PKCS#12 / .pfx): {}.", d);
    case PkiErrorKind::Unusable: return fmt::format("This digital ID file cannot be used: {}.", d);
    case PkiErrorKind::NotForSigning: return fmt::format("This digital ID file cannot be used for signing: {}.", d);
    case PkiErrorKind::BadCertificate: return fmt::format("The certificate could not be read: {}.", d);
    case PkiErrorKind::UnsupportedKey: return fmt::format("Unsupported key type: {}.", d);
    case PkiErrorKind::KeyMismatch: return "The private key does not belong to the certificate of this digital ID.";
    case PkiErrorKind::BadSignatureData:
        return fmt::format("The digital signature data is damaged or not a CMS signature: {}.", d);
    case PkiErrorKind::CannotVerify: return fmt::format("This digital signature cannot be checked: {}.", d);
    case PkiErrorKind::Message: return fmt::format("{}.", d);
    case PkiErrorKind::SigningFailed: return fmt::format("Signing failed: {}.", d);
    case PkiErrorKind::RandomUnavailable: return "The system random number generator is not available.";
    case PkiErrorKind::Malformed: return fmt::format("Malformed data: {}.", d);
    }
    return fmt::format("{}.", d);
}

namespace {
// Minus one sets no limit, zero fails every draw, and a positive value counts the draws still
// allowed: with 2, two pass and the third fails.
thread_local int draws_left = -1;
}

bool system_random(std::span<std::uint8_t> out) {
    if (draws_left == 0) return false;
    if (draws_left > 0) --draws_left;
    if (out.empty()) return true;
    if (out.size() > static_cast<std::size_t>(INT_MAX)) return false;
    return crypto().RAND_priv_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

void fail_system_random_after(int draws) { draws_left = draws < 0 ? -1 : draws; }

}  // namespace pki
