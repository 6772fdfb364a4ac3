// Whether this system trusts a certificate chain: a path validation at a given moment with
// OpenSSL, anchored in the system's CA bundle and in the CAs that the user's NSS database
// (the store Linux desktop programs share) trusts as certificate authorities.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::trust {

using Der = std::vector<std::uint8_t>;

// The user's NSS database: ~/.pki/nssdb.
std::filesystem::path default_nss_database();

// The certificates the database trusts as a CA ("C" in any of its three trust fields);
// none when the database cannot be opened.
std::vector<Der> nss_trusted_authorities(const std::filesystem::path& database);

// The chain's problems as status bits (the values core::esign::chain names), 0 when the
// chain reaches an anchor with no problem at all. No revocation is checked; any purpose
// will do, but critical extensions, CA key usage, basic constraints and path lengths
// count. None when the validation itself could not be run.
std::optional<std::uint32_t> chain_status(const Der& signer, const std::vector<Der>& intermediates,
                                          std::int64_t moment, const std::vector<Der>& anchors);

// The status bit an OpenSSL verification error stands for.
std::uint32_t status_bit(int openssl_error);

}  // namespace platform::trust
