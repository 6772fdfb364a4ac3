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

// Asked before any use, at every window's start: opening the library to answer would keep it
// mapped for the whole run (it cannot be closed again), 1.4 MiB of a window that never signs.
bool crypto_available() { return library_installed("libcrypto.so.3"); }

}  // namespace platform::util
