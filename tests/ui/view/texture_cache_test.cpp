// The byte budget of the page-image and thumbnail caches: the least recently shown go first,
// what is on screen never goes, and a page dropped is asked for again when it is shown.
#include "ui/view/texture_cache.hpp"
#include "ui/view/view.hpp"

#include "ui/headless_frame.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ui::view::PageTexture;
using ui::view::TextureCache;

struct Textures {
    std::unique_ptr<ui::shell::Shell> shell = ui::shell::Shell::headless();

    // A texture of side × side pixels: side² × 4 bytes.
    PageTexture make(int side, std::uint64_t generation = 1) {
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4, 255);
        auto texture = shell->create_texture(side, side, pixels);
        EXPECT_TRUE(texture.has_value());
        return {std::move(*texture), generation, 1};
    }
};

std::vector<std::uint64_t> kept(const TextureCache& cache, std::uint64_t pages) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t p = 0; p < pages; ++p)
        if (cache.contains(p)) out.push_back(p);
    return out;
}

TEST(TextureCache, TheLeastRecentlyShownGoWhenTheBudgetIsPassed) {
    Textures t;
    TextureCache cache(3 * 400);  // three 10 × 10 images
    for (std::uint64_t page = 0; page < 3; ++page) {
        cache.next_frame();
        cache.insert(page, t.make(10));
    }
    EXPECT_EQ(cache.bytes(), 1200u);
    // Page 0 shown again: page 1 is now the least recently shown.
    cache.next_frame();
    cache.show(0);
    cache.next_frame();
    cache.next_frame();
    cache.insert(3, t.make(10));
    EXPECT_EQ(kept(cache, 4), (std::vector<std::uint64_t>{0, 2, 3}));
    EXPECT_EQ(cache.bytes(), 1200u);

    // One large image pushes out as many as it takes.
    cache.next_frame();
    cache.next_frame();
    cache.insert(4, t.make(20));  // 1,600 bytes on its own
    EXPECT_EQ(kept(cache, 5), (std::vector<std::uint64_t>{4}));
    EXPECT_EQ(cache.bytes(), 1600u);
}

TEST(TextureCache, WhatIsOnScreenStaysEvenOverTheBudget) {
    Textures t;
    TextureCache cache(400);
    cache.insert(0, t.make(10));
    cache.next_frame();
    cache.show(0);
    cache.insert(1, t.make(10));  // page 0 was drawn in this frame
    cache.next_frame();
    cache.insert(2, t.make(10));  // pages 0 and 1 in the frame before: still on screen
    EXPECT_EQ(kept(cache, 3), (std::vector<std::uint64_t>{0, 1, 2}));
    EXPECT_EQ(cache.bytes(), 1200u);
    // Once the screen moved on, the next arrival brings the cache back within its budget.
    cache.next_frame();
    cache.show(2);
    cache.next_frame();
    cache.insert(3, t.make(10));
    EXPECT_EQ(kept(cache, 4), (std::vector<std::uint64_t>{2, 3}));
}

TEST(TextureCache, ReplacingClearingAndErasingKeepTheByteCountRight) {
    Textures t;
    TextureCache cache(1 << 20);
    cache.insert(0, t.make(10));
    cache.insert(0, t.make(20, 2));  // a new render of the same page
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.bytes(), 1600u);
    EXPECT_EQ(cache.find(0)->generation, 2u);
    cache.insert(1, {});  // a texture the GPU refused holds nothing
    cache.insert(2, t.make(10));
    EXPECT_EQ(cache.bytes(), 2000u);
    cache.erase_if([](std::uint64_t page, const PageTexture&) { return page == 2; });
    EXPECT_EQ(cache.bytes(), 1600u);
    EXPECT_EQ(kept(cache, 3), (std::vector<std::uint64_t>{0, 1}));
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_EQ(cache.bytes(), 0u);
}

// Paging through a long document one page per frame: the images stay within the budget
// however many pages go by, and a page gone is asked for again when it comes back.
TEST(TextureCache, PagingThroughALongDocumentStaysWithinTheBudget) {
    auto record = ui::view::document_record(test::parse(test::make_blank_pages_pdf(60)), "a.pdf", std::nullopt);
    ASSERT_TRUE(record.has_value());
    ui::view::Document& doc = *record;
    auto [requests, sent] = core::threads::make_channel<ui::worker::RenderRequest>();
    doc.render_channel.requests = std::move(requests);
    Textures t;
    // 612 × 792 points at 1 pixel per point: one image is about 1.85 MiB, so the 32 MiB
    // budget holds about 17 of them.
    const float scale = 0.75f;
    std::size_t most = 0;
    auto show = [&](std::uint64_t page) {
        doc.page_textures.next_frame();
        ASSERT_TRUE(test_frame::run(*t.shell, [&](ui::shell::Shell&) {
            ui::view::paint_page(*ImGui::GetBackgroundDrawList(), doc, page, {0, 0, 612, 792}, scale, 1);
        }));
        std::optional<ui::worker::RenderRequest> one;
        while (sent.try_receive(one) == core::threads::Received::Value) {
            auto* image = std::get_if<ui::worker::RenderPageRequest>(&*one);
            if (!image) continue;
            // The answer, as the worker end would take it in.
            doc.pending.clear();
            auto pixels = std::vector<std::uint8_t>(612 * 792 * 4, 255);
            auto texture = t.shell->create_texture(612, 792, pixels);
            ASSERT_TRUE(texture.has_value());
            doc.page_textures.insert(image->page, {std::move(*texture), image->generation, image->scale});
        }
        most = std::max(most, doc.page_textures.bytes());
    };
    for (std::uint64_t page = 0; page < 60; ++page) show(page);
    EXPECT_LE(most, ui::view::kPageImageBudget);
    EXPECT_GE(doc.page_textures.size(), 10u);  // recent pages are kept for paging back
    EXPECT_TRUE(doc.page_textures.contains(59));
    EXPECT_FALSE(doc.page_textures.contains(0));
    // Back to the first page: it is asked for again and arrives.
    show(0);
    EXPECT_TRUE(doc.page_textures.contains(0));
    EXPECT_LE(doc.page_textures.bytes(), ui::view::kPageImageBudget);
}

}  // namespace
