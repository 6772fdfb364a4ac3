/*
 * Draws the toolbar code through a headless ImGui frame, sends it pointer, key and text events,
 * and checks the state and requests that come out, next to plain model tests of tool activation,
 * zoom, page numbers, hints and bar placement. The drawing tests keep their state in locals that a
 * draw lambda captures by reference, so changing a field between two clicks changes the next
 * frame. A first frame has to run before a click, since it records the cursor positions from which
 * click points are worked out. Those points repeat the layout's sizes and gaps as sums, so a
 * change to a width or spacing in the toolbar has to be carried into them. One test also
 * rasterises the assembled bars to a PNG and samples a pixel.
 */
#include "ui/toolbar/toolbar.hpp"
#include "ui/widgets/widgets.hpp"

#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <imgui_internal.h>

namespace {

using namespace ui;

TEST(ToolModel, TableAndAccents) {
    // An ASSERT rather than an EXPECT, because the lines below index the table and must not run on
    // a shorter one.
    ASSERT_EQ(TOOLS.size(), 10u);
    // A tool's enum value doubles as its index in the table, so reordering either one alone breaks
    // lookups by index.
    for (int i = 0; i < TOOL_COUNT; ++i) EXPECT_EQ(static_cast<int>(TOOLS[std::size_t(i)].tool), i);
    EXPECT_EQ(TOOLS[7].name, "Redact");
    EXPECT_EQ(TOOLS[7].icon, 59);
    AccentPair sign = accent_pair(Tool::Sign);
    EXPECT_EQ(light_accent(sign), IM_COL32(226, 230, 253, 255));
    EXPECT_EQ(dark_accent(sign), IM_COL32(67, 83, 196, 255));
    const ToolMode defaults[] = {ToolMode::Select, ToolMode::Select, ToolMode::Markup, ToolMode::SelectPicture,
                                 ToolMode::Select, ToolMode::Select, ToolMode::Select, ToolMode::MarkText,
                                 ToolMode::Select, ToolMode::Select};
    // The defaults are listed in enum order. Edit starts in SelectPicture and Redact in MarkText;
    // the printed index tells which tool differs.
    for (int i = 0; i < TOOL_COUNT; ++i) EXPECT_EQ(default_mode(Tool(i)), defaults[i]) << i;
}

TEST(ToolModel, ResetToolColours) {
    // One mode and variant, with the colour reset_tool should leave behind.
    struct Case { ToolMode mode; std::uint8_t variant; Rgb colour; };
    const Case cases[] = {
        {ToolMode::Markup, 0, {255, 221, 51}}, {ToolMode::Markup, 2, {220, 38, 38}}, {ToolMode::Note, 0, {255, 221, 51}},
        {ToolMode::Shape, 1, {220, 38, 38}},   {ToolMode::TextBox, 0, {0, 0, 0}},     {ToolMode::Pen, 0, {26, 64, 200}},
        {ToolMode::AddText, 0, {1, 2, 3}},  // keeps the colour
    };
    for (const Case& c : cases) {
        ToolState state;
        // A colour no mode resets to, so a kept colour can be told from an assigned one. Markup
        // with variant 2 must replace it with 220, 38, 38, while AddText must leave 1, 2, 3 in
        // place.
        state.tool_colour = {1, 2, 3};
        state.tool_mode = c.mode;
        state.tool_variant = c.variant;
        // Selected text has to be dropped in each of these cases, since none of their modes works
        // on a picture.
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
    // The picture selection from above is still set here, so this shows that changing to a mode
    // without pictures is what clears it.
    state.tool_mode = ToolMode::Select;
    reset_tool(state);
    EXPECT_TRUE(std::holds_alternative<NoSelection>(state.selection));
}

TEST(ToolModel, Activation) {
    ToolState state;
    // Without a document: Home at once, any other tool waits for a file.
    ToolActivation a = activate_tool(state, Tool::Comment);
    // The request to open a file and the switch exclude each other here: the tool stays Home, and
    // the wanted tool is parked in pending_tool.
    EXPECT_TRUE(a.open_file_dialog);
    EXPECT_FALSE(a.switched);
    EXPECT_EQ(state.tool, Tool::Home);
    EXPECT_EQ(state.pending_tool, std::uint8_t(Tool::Comment));
    a = activate_tool(state, Tool::Home);
    // Home is already the active tool, so there is neither a file to ask for nor a switch to
    // report.
    EXPECT_FALSE(a.open_file_dialog || a.switched);

    // Comment always starts in Highlight, yellow, whatever was in use.
    state.document_open = true;
    // Mode, variant and colour are all set away from Comment's defaults, so the checks below fail
    // if activation leaves one of them alone.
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
    // Pen is not Comment's default mode. If clicking the active tool ran the full activation, the
    // mode would fall back to Markup, which the last check of this step would catch.
    state.comparison_shown = true;
    a = activate_tool(state, Tool::Comment);
    EXPECT_TRUE(a.comparison_ended);
    EXPECT_FALSE(a.switched);
    EXPECT_FALSE(state.comparison_shown);
    EXPECT_EQ(state.tool_mode, ToolMode::Pen);

    // Leaving Edit with a selected picture drops the selection.
    activate_tool(state, Tool::Edit);
    EXPECT_EQ(state.tool_mode, ToolMode::SelectPicture);
    // Edit's SelectPicture mode may hold a picture, but Redact's MarkText may not, so the reset
    // that comes with the switch discards it.
    state.selection = PictureSelection{0, 3};
    activate_tool(state, Tool::Redact);
    EXPECT_EQ(state.tool_mode, ToolMode::MarkText);
    EXPECT_TRUE(std::holds_alternative<NoSelection>(state.selection));
}

TEST(ToolTabs, ClickingTilesActivatesTools) {
    // Ten tiles at 58 apiece after 6 of space end at 586, so a height of 700 leaves the last one
    // within reach of the pointer.
    test_frame::Harness h(120, 700);
    ToolState state;
    state.document_open = true;
    ToolActivation last;
    ImVec2 first_tile;
    auto draw = [&] {
        first_tile = ImGui::GetCursorScreenPos();
        ToolActivation a = widgets::tool_tabs(state);
        // Keeps the latest activation that reported something. A click can be followed by idle
        // draws, and their empty results would otherwise overwrite it.
        if (a.switched || a.open_file_dialog || a.comparison_ended) last = a;
    };
    // Sets first_tile, which the tile lambda reads when it is called; without this frame the click
    // points would start from zero.
    ASSERT_TRUE(h.frame(draw));
    // Tiles are 54 high, 4 apart, after 6 of space; centred across the width.
    auto tile = [&](int i) { return ImVec2(60, first_tile.y + 6 + i * 58 + 27); };
    // Tile 3 lies at 6 + 3 * 58 + 27 = 207 below the strip's start: 58 is a tile with its gap, and
    // 27 is half a tile.
    ASSERT_TRUE(h.click(draw, tile(3)));
    EXPECT_EQ(state.tool, Tool::Edit);
    EXPECT_EQ(state.tool_mode, ToolMode::SelectPicture);
    EXPECT_TRUE(last.switched);
    ASSERT_TRUE(h.click(draw, tile(7)));
    EXPECT_EQ(state.tool, Tool::Redact);
    // Without a document the tile asks for a file and leaves the tool.
    state.document_open = false;
    // Cleared so that the open_file_dialog flag checked below can come from this click alone.
    last = {};
    ASSERT_TRUE(h.click(draw, tile(9)));
    EXPECT_TRUE(last.open_file_dialog);
    EXPECT_EQ(state.tool, Tool::Redact);
    EXPECT_EQ(state.pending_tool, std::uint8_t(Tool::Tools));
}

}  // namespace

#include <GLFW/glfw3.h>

namespace {

using namespace ui::toolbar;

TEST(ZoomModel, StepsClampAndTexts) {
    float zoom = 1.0f;
    // One step multiplies by 1.25. Nine steps reach about 7.45, and the tenth would give 9.31, so
    // it is held at the upper limit of 8.
    for (int i = 0; i < 10; ++i) zoom = clamp_zoom(zoom * ZOOM_STEP);
    EXPECT_FLOAT_EQ(zoom, 8.0f);
    zoom = 1.0f;
    std::vector<std::string> texts;
    // Ten steps down from 1 reach about 0.107, and the eleventh would give 0.086, so it is held at
    // the lower limit of 0.1.
    for (int i = 0; i < 11; ++i) {
        zoom = clamp_zoom(zoom / ZOOM_STEP);
        texts.push_back(zoom_text(zoom, FitMode::None));
    }
    EXPECT_FLOAT_EQ(zoom, 0.1f);
    // The zoom itself keeps its full precision and just the text is rounded: 0.512 shows as 51%,
    // 0.4096 as 41% and 0.32768 as 33%. Rounding the stored value would make the steps drift.
    EXPECT_EQ(std::vector<std::string>(texts.begin(), texts.begin() + 5),
              (std::vector<std::string>{"80%", "64%", "51%", "41%", "33%"}));
    EXPECT_EQ(zoom_text(1.5625f, FitMode::None), "156%");
    // A fit mode replaces the percentage whatever the zoom value is, so the same 1.0 gives three
    // different texts depending on the mode.
    EXPECT_EQ(zoom_text(1.0f, FitMode::Width), "Fit width");
    EXPECT_EQ(zoom_text(1.0f, FitMode::Page), "Fit page");
}

TEST(PageBar, PageNumbers) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"0", 0}, {"+3", 3}, {"  7 ", 7}, {"999999999", 999999999}, {"18446744073709551615", UINT64_MAX},
        {"-3", std::nullopt}, {"3.5", std::nullopt}, {"abc", std::nullopt}, {"", std::nullopt},
        {"+", std::nullopt}, {"-", std::nullopt}, {"++3", std::nullopt}, {"18446744073709551616", std::nullopt},
    };
    // Blanks around the number and a single plus are accepted; a sign alone, a minus, a fraction
    // or a second plus is not. The largest 64-bit value parses, and one more yields nullopt
    // instead of wrapping round to 0.
    for (auto [text, value] : cases) EXPECT_EQ(parse_page_number(text), value) << text;

    PageBarState state{.document_open = true, .page_count = 12};
    // Pages are counted from 0 here, so with 12 pages a target far past the end is clamped to 11.
    // The same index goes into current_page and into the scroll request.
    jump_to_page(state, 999999998);
    EXPECT_EQ(state.current_page, 11u);
    ASSERT_TRUE(state.scroll_request);
    EXPECT_EQ(state.scroll_request->page, 11u);
    state.document_open = false;
    // The earlier jump left a request behind; unless it is cleared, the check below could not tell
    // whether the closed document had produced a new one.
    state.scroll_request.reset();
    jump_to_page(state, 2);
    EXPECT_FALSE(state.scroll_request);
}

TEST(PageBar, ButtonsBoxAndZoom) {
    test_frame::Harness h(800, 200);
    PageBarState state{.document_open = true, .page_count = 12};
    ImVec2 start;
    float free_width = 500;
    auto draw = [&] {
        start = ImGui::GetCursorScreenPos();
        // free_width is captured by reference, so assigning it later in the test narrows the bar
        // from the next frame on.
        page_bar(state, free_width);
    };
    ASSERT_TRUE(h.frame(draw));
    // The box shows the page counted from 1 while current_page counts from 0, so index 0 appears
    // as 1.
    EXPECT_EQ(state.page_number_text, "1");
    // Previous is disabled on the first page.
    ASSERT_TRUE(h.click(draw, {start.x + 16, start.y + 16}));
    EXPECT_FALSE(state.scroll_request);

    // Type into the box and press Enter.
    ImVec2 box(start.x + 32 + 2 + 17, start.y + 16);
    // The box's middle: past the 32 wide previous button and its gap of 2, then half of the box's
    // own width of 34.
    ASSERT_TRUE(h.click(draw, box));
    // Backspace removes the 1 already in the box, so the typed digit stands alone. Its release
    // shares the next frame with the text event.
    ASSERT_TRUE(h.frame(draw, {ui::shell::KeyEvent{GLFW_KEY_BACKSPACE, true, 0}}));
    ASSERT_TRUE(h.frame(draw, {ui::shell::KeyEvent{GLFW_KEY_BACKSPACE, false, 0}, ui::shell::TextEvent{'7'}}));
    EXPECT_EQ(state.page_number_text, "7");
    EXPECT_EQ(state.current_page, 0u);  // nothing until Enter
    ASSERT_TRUE(h.key(draw, GLFW_KEY_ENTER));
    // The typed 7 is a number counted from 1, so Enter moves to index 6.
    EXPECT_EQ(state.current_page, 6u);
    ASSERT_TRUE(h.frame(draw));
    EXPECT_EQ(state.page_number_text, "7");

    // Next page, then the zoom group: out, and the text follows.
    float of_width = ImGui::CalcTextSize("of 12").x;
    // Walks along the bar: button 32, gap 2, box 34, gap 6, the "of 12" label, gap 4. The label is
    // measured rather than fixed because its width depends on the font.
    float next_x = start.x + 32 + 2 + 34 + 6 + of_width + 4;
    ASSERT_TRUE(h.click(draw, {next_x + 16, start.y + 16}));
    EXPECT_EQ(state.current_page, 7u);
    // Continues from the next button: its width of 32, a gap of 2, the separator's 9 and another
    // 2.
    float zoom_out_x = next_x + 32 + 2 + 9 + 2;
    ASSERT_TRUE(h.click(draw, {zoom_out_x + 16, start.y + 16}));
    // One step out from 1.0 is 1 / 1.25 = 0.8.
    EXPECT_FLOAT_EQ(state.zoom, 0.8f);
    EXPECT_EQ(state.fit_mode, FitMode::None);

    // Narrow: the zoom group is gone.
    free_width = 300;
    // Clicks where zoom out used to be. If the group were still drawn there, the zoom would fall
    // to 0.64.
    ASSERT_TRUE(h.click(draw, {zoom_out_x + 16, start.y + 16}));
    EXPECT_FLOAT_EQ(state.zoom, 0.8f);
}

// A document without pages: "0 of 0", and neither the buttons nor the box go anywhere.
TEST(PageBar, DocumentWithoutPages) {
    PageBarState state{.document_open = true, .page_count = 0};
    // With no pages there is no last index to clamp to, so even a jump to 0 must leave the state
    // without a request.
    jump_to_page(state, 0);
    EXPECT_FALSE(state.scroll_request);

    test_frame::Harness h(800, 200);
    ImVec2 start;
    auto draw = [&] {
        start = ImGui::GetCursorScreenPos();
        page_bar(state, 500);
    };
    ASSERT_TRUE(h.frame(draw));
    // The usual index plus one would show 1 here; an empty document shows 0 instead.
    EXPECT_EQ(state.page_number_text, "0");
    float of_width = ImGui::CalcTextSize("of 0").x;
    // The same offsets along the bar as in the test with 12 pages, with the label measured as "of
    // 0".
    const ImVec2 previous{start.x + 16, start.y + 16}, box{start.x + 32 + 2 + 17, start.y + 16},
        next{start.x + 32 + 2 + 34 + 6 + of_width + 4 + 16, start.y + 16};
    ASSERT_TRUE(h.click(draw, previous));
    ASSERT_TRUE(h.click(draw, next));
    ASSERT_TRUE(h.click(draw, box));
    // Typing 3 and pressing Enter must neither move the page nor stay in the box, which shows 0
    // again afterwards.
    ASSERT_TRUE(h.frame(draw, {ui::shell::TextEvent{'3'}}));
    ASSERT_TRUE(h.key(draw, GLFW_KEY_ENTER));
    EXPECT_FALSE(state.scroll_request);
    EXPECT_EQ(state.current_page, 0u);
    EXPECT_EQ(state.page_number_text, "0");
}

TEST(HintLine, Rules) {
    HintState s;
    EXPECT_EQ(hint_text(s), "Open a file to get started, or drop one onto this window.");
    s.document_open = true;
    EXPECT_EQ(hint_text(s), "Pick a recent file or a task.");
    s.tool = ui::Tool::Pages;
    s.mode = ui::ToolMode::MarkArea;
    // On Pages the tool's own hint wins over the mode's: MarkArea is set but has no influence on
    // the text.
    EXPECT_EQ(hint_text(s), "Click to select pages (Ctrl or Shift for several). Drag a page to move it.");
    s.tool = ui::Tool::Forms;
    s.mode = ui::ToolMode::Select;
    EXPECT_EQ(hint_text(s), "Click a field to fill it in.");
    s.form_design = true;
    EXPECT_EQ(hint_text(s), "Click a field to select it. Drag it to move, drag a corner to resize, Del removes it.");
    s.tool = ui::Tool::Sign;
    // form_design is still true from the Forms step, so this also shows that it does not affect
    // the Sign tool.
    EXPECT_EQ(hint_text(s), "Click a signature field to sign it.");
    s.arranging_request = true;
    // Arranging a request gives Sign the same hint as designing a form, because fields are moved
    // and resized in the same way.
    EXPECT_EQ(hint_text(s), "Click a field to select it. Drag it to move, drag a corner to resize, Del removes it.");
    s.tool = ui::Tool::View;
    // arranging_request stays set as well, yet View ignores it and shows its own text.
    EXPECT_EQ(hint_text(s), "Drag across text to select. Click a comment to select it.");
    s.mode = ui::ToolMode::CropPages;
    EXPECT_EQ(hint_text(s), "Drag over the part of the page to keep.");
    // Runs through the mode values 1 to 18 under View, so that a mode added in this range without
    // a text shows up as an empty hint.
    for (int mode = 1; mode <= 18; ++mode) {
        s.mode = ui::ToolMode(mode);
        EXPECT_FALSE(hint_text(s).empty()) << mode;
    }
}

TEST(HintLine, NoticesExpire) {
    test_frame::Harness h;
    ui::StatusNotice notice{"Saved.", 10.0, false};
    // The state holds a pointer to the notice, so the notice has to outlive it.
    HintState s{.status = &notice, .clock = 9.5, .document_open = true, .tool = ui::Tool::View};
    int status_drawn = 0;
    bool wants_frame = false;
    // The result tells whether another frame is wanted. While a notice is up it is true, so that
    // the row gets drawn again and the notice can disappear without any input.
    auto draw = [&] { wants_frame = hint_row(s, [&] { ++status_drawn; }); };
    ASSERT_TRUE(h.frame(draw));
    EXPECT_TRUE(wants_frame);
    EXPECT_EQ(status_drawn, 0);  // the notice hides the document status
    s.clock = 10.0;              // due only while strictly before its expiry
    ASSERT_TRUE(h.frame(draw));
    EXPECT_FALSE(wants_frame);
    EXPECT_EQ(status_drawn, 1);
    s.document_open = false;
    ASSERT_TRUE(h.frame(draw));
    // The counter is never reset, so staying at 1 means the status callback was not run for a
    // closed document.
    EXPECT_EQ(status_drawn, 1);
}

}  // namespace

namespace {

// Owns the values that a RibbonState refers to, so that a click on the ribbon can be checked
// directly on these fields.
struct RibbonFixture {
    ui::ToolState tools{.tool = ui::Tool::View, .document_open = true};
    float zoom = 1.5f;
    FitMode fit = FitMode::Width;
    bool thumbnails = true, find = false;
    // Binds to the members above, so it has to be declared after them. A copied fixture would
    // still have its state pointing at the original's fields.
    RibbonState state{tools, zoom, fit, thumbnails, find};
};

TEST(Ribbon, ViewRow) {
    test_frame::Harness h(1000, 44);
    RibbonFixture f;
    RibbonRequests requests;
    auto draw = [&] {
        RibbonRequests r = ribbon_panel(f.state);
        // Requests are gathered with OR, since a draw after the one that raised a request returns
        // it as false again.
        requests.copy |= r.copy;
        requests.properties |= r.properties;
    };
    ASSERT_TRUE(h.frame(draw));
    // Positions along the row: each tool button is its label + 42 wide, 3 apart; separators 9.
    auto width = [](const char* label, bool selected) {
        // The selected button is measured in the semibold face because that is how it is drawn;
        // measuring it in the regular face would shift the buttons after it.
        return ui::widgets::text_size(selected ? ui::widgets::semibold_font() : ui::widgets::regular_font(), 13, label).x + 42;
    };
    float x = ImGui::GetStyle().WindowPadding.x;
    float select = x;
    x += width("Select", true) + 3;
    float copy = x;
    // Here a separator follows the button: gap 3, separator 9, gap 3. Fit width counts as selected
    // on the next line because the fixture starts with FitMode::Width.
    x += width("Copy", false) + 3 + 9 + 3;
    x += width("Fit width", true) + 3;
    float fit_page = x;
    x += width("Fit page", false) + 3;
    float hundred = x;
    x += width("100%", false) + 3 + 9 + 3;
    float thumbnails = x;
    const float y = 22;

    ASSERT_TRUE(h.click(draw, {copy + 10, y}));
    EXPECT_FALSE(requests.copy);  // nothing selected
    // A selected comment is a selection too, but it has no text to copy, so the button must stay
    // without effect.
    f.tools.selection = ui::CommentSelection{0, 4, 0};
    ASSERT_TRUE(h.click(draw, {copy + 10, y}));
    EXPECT_FALSE(requests.copy);
    f.tools.selection = ui::TextSelection{0, 9, 2};
    ASSERT_TRUE(h.click(draw, {copy + 10, y}));
    EXPECT_TRUE(requests.copy);

    ASSERT_TRUE(h.click(draw, {fit_page + 10, y}));
    EXPECT_EQ(f.fit, FitMode::Page);
    ASSERT_TRUE(h.frame(draw));  // "Fit page" is now drawn in the semibold face, the rest unmoved
    ASSERT_TRUE(h.click(draw, {hundred + 10, y}));
    EXPECT_EQ(f.fit, FitMode::None);
    // The fixture starts at 1.5, so this value comes from the click, which also ends the fit mode;
    // otherwise the fit would go on deciding the zoom.
    EXPECT_FLOAT_EQ(f.zoom, 1.0f);
    ASSERT_TRUE(h.click(draw, {thumbnails + 10, y}));
    EXPECT_FALSE(f.thumbnails);

    // The mode button restarts its mode and clears the selection.
    f.tools.tool_mode = ui::ToolMode::Pen;
    ASSERT_TRUE(h.click(draw, {select + 10, y}));
    EXPECT_EQ(f.tools.tool_mode, ui::ToolMode::Select);
    EXPECT_TRUE(std::holds_alternative<ui::NoSelection>(f.tools.selection));
}

TEST(Ribbon, ToolsRowAsksForEachToolsWork) {
    test_frame::Harness h(1500, 44);
    RibbonFixture f;
    f.tools.tool = ui::Tool::Tools;
    RibbonRequests requests;
    auto draw = [&] { requests = ribbon_panel(f.state); };
    ASSERT_TRUE(h.frame(draw));
    // Ties a button to the request flag it should raise through a pointer to member, so that one
    // loop can check the whole row.
    struct Button {
        const char* label;
        bool RibbonRequests::* asks;
        bool separator_after;
    };
    const Button buttons[] = {
        {"Recognize text", &RibbonRequests::recognize_text, false}, {"Compare", &RibbonRequests::compare, false},
        {"Merge files", &RibbonRequests::merge_files, false},      {"Split", &RibbonRequests::split, false},
        {"Reduce size", &RibbonRequests::reduce_size, false},      {"Export", &RibbonRequests::export_copy, true},
        {"Print", &RibbonRequests::print, false},                  {"Properties", &RibbonRequests::properties, true},
        {"New blank", &RibbonRequests::new_blank, false},          {"Close", &RibbonRequests::close_document, false},
    };
    float x = ImGui::GetStyle().WindowPadding.x;
    for (const auto& button : buttons) {
        const float width = ui::widgets::text_size(ui::widgets::regular_font(), 13, button.label).x + 42;
        bool clicked = false;
        auto record = [&] {
            draw();
            // draw replaces requests on each call, so the flag has to be collected after every
            // draw or a later frame of the same click would lose it.
            clicked |= requests.*button.asks;
        };
        ASSERT_TRUE(h.click(record, {x + width / 2, 22}));
        EXPECT_TRUE(clicked) << button.label;
        // Moves to the next button's left edge: this button, a gap of 3, and where a separator
        // follows, its 9 and a further gap of 3.
        x += width + 3 + (button.separator_after ? 9 + 3 : 0);
    }
}

TEST(Ribbon, EditRowChoosesTheLinkMode) {
    test_frame::Harness h(1400, 44);
    RibbonFixture f;
    f.tools.tool = ui::Tool::Edit;
    f.tools.tool_mode = ui::ToolMode::SelectPicture;
    auto draw = [&] { ribbon_panel(f.state); };
    ASSERT_TRUE(h.frame(draw));
    auto width = [](const char* label, bool selected) {
        return ui::widgets::text_size(selected ? ui::widgets::semibold_font() : ui::widgets::regular_font(), 13, label).x + 42;
    };
    float x = ImGui::GetStyle().WindowPadding.x;
    x += width("Select picture", true) + 3;
    x += width("Edit text", false) + 3;
    x += width("Add text", false) + 3;
    x += width("Add picture", false) + 3;
    // The fifth button's left edge, after four labels of which just the first, the current mode,
    // is semibold. 10 further in is safely past the edge, as a button is at least 42 wide.
    ASSERT_TRUE(h.click(draw, {x + 10, 22}));
    EXPECT_EQ(f.tools.tool_mode, ui::ToolMode::AddLink);
}

// What the pointer can reach along the ribbon's middle, one frame per probe: the ids hovered.
std::set<ImGuiID> reachable(test_frame::Harness& h, const std::function<void()>& draw, float width) {
    std::set<ImGuiID> ids;
    // Steps of 5 cannot jump over a button, since even an empty label would make one 42 wide.
    for (float x = 2; x < width; x += 5) {
        EXPECT_TRUE(h.frame(draw, {ui::shell::PointerMoved{x, 22}}));
        // An id of 0 means nothing is hovered, as over gaps and separators. The id of the last
        // probe stays in GImGui on return, and the arrow test below relies on that.
        if (GImGui->HoveredId != 0) ids.insert(GImGui->HoveredId);
    }
    return ids;
}

// Every row at the widths of the default (1180) and the smallest (760) window, less the tool
// strip and the panel's padding: a row too wide keeps an arrow at each end that never moves,
// one click moves it by most of a view, and every button of the row comes into reach.
TEST(Ribbon, EveryButtonOfEveryRowIsReachableAndTheArrowsStayPut) {
    struct Row {
        ui::Tool tool;
        bool picture = false;
    };
    const Row rows[] = {{ui::Tool::View}, {ui::Tool::Comment}, {ui::Tool::Edit}, {ui::Tool::Edit, true}, {ui::Tool::Tools}};
    for (float window : {1180.0f, 760.0f}) {
        // Takes 76 for the tool strip and 20 for padding, which leaves 1084 and 664 to scroll
        // within.
        const float width = window - 76 - 20;
        for (const auto& row : rows) {
            SCOPED_TRACE(::testing::Message() << window << " tool " << static_cast<int>(row.tool) << " " << row.picture);
            RibbonFixture f;
            f.tools.tool = row.tool;
            // A selected picture gives the Edit tool a different row, with buttons that act on the
            // picture.
            if (row.picture) f.tools.selection = ui::PictureSelection{0, 0};
            RibbonRequests requests;
            float panel = 3000;
            auto draw = [&] {
                ImGui::SetCursorPos({0, 0});
                ImGui::BeginChild("panel", {panel, 44});
                RibbonRequests r = ribbon_panel(f.state);
                // Copies just a nonzero action, so one that is triggered at any time during the
                // test is still there when it is checked at the end.
                if (r.picture_action) requests.picture_action = r.picture_action;
                ImGui::EndChild();
            };
            // Wide enough for any row: what a user could click.
            test_frame::Harness wide(3000, 44);
            ASSERT_TRUE(wide.frame(draw));
            // ImGui learns a window's content size from the frame before, so the scroll range is
            // right from the second frame on.
            ASSERT_TRUE(wide.frame(draw));
            // ImGui derives ids from names and the windows they lie in, not from positions, so ids
            // found in this wide panel can be compared with those found in the narrow one.
            std::set<ImGuiID> all = reachable(wide, draw, 3000);
            ASSERT_GT(all.size(), 4u);

            panel = width;
            test_frame::Harness h(width + 40, 44);
            ASSERT_TRUE(h.frame(draw));
            ASSERT_TRUE(h.frame(draw));
            std::set<ImGuiID> seen = reachable(h, draw, width);
            const ImGuiID more = GImGui->HoveredId;  // the probe's last point: the right arrow
            // std::includes needs sorted ranges, which a std::set provides. If one id of the wide
            // row is missing, the row does not fit.
            const bool overflows = !std::includes(seen.begin(), seen.end(), all.begin(), all.end());
            if (!overflows) continue;
            // Had the last probe hit an ordinary button, its id would be in the wide set too; an
            // arrow's id appears just in the narrow panel.
            ASSERT_EQ(all.count(more), 0u) << "the right end shows no arrow";
            ImGuiWindow* child = nullptr;
            // ImGui puts the parent's name and a slash before a child window's name, hence the
            // search for a part of it. Active leaves out windows not drawn in the current frame.
            for (ImGuiWindow* w : GImGui->Windows)
                if (w->Active && std::string_view(w->Name).find("/ribbon") != std::string_view::npos) child = w;
            ASSERT_NE(child, nullptr);
            for (int click = 0; click < 12; ++click) {
                const float before = child->Scroll.x;
                ASSERT_TRUE(h.click(draw, {width - 10, 22}));
                ASSERT_TRUE(h.frame(draw));
                // Under the pointer is still the arrow, greyed at the end of the row.
                EXPECT_EQ(GImGui->HoveredId, more) << "click " << click;
                const auto now = reachable(h, draw, width);
                // Adds what this scroll position brings into reach; the union over the positions
                // is compared with the wide row at the end.
                seen.insert(now.begin(), now.end());
                // An unchanged scroll means the end is reached. The first click is exempt so that
                // the check on its distance below always runs.
                if (child->Scroll.x == before && click > 0) break;
                // The first click moves by most of a view, or to the end when less is left.
                if (click == 0) {
                    EXPECT_TRUE(child->Scroll.x - before > width / 2 || child->Scroll.x >= child->ScrollMax.x - 0.5f)
                        << child->Scroll.x << " of " << child->ScrollMax.x;
                }
            }
            // Clicking on at the end deleted nothing.
            EXPECT_EQ(requests.picture_action, 0);
            for (ImGuiID id : all) EXPECT_EQ(seen.count(id), 1u) << "a button never came into reach";
        }
    }
}

TEST(Ribbon, ModeAndKindButtons) {
    test_frame::Harness h;
    ui::ToolState tools{.tool = ui::Tool::Comment, .tool_mode = ui::ToolMode::Markup, .tool_variant = 0};
    tools.tool_colour = {1, 2, 3};
    ImVec2 underline, shape;
    auto draw = [&] {
        auto accents = ui::accent_pair(tools.tool);
        underline = ImGui::GetCursorScreenPos();
        mode_button(tools, accents, ui::ToolMode::Markup, 1, 82, "Underline", "Underline text");
        ImGui::SameLine();
        shape = ImGui::GetCursorScreenPos();
        tool_kind_button(accents, tools, ui::ToolMode::Shape, 58, "Shapes", "Draw shapes");
    };
    ASSERT_TRUE(h.frame(draw));
    // Markup with variant 0 does not select the Underline button; a click sets its variant.
    ASSERT_TRUE(h.click(draw, {underline.x + 10, underline.y + 16}));
    // The mode was Markup already, so it is the variant that tells Underline apart, and the colour
    // follows it.
    EXPECT_EQ(tools.tool_variant, 1);
    EXPECT_EQ(tools.tool_colour, (ui::Rgb{220, 38, 38}));
    // The kind button keeps the variant and takes the mode's colour.
    tools.tool_colour = {1, 2, 3};
    // Both steps end in the same red, so the colour was put back to 1, 2, 3 first; otherwise the
    // last check could pass on the colour left by Underline.
    ASSERT_TRUE(h.click(draw, {shape.x + 10, shape.y + 16}));
    EXPECT_EQ(tools.tool_mode, ui::ToolMode::Shape);
    EXPECT_EQ(tools.tool_variant, 1);
    EXPECT_EQ(tools.tool_colour, (ui::Rgb{220, 38, 38}));
}

TEST(Ribbon, Fill) {
    EXPECT_EQ(ribbon_fill(ui::Tool::View, false), ui::widgets::mix_colours(ui::widgets::WHITE, IM_COL32(220, 238, 251, 255), 0.45f));
    // With the flag set, View loses its own tint and gets the same fill as the Tools row.
    EXPECT_EQ(ribbon_fill(ui::Tool::View, true), ribbon_fill(ui::Tool::Tools, false));
}

}  // namespace

#include "ui/soft_raster.hpp"

#include <filesystem>

namespace {

TEST(TopBar, PageBarPlacement) {
    // Room for the whole bar: centred.
    auto wide = place_page_bar(0, 1200, 400, 1000);
    ASSERT_TRUE(wide);
    // The bar is 372 wide, and centred in 1200 it starts at 600 - 186 = 414, clear of both limits.
    EXPECT_FLOAT_EQ(wide->width, 372);
    EXPECT_FLOAT_EQ(wide->x, 600 - 186);
    // Shifted right to keep 8 from the toolbar's end.
    auto shifted = place_page_bar(0, 1200, 500, 1000);
    ASSERT_TRUE(shifted);
    // Centring would again give 414, which lies under a toolbar ending at 500, so the start moves
    // to 500 + 8.
    EXPECT_FLOAT_EQ(shifted->x, 508);
    // Narrow from 196 free units, none below.
    auto narrow = place_page_bar(0, 800, 400, 400 + 16 + 196);
    ASSERT_TRUE(narrow);
    EXPECT_FLOAT_EQ(narrow->width, 196);
    EXPECT_GE(narrow->x, 408);
    // The free span is 212, which is the bar's 196 with 8 at either side. Together with the check
    // above, this leaves 408 as the one possible start.
    EXPECT_LE(narrow->x + 196, 400 + 16 + 196 - 8);
    EXPECT_FALSE(place_page_bar(0, 800, 400, 400 + 16 + 195));
    auto full = place_page_bar(0, 800, 0, 16 + 372);
    ASSERT_TRUE(full);
    EXPECT_FLOAT_EQ(full->width, 372);
}

TEST(TopBar, ButtonsFollowTheDocument) {
    test_frame::Harness h(1100, 48);
    ui::toolbar::TopBarState state;
    PageBarState pages{.page_count = 3};
    TopBarRequests requests;
    int more_drawn = 0;
    auto draw = [&] {
        TopBarRequests r = top_bar(state, pages, [&] { ++more_drawn; }, {});
        requests.open |= r.open;
        requests.save |= r.save;
        requests.undo |= r.undo;
        requests.share |= r.share;
    };
    ASSERT_TRUE(h.frame(draw));
    // The buttons start after the logo, the name and the separator.
    float name = ui::widgets::text_size(ui::widgets::semibold_font(), 15, "Pelagrin PDF").x;
    // Adds up what comes before the first button: window padding, the logo with its gaps, the
    // measured name, and a separator of 9 with space around it. A change to the name's text or
    // font has to be made here too.
    float open_x = ImGui::GetStyle().WindowPadding.x + 4 + 2 + 26 + 10 + name + 12 + 9 + 2;
    // Buttons are 32 wide and 2 apart, so their middles lie 34 from one another.
    auto button = [&](int i) { return ImVec2(open_x + i * 34 + 16, 24); };
    ASSERT_TRUE(h.click(draw, button(1)));
    EXPECT_FALSE(requests.save);  // no document
    ASSERT_TRUE(h.click(draw, button(0)));
    EXPECT_TRUE(requests.open);

    state.document_open = true;
    state.modified = true;
    ASSERT_TRUE(h.click(draw, button(1)));
    EXPECT_TRUE(requests.save);
    ASSERT_TRUE(h.click(draw, button(3)));
    EXPECT_TRUE(requests.share);
    // Four buttons, a separator of 9 and a gap of 2 come before undo; 16 reaches its middle.
    float undo_x = open_x + 4 * 34 + 9 + 2 + 16;
    ASSERT_TRUE(h.click(draw, {undo_x, 24}));
    EXPECT_FALSE(requests.undo);  // the undo list is empty
    state.undo_count = 1;
    ASSERT_TRUE(h.click(draw, {undo_x, 24}));
    EXPECT_TRUE(requests.undo);
    // Two places past undo is the button whose content the callback draws; the extra frame gives
    // that content a draw after the click.
    ASSERT_TRUE(h.click(draw, {undo_x + 2 * 34, 24}));
    ASSERT_TRUE(h.frame(draw));
    EXPECT_GT(more_drawn, 0);
}

// The top bar, tool strip, View ribbon and hint line put together as the window will have
// them, for people to look at.
TEST(TopBar, Picture) {
    test_frame::Harness h(1000, 300);
    ImGui::StyleColorsLight();
    ui::ToolState tools{.tool = ui::Tool::View, .document_open = true};
    PageBarState pages{.document_open = true, .page_count = 12, .current_page = 2, .zoom = 1.25f, .fit_mode = FitMode::None};
    bool thumbnails = true, find = false;
    // Refers to the zoom and fit mode held by pages, so the page bar and the ribbon show the same
    // values.
    RibbonState ribbon{tools, pages.zoom, pages.fit_mode, thumbnails, find};
    ui::StatusNotice none;
    auto panel = [](const char* name, ImVec2 at, ImVec2 size, ImU32 fill, ImVec2 padding, auto body) {
        ImGui::SetNextWindowPos(at);
        ImGui::SetNextWindowSize(size);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, fill);
        ImGui::Begin(name, nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleColor();
        // Begin has taken the padding, rounding and fill by now, so the styles are popped before
        // the body and do not carry over to windows it opens itself.
        ImGui::PopStyleVar(2);
        body();
        ImGui::End();
    };
    auto frame = [&] {
        test_frame::run(h.shell(), [&](ui::shell::Shell&) {
            ImGui::GetIO().DeltaTime = 0.1f;  // the fades finish in the two first frames
            ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, {1000, 300}, IM_COL32(233, 237, 243, 255));
            panel("top", {0, 0}, {1000, 48}, ui::widgets::WHITE, {8, 0},
                  [&] { top_bar({.document_open = true, .modified = true, .undo_count = 1, .tool = ui::Tool::View}, pages, {}, {}); });
            panel("strip", {0, 48}, {76, 226}, ui::widgets::TOOL_STRIP_FILL, {0, 0}, [&] { ui::widgets::tool_tabs(tools); });
            panel("ribbon", {76, 48}, {924, 44}, ribbon_fill(tools.tool, false), {10, 0}, [&] { ribbon_panel(ribbon); });
            panel("hint", {0, 274}, {1000, 26}, ui::widgets::WHITE, {0, 0},
                  [&] { hint_row({.status = &none, .document_open = true, .tool = tools.tool, .mode = tools.tool_mode}, {}); });
        });
    };
    for (int i = 0; i < 3; ++i) frame();
    test_raster::Canvas canvas(1000, 300, {1, 1, 1, 1});
    // ImGui's draw data is valid until the next frame begins, so the picture is made straight
    // after the last one.
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    ASSERT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/bars.png"));
    // The selected View tile is drawn in its light accent.
    ImVec4 tile = canvas.pixel(12, 48 + 6 + 58 + 30);
    // Red and blue are compared with View's light accent, 220 and 251, within 3 to allow for
    // blending and rounding.
    EXPECT_NEAR(tile.x * 255, 220, 3);
    EXPECT_NEAR(tile.z * 255, 251, 3);
}

}  // namespace
