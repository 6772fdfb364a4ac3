/*
 * Checks the tool model and the tile column that drives it. The ToolModel tests call accent_pair,
 * default_mode, reset_tool and activate_tool directly and compare the ToolState they leave behind.
 * The ToolTabs test draws the tiles in a headless frame and clicks them, so the same state changes
 * arrive through widgets::tool_tabs. In both, ToolActivation reports what the request led to,
 * while the tool, mode and selection are read from the state.
 */
#include "ui/toolbar.hpp"
#include "ui/widgets.hpp"

#include "headless_frame.hpp"

#include <gtest/gtest.h>

namespace {

using namespace ui;

TEST(ToolModel, TableAndAccents) {
    ASSERT_EQ(TOOLS.size(), 10u);
    // A tool's enum value must equal its position in TOOLS: the casts from int to Tool below and
    // the tile numbers in the last test count on it.
    for (int i = 0; i < TOOL_COUNT; ++i) EXPECT_EQ(static_cast<int>(TOOLS[std::size_t(i)].tool), i);
    EXPECT_EQ(TOOLS[7].name, "Redact");
    EXPECT_EQ(TOOLS[7].icon, 59);
    AccentPair sign = accent_pair(Tool::Sign);
    EXPECT_EQ(light_accent(sign), IM_COL32(226, 230, 253, 255));
    EXPECT_EQ(dark_accent(sign), IM_COL32(67, 83, 196, 255));
    const ToolMode defaults[] = {ToolMode::Select, ToolMode::Select, ToolMode::Markup, ToolMode::SelectPicture,
                                 ToolMode::Select, ToolMode::Select, ToolMode::Select, ToolMode::MarkText,
                                 ToolMode::Select, ToolMode::Select};
    for (int i = 0; i < TOOL_COUNT; ++i) EXPECT_EQ(default_mode(Tool(i)), defaults[i]) << i;
}

TEST(ToolModel, ResetToolColours) {
    struct Case { ToolMode mode; std::uint8_t variant; Rgb colour; };
    const Case cases[] = {
        {ToolMode::Markup, 0, {255, 221, 51}}, {ToolMode::Markup, 2, {220, 38, 38}}, {ToolMode::Note, 0, {255, 221, 51}},
        {ToolMode::Shape, 1, {220, 38, 38}},   {ToolMode::TextBox, 0, {0, 0, 0}},     {ToolMode::Pen, 0, {26, 64, 200}},
        {ToolMode::AddText, 0, {1, 2, 3}},  // keeps the colour
    };
    // The starting colour {1, 2, 3} matches no reset colour, so a kept colour can be told from a
    // reset one. The text selection must go in each of these modes, even where the colour stays.
    for (const Case& c : cases) {
        ToolState state;
        state.tool_colour = {1, 2, 3};
        state.tool_mode = c.mode;
        state.tool_variant = c.variant;
        state.selection = TextSelection{0, 1, 2};
        reset_tool(state);
        EXPECT_EQ(state.tool_colour, c.colour) << int(c.mode);
        EXPECT_TRUE(std::holds_alternative<NoSelection>(state.selection));
    }
    // A picture stays selected while picture modes are on, with its colour.
    ToolState state;
    state.tool_mode = ToolMode::CropPicture;
    state.selection = PictureSelection{1, 7};
    state.tool_colour = {1, 2, 3};
    reset_tool(state);
    EXPECT_TRUE(std::holds_alternative<PictureSelection>(state.selection));
    EXPECT_EQ(state.tool_colour, (Rgb{1, 2, 3}));
    // Only the mode changes here, so it alone decides that the picture is now dropped.
    state.tool_mode = ToolMode::Select;
    reset_tool(state);
    EXPECT_TRUE(std::holds_alternative<NoSelection>(state.selection));
}

TEST(ToolModel, Activation) {
    ToolState state;
    // Without a document: Home at once, any other tool waits for a file.
    ToolActivation a = activate_tool(state, Tool::Comment);
    EXPECT_TRUE(a.open_file_dialog);
    EXPECT_FALSE(a.switched);
    EXPECT_EQ(state.tool, Tool::Home);
    EXPECT_EQ(state.pending_tool, std::uint8_t(Tool::Comment));
    a = activate_tool(state, Tool::Home);
    EXPECT_FALSE(a.open_file_dialog || a.switched);

    // Comment always starts in Highlight, yellow, whatever was in use.
    state.document_open = true;
    // Mode, variant and colour all differ from yellow Highlight, so each check below fails if its
    // value is merely left over.
    state.tool_mode = ToolMode::Shape;
    state.tool_variant = 3;
    state.tool_colour = {0, 0, 0};
    a = activate_tool(state, Tool::Comment);
    EXPECT_TRUE(a.switched);
    EXPECT_EQ(state.tool, Tool::Comment);
    EXPECT_EQ(state.tool_mode, ToolMode::Markup);
    EXPECT_EQ(state.tool_variant, 0);
    EXPECT_EQ(state.tool_colour, (Rgb{255, 221, 51}));

    // The active tool again: nothing, apart from ending a comparison.
    state.tool_mode = ToolMode::Pen;
    state.comparison_shown = true;
    a = activate_tool(state, Tool::Comment);
    EXPECT_TRUE(a.comparison_ended);
    EXPECT_FALSE(a.switched);
    EXPECT_FALSE(state.comparison_shown);
    EXPECT_EQ(state.tool_mode, ToolMode::Pen);

    // Leaving Edit with a selected picture drops the selection.
    activate_tool(state, Tool::Edit);
    EXPECT_EQ(state.tool_mode, ToolMode::SelectPicture);
    state.selection = PictureSelection{0, 3};
    activate_tool(state, Tool::Redact);
    EXPECT_EQ(state.tool_mode, ToolMode::MarkText);
    EXPECT_TRUE(std::holds_alternative<NoSelection>(state.selection));
}

TEST(ToolTabs, ClickingTilesActivatesTools) {
    test_frame::Harness h(120, 700);
    ToolState state;
    state.document_open = true;
    ToolActivation last;
    ImVec2 first_tile;
    auto draw = [&] {
        first_tile = ImGui::GetCursorScreenPos();
        ToolActivation a = widgets::tool_tabs(state);
        // draw runs once per frame, and a frame without an activation returns no flags; storing
        // that too would wipe the result of the click.
        if (a.switched || a.open_file_dialog || a.comparison_ended) last = a;
    };
    // This frame fills first_tile, which the tile positions below are computed from.
    ASSERT_TRUE(h.frame(draw));
    // Tiles are 54 high, 4 apart, after 6 of space; centred across the width.
    auto tile = [&](int i) { return ImVec2(60, first_tile.y + 6 + i * 58 + 27); };
    // Tile 3 is hit at 6 + 3 * 58 + 27 = 207 below the first cursor position, tile 9 at 555, still
    // inside the 700 high frame.
    ASSERT_TRUE(h.click(draw, tile(3)));
    EXPECT_EQ(state.tool, Tool::Edit);
    EXPECT_EQ(state.tool_mode, ToolMode::SelectPicture);
    EXPECT_TRUE(last.switched);
    ASSERT_TRUE(h.click(draw, tile(7)));
    EXPECT_EQ(state.tool, Tool::Redact);
    // Without a document the tile asks for a file and leaves the tool.
    state.document_open = false;
    // Cleared so that the flag checked next can only come from this click.
    last = {};
    ASSERT_TRUE(h.click(draw, tile(9)));
    EXPECT_TRUE(last.open_file_dialog);
    EXPECT_EQ(state.tool, Tool::Redact);
    EXPECT_EQ(state.pending_tool, std::uint8_t(Tool::Tools));
}

}  // namespace
