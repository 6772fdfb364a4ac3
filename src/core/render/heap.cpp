// Small blocks come from 64 KiB slabs of one size each, carved in order from one reserved
// range; a freed block waits on its size's list for the next of that size. Nothing is handed
// back before the heap goes: a context's life is one parse and the pages drawn from it, and
// the renderer parses again when its view rests. Blocks past 16 KiB (streams, pictures,
// pixmaps) are the process heap's, which hands them back well on its own.
#include "core/render/heap.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
#include <sys/mman.h>

namespace core::render {

namespace {

constexpr unsigned kSlabShift = 16;
constexpr std::size_t kSlabBytes = std::size_t{1} << kSlabShift;
// Address space only: pages are resident once a block is carved from them. A parse that
// outgrows it goes on in the process heap.
constexpr std::size_t kReservedBytes = std::size_t{256} << 20;
constexpr std::size_t kSlabCount = kReservedBytes >> kSlabShift;
constexpr std::size_t kLargestSmall = 16u << 10;

// Sizes 16 to 128 in steps of 16, then four to each doubling up to 16 KiB: at most a quarter
// of a block unused.
constexpr std::size_t kClassCount = 8 + 4 * 7;

constexpr std::array<std::uint32_t, kClassCount> make_class_sizes() {
    std::array<std::uint32_t, kClassCount> sizes{};
    for (std::size_t c = 0; c < 8; ++c) sizes[c] = static_cast<std::uint32_t>(16 * (c + 1));
    for (std::size_t c = 8; c < kClassCount; ++c) {
        const std::uint32_t base = 128u << ((c - 8) / 4);
        sizes[c] = base + static_cast<std::uint32_t>((c - 8) % 4 + 1) * (base / 4);
    }
    return sizes;
}
constexpr auto kClassSizes = make_class_sizes();
static_assert(kClassSizes[kClassCount - 1] == kLargestSmall);

constexpr std::size_t class_of(std::size_t n) {
    if (n <= 128) return n == 0 ? 0 : (n - 1) / 16;
    const unsigned width = static_cast<unsigned>(std::bit_width(n - 1));  // 2^(width-1) < n <= 2^width
    const std::size_t base = std::size_t{1} << (width - 1);
    const std::size_t step = base / 4;
    return 8 + (width - 8) * 4 + (n - base + step - 1) / step - 1;
}
static_assert(class_of(1) == 0 && class_of(16) == 0 && class_of(17) == 1 && class_of(128) == 7);
static_assert(class_of(129) == 8 && kClassSizes[class_of(160)] == 160 && kClassSizes[class_of(161)] == 192);
static_assert(class_of(kLargestSmall) == kClassCount - 1);

std::atomic<std::size_t> g_carved_bytes{0};

class Heap {
public:
    static Heap* reserve() {
        void* range = ::mmap(nullptr, kReservedBytes, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED) return nullptr;
        auto* heap = new (std::nothrow) Heap(static_cast<std::byte*>(range));
        if (!heap) ::munmap(range, kReservedBytes);
        return heap;
    }
    ~Heap() {
        g_carved_bytes -= carved_;
        ::munmap(base_, kReservedBytes);
    }
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;

    void* allocate(std::size_t n) {
        if (n > kLargestSmall) return std::malloc(n);
        const std::size_t c = class_of(n);
        if (void* block = free_[c]) {
            free_[c] = *static_cast<void**>(block);
            return block;
        }
        const std::size_t size = kClassSizes[c];
        if (end_[c] - next_[c] < static_cast<std::ptrdiff_t>(size)) {
            if (slabs_ == kSlabCount) return std::malloc(n);
            std::byte* slab = base_ + slabs_ * kSlabBytes;
            slab_class_[slabs_++] = static_cast<std::uint8_t>(c);
            next_[c] = slab;
            end_[c] = slab + kSlabBytes;
        }
        void* block = next_[c];
        next_[c] += size;
        carved_ += size;
        g_carved_bytes += size;
        return block;
    }

    void release(void* block) {
        if (!block) return;
        if (!owns(block)) {
            std::free(block);
            return;
        }
        const std::size_t c = class_at(block);
        *static_cast<void**>(block) = free_[c];
        free_[c] = block;
    }

    void* resize(void* block, std::size_t n) {
        if (!block) return allocate(n);
        if (n == 0) {
            release(block);
            return nullptr;
        }
        std::size_t held;
        if (owns(block)) {
            const std::size_t c = class_at(block);
            if (n <= kLargestSmall && class_of(n) == c) return block;
            held = kClassSizes[c];
        } else {
            if (n > kLargestSmall) return std::realloc(block, n);
            held = malloc_usable_size(block);
        }
        void* moved = allocate(n);
        if (!moved) return nullptr;  // the block stays as it was, as realloc's does
        std::memcpy(moved, block, std::min(held, n));
        release(block);
        return moved;
    }

private:
    explicit Heap(std::byte* base) : base_(base) {}

    bool owns(const void* block) const {
        const auto* p = static_cast<const std::byte*>(block);
        return p >= base_ && p < base_ + slabs_ * kSlabBytes;
    }
    std::size_t class_at(const void* block) const {
        return slab_class_[static_cast<std::size_t>(static_cast<const std::byte*>(block) - base_) >> kSlabShift];
    }

    std::byte* base_;
    std::size_t slabs_ = 0;
    std::size_t carved_ = 0;
    std::array<void*, kClassCount> free_{};
    std::array<std::byte*, kClassCount> next_{};
    std::array<std::byte*, kClassCount> end_{};
    std::array<std::uint8_t, kSlabCount> slab_class_{};
};

void* heap_malloc(void* user, std::size_t n) { return static_cast<Heap*>(user)->allocate(n); }
void* heap_realloc(void* user, void* block, std::size_t n) { return static_cast<Heap*>(user)->resize(block, n); }
void heap_free(void* user, void* block) { static_cast<Heap*>(user)->release(block); }

}  // namespace

fz_context* new_context_on_own_heap(std::size_t max_store) {
    Heap* heap = kOwnHeaps ? Heap::reserve() : nullptr;
    if (!heap) return fz_new_context(nullptr, nullptr, max_store);
    const fz_alloc_context alloc{heap, heap_malloc, heap_realloc, heap_free};
    fz_context* ctx = fz_new_context(&alloc, nullptr, max_store);
    if (!ctx) delete heap;
    return ctx;
}

void drop_context(fz_context* ctx) {
    if (!ctx) return;
    Heap* heap = ctx->alloc.malloc == heap_malloc ? static_cast<Heap*>(ctx->alloc.user) : nullptr;
    fz_drop_context(ctx);
    delete heap;
}

std::size_t own_heaps_bytes() { return g_carved_bytes.load(); }

}  // namespace core::render
