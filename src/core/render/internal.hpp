// What the render module's files share: the renderer document's state and the one walk over
// a page (content, then annotation appearances) that both the rasteriser and the text
// collector are driven by. Not for use outside core::render.
#pragma once

#include "core/render/heap.hpp"
#include "core/render/render.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <cstddef>
#include <memory>
#include <string>

namespace core::render {

struct ContextDeleter {
    void operator()(fz_context* ctx) const { drop_context(ctx); }
};
using ContextPtr = std::unique_ptr<fz_context, ContextDeleter>;

// The context is the render cache: its resource store and glyph cache serve every page.
struct DisplayDocument::State {
    ContextPtr ctx;
    pdf_document* doc = nullptr;
    pdf::SharedBytes bytes;  // the parser reads from these, never copies
    int pages = 0;
    int text_pages = 0;  // pages whose text was read, for `kTextPagesPerFileRest`
    // Text read page after page: how many in a row, and whether the page tree's map is held
    // for it (`walk_in_order`).
    int last_text_page = -1;
    int pages_in_order = 0;
    bool page_map = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State();
};

// A context on a heap of its own whose warnings and errors stay quiet, or null when none can
// be made. Dropped with drop_context (ContextPtr does).
fz_context* new_context();

// A failure text from inside a MuPDF wrapper; fixed size so nothing with a destructor is
// alive across fz_try.
struct FzMessage {
    char text[256] = {0};
    void set(const char* message);
};

// Drops a page loaded for one walk. Loading a page makes MuPDF synthesise appearances for
// the annotations that have none, kept aside from the file; the next load of the page then
// writes them, and a rewritten Rect, into annotation dictionaries held directly in Annots.
// Forgetting them with the page keeps every walk reading the file's own entries, so a page
// draws alike however often it was loaded. Never throws.
void drop_walked_page(fz_context* ctx, pdf_document* doc, pdf_page* page);

// Interprets the page's content and then its annotations' normal appearances (Hidden and
// NoView skipped) into the device, with `page_to_device` mapping page space (default user
// space) to the device. Throws through MuPDF (call inside fz_try).
void run_page_for_device(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_device* dev, fz_matrix page_to_device);

}  // namespace core::render
