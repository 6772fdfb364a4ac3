// Any bytes: loading for display, drawing the first pages small and reading their text and
// queries must end in a value or an error, never in a crash.
#include "core/render/render.hpp"

#include <cstdint>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto bytes = std::make_shared<const std::string>(reinterpret_cast<const char*>(data), size);
    auto doc = core::render::load_for_display(bytes);
    if (!doc) return 0;
    for (std::size_t p = 0; p < doc->page_count() && p < 3; ++p) {
        (void)core::render::render_page(*doc, p, 0.25f);
        auto text = core::render::page_text(*doc, p);
        if (!text) continue;
        (void)core::render::find_text(*text, "a b", 0);
        (void)core::render::selection_rects(*text, {0, 1, 2});
    }
    return 0;
}
