/*
 * Checks how numbers given in a flow document are turned into usable ones before layout. Page size
 * and margins go through page_frame, while run, spacing, tab and span values go through small
 * functions of their own. Rows pair a given value with the expected one, and most comparisons
 * print the given value on failure.
 */
#include "core/flow/model.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace core::flow;

constexpr double nan_ = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_ = std::numeric_limits<double>::infinity();

TEST(FlowModel, PageSizeAndMargins) {
    struct Case {
        double width, height, margin;
        double expect_width, expect_height, expect_left, expect_top;
    };
    // Width and height are judged apart: 36 and 14400 are kept, while 35.9 and 14400.5 fall back
    // to 595.276 and 841.89. A margin of 500 is cut to 0.4 of its side, 0.4 * 595.276 = 238.1104,
    // so some content width is left.
    const Case cases[] = {
        {35.9, 14400, 0, 595.276, 14400, 0, 0},
        {nan_, 14400.5, nan_, 595.276, 841.89, 0, 0},
        {36, 36, -5, 36, 36, 0, 0},
        {595.276, 841.89, 500, 595.276, 841.89, 238.1104, 336.756},
        {inf_, -inf_, inf_, 595.276, 841.89, 0, 0},
        {612, 792, 72, 612, 792, 72, 72},
    };
    for (const auto& c : cases) {
        FlowDocument doc;
        doc.page_width = c.width;
        doc.page_height = c.height;
        doc.margin_left = doc.margin_top = doc.margin_right = doc.margin_bottom = c.margin;
        PageFrame frame = page_frame(doc);
        EXPECT_DOUBLE_EQ(frame.width, c.expect_width) << c.width;
        EXPECT_DOUBLE_EQ(frame.height, c.expect_height) << c.height;
        EXPECT_NEAR(frame.margin_left, c.expect_left, 1e-9) << c.margin;
        EXPECT_NEAR(frame.margin_right, c.expect_left, 1e-9) << c.margin;
        EXPECT_NEAR(frame.margin_top, c.expect_top, 1e-9) << c.margin;
        EXPECT_NEAR(frame.content_width(), c.expect_width - 2 * c.expect_left, 1e-9);
    }
}

TEST(FlowModel, NumbersAreClampedNeverRejected) {
    // NaN and infinity give the default 11, but a finite size is moved to the nearer bound of 1 or
    // 1000.
    const std::pair<double, double> sizes[] = {{nan_, 11}, {0.2, 1}, {5000, 1000}, {12.5, 12.5}, {-inf_, 11}};
    for (auto [given, used] : sizes) EXPECT_DOUBLE_EQ(run_size(given), used) << given;
    // Zero and negative spacing count as unset and give 1.2; a positive 0.1 is raised to 0.5.
    const std::pair<double, double> spacings[] = {{0, 1.2}, {-1, 1.2}, {nan_, 1.2}, {0.1, 0.5}, {20, 10}, {1.5, 1.5}};
    for (auto [given, used] : spacings) EXPECT_DOUBLE_EQ(line_spacing(given), used) << given;
    const std::pair<double, double> tabs[] = {{0.5, 36}, {nan_, 36}, {1, 1}, {50, 50}};
    for (auto [given, used] : tabs) EXPECT_DOUBLE_EQ(tab_interval(given), used) << given;
    const std::pair<double, double> spaces[] = {{-3, 0}, {nan_, 0}, {inf_, 0}, {6, 6}};
    for (auto [given, used] : spaces) EXPECT_DOUBLE_EQ(paragraph_space(given), used) << given;
    const std::pair<size_t, size_t> spans[] = {{0, 1}, {1, 1}, {64, 64}, {100, 64}};
    for (auto [given, used] : spans) EXPECT_EQ(column_span(given), used) << given;

    FlowRun raised;
    raised.size = 10;
    raised.vertical_position = 1;
    // A raised run is drawn at 0.65 of its size: 10 * 0.65 = 6.5.
    EXPECT_DOUBLE_EQ(effective_size(raised), 6.5);
    raised.vertical_position = 3;  // not a known position: normal
    EXPECT_DOUBLE_EQ(effective_size(raised), 10);
}

}  // namespace
