/*
 * Draws the toolkit's widgets in headless frames and checks their sizes, colours, fades and
 * answers to clicks and keys. Apart from the plain colour arithmetic, a test keeps its widgets in
 * a draw lambda that runs once per frame and stores what it saw in captured locals: rectangles,
 * counters, fade amounts. The test then changes a captured flag, moves the pointer or sets the
 * frame's time step, and draws again. Click positions come from an earlier frame's layout, so a
 * frame must be drawn before the first click. Some tests read ImGui's finished draw data instead,
 * to see which colours reached the screen and where.
 */
#include "ui/widgets/widgets.hpp"

#include "ui/headless_frame.hpp"

#include <GLFW/glfw3.h>
#include <imgui_internal.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>

namespace {

using namespace ui::widgets;
using ui::icons::NO_ICON;

// In screen coordinates, ready to be used as a click position. The response must come from a frame
// already drawn, as a default one has no real rectangle.
ImVec2 centre(const Response& r) { return {(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; }
float width(const Response& r) { return r.max.x - r.min.x; }

// Expected values are worked out by hand with 8-bit rounding. Premultiplying 200 at alpha 128
// gives 200 × 128 / 255 = 100.4, so 100; going back, 14 at alpha 90 gives 14 × 255 / 90 = 39.7, so
// 40.
TEST(Widgets, MixColours) {
    const ImU32 a = rgb(10, 20, 30), b = rgb(200, 100, 0);
    // Amounts outside 0 to 1 are held at the ends, so an overshooting fade cannot run past either
    // colour.
    EXPECT_EQ(mix_colours(a, b, -1), a);
    EXPECT_EQ(mix_colours(a, b, 2), b);
    EXPECT_EQ(mix_colours(rgb(0, 0, 0), rgb(1, 3, 5), 0.5f), rgb(1, 2, 3));  // 0.5, 1.5, 2.5 away from zero
    // From transparent the tint is read premultiplied: at half way, half the colour at half alpha,
    // which is (119, 121, 123, 128) in straight form and blends as the premultiplied value would.
    EXPECT_EQ(mix_colours(TRANSPARENT, HOVER_FILL, 0.5f), IM_COL32(119, 121, 123, 128));
    // At amount 0 the whole value is zero, not the tint's colour with zero alpha.
    EXPECT_EQ(mix_colours(TRANSPARENT, HOVER_FILL, 0), 0u);
    // A translucent input is premultiplied before it is mixed.
    EXPECT_EQ(mix_colours(IM_COL32(200, 100, 50, 128), IM_COL32(200, 100, 50, 128), 0.3f), IM_COL32(100, 50, 25, 128));
    // The veil over dialogs, given premultiplied.
    EXPECT_EQ(from_premultiplied(14, 18, 26, 90), IM_COL32(40, 51, 74, 90));
    // Black has nothing to scale up: each channel stays 0 and the alpha passes through.
    EXPECT_EQ(from_premultiplied(0, 0, 0, 46), IM_COL32(0, 0, 0, 46));
}

TEST(Widgets, Sizes) {
    test_frame::Harness h;
    std::array<Response, 7> r;
    ASSERT_TRUE(h.frame([&] {
        r[0] = button(NO_ICON, "OK");
        r[1] = button(NO_ICON, "A much longer label than the minimum");
        r[2] = button(29, "A much longer label than the minimum");
        r[3] = primary_button(NO_ICON, "Go", PRIMARY_BLUE);
        r[4] = tool_button(12, "", false, ui::accent_pair(ui::Tool::View));
        r[5] = tool_button(12, "Select", true, ui::accent_pair(ui::Tool::View));
        r[6] = icon_button(88, "Close");
    }));
    // Measured with the same font and size as the button's label, so the expected widths follow
    // the font and only the padding is fixed here.
    float label = text_size(regular_font(), 13.5f, "A much longer label than the minimum").x;
    // "OK" is too short to fill a button, so the minimum width of 76 applies; the primary button's
    // minimum is 84. The long label gets 28 of padding, and an icon adds 22 more, which makes 50.
    EXPECT_FLOAT_EQ(width(r[0]), 76);
    EXPECT_FLOAT_EQ(width(r[1]), label + 28);
    EXPECT_FLOAT_EQ(width(r[2]), label + 50);
    EXPECT_FLOAT_EQ(width(r[3]), 84);
    // Without a label the tool button shrinks to its icon, 36 wide. With one, the active button's
    // text is measured in the semibold font, which is not as wide as the regular one used above.
    EXPECT_FLOAT_EQ(width(r[4]), 36);
    EXPECT_FLOAT_EQ(width(r[5]), text_size(semibold_font(), 13, "Select").x + 42);
    EXPECT_FLOAT_EQ(width(r[6]), 32);
    for (const Response& one : r) EXPECT_FLOAT_EQ(one.max.y - one.min.y, 32);
}

TEST(Widgets, ClicksAndDisabledScopes) {
    test_frame::Harness h;
    int plain = 0, small = 0;
    Response where_plain, where_small;
    // Captured by reference, so setting it between frames enables the button in the next one
    // without a second lambda.
    bool small_enabled = false;
    auto draw = [&] {
        where_plain = button(NO_ICON, "OK");
        if (where_plain.clicked) ++plain;
        where_small = small_icon_button(small_enabled, 81, "Delete");
        if (where_small.clicked) ++small;
    };
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, centre(where_plain)));
    EXPECT_EQ(plain, 1);
    ASSERT_TRUE(h.click(draw, centre(where_small)));
    EXPECT_EQ(small, 0);  // disabled: no click
    EXPECT_FALSE(where_small.enabled);
    auto tooltip_shown = [] {
        // ImGui keeps a window object after it was last shown, so finding the tooltip by its
        // internal name is not enough; Active tells whether it was submitted in the latest frame.
        ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
        return tooltip && tooltip->Active;
    };
    EXPECT_FALSE(tooltip_shown());  // and no tooltip
    small_enabled = true;
    ASSERT_TRUE(h.click(draw, centre(where_small)));
    EXPECT_EQ(small, 1);
    EXPECT_TRUE(tooltip_shown());
}

// The fade takes 0.12 s, so a step of 0.03 s moves it by 0.25 and one of 0.06 s by 0.5. The steps
// are given to each frame explicitly, which keeps the result independent of the machine's speed.
TEST(Widgets, HoverFadesLinearly) {
    test_frame::Harness h;
    Response r;
    float amount = -1;
    auto draw = [&] {
        r = tool_button(12, "Select", false, ui::accent_pair(ui::Tool::Comment));
        amount = hover_amount(r);  // a second read in the same frame does not advance it
    };
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_EQ(amount, 0);
    ImVec2 at = centre(r);
    ASSERT_TRUE(h.frame(draw, {ui::shell::PointerMoved{at.x, at.y}}, 0.03f));
    EXPECT_NEAR(amount, 0.25f, 1e-4f);
    EXPECT_TRUE(animating());
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_NEAR(amount, 0.5f, 1e-4f);
    // 0.1 s would add 0.83 to the 0.5 already reached; the amount stops at 1.
    ASSERT_TRUE(h.frame(draw, {}, 0.1f));
    EXPECT_EQ(amount, 1);
    // One more frame with nothing left to move, after which no animation is reported and redrawing
    // can rest.
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_FALSE(animating());
    // Away from the button the fade runs back at the same rate: 1 − 0.06 / 0.12 = 0.5.
    ASSERT_TRUE(h.frame(draw, {ui::shell::PointerMoved{700, 500}}, 0.06f));
    EXPECT_NEAR(amount, 0.5f, 1e-4f);
}

// What a frame meets for the first time is drawn as it is (a window shown under the pointer
// costs no fade frames); a later change still fades.
TEST(Widgets, FirstMetTakesItsStateAtOnce) {
    test_frame::Harness h;
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "met on" : "met off");
        // Each round needs an id of its own: with a shared one the second round would find the
        // first round's state and no longer be a first meeting.
        const ImGuiID id = on ? 501 : 502;
        bool now = on;
        float amount = -1;
        auto draw = [&] { amount = animate_bool(id, now, 0.12f); };
        ASSERT_TRUE(h.frame(draw, {}, 0.03f));
        EXPECT_EQ(amount, on ? 1 : 0);
        // In the second round this also shows that the first id's unfinished fade, no longer
        // drawn, does not count as animating.
        EXPECT_FALSE(animating());
        now = !on;
        ASSERT_TRUE(h.frame(draw, {}, 0.03f));
        // A quarter of the way from the starting state: 1 − 0.25 going off, 0 + 0.25 going on.
        EXPECT_NEAR(amount, on ? 0.75f : 0.25f, 1e-4f);
        EXPECT_TRUE(animating());
    }
}

// The fade's two values share the window's storage, a sorted vector: the second one
// inserted moves the first. A storage with no spare room makes that move certain.
TEST(Widgets, FadeSurvivesItsStorageGrowing) {
    test_frame::Harness h;
    ImGuiStorage storage;
    // An empty ImVector would jump to room for eight entries at its first insertion and hide the
    // move. With a capacity of one it grows only to the size needed, so the second entry forces a
    // new allocation.
    storage.Data.reserve(1);
    float first = -1, second = -1, stored = -1;
    bool on = false;
    auto draw = [&] {
        // Begin points the window back at its own storage, so this has to be set again in every
        // frame, before the first animate_bool.
        ImGui::SetStateStorage(&storage);
        first = animate_bool(77, on, 0.12f);
        // Read between the two calls to catch the value the first one left behind. The default of
        // −1 lies outside the fade's range, so a missing entry cannot pass for a real amount.
        stored = storage.GetFloat(77, -1);
        second = animate_bool(77, on, 0.12f);
    };
    // Met off first: only the frame mark is stored, and the value goes in when the fade starts.
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_EQ(first, 0);
    on = true;
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_NEAR(first, 0.25f, 1e-4f);
    EXPECT_NEAR(stored, 0.25f, 1e-4f);
    EXPECT_NEAR(second, 0.25f, 1e-4f);
    ASSERT_TRUE(h.frame(draw, {}, 0.03f));
    EXPECT_NEAR(first, 0.5f, 1e-4f);
    EXPECT_NEAR(stored, 0.5f, 1e-4f);
}

TEST(Widgets, SegmentedChoice) {
    test_frame::Harness h;
    const std::array<std::string_view, 3> labels = {"Left", "Centre", "Right"};
    std::size_t selected = 0;
    int changes = 0;
    ImVec2 start;
    auto draw = [&] {
        // The cursor is read before the chooser is drawn, as that is its top left corner;
        // afterwards it has moved on.
        start = ImGui::GetCursorScreenPos();
        if (segmented_choice(selected, labels)) ++changes;
    };
    ASSERT_TRUE(h.frame(draw));
    // A segment is its label plus 24, and the row starts 2 inside the frame. The middle of the
    // second segment is therefore start.x + 2 + first + second / 2.
    float first = text_size(regular_font(), 13, "Left").x + 24;
    float second = text_size(regular_font(), 13, "Centre").x + 24;
    ASSERT_TRUE(h.click(draw, {start.x + 2 + first / 2, start.y + 15}));  // the selected one
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(selected, 0u);
    ASSERT_TRUE(h.click(draw, {start.x + 2 + first + second / 2, start.y + 15}));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(selected, 1u);
}

// Disabled, the chooser and a caption are drawn in the disabled grey alone (their usual
// colours are gone) and a click changes nothing.
TEST(Widgets, DisabledChoosersAndCaptionsLookDisabled) {
    test_frame::Harness h;
    const std::array<std::string_view, 2> labels = {"Normal", "Fine"};
    std::size_t selected = 0;
    bool disabled = false;
    ImVec2 start;
    auto draw = [&] {
        ImGui::BeginDisabled(disabled);
        caption("Quality");
        start = ImGui::GetCursorScreenPos();
        segmented_choice(selected, labels);
        ImGui::EndDisabled();
    };
    // Looks for an exact vertex colour in the last frame's draw data, which stays valid only until
    // the next frame begins; call it after a frame, not inside draw.
    auto drawn = [](ImU32 colour) {
        const ImDrawData& data = *ImGui::GetDrawData();
        for (int l = 0; l < data.CmdListsCount; ++l)
            for (const ImDrawVert& v : data.CmdLists[l]->VtxBuffer)
                if (v.col == colour) return true;
        return false;
    };
    for (bool off : {false, true}) {
        SCOPED_TRACE(off ? "disabled" : "enabled");
        disabled = off;
        ASSERT_TRUE(h.frame(draw) && h.frame(draw));
        // Checked in both states: the grey must be absent while enabled as well as present while
        // disabled.
        EXPECT_EQ(drawn(DISABLED), off);
        EXPECT_EQ(drawn(STRONG_TEXT), !off);   // the selected segment's label
        EXPECT_EQ(drawn(CAPTION_TEXT), !off);
    }
    // The loop ends with disabled set, and this click relies on it. It lands 10 inside the second
    // segment, which would be selected if the chooser were enabled.
    const float first = text_size(regular_font(), 13, "Normal").x + 24;
    ASSERT_TRUE(h.click(draw, {start.x + 2 + first + 10, start.y + 15}));
    EXPECT_EQ(selected, 0u);
}

TEST(Widgets, DialogButtons) {
    test_frame::Harness h;
    bool confirm_enabled = false;
    std::optional<std::uint8_t> outcome;
    ImVec2 confirm, cancel;
    auto draw = [&] {
        std::uint8_t o = dialog_buttons("Open", confirm_enabled);
        // The last item dialog_buttons leaves behind is "Cancel", so both click positions are
        // taken from its rectangle; 16 down is half of a button's height of 32.
        confirm = {ImGui::GetItemRectMin().x - 40, ImGui::GetItemRectMin().y + 16};  // left of "Cancel"
        cancel = {ImGui::GetItemRectMin().x + 30, ImGui::GetItemRectMin().y + 16};
        // A click spans several frames, and those without an answer return OUTCOME_STAY. Keeping
        // only the other outcomes stops a later frame from wiping out the one that counted.
        if (o != OUTCOME_STAY) outcome = o;
    };
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, confirm));
    EXPECT_FALSE(outcome);  // disabled: stays open
    confirm_enabled = true;
    ASSERT_TRUE(h.click(draw, confirm));
    EXPECT_EQ(outcome, OUTCOME_CONFIRM);
    outcome.reset();
    ASSERT_TRUE(h.click(draw, cancel));
    EXPECT_EQ(outcome, OUTCOME_CLOSE);
    outcome.reset();
    // Escape must close the dialog even when there is nothing to confirm.
    confirm_enabled = false;
    ASSERT_TRUE(h.key(draw, GLFW_KEY_ESCAPE));
    EXPECT_EQ(outcome, OUTCOME_CLOSE);
}

TEST(Widgets, PanelHeaderReportsHide) {
    test_frame::Harness h;
    int hides = 0;
    auto draw = [&] {
        if (panel_header(8, "Comments", ui::Tool::Comment)) ++hides;
    };
    ASSERT_TRUE(h.frame(draw));
    EXPECT_EQ(hides, 0);
    // Takes the window to span 800 from the left edge; the hide button sits at the right end of
    // the content, so the click goes 16 in from there.
    float right = 800 - ImGui::GetStyle().WindowPadding.x;
    ASSERT_TRUE(h.click(draw, {right - 16, ImGui::GetStyle().WindowPadding.y + 13}));
    EXPECT_EQ(hides, 1);
}

}  // namespace

#include "ui/soft_raster.hpp"

#include <filesystem>

namespace {

// The widgets side by side, for people to look at.
TEST(Widgets, Sheet) {
    test_frame::Harness h(560, 330);
    ui::ToolState tools;
    tools.tool = ui::Tool::Comment;
    std::size_t segment = 1;
    const std::array<std::string_view, 3> labels = {"Left", "Centre", "Right"};
    auto draw = [&] {
        // Drawn first, so that it lies beneath the widgets and covers the window's own background.
        ImGui::GetWindowDrawList()->AddRectFilled({0, 0}, {560, 330}, WHITE);
        panel_header(8, "Comments", ui::Tool::Comment);
        button(29, "Open a file");
        ImGui::SameLine();
        button(NO_ICON, "OK");
        ImGui::SameLine();
        primary_button(NO_ICON, "Open", PRIMARY_BLUE);
        ImGui::SameLine();
        ImGui::BeginDisabled();
        primary_button(59, "Apply redactions", ERROR_RED);
        ImGui::EndDisabled();
        tool_button(33, "Highlight", true, ui::accent_pair(ui::Tool::Comment));
        ImGui::SameLine();
        tool_button(82, "Underline", false, ui::accent_pair(ui::Tool::Comment));
        ImGui::SameLine();
        icon_button(89, "Zoom in");
        ImGui::SameLine();
        small_icon_button(false, 81, "Delete");
        caption("Text size");
        segmented_choice(segment, labels);
        notice_box(NoticeTone::Information, 36, "This document is protected.");
        notice_box(NoticeTone::Warning, 0, "Some pages are scanned.");
        notice_box(NoticeTone::Success, 5, "Saved.");
        dialog_buttons("Open", true);
    };
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.frame(draw));
    test_raster::Canvas canvas(560, 330, {1, 1, 1, 1});
    test_raster::rasterise(*ImGui::GetDrawData(), canvas);
    std::filesystem::create_directories(PELAGRIN_ARTIFACTS_DIR);
    ASSERT_TRUE(test_raster::write_png(canvas, std::string(PELAGRIN_ARTIFACTS_DIR) + "/widgets.png"));
    // The primary button's blue is there.
    int blue = 0;
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x) {
            ImVec4 p = canvas.pixel(x, y);
            // Only red and blue are compared, within about 5 of 255 levels, which allows for
            // rounding in the rasteriser.
            if (std::abs(p.x - 13 / 255.f) < 0.02f && std::abs(p.z - 253 / 255.f) < 0.02f) ++blue;
        }
    // The button is at least 84 × 32; asking for 20 full rows of blue leaves room for its label,
    // edges and corners.
    EXPECT_GT(blue, 84 * 20);
}

}  // namespace

namespace {

TEST(Widgets, ALongNoticeWrapsWithinItsWidth) {
    using namespace ui::widgets;
    test_frame::Harness h(800, 600);
    ImVec2 short_box, long_box;
    const std::string long_text(
        "No printer can be reached: the printing service (CUPS) is not running, so nothing can be printed now.");
    auto draw = [&] {
        ImVec2 top = ImGui::GetCursorScreenPos();
        notice_box(NoticeTone::Warning, 36, "Saved.", 240);
        ImVec2 middle = ImGui::GetCursorScreenPos();
        notice_box(NoticeTone::Warning, 36, long_text, 240);
        ImVec2 bottom = ImGui::GetCursorScreenPos();
        // Heights are the distance the cursor moved, so they include the spacing below the box.
        // Both boxes carry the same spacing and it cancels out in the comparison.
        short_box = {240, middle.y - top.y};
        long_box = {ImGui::GetItemRectMax().x - top.x, bottom.y - middle.y};
    };
    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    EXPECT_GT(long_box.y, short_box.y + ImGui::GetFontSize());  // more than one line
    // No glyph of the long notice reaches past the box.
    const ImDrawData* data = ImGui::GetDrawData();
    // The furthest right vertex in the notice text's colour, over all draw lists; vertex positions
    // are absolute, so the limit is the window's content start plus 240.
    float right = 0;
    for (int l = 0; l < data->CmdListsCount; ++l)
        for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer)
            if (v.col == ICON_TEXT) right = std::max(right, v.pos.x);
    const float box_left = ImGui::FindWindowByName("test")->DC.CursorStartPos.x;
    EXPECT_LE(right, box_left + 240);
}

}  // namespace
