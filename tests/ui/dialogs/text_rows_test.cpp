// The text dialog's font and style rows, drawn in headless frames.
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/text_rows.hpp"
#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

using namespace ui::shell;

namespace {

// A fixed list, so the tests do not depend on the fonts of the machine; "Lobster" is entry 3.
const std::vector<std::string> kOffered = {"Sans serif (default)", "Serif (default)", "Monospace (default)", "Lobster"};

struct Rect {
    ImVec2 min, max;
    ImVec2 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
};

// ImGui remembers only the latest item, so this has to be called right after the widget is drawn.
Rect last_item() { return {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()}; }

}  // namespace

TEST(TextRows, OfferedListStartsWithTheDefaults) {
    const auto choices = ui::dialogs::font_choices();
    // Only the three defaults are fixed; what follows them is left open.
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(choices[0], "Sans serif (default)");
    EXPECT_EQ(choices[1], "Serif (default)");
    EXPECT_EQ(choices[2], "Monospace (default)");
}

TEST(TextRows, PickingAnEntrySetsTheFamilyAndPickingItAgainKeepsTheText) {
    test_frame::Harness h;
    std::string family = "Serif (default)";
    const char* before = nullptr;
    std::vector<Rect> entries;
    auto draw = [&] {
        // draw runs once per frame, so the list is emptied first or the entries would pile up.
        entries.clear();
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ui::dialogs::font_list_popup(family, kOffered);
        // Entries are taken to lie one text line with spacing apart, so entry 3 starts three steps
        // below the popup's first line.
        const float step = ImGui::GetTextLineHeightWithSpacing();
        for (std::size_t k = 0; k < kOffered.size(); ++k)
            entries.push_back({{start.x, start.y + step * k}, {start.x + 100, start.y + step * k + ImGui::GetTextLineHeight()}});
    };
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.click(draw, entries[3].centre()));
    EXPECT_EQ(family, "Lobster");
    before = family.data();
    ASSERT_TRUE(h.click(draw, entries[3].centre()));
    EXPECT_EQ(family, "Lobster");
    EXPECT_EQ(family.data(), before);  // the same text, not replaced
}

TEST(TextRows, SizeDragsAtAQuarterPointPerPixelWithinTwoToFourHundred) {
    test_frame::Harness h;
    std::string family = "Not offered";
    float size = 10;
    Rect field;
    auto draw = [&] {
        ui::dialogs::text_font_row(family, size, kOffered);
        field = last_item();
    };
    ASSERT_TRUE(h.frame(draw));
    // Each drag starts at its own point, so that its press is no double click (which would
    // start typing into the field).
    auto drag = [&](float dx, float from) {
        // `from` shifts the press sideways from the field's centre, and `dx` is the whole way
        // dragged.
        const ImVec2 c{field.centre().x + from, field.centre().y};
        ASSERT_TRUE(h.frame(draw, {PointerMoved{c.x, c.y}}));
        ASSERT_TRUE(h.frame(draw, {PointerButtonEvent{PointerButton::Primary, true, c.x, c.y}}));
        // The way is split over four frames, 10 pixels each for a drag of 40, so the field sees a
        // movement and not one jump.
        for (int k = 1; k <= 4; ++k) ASSERT_TRUE(h.frame(draw, {PointerMoved{c.x + dx * k / 4, c.y}}));
        ASSERT_TRUE(h.frame(draw, {PointerButtonEvent{PointerButton::Primary, false, c.x + dx, c.y}}));
        ASSERT_TRUE(h.frame(draw));
    };
    const float start = size;
    drag(40, -30);
    EXPECT_GT(size, start);
    // 40 pixels at 0.25 are 10 points, so the size ends at 20 at most, and at 17.5 or more if up
    // to 10 pixels are lost.
    EXPECT_LE(size, start + 40 * 0.25f);
    EXPECT_GE(size, start + 30 * 0.25f);  // the drag threshold may eat the first pixels
    // 60 pixels would take off 15 points and end at -12, so the lower limit must hold it at 2.
    size = 3;
    drag(-60, 0);
    EXPECT_EQ(size, 2);
    // Without the limit, 15 points more would give 414.
    size = 399;
    drag(60, 30);
    EXPECT_EQ(size, 400);
    size = 1000;  // a value from elsewhere is shown clamped
    ASSERT_TRUE(h.frame(draw));
    EXPECT_EQ(size, 400);
    // A family missing from the list is left as it is by the row.
    EXPECT_EQ(family, "Not offered");
}

TEST(TextRows, BoldItalicAndAnOpaqueColourThatRoundTrips) {
    test_frame::Harness h;
    bool bold = false, italic = false;
    ui::dialogs::Rgb8 colour{10, 200, 255};
    Rect row;
    auto draw = [&] {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        ui::dialogs::text_style_row(bold, italic, colour);
        row = {start, ImGui::GetItemRectMax()};
    };
    ASSERT_TRUE(h.frame(draw));
    // A checkbox is a square of one frame height, so half of it leads to the middle.
    const float box = ImGui::GetFrameHeight();
    ASSERT_TRUE(h.click(draw, {row.min.x + box / 2, row.min.y + box / 2}));
    EXPECT_TRUE(bold);
    EXPECT_FALSE(italic);
    // Steps over the first box, the gap to its label, the label and the gap between items, then
    // half a box into the second.
    const float italic_x = row.min.x + box + ImGui::CalcTextSize("Bold").x + ImGui::GetStyle().ItemInnerSpacing.x +
                           ImGui::GetStyle().ItemSpacing.x + box / 2;
    ASSERT_TRUE(h.click(draw, {italic_x, row.min.y + box / 2}));
    EXPECT_TRUE(italic);
    // Further frames without input, so that any rounding loss in drawing the colour would have
    // time to add up.
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(h.frame(draw));
    EXPECT_EQ(colour, (ui::dialogs::Rgb8{10, 200, 255}));
}
