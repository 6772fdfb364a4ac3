// Any bytes as a ZIP package: listing, looking up and reading every entry. An entry may
// never yield more than it declares, nor more than the per-entry limit.
#include "core/zip/zip.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace core;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto archive = zip::Archive::parse(bytes);
    if (!archive) return 0;
    for (const auto& entry : archive->entries) {
        // Lookups drop leading "/", so only names without one must be found again.
        if (!entry.name.starts_with('/') && zip::find_entry(archive->entries, entry.name) == nullptr) std::abort();
        auto read = zip::read_entry(bytes, entry);
        if (read && (read->size() > entry.uncompressed_size || read->size() > zip::max_entry_size)) std::abort();
    }
    (void)zip::read_mimetype(*archive);
    if (!archive->entries.empty()) (void)zip::resolve_part_path("a/b/", archive->entries.front().name);
    return 0;
}
