// Digital-ID file reading over arbitrary bytes, with an empty and a short password (the
// files without a MAC are opened with each password form).
#include "pki/pkcs12.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pki::ByteView bytes(data, size);
    (void)pki::pkcs12::read_pkcs12(bytes, "");
    (void)pki::pkcs12::read_pkcs12(bytes, "p\xC3\xA4");
    (void)pki::keys::read_private_key_info(bytes);
    return 0;
}
