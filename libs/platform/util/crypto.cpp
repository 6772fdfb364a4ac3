#include "crypto.hpp"

#include <cstdio>
#include <cstdlib>

namespace platform::util {

namespace {
PELAGRIN_OPEN_CALLS(CryptoCalls, crypto_calls, "libcrypto.so.3", PELAGRIN_CRYPTO_CALLS)
}  // namespace

const CryptoCalls& crypto() {
    const CryptoCalls* calls = crypto_calls();
    if (!calls) {
        std::fputs("The crypto library (libcrypto.so.3) cannot be loaded.\n", stderr);
        std::_Exit(127);
    }
    return *calls;
}

bool crypto_available() { return crypto_calls() != nullptr; }

}  // namespace platform::util
