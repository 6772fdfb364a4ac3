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

// The context is the render cache: its resource store and glyph cache serve every page. It
// is the document's own, or one that documents loaded under a SharedFonts scope share.
struct DisplayDocument::State {
    std::shared_ptr<fz_context> ctx;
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

// The context for a document about to be loaded: the shared one while a SharedFonts scope is
// in use on this thread, else a new one of its own. Null when none can be made.
std::shared_ptr<fz_context> context_for_document();

// Lets go of what the context's font sharing knows of a document, before it is dropped.
void forget_document_fonts(fz_context* ctx, pdf_document* doc);

// A failure text from inside a MuPDF wrapper; fixed size so nothing with a destructor is
// alive across fz_try.
struct FzMessage {
    char text[256] = {0};
    void set(const char* message);
};

// Loads a page for one walk of this program's: its object and what its content draws with,
// without the appearance streams MuPDF would build for its annotations. Throws through MuPDF.
pdf_page* load_walked_page(fz_context* ctx, pdf_document* doc, int number);

// Drops a page loaded for one walk. Loading a page makes MuPDF synthesise appearances for
// the annotations that have none, kept aside from the file; the next load of the page then
// writes them, and a rewritten Rect, into annotation dictionaries held directly in Annots.
// Forgetting them with the page keeps every walk reading the file's own entries, so a page
// draws alike however often it was loaded. Never throws.
void drop_walked_page(fz_context* ctx, pdf_document* doc, pdf_page* page);

// Whether the annotation's drawing can show inside `reach` (device space; null: anywhere).
// One drawn from its appearance stream is clipped to its Rect; one drawn from its entries, or
// one that cannot be read, always may. Never throws.
bool annotation_may_reach(fz_context* ctx, pdf_obj* annot, fz_matrix page_to_device, const fz_rect* reach);

// A page-space box as the walks take it, or null.
inline const fz_rect* reach_of(const std::optional<pdf::Rect>& near, fz_rect& out) {
    if (!near) return nullptr;
    out = fz_make_rect(static_cast<float>((*near).x0), static_cast<float>((*near).y0), static_cast<float>((*near).x1),
                       static_cast<float>((*near).y1));
    return &out;
}

// Interprets the page's content and then its annotations' normal appearances (Hidden and
// NoView skipped) into the device, with `page_to_device` mapping page space (default user
// space) to the device. With `reach`, annotations that cannot show inside it (device space)
// are left out. Throws through MuPDF (call inside fz_try).
void run_page_for_device(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_device* dev, fz_matrix page_to_device,
                         const fz_rect* reach = nullptr);

}  // namespace core::render
