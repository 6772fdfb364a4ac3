// A heap of its own for each renderer context. MuPDF's parse of a long file is tens of
// thousands of small blocks; made in the process's shared heaps they sit between other
// threads' long-lived blocks, and the pages they held stay resident after the document
// goes. Made here, they go back to the system whole when the context is dropped.
// Not for use outside core::render.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

#include <cstddef>

namespace core::render {

// Whether contexts get heaps of their own: not under AddressSanitizer, which must see every
// block.
inline constexpr bool kOwnHeaps =
#if defined(__SANITIZE_ADDRESS__)
    false;
#else
    true;
#endif

// fz_new_context on a heap of its own, or on the process's heap where none can be reserved
// (or without kOwnHeaps). Null when no context can be made.
fz_context* new_context_on_own_heap(std::size_t max_store);

// Drops a context made by new_context_on_own_heap, then its heap; any other context is
// simply dropped.
void drop_context(fz_context* ctx);

// The bytes of blocks the live contexts' heaps have handed out, those free again included:
// about what they hold resident.
std::size_t own_heaps_bytes();

}  // namespace core::render
