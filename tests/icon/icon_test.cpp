#include "icon/icon.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

struct Rgba { int r, g, b, a; };

Rgba pixel(const std::vector<std::uint8_t>& p, int size, int row, int column) {
    const auto* px = &p[(static_cast<std::size_t>(row) * size + column) * 4];
    return {px[0], px[1], px[2], px[3]};
}

TEST(Logo, SizeCornersAndCurvedEdges) {
    for (int size : {16, 64, 96}) {
        auto p = icon::paint_logo(size);
        ASSERT_EQ(p.size(), static_cast<std::size_t>(size) * size * 4);
        for (auto [r, c] : {std::pair{0, 0}, {0, size - 1}, {size - 1, 0}, {size - 1, size - 1}})
            EXPECT_EQ(pixel(p, size, r, c).a, 0) << size;
        EXPECT_EQ(pixel(p, size, size / 2, size / 2).a, 255);
    }
    // Along the diagonal the tile's rounded corner crosses pixels partly.
    auto p = icon::paint_logo(100);
    int partial = 0;
    for (int i = 0; i < 15; ++i) {
        int a = pixel(p, 100, i, i).a;
        if (a > 0 && a < 255) ++partial;
    }
    EXPECT_GE(partial, 1);
    EXPECT_EQ(pixel(p, 100, 3, 3).a, 0);
    EXPECT_EQ(pixel(p, 100, 50, 2).a, 255);  // straight edge, inside the tile
    EXPECT_TRUE(icon::paint_logo(0).empty());
}

TEST(Logo, ColoursOfTheParts) {
    const int size = 400;  // 4 pixels per design unit
    auto p = icon::paint_logo(size);
    auto at = [&](double x, double y) { return pixel(p, size, static_cast<int>(y * 4), static_cast<int>(x * 4)); };
    auto artwork = [&](double X, double Y) { return at((X - 50.5) * 0.74 + 50, (Y - 50) * 0.74 + 50); };
    auto near = [](Rgba got, Rgba want) {
        return std::abs(got.r - want.r) <= 3 && std::abs(got.g - want.g) <= 3 && std::abs(got.b - want.b) <= 3 &&
               got.a == want.a;
    };
    // The tile at its top-left, outside the body: h = (x + y) / 150.
    EXPECT_TRUE(near(at(10, 10), {18 - 1, 44 - 2, 82 - 3, 255}));
    // The shield's centre line, e = 0.3.
    EXPECT_TRUE(near(artwork(59, 54.5), {255 - 9, 255 - 6, 255 - 2, 255}));
    // The sheet's light top, c = 0.
    EXPECT_TRUE(near(artwork(25, 30), {255, 255, 255, 255}));
    // The body low on the right, far from the sheet's shadow: t from its formula.
    double t = (86 - 80.0) / 71 * 0.55 + (60 - 23.0) / 71 * 0.45;
    EXPECT_TRUE(near(artwork(80, 60), {static_cast<int>(std::lround(44 - 35 * t)),
                                       static_cast<int>(std::lround(138 - 60 * t)),
                                       static_cast<int>(std::lround(255 - 41 * t)), 255}));
}

TEST(Logo, OnePixelAveragesTheWholeLogo) {
    auto p = icon::paint_logo(1);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[3], 255);  // all 16 samples fall on the tile
    EXPECT_GT(p[2], p[0]);  // mostly blue
}

TEST(InsetPolygon, SquareAndParallelEdges) {
    auto inner = icon::inset_polygon({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 2);
    ASSERT_EQ(inner.points.size(), 4u);
    const icon::Point want[] = {{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(inner.points[i].x, want[i].x, 1e-9);
        EXPECT_NEAR(inner.points[i].y, want[i].y, 1e-9);
    }
    EXPECT_TRUE(icon::contains(inner, {5, 5}));
    EXPECT_TRUE(icon::contains(inner, {0.6, 0.6}));    // within the arc: distance 2 from (2, 2)
    EXPECT_FALSE(icon::contains(inner, {0.5, 0.5}));   // just outside it
    EXPECT_TRUE(icon::contains(inner, {0, 5}));

    // A corner between two edges in one line takes the moved start of the second.
    auto straight = icon::inset_polygon({{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}}, 1);
    EXPECT_NEAR(straight.points[1].x, 5, 1e-9);
    EXPECT_NEAR(straight.points[1].y, 1, 1e-9);
}

}  // namespace
