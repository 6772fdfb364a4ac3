#include "core/pdf/ciphers.hpp"

#include <gnutls/gnutls.h>

#include <atomic>

namespace core::pdf {

namespace {
std::atomic<bool> g_started{false};
}

void start_ciphers() {
    // A start that fails is what a start at load time met before: qpdf's operations then
    // report GnuTLS's error as they always did.
    [[maybe_unused]] static const int started = gnutls_global_init();
    g_started = true;
}

bool ciphers_started() { return g_started; }

}  // namespace core::pdf
