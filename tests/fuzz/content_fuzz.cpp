// The content-stream parser on arbitrary bytes: it must never crash, read out of bounds or
// hang, and the writer must take whatever it produced.
#include "core/content/content.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto operations = core::content::parse_content(bytes);
    for (const auto& operation : operations) {
        // Spans and operators lie inside the input.
        if (operation.source.data() < bytes.data() ||
            operation.source.data() + operation.source.size() > bytes.data() + bytes.size())
            std::abort();
        if (operation.keyword().data() < bytes.data() ||
            operation.keyword().data() + operation.keyword().size() > bytes.data() + bytes.size())
            std::abort();
    }
    // Exact round trips are not asked here: nesting past the depth limit and inline-image
    // data that only the EI search delimits need not come back the same.
    std::string written = core::content::write_operations(operations);
    auto again = core::content::parse_content(written);
    (void)again;
    return 0;
}
