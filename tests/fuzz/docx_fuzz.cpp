// Arbitrary bytes as the document part of a Word package, with a styles and a numbering part
// built from the same bytes: a flow document or a sentence, never a crash or a read outside
// the input.
#include "core/docx/document.hpp"
#include "core/zip/zip.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    core::zip::ZipWriter writer;
    if (!writer.add_file("word/document.xml", bytes, true)) return 0;
    if (!writer.add_file("word/styles.xml", bytes, true)) return 0;
    if (!writer.add_file("word/numbering.xml", bytes, true)) return 0;
    if (!writer.add_file("word/footnotes.xml", bytes, true)) return 0;
    auto package = writer.finish();
    if (!package) return 0;
    auto doc = core::docx::read_docx(*package);
    if (!doc && core::pdf::core_error_text(doc.error()).empty()) std::abort();
    return 0;
}
