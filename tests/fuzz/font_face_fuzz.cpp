// Font bytes of any shape through parsing, encoding and embedding: a refused face must
// come back as an error, never a crash.
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    auto font = core::fonts::Font::create(opened.document, core::fonts::FaceData{"Fuzz", bytes, 0});
    if (!font) return 0;
    font->encode_text("Fuzz \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80");
    (void)font->text_width("Fuzz", 12);
    (void)std::move(*font).embed(opened.document);
    return 0;
}
