#include "ui/view/column.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

using core::pdf::PageGeometry;
using namespace ui::view;

TEST(ColumnLayout, StacksAndCentresPages) {
    struct Case {
        const char* what;
        std::vector<PageGeometry> pages;
        float zoom, available;
        float width, height;
        std::vector<ScreenRect> rects;
    } cases[] = {
        {"letter at 100 % in 1000 units", {test::page_of_size(612, 792), test::page_of_size(612, 792)}, 1, 1000, 984, 2154,
         {{84, 14, 900, 1070}, {84, 1084, 900, 2140}}},
        // Wider than the panel: the content grows to the page and 14 on either side.
        {"letter at 200 % in 1000 units", {test::page_of_size(612, 792)}, 2, 1000, 1660, 2140, {{14, 14, 1646, 2126}}},
        // Quarter turns show the crop box's height as the width.
        {"landscape turned", {test::page_of_size(792, 612, 90), test::page_of_size(612, 792)}, 0.75f, 1000, 984, 1626,
         {{186, 14, 798, 806}, {186, 820, 798, 1612}}},
        {"half turn keeps the size", {test::page_of_size(300, 100, 180)}, 3, 500, 1228, 428, {{14, 14, 1214, 414}}},
        {"cropped page", {[] { auto g = test::page_of_size(612, 792); g.crop_box.x0 = 100; g.crop_box.y1 = 692; return g; }()},
         0.75f, 600, 584, 720, {{36, 14, 548, 706}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto layout = layout_column(c.pages, c.zoom, c.available);
        EXPECT_FLOAT_EQ(layout.scale, c.zoom * kUnitsPerPoint);
        EXPECT_NEAR(layout.content_size.x, c.width, 0.01);
        EXPECT_NEAR(layout.content_size.y, c.height, 0.01);
        ASSERT_EQ(layout.pages.size(), c.rects.size());
        for (std::size_t i = 0; i < c.rects.size(); ++i) {
            EXPECT_NEAR(layout.pages[i].left, c.rects[i].left, 0.01) << i;
            EXPECT_NEAR(layout.pages[i].top, c.rects[i].top, 0.01) << i;
            EXPECT_NEAR(layout.pages[i].right, c.rects[i].right, 0.01) << i;
            EXPECT_NEAR(layout.pages[i].bottom, c.rects[i].bottom, 0.01) << i;
        }
    }
}

TEST(ColumnLayout, FitModes) {
    std::vector<PageGeometry> letters = {test::page_of_size(612, 792), test::page_of_size(400, 300), test::page_of_size(612, 792, 90)};
    struct Case {
        const char* what;
        ui::zoom::FitMode fit;
        float zoom;
        ImVec2 available;
        std::uint64_t current;
        float expected;
    } cases[] = {
        // The widest page shown is the turned one: 792 wide.
        {"fit width", ui::zoom::FitMode::Width, 3, {860, 600}, 0, (860 - 44) / (kUnitsPerPoint * 792)},
        {"fit page, tall page limited by height", ui::zoom::FitMode::Page, 3, {1000, 700}, 0, (700 - 28) / (kUnitsPerPoint * 792)},
        {"fit page, wide page limited by width", ui::zoom::FitMode::Page, 3, {500, 900}, 1, (500 - 44) / (kUnitsPerPoint * 400)},
        {"fit page beyond the last page uses the last", ui::zoom::FitMode::Page, 3, {1000, 700}, 40,
         (700 - 28) / (kUnitsPerPoint * 612)},
        {"fit width never below 0.1", ui::zoom::FitMode::Width, 3, {40, 600}, 0, 0.1f},
        {"fit page never above 8", ui::zoom::FitMode::Page, 1, {90000, 90000}, 1, 8},
        {"free zoom is kept", ui::zoom::FitMode::None, 2.5f, {860, 600}, 0, 2.5f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(fitted_zoom(c.fit, c.zoom, c.available, letters, c.current), c.expected) << c.what;

    // 612 points wide in 860 units is 100 % to float precision.
    EXPECT_NEAR(fitted_zoom(ui::zoom::FitMode::Width, 1, {860, 600}, {test::page_of_size(612, 792)}, 0), 1.0f, 1e-6);
    EXPECT_EQ(widest_page({}), 1.0);
}

TEST(ColumnLayout, PointerZoomKeepsThePointOnScreen) {
    struct Case {
        float zoom, factor;
        ImVec2 pointer;
        std::array<float, 2> offset;
        std::optional<float> zoom_after;
        std::array<float, 2> restore;
    } cases[] = {
        {1, 2, {100, 50}, {0, 300}, 2.0f, {100, 650}},
        {2, 0.5f, {100, 50}, {100, 650}, 1.0f, {0, 300}},
        {8, 1.2f, {10, 10}, {0, 0}, 8.0f, {0, 0}},          // at the top nothing grows
        {0.1f, 0.5f, {10, 10}, {40, 40}, 0.1f, {40, 40}},   // nor shrinks at the bottom
        {6, 2, {0, 0}, {0, 100}, 8.0f, {0, 133.333f}},      // the scroll follows the clamped zoom
        {1, 1.0005f, {10, 10}, {0, 0}, std::nullopt, {}},
        {1, 0.9995f, {10, 10}, {0, 0}, std::nullopt, {}},
        {1, std::nanf(""), {10, 10}, {0, 0}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        auto got = pointer_zoom(c.zoom, c.factor, c.pointer, c.offset);
        ASSERT_EQ(got.has_value(), c.zoom_after.has_value()) << c.zoom << " x " << c.factor;
        if (!got) continue;
        EXPECT_FLOAT_EQ(got->zoom, *c.zoom_after);
        EXPECT_NEAR(got->scroll_restore[0], c.restore[0], 0.01);
        EXPECT_NEAR(got->scroll_restore[1], c.restore[1], 0.01);
    }
}

TEST(ColumnLayout, ScrollRequestTargets) {
    auto layout = layout_column({test::page_of_size(612, 792), test::page_of_size(612, 792), test::page_of_size(612, 792)}, 1, 1000);
    struct Case {
        ui::zoom::ScrollRequest request;
        float x;
        std::array<float, 2> target;
    } cases[] = {
        {{0, 0}, 0, {0, 0}},
        // Page 2's top is 2154; 100 points are 133.33 units, and the target is rounded up
        // to a whole unit, which the scroll area keeps as it is.
        {{2, 100}, 25, {25, 2274}},
        {{1, 0}, 0, {0, 1070}},
        {{7, 0}, 0, {0, 2140}},  // beyond the last page: the last page
    };
    for (const auto& c : cases) {
        auto got = scroll_request_target(layout, c.request, c.x);
        EXPECT_EQ(got[0], c.target[0]);
        EXPECT_NEAR(got[1], c.target[1], 0.01) << c.request.page;
    }
}

TEST(ComparisonLayout, RowsFollowTheLongerDocumentAtOneScale) {
    // 3 pages against 5 in a 1016-unit panel: columns of 500, letter width 612 fits in 472.
    std::vector<PageGeometry> left = {test::page_of_size(612, 792), test::page_of_size(612, 396), test::page_of_size(612, 792)};
    std::vector<PageGeometry> right = {test::page_of_size(612, 792), test::page_of_size(612, 792), test::page_of_size(612, 200), test::page_of_size(612, 300), test::page_of_size(792, 612, 90)};
    auto layout = layout_comparison(left, right, 1016);
    EXPECT_FLOAT_EQ(layout.column_width, 500);
    const float s = 472.0f / 612;
    EXPECT_FLOAT_EQ(layout.scale, s);
    ASSERT_EQ(layout.row_tops.size(), 5u);
    // Row 1 takes the taller right page; rows 3 and 4 come from the right document alone,
    // the last one turned so that its height is 792.
    const float heights[] = {792, 792, 792, 300, 792};
    float top = 14;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NEAR(layout.row_tops[i], top, 0.01) << i;
        top += heights[i] * s + 14;
    }
    EXPECT_NEAR(layout.content_size.y, top, 0.01);
    EXPECT_FLOAT_EQ(layout.content_size.x, 1016);
    EXPECT_FLOAT_EQ(comparison_scroll_target(layout, 3), std::ceil(layout.row_tops[3] - 14));
    EXPECT_NE(layout.row_tops[3], std::floor(layout.row_tops[3])) << "the row has no fraction to round";
    EXPECT_FLOAT_EQ(comparison_scroll_target(layout, 5), -14);  // no such row: the start

    // The scale stays within the zoom range 0.1 to 4, however narrow or wide the panel.
    EXPECT_FLOAT_EQ(layout_comparison(left, {}, 40).scale, 0.1f * kUnitsPerPoint);
    EXPECT_FLOAT_EQ(layout_comparison({test::page_of_size(50, 50)}, {test::page_of_size(20, 20)}, 4000).scale, 4 * kUnitsPerPoint);
    // A landscape page turned upright is as wide as its crop box is high.
    EXPECT_FLOAT_EQ(layout_comparison({test::page_of_size(300, 600, 270)}, {test::page_of_size(100, 100)}, 1016).scale, 472.0f / 600);
    EXPECT_TRUE(layout_comparison({}, {}, 800).row_tops.empty());
}
