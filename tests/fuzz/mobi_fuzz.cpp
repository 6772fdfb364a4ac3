// Arbitrary bytes as a Kindle or Mobipocket book: libmobi's record decoders (PalmDOC,
// HUFF/CDIC, KF8 skeletons and fragments) and the chapter walk after them give a document
// or a sentence, never a crash.
#include "core/ebook/mobi.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    core::package::ConversionBudget budget;
    auto doc = core::ebook::mobi_to_flow(bytes, budget);
    if (!doc && core::pdf::core_error_text(doc.error()).empty()) std::abort();
    return 0;
}
