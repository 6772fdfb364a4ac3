/*
 * Exercises reading rectangles from PDF objects and the arithmetic on points, matrices and boxes.
 * Matrices act on row vectors, so a concatenation applies its left operand first, and inversion is
 * checked by sending points there and back. Results that are whole or binary fractions are
 * compared exactly, while rotations get a small tolerance. Degenerate input has its own cases:
 * flat matrices, flipped or empty rectangles and NaN coordinates.
 */
#include "core/pdf/geometry.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

using namespace core::pdf;

TEST(ReadRect, NormalisesAndRejects) {
    struct Case {
        std::string rect;
        // Empty when the value is to be rejected as a rectangle.
        std::optional<Rect> out;
    } cases[] = {
        {"[10 20 0 5]", Rect{0, 5, 10, 20}},
        {"[0 0 10 10 99]", Rect{0, 0, 10, 10}},
        {"[0.5 -1.25 3 4]", Rect{0.5, -1.25, 3, 4}},
        {"[0 3 0 R 10 10]", Rect{0, 7, 10, 10}},  // elements followed through references
        {"4 0 R", Rect{1, 2, 3, 4}},
        {"[0 0 10]", std::nullopt},
        {"[0 (0) 10 10]", std::nullopt},
        {"[0 0 10 /Ten]", std::nullopt},
        {"[0 0 10 10 (extra)]", Rect{0, 0, 10, 10}},
        {"[0 9 0 R 10 10]", std::nullopt},  // a missing object is null
        {"(0 0 10 10)", std::nullopt},
    };
    // Each text becomes the catalog's `/R` entry. Object 3 is the number 7 and object 4 the array
    // `[1 2 3 4]`, so `[0 3 0 R 10 10]` reads as 0, 7, 10, 10. Elements after the fourth are
    // ignored, whatever their type.
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R /R " + c.rect + " >>", "<< /Type /Pages /Kids [] /Count 0 >>", "7",
             "[1 2 3 4]"},
            "/Root 1 0 R"));
        EXPECT_EQ(read_rect(doc.qpdf().getRoot().getKey("/R")), c.out) << c.rect;
    }
}

TEST(ReadRect, NanEndTakesTheOther) {
    auto nan = QPDFObjectHandle::newReal("nan");
    // The x pair is (nan, 3) and the y pair (4, nan). Each axis falls back to its one real number
    // for both ends, which gives a box of no size at (3, 4).
    auto rect = read_rect(QPDFObjectHandle::newArray(
        {nan, QPDFObjectHandle::newInteger(4), QPDFObjectHandle::newInteger(3), nan}));
    ASSERT_TRUE(rect.has_value());
    EXPECT_EQ(*rect, (Rect{3, 4, 3, 4}));
}

TEST(Geometry, InvertUndoesTheMatrix) {
    struct Case {
        const char* name;
        Matrix m;
    } cases[] = {
        {"scale and move", {2, 0, 0, 4, 10, 20}},
        {"quarter turn", {0, 1, -1, 0, 5, 7}},
        {"rotation by 30 degrees", {0.8660254037844387, 0.5, -0.5, 0.8660254037844387, -3, 12}},
        {"shear", {1, 0, 0.75, 1, 4, -2}},
        {"mirror", {-1, 0, 0, 1, 612, 0}},
    };
    for (const auto& c : cases) {
        const auto inverse = invert(c.m);
        ASSERT_TRUE(inverse) << c.name;
        // The origin shows the translation alone; the other points bring in the linear part and a
        // negative coordinate.
        for (Point p : {Point{0, 0}, Point{3, 4}, Point{-120.5, 77}}) {
            const Point back = transform_point(*inverse, transform_point(c.m, p));
            EXPECT_NEAR(back.x, p.x, 1e-9) << c.name;
            EXPECT_NEAR(back.y, p.y, 1e-9) << c.name;
            // `untransform_point` gets from the image back to the point in one call, and like
            // `invert` it gives an empty result when that is impossible.
            const auto solved = untransform_point(c.m, transform_point(c.m, p));
            ASSERT_TRUE(solved) << c.name;
            EXPECT_NEAR(solved->x, p.x, 1e-9) << c.name;
            EXPECT_NEAR(solved->y, p.y, 1e-9) << c.name;
        }
        // A matrix followed by its inverse has to be the identity, entry by entry.
        const Matrix both = concat(c.m, *inverse);
        const double got[] = {both.a, both.b, both.c, both.d, both.e, both.f};
        const double want[] = {1, 0, 0, 1, 0, 0};
        for (int k = 0; k < 6; ++k) EXPECT_NEAR(got[k], want[k], 1e-9) << c.name << " entry " << k;
    }
    // Scale and move inverts to exact numbers.
    EXPECT_EQ(invert({2, 0, 0, 4, 10, 20}), (Matrix{0.5, 0, 0, 0.25, -5, -5}));
}

TEST(Geometry, InvertRefusesAFlatMatrix) {
    const double nan = std::nan("");
    // The determinant decides. 1*4 - 2*2 is 0, and 1e-7 * 1e-6 is 1e-13, below the limit, while
    // the 1e-12 tried at the end passes. NaN is refused, and so is a default-made matrix, which is
    // therefore not the identity.
    for (const Matrix& m : {Matrix{1, 2, 2, 4, 0, 0}, Matrix{1e-7, 0, 0, 1e-6, 0, 0}, Matrix{0, 0, 0, 0, 5, 5},
                            Matrix{nan, 0, 0, 1, 0, 0}, Matrix{}}) {
        EXPECT_FALSE(invert(m)) << m.a << " " << m.b << " " << m.c << " " << m.d;
        EXPECT_FALSE(untransform_point(m, {1, 1})) << m.a << " " << m.b << " " << m.c << " " << m.d;
    }
    // Just above the limit still inverts.
    EXPECT_TRUE(invert({1e-6, 0, 0, 1e-6, 0, 0}));
}

TEST(Geometry, ConcatAppliesTheFirstMatrixFirst) {
    const Matrix scale{2, 0, 0, 3, 0, 0};
    const Matrix move{1, 0, 0, 1, 10, 20};
    // Scaled, then moved: (1, 1) -> (2, 3) -> (12, 23).
    EXPECT_EQ(concat(scale, move), (Matrix{2, 0, 0, 3, 10, 20}));
    EXPECT_EQ(transform_point(concat(scale, move), {1, 1}), (Point{12, 23}));
    // Moved, then scaled: (1, 1) -> (11, 21) -> (22, 63).
    EXPECT_EQ(concat(move, scale), (Matrix{2, 0, 0, 3, 20, 60}));
    EXPECT_EQ(transform_point(concat(move, scale), {1, 1}), (Point{22, 63}));
    // Takes (x, y) to (-y, x), so (1, 0) lands on (0, 1).
    const Matrix turn{0, 1, -1, 0, 0, 0};
    for (const Matrix& m : {scale, move, turn}) {
        EXPECT_EQ(concat(identity_matrix, m), m);
        EXPECT_EQ(concat(m, identity_matrix), m);
    }
    // A quarter turn after the scale: x grows to 2, then turns onto y.
    EXPECT_EQ(transform_point(concat(scale, turn), {1, 0}), (Point{0, 2}));
    EXPECT_EQ(transform_point(concat(turn, scale), {1, 0}), (Point{0, 3}));
}

TEST(Geometry, TransformRectGivesTheBoundingBox) {
    // Sine and cosine of 45 degrees.
    const double s = std::sqrt(0.5);
    struct Case {
        const char* name;
        Matrix m;
        Rect in, out;
    } cases[] = {
        {"identity", identity_matrix, {1, 2, 3, 4}, {1, 2, 3, 4}},
        {"quarter turn", {0, 1, -1, 0, 0, 0}, {0, 0, 10, 20}, {-20, 0, 0, 10}},
        {"half turn about the origin", {-1, 0, 0, -1, 0, 0}, {1, 2, 3, 5}, {-3, -5, -1, -2}},
        {"eighth turn", {s, s, -s, s, 0, 0}, {0, 0, 1, 1}, {-s, 0, s, 2 * s}},
        {"scale and move", {2, 0, 0, 3, 5, 5}, {0, 0, 1, 1}, {5, 5, 7, 8}},
        {"mirror", {-1, 0, 0, 1, 100, 0}, {10, 0, 30, 5}, {70, 0, 90, 5}},
    };
    for (const auto& c : cases) {
        // All four corners count. The eighth turn takes the unit square's corners to (0, 0), (s,
        // s), (-s, s) and (0, 2s); the two on the diagonal from (0, 0) to (1, 1) alone would give
        // a box without width.
        const Rect got = transform_rect(c.m, c.in);
        EXPECT_NEAR(got.x0, c.out.x0, 1e-12) << c.name;
        EXPECT_NEAR(got.y0, c.out.y0, 1e-12) << c.name;
        EXPECT_NEAR(got.x1, c.out.x1, 1e-12) << c.name;
        EXPECT_NEAR(got.y1, c.out.y1, 1e-12) << c.name;
    }
}

TEST(Geometry, IntersectAndUnite) {
    struct Case {
        Rect a, b, common, both;
        bool overlap;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, {0, 0, 20, 20}, true},
        {{0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, {0, 0, 10, 10}, true},        // one inside the other
        {{0, 0, 10, 10}, {20, 0, 30, 10}, {20, 0, 10, 10}, {0, 0, 30, 10}, false},  // apart
        {{0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, {0, 0, 20, 10}, false},  // touching
        {{0, 0, 10, 10}, {3, 3, 3, 3}, {3, 3, 3, 3}, {0, 0, 10, 10}, false},        // an empty one
    };
    for (const auto& c : cases) {
        // Rectangles that lie apart are not clamped: 0..10 and 20..30 give x0 = 20 and x1 = 10, a
        // flipped box that `empty` reports. Sharing only an edge gives zero width, which is empty
        // too.
        EXPECT_EQ(intersect(c.a, c.b), c.common);
        EXPECT_EQ(intersect(c.b, c.a), c.common);
        EXPECT_EQ(intersect(c.a, c.b).empty(), !c.overlap);
        EXPECT_EQ(unite(c.a, c.b), c.both);
        EXPECT_EQ(unite(c.b, c.a), c.both);
    }
}

TEST(Geometry, BoundsGrowFromNothingToHoldEveryPoint) {
    // The start value must not hold any point itself. Starting from {0, 0, 0, 0}, the first point
    // would give {0, -2, 3, 0} instead of a box at (3, -2).
    Rect box = kNoBounds;
    EXPECT_TRUE(box.empty());
    box = unite(box, Point{3, -2});
    EXPECT_EQ(box, (Rect{3, -2, 3, -2}));
    // (-1, 4) widens the box to {-1, -2, 3, 4}, (2, 1) lies inside it, and (7, 0) moves only x1.
    for (Point p : {Point{-1, 4}, Point{2, 1}, Point{7, 0}}) box = unite(box, p);
    EXPECT_EQ(box, (Rect{-1, -2, 7, 4}));
    // A NaN coordinate leaves the box as it was, as std::min and std::max do.
    EXPECT_EQ(unite(box, Point{std::nan(""), std::nan("")}), box);
}

TEST(Geometry, NormaliseAndMeasure) {
    struct Case {
        Rect in, out;
    } cases[] = {
        {{10, 20, 0, 5}, {0, 5, 10, 20}},  // both flipped
        {{0, 20, 10, 5}, {0, 5, 10, 20}},  // y flipped
        {{10, 0, 0, 5}, {0, 0, 10, 5}},    // x flipped
        {{0, 0, 10, 5}, {0, 0, 10, 5}},
        {{-3, -1, -7, -9}, {-7, -9, -3, -1}},
    };
    for (const auto& c : cases) {
        // Each axis is put in order on its own, so a box flipped in one direction keeps the other
        // as it was.
        EXPECT_EQ(normalised(c.in), c.out);
    }
    const Rect r{1, 2, 4, 8};
    EXPECT_EQ(r.width(), 3);
    EXPECT_EQ(r.height(), 6);
    EXPECT_FALSE(r.empty());
    EXPECT_TRUE((Rect{0, 0, 0, 5}).empty());
    EXPECT_TRUE((Rect{0, 0, 5, -1}).empty());
    // Comparisons with NaN are false, so a plain test for a width of zero or less would miss this
    // one.
    EXPECT_TRUE((Rect{0, 0, std::nan(""), 5}).empty());
    EXPECT_TRUE(r.contains({1, 2}));  // edges inside
    EXPECT_TRUE(r.contains({4, 8}));
    EXPECT_TRUE(r.contains({2, 5}));
    EXPECT_FALSE(r.contains({0.5, 5}));
    EXPECT_FALSE(r.contains({2, 8.5}));
}

TEST(Geometry, RectsSortAsTheirCornersRead) {
    // Corners compare in the order x0, y0, x1, y1. {0, 1, 4, 9} comes before {0, 1, 5, 0} because
    // x1 decides before y1 is looked at.
    std::vector<Rect> rects = {{1, 0, 0, 0}, {0, 2, 0, 0}, {0, 1, 5, 0}, {0, 1, 4, 9}};
    std::sort(rects.begin(), rects.end());
    EXPECT_EQ(rects, (std::vector<Rect>{{0, 1, 4, 9}, {0, 1, 5, 0}, {0, 2, 0, 0}, {1, 0, 0, 0}}));
}
