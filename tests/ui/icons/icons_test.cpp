#include "ui/icons/icons.hpp"

#include "ui/headless_frame.hpp"
#include "ui/soft_raster.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace ui::icons;

TEST(Icons, NotationShapes) {
    const auto& set = build_icon_set();
    ASSERT_EQ(set.size(), std::size_t(ICON_COUNT));

    // Three filled dots.
    ASSERT_EQ(set[13].size(), 3u);
    for (const Shape& dot : set[13]) {
        EXPECT_TRUE(dot.filled && dot.closed);
        ASSERT_EQ(dot.points.size(), 28u);
        EXPECT_NEAR(dot.points[0].x - dot.points[14].x, 2.4f, 1e-4f);  // radius 1.2
    }
    // An outlined ring and a filled dot.
    ASSERT_EQ(set[57].size(), 2u);
    EXPECT_FALSE(set[57][0].filled);
    EXPECT_TRUE(set[57][0].closed);
    EXPECT_NEAR(set[57][0].points[0].x, 20.0f, 1e-4f);
    EXPECT_TRUE(set[57][1].filled);
    // A filled bar with radius 0 is its four corners.
    ASSERT_EQ(set[59].size(), 2u);
    EXPECT_TRUE(set[59][1].filled);
    ASSERT_EQ(set[59][1].points.size(), 4u);
    EXPECT_FLOAT_EQ(set[59][1].points[2].x, 16.5f);
    EXPECT_FLOAT_EQ(set[59][1].points[2].y, 14.5f);
    // The drop: move, smooth curve (10), half-circle arc (13), curve (10), closed.
    ASSERT_EQ(set[15].size(), 1u);
    EXPECT_TRUE(set[15][0].closed);
    EXPECT_EQ(set[15][0].points.size(), 1u + 10 + 13 + 10);
    // The exclamation mark's dot is a line of length 0.5.
    ASSERT_EQ(set[0].size(), 3u);
    ASSERT_EQ(set[0][2].points.size(), 2u);
    EXPECT_FLOAT_EQ(set[0][2].points[0].y, 17.5f);
    EXPECT_FLOAT_EQ(set[0][2].points[1].y, 18.0f);
    EXPECT_FALSE(set[0][2].closed);
    // Rounded rectangles are 24 points.
    EXPECT_EQ(set[58][0].points.size(), 24u);
    // Every icon has something to paint.
    for (int i = 0; i < ICON_COUNT; ++i) EXPECT_FALSE(set[std::size_t(i)].empty()) << i;
}

TEST(Icons, NotationOddCases) {
    // A quarter-circle corner is 7 segments; the arc ends where it was asked to.
    Icon corner = parse_icon("p M0 2a2 2 0 0 1 2-2");
    ASSERT_EQ(corner.size(), 1u);
    ASSERT_EQ(corner[0].points.size(), 8u);
    EXPECT_NEAR(corner[0].points.back().x, 2.0f, 1e-4f);
    EXPECT_NEAR(corner[0].points.back().y, 0.0f, 1e-4f);
    // "0-5" is two numbers; a lone sign is none.
    Icon line = parse_icon("p M1 1l0-5 - 2");  // the incomplete pair is ignored
    ASSERT_EQ(line.size(), 1u);
    ASSERT_EQ(line[0].points.size(), 2u);
    EXPECT_FLOAT_EQ(line[0].points[1].y, -4.0f);
    Icon signed_numbers = parse_icon("p M1 1l+2 .5");
    ASSERT_EQ(signed_numbers.size(), 1u);
    EXPECT_FLOAT_EQ(signed_numbers[0].points[1].x, 3.0f);
    EXPECT_FLOAT_EQ(signed_numbers[0].points[1].y, 1.5f);
    // Unknown items and items short of numbers are left out; a lone move draws nothing.
    EXPECT_TRUE(parse_icon("x 1 2 3|r 1 2 3|c 1 2|e 1 2 3|p M3 3").empty());
    // A smooth curve after a line uses the current point as its first control point.
    Icon smooth = parse_icon("p M0 0L10 0S20 10 20 0");
    ASSERT_EQ(smooth.size(), 1u);
    EXPECT_EQ(smooth[0].points.size(), 12u);
    // Closing twice does not make an empty shape.
    Icon closed = parse_icon("p M0 0h4v4zz");
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_TRUE(closed[0].closed);

    EXPECT_FLOAT_EQ(stroke_width(12), 1.15f);
    EXPECT_FLOAT_EQ(stroke_width(24), 1.7f);
    EXPECT_FLOAT_EQ(stroke_width(48), 3.4f);
}

// The painted pixels of one icon, drawn into [min, max] of a canvas.
test_raster::Canvas paint(ui::shell::Shell& shell, int number, ImVec2 min, ImVec2 max, int width, int height) {
    test_raster::Canvas canvas(width, height);
    EXPECT_TRUE(test_frame::run(shell, [&](ui::shell::Shell&) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRectFullScreen();
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        paint_icon(list, min, max, number, IM_COL32(44, 62, 90, 255));
        test_raster::rasterise(list, canvas);
    }));
    return canvas;
}

TEST(Icons, EveryIconPaintsInsideItsBox) {
    auto shell = ui::shell::Shell::headless();
    for (float side : {24.0f, 48.0f}) {
        const int margin = 8, size = int(side) + 2 * margin;
        for (int i = 0; i < ICON_COUNT; ++i) {
            auto canvas = paint(*shell, i, {float(margin), float(margin)}, {margin + side, margin + side}, size, size);
            int inked = 0, outside = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    if (canvas.alpha(x, y) < 0.25f) continue;
                    ++inked;
                    if (x < margin || y < margin || x >= margin + side || y >= margin + side) ++outside;
                }
            EXPECT_GT(inked, int(side / 3)) << "icon " << i << " at " << side;
            EXPECT_EQ(outside, 0) << "icon " << i << " at " << side;
        }
    }
}

TEST(Icons, PaintsIntoTheCentredSquare) {
    auto shell = ui::shell::Shell::headless();
    // 32 × 20: the dots sit in the 20 × 20 square from x 6 to 26, on its middle line.
    auto canvas = paint(*shell, 13, {0, 0}, {32, 20}, 32, 20);
    int left = 32, right = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x)
            if (canvas.alpha(x, y) > 0.25f) {
                left = std::min(left, x);
                right = std::max(right, x);
                EXPECT_NEAR(y, 10, 2);
            }
    EXPECT_NEAR(left, 6 + 5 * 20 / 24.0 - 1.2 * 20 / 24.0, 1.0);
    EXPECT_NEAR(right, 6 + 19 * 20 / 24.0 + 1.2 * 20 / 24.0, 1.0);
}

// Every icon at 1× and 2× with its number, for people to look at.
TEST(Icons, ContactSheet) {
    auto shell = ui::shell::Shell::headless();
    const int columns = 10, cell = 96, rows = (ICON_COUNT + columns - 1) / columns;
    test_raster::Canvas sheet(columns * cell, rows * cell, {1, 1, 1, 1});
    ASSERT_TRUE(test_frame::run(*shell, [&](ui::shell::Shell&) {
        ImDrawList list(ImGui::GetDrawListSharedData());
        list._ResetForNewFrame();
        list.PushClipRect({0, 0}, {float(sheet.width), float(sheet.height)});
        list.PushTextureID(ImGui::GetIO().Fonts->TexID);
        for (int i = 0; i < ICON_COUNT; ++i) {
            ImVec2 at(float(i % columns * cell), float(i / columns * cell));
            list.AddRect({at.x + 2, at.y + 2}, {at.x + cell - 2, at.y + cell - 2}, IM_COL32(220, 225, 232, 255), 6);
            list.AddText({at.x + 8, at.y + 6}, IM_COL32(90, 102, 118, 255), std::to_string(i).c_str());
            paint_icon(list, {at.x + 10, at.y + 40}, {at.x + 34, at.y + 64}, i, IM_COL32(44, 62, 90, 255));
            paint_icon(list, {at.x + 40, at.y + 30}, {at.x + 88, at.y + 78}, i, IM_COL32(29, 111, 176, 255));
        }
        test_raster::rasterise(list, sheet);
    }));
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    std::string path = std::string(PELAGRIN_ARTIFACTS_DIR) + "/icons.png";
    ASSERT_TRUE(test_raster::write_png(sheet, path));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
}

}  // namespace
