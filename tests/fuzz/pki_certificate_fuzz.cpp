// Certificate parsing, the public key and the summary over arbitrary bytes.
#include "pki/x509.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pki::ByteView bytes(data, size);
    auto cert = pki::x509::parse_certificate(bytes);
    if (!cert) return 0;
    (void)pki::keys::public_key_of(*cert);
    (void)pki::x509::summarize_certificate(*cert);
    (void)pki::x509::signature_algorithm(cert->signature_algorithm, pki::hash::HashAlg::Sha256);
    return 0;
}
