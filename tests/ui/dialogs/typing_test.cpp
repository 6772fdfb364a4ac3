// Typing into the dialogs as the App's own loop draws them (a frame for each event, then only
// those a repaint asks for): a text box takes Ctrl+A and typing on the first key after its
// dialog opens, a number box after one click, and no box keeps what was typed for another use.
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/id_form.hpp"

#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"
#include "ui/items.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>

namespace {

using namespace ui::shell;

struct AppLoop {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless(GraphicsBackend::OpenGl, 1000, 800);
    ui::App app;

    AppLoop() { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    // The frame of one event, then the frames the loop would draw at once after it.
    bool frame(std::vector<InputEvent> events = {}) {
        RawInput input;
        input.events = std::move(events);
        if (!shell->run_headless_frame(app, std::move(input))) return false;
        for (int i = 0; i < 20; ++i) {
            auto due = shell->repaint_due();
            if (!due || *due > std::chrono::steady_clock::now() + std::chrono::milliseconds(50)) break;
            if (!shell->run_headless_frame(app)) return false;
        }
        return true;
    }
    // All four at once, as a quick chord (or xdotool) arrives.
    bool ctrl_a() {
        return frame({KeyEvent{GLFW_KEY_LEFT_CONTROL, true, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_A, true, GLFW_MOD_CONTROL},
                      KeyEvent{GLFW_KEY_A, false, GLFW_MOD_CONTROL}, KeyEvent{GLFW_KEY_LEFT_CONTROL, false, 0}});
    }
    bool type(std::string_view text) {
        for (char c : text)
            if (!frame({TextEvent{static_cast<char32_t>(c)}})) return false;
        return true;
    }
    bool enter() { return frame({KeyEvent{GLFW_KEY_ENTER, true, 0}}) && frame({KeyEvent{GLFW_KEY_ENTER, false, 0}}); }
    // One click on the widget `labels` names in the dialog's frame, found by the pointer.
    bool click(std::initializer_list<std::string_view> labels) {
        ImGuiWindow* dialog = ImGui::FindWindowByName("##dialog");
        if (!dialog) return false;
        auto at = test_items::find_item("##dialog", test_items::id_in(*dialog, labels),
                                        [&](ImVec2 p) { return shell->run_headless_frame(app, RawInput{{PointerMoved{p.x, p.y}}}).has_value(); });
        if (!at) return false;
        return frame({PointerButtonEvent{PointerButton::Primary, true, at->x, at->y}}) &&
               frame({PointerButtonEvent{PointerButton::Primary, false, at->x, at->y}});
    }
};

TEST(DialogTyping, CtrlAIsTheFirstKeyAFreshDialogTakes) {
    struct Case {
        const char* what;
        ui::dialogs::Dialog dialog;
        std::function<std::string(ui::dialogs::Dialog&)> text;
    } cases[] = {
        {"Edit note", ui::dialogs::NoteDialog{std::nullopt, "the old words", 0, core::pdf::ObjectId(5, 0)},
         [](ui::dialogs::Dialog& d) { return std::get<ui::dialogs::NoteDialog>(d).text; }},
        {"Text box", ui::dialogs::TextBoxDialog{"the old words"},
         [](ui::dialogs::Dialog& d) { return std::get<ui::dialogs::TextBoxDialog>(d).text; }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        AppLoop loop;
        loop.app.dialog() = c.dialog;
        // The frame that opens a dialog asks for the next, which shows it.
        ASSERT_TRUE(loop.frame() && loop.frame());
        ASSERT_TRUE(loop.ctrl_a() && loop.type("new"));
        EXPECT_EQ(c.text(loop.app.dialog()), "new");
    }
}

TEST(DialogTyping, ANumberBoxTakesTypingAfterOneClick) {
    AppLoop loop;
    loop.app.dialog() = ui::dialogs::TextBoxDialog{"words"};
    ASSERT_TRUE(loop.frame() && loop.frame());
    ASSERT_TRUE(loop.click({"text size row", "##size"}));
    ASSERT_TRUE(loop.ctrl_a() && loop.type("24") && loop.enter());
    EXPECT_FLOAT_EQ(std::get<ui::dialogs::TextBoxDialog>(loop.app.dialog()).size, 24);
}

// The password of an ID file is not offered as the password of a new ID.
TEST(DialogTyping, APasswordTypedForAFileIsForgottenWhenMakingANewId) {
    test_frame::Harness h(700, 600);
    ui::dialogs::DigitalIdDialogState form;
    form.password = "file secret";
    auto draw = [&] { (void)ui::dialogs::digital_id_form(520, form); };
    ASSERT_TRUE(h.frame(draw) && h.frame(draw));
    ImGuiWindow* window = ImGui::FindWindowByName("test");
    const int second = 1;
    const ImGuiID make = ImHashStr("Make a new ID", 0, ImHashData(&second, sizeof second, window->ID));
    auto at = test_items::find_item("test", make, [&](ImVec2 p) { return h.frame(draw, {PointerMoved{p.x, p.y}}); });
    ASSERT_TRUE(at);
    ASSERT_TRUE(h.click(draw, *at));
    EXPECT_EQ(form.mode, 1u);
    EXPECT_TRUE(form.password.empty());
    EXPECT_TRUE(form.repeat_password.empty());
}

}  // namespace
