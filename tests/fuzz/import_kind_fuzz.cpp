// Deciding the kind of arbitrary bytes, under each name that changes the decision, then the
// text and comic (ZIP and RAR) converters on what the sniff accepts: a sentence or a document, never a
// read outside the input.
#include "core/ebook/convert.hpp"
#include "core/ebook/kind.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (std::string_view name : {"a", "a.txt", "a.bmp", "a.bin", "a."}) {
        auto kind = core::ebook::decide_kind(bytes, name);
        if (!kind && core::pdf::core_error_text(kind.error()).empty()) std::abort();
        if (kind &&
            (*kind == core::ebook::ImportKind::Text || *kind == core::ebook::ImportKind::ComicZip ||
             *kind == core::ebook::ImportKind::ComicRar) &&
            size < 4096) {
            auto doc = core::ebook::convert_to_pdf(*kind, bytes);
            if (!doc && core::pdf::core_error_text(doc.error()).empty()) std::abort();
        }
    }
    return 0;
}
