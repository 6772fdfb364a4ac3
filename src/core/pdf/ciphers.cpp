#include "core/pdf/ciphers.hpp"

#include <gnutls/gnutls.h>

namespace core::pdf {

void start_ciphers() {
    // A start that fails is what a start at load time met before: qpdf's operations then
    // report GnuTLS's error as they always did.
    [[maybe_unused]] static const int started = gnutls_global_init();
}

}  // namespace core::pdf
