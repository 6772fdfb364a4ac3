/*
 * Draws the alignment and page range rows in a headless window and checks that clicks and typing
 * reach the caller's variables.
 */
#include "ui/dialogs/rows.hpp"

#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

TEST(DialogRows, AlignmentAndPageRange) {
    test_frame::Harness h;
    std::uint8_t alignment = 0;
    std::string pages;
    ImVec2 row;
    auto draw = [&] {
        row = ImGui::GetCursorScreenPos();
        ui::dialogs::alignment_row(alignment);
        ui::dialogs::page_range_row(pages);
    };
    ASSERT_TRUE(h.frame(draw));
    // "Right" is the last item of the first row.
    const ImGuiStyle& style = ImGui::GetStyle();
    // Adds up the widths the row is made of: the label, then a spacing, the text and two paddings
    // for each of the two items before "Right". The last 4 pixels land inside it.
    float x = row.x + ImGui::CalcTextSize("Position").x;
    for (const char* label : {"Left", "Centre"})
        x += style.ItemSpacing.x + ImGui::CalcTextSize(label).x + style.FramePadding.x * 2;
    x += style.ItemSpacing.x + 4;
    ASSERT_TRUE(h.click(draw, {x, row.y + ImGui::GetFrameHeight() / 2}));
    EXPECT_EQ(alignment, 2);

    // Typing into the page field edits the caller's text.
    float field_x = row.x + ImGui::CalcTextSize("Pages").x + style.ItemSpacing.x + 20;
    // One frame height and one spacing lead to the second row.
    float field_y = row.y + ImGui::GetFrameHeight() + style.ItemSpacing.y + 4;
    ASSERT_TRUE(h.click(draw, {field_x, field_y}));
    ASSERT_TRUE(h.frame(draw, {ui::shell::TextEvent{'1'}, ui::shell::TextEvent{'-'}, ui::shell::TextEvent{'3'}}));
    EXPECT_EQ(pages, "1-3");
}

}  // namespace
