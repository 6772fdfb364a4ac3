// A press and a release that arrive in one frame, as a touchpad tap sends them, are a click.
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/page_files.hpp"

#include "ui/icons/icons.hpp"

#include "ui/headless_frame.hpp"
#include "ui/items.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

using namespace ui::dialogs;
using namespace ui::shell;

// The dispatcher drawn for frames over an empty window, keeping what the dialog asks for.
struct DialogRun {
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 1000, 760);
    // The dialog on show. show_dialogs works on it in place, so a test can read or change its
    // state between frames.
    Dialog slot;
    // Gathers over all frames, so a count of one also rules out a second request from the same
    // click.
    std::vector<DialogRequest> requests;

    explicit DialogRun(Dialog dialog) : slot(std::move(dialog)) {}
    // All the events reach the dialog in a single frame; a request it returns is moved to the end
    // of the list.
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        return test_frame::run(*shell, [&](Shell&) {
            if (auto request = show_dialogs(slot)) requests.push_back(std::move(*request));
        }, std::move(input));
    }
    // Press and release in one frame where the pointer already is.
    bool tap(ImVec2 at) {
        // An empty frame follows the tap, so that a request made one frame after the release is
        // gathered too.
        return frame(std::vector<InputEvent>{PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                                             PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               frame();
    }
};

TEST(QuickClicks, TheTextBoxDialogTakesATapOnOk) {
    // The pointer either rests on the button a frame before the tap or arrives with it, in which
    // case the button was not hovered in an earlier frame.
    for (bool moved_in_the_same_frame : {false, true}) {
        SCOPED_TRACE(moved_in_the_same_frame ? "moved in the tap's frame" : "moved before");
        DialogRun run(TextBoxDialog{});
        auto& requests = run.requests;
        auto frame = [&](std::vector<InputEvent> events = {}) { return run.frame(std::move(events)); };
        // The text is typed without a click first, so the box must have taken the keyboard by
        // itself in the opening frames.
        ASSERT_TRUE(frame() && frame() && frame({TextEvent{'H'}, TextEvent{'i'}}) && frame());
        ASSERT_EQ(std::get<TextBoxDialog>(run.slot).text, "Hi");
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        ASSERT_NE(dialog, nullptr);
        // The OK button's place, found without hovering it before the tap.
        const ImVec2 ok{dialog->Pos.x + 20 + 42, dialog->Pos.y + dialog->Size.y - 20 - 16};
        std::vector<InputEvent> tap{PointerButtonEvent{PointerButton::Primary, true, ok.x, ok.y},
                                    PointerButtonEvent{PointerButton::Primary, false, ok.x, ok.y}};
        // The move goes in front of the press, or the press would come before the pointer's
        // arrival.
        if (moved_in_the_same_frame) tap.insert(tap.begin(), PointerMoved{ok.x, ok.y});
        else ASSERT_TRUE(frame({PointerMoved{ok.x, ok.y}}));
        ASSERT_TRUE(frame(std::move(tap)) && frame() && frame());
        ASSERT_EQ(requests.size(), 1u);
        auto* added = std::get_if<AddTextBox>(&requests[0]);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->text, "Hi");
    }
}

}  // namespace

namespace {

// The id of a button of ours (its icon, then its label) drawn straight in the window.
ImGuiID button_id(const ImGuiWindow& window, int icon, std::string_view label) {
    // ImGui seeds each id with the one around it: the window's id seeds the icon's, which seeds
    // the label's. The order and the int's size must match how the button is drawn, or the search
    // finds nothing.
    const ImGuiID seed = ImHashData(&icon, sizeof icon, window.ID);
    return ImHashStr(label.data(), label.size(), seed);
}

TEST(SplitDialog, ABadRangeKeepsTheDialogWithWhatWasTypedAndSaysWhy) {
    SplitOptions options;
    options.mode = 0;
    // The first range fits the 10 pages and the second does not, so one bad part is enough to hold
    // back the whole split.
    options.ranges = "2-4; 20";
    options.prefix = "part";
    options.folder = "/tmp";
    options.page_count = 10;
    DialogRun run(options);
    auto& slot = run.slot;
    auto& requests = run.requests;
    auto frame = [&](std::vector<InputEvent> events = {}) { return run.frame(std::move(events)); };
    ASSERT_TRUE(frame() && frame() && frame());
    ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
    ASSERT_NE(dialog, nullptr);
    // The callback draws a frame with the pointer at each place the search tries.
    auto split = test_items::find_item("##dialog", button_id(*dialog, ui::icons::NO_ICON, "Split"),
                                       [&](ImVec2 at) { return frame({PointerMoved{at.x, at.y}}); });
    ASSERT_TRUE(split);
    ASSERT_TRUE(run.tap(*split) && frame());
    EXPECT_TRUE(requests.empty());
    ASSERT_TRUE(std::holds_alternative<SplitOptions>(slot));
    EXPECT_EQ(std::get<SplitOptions>(slot).ranges, "2-4; 20");
    EXPECT_EQ(std::get<SplitOptions>(slot).error, "page 20 is outside 1-10");

    // Put right, it goes.
    std::get<SplitOptions>(slot).ranges = "2-4; 10";
    ASSERT_TRUE(frame() && frame());
    // Searched for again, since the button may have moved with the error message.
    split = test_items::find_item("##dialog", button_id(*dialog, ui::icons::NO_ICON, "Split"),
                                  [&](ImVec2 at) { return frame({PointerMoved{at.x, at.y}}); });
    ASSERT_TRUE(split);
    ASSERT_TRUE(run.tap(*split));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SplitRequest>(requests[0]));
}

}  // namespace
