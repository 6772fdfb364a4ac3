// What the render module's files share: the renderer document's state and the one walk over
// a page (content, then annotation appearances) that both the rasteriser and the text
// collector are driven by. Not for use outside core::render.
#pragma once

#include "core/render/render.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace core::render {

struct ContextDeleter {
    void operator()(fz_context* ctx) const { fz_drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// The context is the render cache: its resource store and glyph cache serve every page.
struct DisplayDocument::State {
    ContextPtr ctx;
    pdf_document* doc = nullptr;
    std::shared_ptr<const std::string> bytes;  // the parser reads from these, never copies
    int pages = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

// A context whose warnings and errors stay quiet, or null when none can be made. With
// `locks`, which must outlive it and its clones, it can be cloned for other threads.
fz_context* new_context(const fz_locks_context* locks = nullptr);

// One parse of a document whose pages several threads draw at once, each page exactly as
// render_page draws it. The parse, its fonts and the glyphs rasterised from them are made
// once and shared: a page's content is interpreted under one lock into a display list, and
// the calling thread plays the list with a context cloned from the shared one (MuPDF locks
// the store and glyph cache that clones share). The bytes are parsed at the first page.
class SharedDisplay {
public:
    explicit SharedDisplay(std::shared_ptr<const std::string> bytes);
    ~SharedDisplay();
    SharedDisplay(const SharedDisplay&) = delete;
    SharedDisplay& operator=(const SharedDisplay&) = delete;

    // Safe to call from several threads at once; a failure concerns this page only, unless
    // the bytes cannot be parsed, which fails every page alike.
    pdf::CoreResult<RenderedPage> render_page(std::size_t page, float scale, PixelFormat format);

private:
    struct Locks {
        Locks();
        std::array<std::mutex, FZ_LOCK_MAX> mutexes;
        fz_locks_context context{};
    };
    std::optional<pdf::CoreError> load_locked();

    // Declared first so that it outlives the contexts that lock through it.
    Locks locks_;
    std::mutex document_;  // the document and the base context are used only under it
    std::shared_ptr<const std::string> bytes_;
    ContextPtr base_;
    pdf_document* doc_ = nullptr;
    std::size_t pages_ = 0;
    bool loaded_ = false;
    std::optional<pdf::CoreError> unreadable_;
};

// A failure text from inside a MuPDF wrapper; fixed size so nothing with a destructor is
// alive across fz_try.
struct FzMessage {
    char text[256] = {0};
    void set(const char* message);
};

// Interprets the page's content and then its annotations' normal appearances (Hidden and
// NoView skipped) into the device, with `page_to_device` mapping page space (default user
// space) to the device. Throws through MuPDF (call inside fz_try).
void run_page_for_device(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_device* dev, fz_matrix page_to_device);

}  // namespace core::render
