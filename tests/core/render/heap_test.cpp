// Renderer contexts on heaps of their own: their blocks behave as the process heap's, and a
// document's parse goes back to the system whole when the document is dropped, whatever the
// thread allocated beside it.
#include "core/render/heap.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <malloc.h>
#include <memory>
#include <random>
#include <vector>

namespace {

bool aligned(const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; }

unsigned char mark(std::size_t block, std::size_t i) { return static_cast<unsigned char>(block * 31 + i * 7); }

}  // namespace

TEST(ContextHeap, BlocksKeepTheirBytesAcrossEverySizeChange) {
    fz_context* ctx = core::render::new_context_on_own_heap(1u << 20);
    ASSERT_NE(ctx, nullptr);
    // Either side of each edge: the step of 16, the first quarter steps, the largest small
    // block, and the process heap's blocks beyond it.
    const std::size_t sizes[] = {1, 16, 17, 128, 129, 160, 161, 4000, 16384, 16385, 70000};
    for (std::size_t from : sizes)
        for (std::size_t to : sizes) {
            auto* p = static_cast<unsigned char*>(fz_malloc(ctx, from));
            ASSERT_TRUE(aligned(p)) << from;
            for (std::size_t i = 0; i < from; ++i) p[i] = mark(from, i);
            p = static_cast<unsigned char*>(fz_realloc(ctx, p, to));
            ASSERT_TRUE(aligned(p)) << from << " -> " << to;
            for (std::size_t i = 0; i < std::min(from, to); ++i) ASSERT_EQ(p[i], mark(from, i)) << from << " -> " << to;
            fz_free(ctx, p);
        }
    core::render::drop_context(ctx);
}

// Blocks freed and made again in a mixed order never overlap a live one.
TEST(ContextHeap, LiveBlocksNeverShareBytes) {
    const std::size_t held_before = core::render::own_heaps_bytes();
    fz_context* ctx = core::render::new_context_on_own_heap(1u << 20);
    ASSERT_NE(ctx, nullptr);
    // Without heaps of their own every context is on the process heap.
    const bool own = core::render::kOwnHeaps;
    if (own) {
        EXPECT_GT(core::render::own_heaps_bytes(), held_before);  // the context itself is on it
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> size_of(1, 20000);
    struct Block {
        unsigned char* bytes;
        std::size_t size;
        std::size_t id;
    };
    std::vector<Block> live;
    std::size_t next_id = 0;
    auto make = [&] {
        const std::size_t size = size_of(random) >> (random() % 8);  // mostly small
        auto* p = static_cast<unsigned char*>(fz_malloc(ctx, size + 1));
        const std::size_t id = next_id++;
        for (std::size_t i = 0; i <= size; ++i) p[i] = mark(id, i);
        live.push_back({p, size + 1, id});
    };
    for (int i = 0; i < 4000; ++i) make();
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = live.size(); i-- > 0;)
            if (random() % 3 == 0) {
                fz_free(ctx, live[i].bytes);
                live[i] = live.back();
                live.pop_back();
            }
        for (int i = 0; i < 1500; ++i) make();
    }
    for (const auto& block : live) {
        for (std::size_t i = 0; i < block.size; ++i) ASSERT_EQ(block.bytes[i], mark(block.id, i)) << block.id;
        fz_free(ctx, block.bytes);
    }
    core::render::drop_context(ctx);
    if (own) {
        EXPECT_EQ(core::render::own_heaps_bytes(), held_before);
    }
}

// The page objects of a long file, read while the same thread keeps small blocks of its own
// between them: once the document goes, its pages leave the process's memory. On the process
// heap the kept blocks held most of those pages resident.
TEST(ContextHeap, ADroppedDocumentsParseLeavesNothingResident) {
    if (!core::render::kOwnHeaps) GTEST_SKIP() << "the contexts are on the process heap";
    const int pages = 10000;
    auto bytes = std::make_shared<const std::string>(test::make_blank_pages_pdf(pages));
    std::vector<std::unique_ptr<char[]>> kept;
    kept.reserve(pages);
    malloc_trim(0);
    const std::size_t before = test::resident_anonymous();
    std::size_t grown = 0;
    {
        auto doc = core::render::load_for_display(bytes);
        ASSERT_TRUE(doc);
        for (int page = 0; page < pages; ++page) {
            ASSERT_TRUE(core::render::display_geometry(*doc, static_cast<std::size_t>(page)));
            kept.push_back(std::make_unique<char[]>(48));
        }
        grown = test::resident_anonymous() - before;
    }
    malloc_trim(0);
    const std::size_t left = test::resident_anonymous() - std::min(before, test::resident_anonymous());
    ASSERT_GT(grown, std::size_t{2} << 20) << "the parse is too small to tell";
    EXPECT_LT(left, grown / 4) << "grown " << grown << ", left " << left;
}
