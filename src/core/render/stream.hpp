// A MuPDF stream over bytes held in memory, for files of any size. MuPDF's own buffer stream
// moves its read pointer by an int when seeking, so every seek past 2 GiB lands elsewhere.
#pragma once

extern "C" {
#include <mupdf/fitz.h>
}

#include <cstddef>

namespace core::render {

// The bytes are read in place and must outlive the stream and whatever the stream was opened
// for. Throws through MuPDF (call inside fz_try).
fz_stream* open_memory_stream(fz_context* ctx, const unsigned char* data, std::size_t size);

}  // namespace core::render
