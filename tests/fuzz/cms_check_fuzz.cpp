// The CMS signature check over arbitrary bytes, detached and against two fixed parts.
#include "pki/cms.hpp"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const pki::ByteView bytes(data, size);
    const std::uint8_t first[] = {'%', 'P', 'D', 'F'}, second[] = {'E', 'O', 'F'};
    const pki::ByteView parts[] = {first, second};
    (void)pki::cms::check_signed_data(bytes, parts);
    (void)pki::cms::read_signed_attributes(bytes, bytes);
    return 0;
}
