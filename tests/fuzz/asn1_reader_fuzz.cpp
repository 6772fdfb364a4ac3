// The DER reader over arbitrary bytes: every element is split off, walked recursively and
// turned into times and object identifiers; nothing may read outside the input.
#include "pki/asn1.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

void walk(pki::ByteView bytes, int depth) {
    pki::asn1::DerCursor cursor{bytes};
    while (!cursor.empty()) {
        auto e = pki::asn1::read_any(cursor);
        if (!e) return;
        if (e->consumed == 0 || e->consumed > bytes.size()) std::abort();
        (void)pki::asn1::parse_time(*e);
        (void)pki::asn1::oid_to_text(e->content);
        (void)pki::asn1::read_oid_and_parameters(e->content);
        if ((e->tag & 0x20) && depth < 64) walk(e->content, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walk(pki::ByteView(data, size), 0);
    return 0;
}
