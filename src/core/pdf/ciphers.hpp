// qpdf's digests and ciphers are GnuTLS's. The program's executable asks GnuTLS not to start
// as it loads: most sessions read plain files and never save, and its start leaves code and
// tables resident for as long as the window stays open. core::pdf starts it before qpdf
// writes a document, and as soon as a file it reads turns out to be protected.
#pragma once

namespace core::pdf {

// Starts GnuTLS once; any later call returns at once. Safe from any thread.
void start_ciphers();
// Whether start_ciphers has run in this process.
bool ciphers_started();

}  // namespace core::pdf

// For an executable's main file: GnuTLS then starts on start_ciphers, not as it loads.
#define PELAGRIN_CIPHERS_ON_FIRST_USE                                                              \
    extern "C" __attribute__((visibility("default"), used)) int _gnutls_global_init_skip(void) { \
        return 1;                                                                                \
    }
