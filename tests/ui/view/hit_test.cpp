// What lies under a point on a page, and the snapping of boxes to each other and to the page.
#include "ui/view/hit.hpp"

#include <gtest/gtest.h>

namespace {

using ui::view::Point;
using ui::view::Rect;
using ui::view::SnapGuide;

ui::view::PageAnnotation comment(std::uint32_t object, double x0, double y0, double x1, double y1) {
    ui::view::PageAnnotation a;
    a.object_number = object;
    a.rect.x0 = x0, a.rect.y0 = y0, a.rect.x1 = x1, a.rect.y1 = y1;
    return a;
}

ui::view::PagePicture picture(core::pdf::Matrix m) {
    ui::view::PagePicture p;
    p.matrix = m;
    for (int i = 0; i < 4; ++i) {
        const double u = (i == 1 || i == 2), v = (i >= 2);
        p.quad[i] = core::pdf::transform_point(m, {u, v});
    }
    return p;
}

}  // namespace

TEST(HitTest, CommentsWithTheirMarginAndTheLaterOnTop) {
    const std::vector<ui::view::PageAnnotation> list = {comment(1, 100, 100, 200, 200), comment(2, 150, 150, 250, 250)};
    struct Case {
        Point p;
        std::optional<std::uint32_t> hit;
    } cases[] = {
        {{175, 175}, 2},        // both: the later one in the list
        {{120, 120}, 1},
        {{98.5, 120}, 1},       // 1.5 outside still hits
        {{97.5, 120}, std::nullopt},  // 2.5 outside does not
        {{98, 98}, 1},          // the grown edge itself counts
        {{252, 252}, 2},
        {{300, 300}, std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ui::view::comment_at(list, c.p);
        EXPECT_EQ(got ? std::optional(got->object_number) : std::nullopt, c.hit) << c.p.x << "," << c.p.y;
    }
}

TEST(HitTest, PicturesByTheirUnitSquare) {
    const std::vector<ui::view::PagePicture> list = {
        picture({100, 0, 0, 50, 10, 20}),   // x 10..110, y 20..70
        picture({0, 0, 0, 0, 50, 50}),      // degenerate: never hit
        picture({0, 40, -40, 0, 80, 60}),   // turned a quarter: x 40..80, y 60..100
    };
    struct Case {
        Point p;
        std::optional<std::size_t> hit;
    } cases[] = {
        {{10, 20}, 0}, {{110, 70}, 0},  // corners, edges included
        {{50, 50}, 0}, {{111, 50}, std::nullopt}, {{70, 65}, 2}, {{60, 99}, 2}, {{81, 80}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::view::picture_at(list, c.p), c.hit) << c.p.x << "," << c.p.y;

    EXPECT_EQ(ui::view::picture_near(list, {75, 90}), 2u);
    EXPECT_EQ(ui::view::picture_near({}, {75, 90}), std::nullopt);
}

TEST(Snapping, CandidatesAndPoints) {
    const Rect page{0, 0, 600, 800};
    const std::vector<Rect> fields = {{100, 100, 200, 130}};
    EXPECT_EQ(ui::view::snap_candidates(fields, page, 0), (std::vector<double>{100, 200, 150, 300}));
    EXPECT_EQ(ui::view::snap_candidates(fields, page, 1), (std::vector<double>{100, 130, 115, 400}));

    const double at_100 = ui::view::snap_tolerance(1.0f), at_50 = ui::view::snap_tolerance(0.5f);
    EXPECT_LT(at_100, 3.0);
    EXPECT_GT(at_100, 2.99);
    struct Case {
        Point p;
        double tolerance;
        Point want;
        std::size_t guides;
    } cases[] = {
        {{152.9, 500}, at_100, {150, 500}, 1},  // 2.9 from the middle line snaps
        {{153.0, 500}, at_100, {153, 500}, 0},  // 3.0 does not at 100 %
        {{155, 500}, at_50, {150, 500}, 1},     // 5 does at 50 %
        {{201, 129}, at_100, {200, 130}, 2},    // both axes
        {{299, 20}, at_100, {300, 20}, 1},      // the page's middle
        {{1, 1}, at_100, {1, 1}, 0},            // the page's edges are no lines
    };
    for (const auto& c : cases) {
        auto snapped = ui::view::snap_point(fields, page, c.p, c.tolerance);
        EXPECT_DOUBLE_EQ(snapped.point.x, c.want.x) << c.p.x;
        EXPECT_DOUBLE_EQ(snapped.point.y, c.want.y) << c.p.y;
        EXPECT_EQ(snapped.guides.size(), c.guides) << c.p.x;
    }
    // The first of two equally near candidates wins.
    auto tie = ui::view::snap_point({{10, 0, 12, 5}, {18, 0, 20, 5}}, page, {15.0, 300}, 6);
    EXPECT_DOUBLE_EQ(tie.point.x, 12);
    ASSERT_EQ(tie.guides.size(), 1u);
    EXPECT_EQ(tie.guides[0], (SnapGuide{SnapGuide::Vertical, {12, 0, 0, 0}}));
}

TEST(Snapping, RepeatedGapsShowTwoSegments) {
    // A (x 0 to 50) and B (x 80 to 130) in one row: a gap of 30.
    const std::vector<Rect> row = {{0, 100, 50, 120}, {80, 100, 130, 120}};
    auto after = ui::view::spacing_snap(row, {158, 100, 198, 120}, 3, 0);
    ASSERT_TRUE(after);
    EXPECT_DOUBLE_EQ(after->delta, 2);
    EXPECT_EQ(after->guides[0], (SnapGuide{SnapGuide::Spacing, {50, 110, 80, 110}}));
    EXPECT_EQ(after->guides[1], (SnapGuide{SnapGuide::Spacing, {130, 110, 160, 110}}));
    // Before A: the moving box's right edge at -30.
    auto before = ui::view::spacing_snap(row, {-70, 100, -31, 120}, 3, 0);
    ASSERT_TRUE(before);
    EXPECT_DOUBLE_EQ(before->delta, 1);
    EXPECT_EQ(before->guides[1], (SnapGuide{SnapGuide::Spacing, {-30, 110, 0, 110}}));
    // Not in the row, too far off, or gaps of 0.5 and less or over 300: nothing.
    EXPECT_FALSE(ui::view::spacing_snap(row, {158, 200, 198, 220}, 3, 0));
    EXPECT_FALSE(ui::view::spacing_snap(row, {165, 100, 198, 120}, 3, 0));
    EXPECT_FALSE(ui::view::spacing_snap({{0, 0, 50, 10}, {50.5, 0, 60, 10}}, {61, 0, 70, 10}, 3, 0));
    EXPECT_FALSE(ui::view::spacing_snap({{0, 0, 50, 10}, {351, 0, 360, 10}}, {661, 0, 670, 10}, 3, 0));
    // The same down a column.
    auto column = ui::view::spacing_snap({{0, 0, 20, 10}, {0, 30, 20, 40}}, {0, 61, 20, 70}, 3, 1);
    ASSERT_TRUE(column);
    EXPECT_DOUBLE_EQ(column->delta, -1);
    EXPECT_EQ(column->guides[1], (SnapGuide{SnapGuide::Spacing, {10, 40, 10, 60}}));
}

TEST(Snapping, MovedRectangles) {
    const Rect page{0, 0, 612, 792};
    const std::vector<Rect> others = {{100, 500, 200, 520}};
    // A left edge dropped 2 points from another box's left edge lines up with it exactly.
    auto aligned = ui::view::snap_rect(others, page, {102, 300, 152, 320}, ui::view::snap_tolerance(1.0f));
    EXPECT_EQ(aligned.rect, (Rect{100, 300, 150, 320}));
    ASSERT_EQ(aligned.guides.size(), 1u);
    EXPECT_EQ(aligned.guides[0].kind, SnapGuide::Vertical);
    // The gap rule takes over on an axis without a line.
    auto spaced = ui::view::snap_rect({{0, 100, 50, 120}, {80, 100, 130, 120}}, page, {158, 101, 188, 119}, 3);
    EXPECT_EQ(spaced.rect, (Rect{160, 101, 190, 119}));
    ASSERT_EQ(spaced.guides.size(), 3u);  // two segments on x, the row's middle on y
    EXPECT_EQ(spaced.guides[0].kind, SnapGuide::Spacing);
    EXPECT_EQ(spaced.guides[2], (SnapGuide{SnapGuide::Horizontal, {110, 0, 0, 0}}));
}

// A dragged resize handle: a line wins; without one, an axis takes another box's width or
// height within the tolerance, on the pointer's side of the fixed corner.
TEST(Snapping, ResizedCorners) {
    const Rect page{0, 0, 612, 792};
    const std::vector<Rect> others = {{100, 500, 200, 520}, {300, 400, 340, 460}};  // 100 x 20, 40 x 60
    struct Case {
        const char* what;
        Point anchor, point, want;
        std::vector<SnapGuide> guides;
    } cases[] = {
        {"a line", {10, 300}, {101.5, 250}, {100, 250}, {{SnapGuide::Vertical, {100, 0, 0, 0}}}},
        {"both sizes of the first box",
         {10, 300},
         {108.5, 282},
         {110, 280},
         {{SnapGuide::Spacing, {100, 523, 200, 523}},
          {SnapGuide::Spacing, {10, 303, 110, 303}},
          {SnapGuide::Spacing, {97, 500, 97, 520}},
          {SnapGuide::Spacing, {7, 280, 7, 300}}}},
        {"the second box's width, leftwards",
         {400, 300},
         {359, 248},
         {360, 248},
         {{SnapGuide::Spacing, {300, 463, 340, 463}}, {SnapGuide::Spacing, {360, 303, 400, 303}}}},
        {"nothing near", {10, 300}, {170.5, 200}, {170.5, 200}, {}},
    };
    for (const auto& c : cases) {
        auto snapped = ui::view::snap_resize_corner(others, page, c.anchor, c.point, 3);
        EXPECT_DOUBLE_EQ(snapped.point.x, c.want.x) << c.what;
        EXPECT_DOUBLE_EQ(snapped.point.y, c.want.y) << c.what;
        EXPECT_EQ(snapped.guides, c.guides) << c.what;
    }
}
