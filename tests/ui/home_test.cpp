/*
 * Checks the home screen's geometry by drawing it in headless frames and comparing positions and
 * sizes with worked-out numbers. The column's layout function is tested on bare widths first, then
 * through the drawing function, which hands its callback the width; the button and side frame are
 * measured from ImGui's cursor around and inside them.
 */
#include "ui/home.hpp"
#include "ui/side.hpp"

#include "headless_frame.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Home, TaskColumn) {
    struct Case { float available, width, margin; };
    // Room beyond 980 is split evenly: (2000 - 980) / 2 = 510. In the last case half of 121.02 is
    // 60.51 but 60.5 is expected, so the margin is rounded.
    for (Case c : {Case{400, 420, 16}, Case{1100, 980, 60}, Case{2000, 980, 510}, Case{1101.02f, 980, 60.5f}}) {
        auto layout = ui::home::task_column_layout(c.available);
        EXPECT_FLOAT_EQ(layout.width, c.width) << c.available;
        EXPECT_FLOAT_EQ(layout.margin, c.margin) << c.available;
    }
    test_frame::Harness h(1100 + 16, 400);  // the window's padding of 8 on both sides
    float given = 0;
    ImVec2 picker_at;
    ASSERT_TRUE(h.frame([&] {
        ui::home::task_column([&](float width) {
            given = width;
            picker_at = ImGui::GetCursorScreenPos();
        });
    }));
    EXPECT_FLOAT_EQ(given, 980);
    EXPECT_FLOAT_EQ(picker_at.x, ImGui::GetStyle().WindowPadding.x + 60);
}

TEST(Home, OpenFileButtonAndSideFrame) {
    test_frame::Harness h;
    ui::widgets::Response button;
    ImVec2 frame_start, content_at;
    float content_width = 0;
    ASSERT_TRUE(h.frame([&] {
        button = ui::home::open_file_button();
        frame_start = ImGui::GetCursorScreenPos();
        ui::side::side_panel_frame([&] {
            content_at = ImGui::GetCursorScreenPos();
            content_width = ImGui::CalcItemWidth();
        });
    }));
    float label = ui::widgets::text_size(ui::widgets::semibold_font(), 13.5f, "Open a file").x;
    EXPECT_FLOAT_EQ(button.max.x - button.min.x, std::max(label + 16 + 38, 84.0f));
    EXPECT_FLOAT_EQ(content_at.x, frame_start.x + 1);
    EXPECT_FLOAT_EQ(content_at.y, frame_start.y + 1);
    // With a padding of 8 on each side this is 800 - 16 - 12 = 772.
    EXPECT_FLOAT_EQ(content_width, 800 - 2 * ImGui::GetStyle().WindowPadding.x - 12);
}

}  // namespace
