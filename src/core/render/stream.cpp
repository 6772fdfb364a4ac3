#include "core/render/stream.hpp"

#include <algorithm>
#include <cstdint>

namespace core::render {

namespace {

struct Bytes {
    const unsigned char* data;
    std::size_t size;
};

// Hands out the bytes in windows so that `avail` (an int inside MuPDF) never overflows.
constexpr std::size_t kWindow = std::size_t(1) << 20;

// MuPDF asks for as little as one byte at a time; the whole window is handed out regardless,
// as its own buffer stream does, so that reads are not one call per byte.
int next_window(fz_context*, fz_stream* stm, std::size_t) {
    auto* bytes = static_cast<Bytes*>(stm->state);
    const auto at = static_cast<std::size_t>(stm->pos);
    if (at >= bytes->size) return EOF;
    const std::size_t n = std::min(bytes->size - at, kWindow);
    // MuPDF's stream type has no const; nothing writes through these pointers.
    stm->rp = const_cast<unsigned char*>(bytes->data + at);
    stm->wp = stm->rp + n;
    stm->pos += static_cast<int64_t>(n);
    return *stm->rp++;
}

void seek_window(fz_context*, fz_stream* stm, int64_t offset, int whence) {
    auto* bytes = static_cast<Bytes*>(stm->state);
    const auto size = static_cast<int64_t>(bytes->size);
    if (whence == SEEK_CUR) offset += stm->pos - (stm->wp - stm->rp);
    else if (whence == SEEK_END) offset += size;
    offset = std::clamp<int64_t>(offset, 0, size);
    stm->pos = offset;
    stm->rp = stm->wp = const_cast<unsigned char*>(bytes->data + offset);
}

void drop_bytes(fz_context* ctx, void* state) { fz_free(ctx, state); }

}  // namespace

fz_stream* open_memory_stream(fz_context* ctx, const unsigned char* data, std::size_t size) {
    auto* bytes = static_cast<Bytes*>(fz_malloc(ctx, sizeof(Bytes)));
    bytes->data = data;
    bytes->size = size;
    fz_stream* stm = fz_new_stream(ctx, bytes, next_window, drop_bytes);
    stm->seek = seek_window;
    return stm;
}

}  // namespace core::render
