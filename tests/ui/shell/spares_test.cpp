// The books of dropped textures kept for reuse: only the same shape is handed back, the
// bounds on count and bytes hold with the oldest leaving first (never for a smaller one), and
// idle spares expire.
#include "ui/shell/spares.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using ui::shell::detail::SpareTextures;
using ui::shell::detail::TextureShape;
using namespace std::chrono_literals;

const SpareTextures::Clock::time_point t0{};
const TextureShape page{800, 1000, 0};  // 3.2 MB
const TextureShape thumb{100, 125, 0};

TEST(SpareTextures, OnlyTheSameShapeIsReusedAndEachSpareOnce) {
    SpareTextures spares(4, 64u << 20, 5s);
    EXPECT_TRUE(spares.keep(1, page, t0).empty());
    EXPECT_TRUE(spares.keep(2, thumb, t0).empty());
    EXPECT_TRUE(spares.keep(3, page, t0).empty());
    EXPECT_EQ(spares.bytes(), 2 * page.bytes() + thumb.bytes());

    struct Case {
        TextureShape asked;
        std::optional<std::uint64_t> given;
    };
    const Case cases[] = {
        {{1000, 800, 0}, std::nullopt},  // the same bytes turned sideways
        {{800, 1000, 1}, std::nullopt},  // another filter or tiling
        {page, 3},                       // the most recent of its shape
        {page, 1},
        {page, std::nullopt},  // both taken
        {thumb, 2},
        {thumb, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked.width << "x" << c.asked.height << " kind " << c.asked.kind);
        EXPECT_EQ(spares.take(c.asked), c.given);
    }
    EXPECT_EQ(spares.count(), 0u);
    EXPECT_EQ(spares.bytes(), 0u);
}

TEST(SpareTextures, BoundsFreeTheOldestFirst) {
    struct Case {
        const char* what;
        std::size_t max_count, max_bytes;
        std::vector<TextureShape> kept;  // ids 1, 2, 3, ... in this order
        std::vector<std::uint64_t> freed;
        std::vector<std::uint64_t> left;
    };
    const Case cases[] = {
        {"within both bounds", 3, 16u << 20, {page, page, thumb}, {}, {1, 2, 3}},
        {"over the count", 2, 16u << 20, {page, thumb, page}, {1}, {2, 3}},
        {"over the bytes", 8, 7u << 20, {page, thumb, page, page}, {1}, {2, 3, 4}},
        {"one too large for the bound alone is freed at once", 4, 1u << 20, {thumb, page}, {2}, {1}},
        {"no spares at all", 0, 16u << 20, {thumb}, {1}, {}},
        // Paging drops a page, then a thumbnail the strip let go: the page's storage stays.
        {"a smaller one never pushes out a larger", 1, 16u << 20, {page, thumb}, {2}, {1}},
        {"nor over the bytes", 8, 2 * page.bytes(), {page, page, thumb}, {3}, {1, 2}},
        {"room made for a larger one", 2, 7u << 20, {thumb, page, page}, {1}, {2, 3}},
        {"an equal one takes the oldest's place", 1, 16u << 20, {page, page}, {1}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpareTextures spares(c.max_count, c.max_bytes, 5s);
        std::vector<std::uint64_t> freed;
        std::uint64_t id = 0;
        for (const TextureShape& shape : c.kept)
            for (std::uint64_t f : spares.keep(++id, shape, t0)) freed.push_back(f);
        EXPECT_EQ(freed, c.freed);
        EXPECT_LE(spares.count(), c.max_count);
        EXPECT_LE(spares.bytes(), c.max_bytes);
        std::vector<std::uint64_t> left = spares.take_all();
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left, c.left);
        EXPECT_EQ(spares.bytes(), 0u);
    }
}

TEST(SpareTextures, IdleSparesExpireAndATakenOneIsNotFreedTwice) {
    SpareTextures spares(4, 64u << 20, 2s);
    spares.keep(1, page, t0);
    spares.keep(2, page, t0 + 1s);
    spares.keep(3, thumb, t0 + 2s);
    // The window sleeps until the oldest is due, and no longer once none is kept.
    EXPECT_EQ(spares.next_expiry(), t0 + 2s);
    EXPECT_TRUE(spares.expire(t0 + 2s).empty());
    EXPECT_EQ(spares.expire(t0 + 3500ms), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(spares.next_expiry(), t0 + 4s);
    EXPECT_EQ(spares.bytes(), thumb.bytes());
    EXPECT_EQ(spares.take(thumb), 3u);
    EXPECT_FALSE(spares.next_expiry());
    EXPECT_TRUE(spares.expire(t0 + 60s).empty());
    EXPECT_TRUE(spares.take_all().empty());
}

}  // namespace
