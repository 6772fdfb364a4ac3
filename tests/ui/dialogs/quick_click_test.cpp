// A press and a release that arrive in one frame, as a touchpad tap sends them, are a click.
#include "ui/dialogs/dialogs.hpp"

#include "ui/headless_frame.hpp"
#include "ui/items.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

namespace {

using namespace ui::dialogs;
using namespace ui::shell;

TEST(QuickClicks, TheTextBoxDialogTakesATapOnOk) {
    for (bool moved_in_the_same_frame : {false, true}) {
        SCOPED_TRACE(moved_in_the_same_frame ? "moved in the tap's frame" : "moved before");
        auto shell = Shell::headless(GraphicsBackend::OpenGl, 1000, 760);
        Dialog slot = TextBoxDialog{};
        std::vector<DialogRequest> requests;
        auto frame = [&](std::vector<InputEvent> events = {}) {
            RawInput input;
            input.events = std::move(events);
            return test_frame::run(*shell, [&](Shell&) {
                if (auto request = show_dialogs(slot)) requests.push_back(std::move(*request));
            }, std::move(input));
        };
        ASSERT_TRUE(frame() && frame() && frame({TextEvent{'H'}, TextEvent{'i'}}) && frame());
        ASSERT_EQ(std::get<TextBoxDialog>(slot).text, "Hi");
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        ASSERT_NE(dialog, nullptr);
        // The OK button's place, found without hovering it before the tap.
        const ImVec2 ok{dialog->Pos.x + 20 + 42, dialog->Pos.y + dialog->Size.y - 20 - 16};
        std::vector<InputEvent> tap{PointerButtonEvent{PointerButton::Primary, true, ok.x, ok.y},
                                    PointerButtonEvent{PointerButton::Primary, false, ok.x, ok.y}};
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
