// Frames without a window, as the application's and the widgets' tests will run them.
#include "ui/shell/shell.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <fstream>
#include <iterator>

namespace {

using namespace ui::shell;

// Draws one panel with a button and notes what the shell hands over in each frame. The panel is
// fixed at the top left, so the button covers x from 20 to 120 and y from 20 to 60, and the test's
// clicks at (60, 40) hit it.
class Recorder final : public Application {
public:
    // Changes the events in place before ImGui sees them, so the position put in here is the one
    // `update` later reads as the mouse position.
    void raw_input_hook(Shell&, RawInput& input) override {
        // As the pointer-kept rule does: a "pointer gone" becomes a move to a known place.
        for (auto& event : input.events)
            if (std::holds_alternative<PointerGone>(event)) event = PointerMoved{7, 8};
    }

    void update(Shell& shell) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos(ImVec2(20, 20));
        if (ImGui::Button("OK", ImVec2(100, 40))) ++clicks;
        ImGui::End();
        shell.set_title("Untitled.pdf * - Pelagrin PDF");
        dropped = shell.dropped_files();
        // The count goes up only in frames with a close request, because `&&` stops before the
        // increment otherwise. The first request is cancelled and the second goes through.
        if (shell.close_requested() && ++close_requests == 1) shell.cancel_close();
        mouse = ImGui::GetIO().MousePos;
    }

    int clicks = 0;
    int close_requests = 0;
    std::vector<std::filesystem::path> dropped;
    ImVec2 mouse;
};

RawInput input(std::vector<InputEvent> events) {
    RawInput raw;
    raw.events = std::move(events);
    return raw;
}

TEST(HeadlessShell, ClicksTitleDropsCloseAndTheHook) {
    auto shell = Shell::headless();
    Recorder app;
    ASSERT_TRUE(shell->run_headless_frame(app));
    // The frame before this one creates the panel: ImGui looks for the window under the pointer
    // among those it already knows.
    ASSERT_TRUE(shell->run_headless_frame(app, input({PointerMoved{60, 40}})));
    // Press and release in one frame: ImGui sees the press now and the release next frame.
    ASSERT_TRUE(shell->run_headless_frame(app, input({PointerButtonEvent{PointerButton::Primary, true, 60, 40},
                                                      PointerButtonEvent{PointerButton::Primary, false, 60, 40}})));
    EXPECT_EQ(app.clicks, 0);
    ASSERT_TRUE(shell->run_headless_frame(app));
    // An ImGui button reports its click on release by default, which is why the count lags one
    // frame behind the press.
    EXPECT_EQ(app.clicks, 1);
    EXPECT_EQ(shell->title(), "Untitled.pdf * - Pelagrin PDF");

    ASSERT_TRUE(shell->run_headless_frame(app, input({PointerGone{}})));
    // ImGui would otherwise have no valid position here; 7 and 8 come from the hook.
    EXPECT_EQ(app.mouse.x, 7);
    EXPECT_EQ(app.mouse.y, 8);

    ASSERT_TRUE(shell->run_headless_frame(app, {}, {"/tmp/a.pdf", "/tmp/b.pdf"}));
    EXPECT_EQ(app.dropped, (std::vector<std::filesystem::path>{"/tmp/a.pdf", "/tmp/b.pdf"}));
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(app.dropped.empty());  // once only

    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_FALSE(shell->closing());  // the first request was cancelled
    ASSERT_TRUE(shell->run_headless_frame(app, {}, {}, true));
    EXPECT_TRUE(shell->closing());
    // Two requests were seen, not one for each frame that was run.
    EXPECT_EQ(app.close_requests, 2);
}

TEST(HeadlessShell, ServicesWithoutAWindow) {
    // Backend and size are given explicitly; both are read back below, the size in the frame
    // itself.
    auto shell = Shell::headless(GraphicsBackend::DirectX12, 800, 600);
    EXPECT_EQ(shell->backend(), GraphicsBackend::DirectX12);

    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // A missing font file gives no bytes and no error here; it would show when the font is added.
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto font = shell->add_font(bytes, 13.5f);
    ASSERT_TRUE(font) << shell_error_text(font.error());

    // Textures take four bytes for each pixel: 2 by 1 needs 8, and 1 by 1 needs 4. The 2 by 2
    // below would need 16, so its 4 bytes are refused with a Texture error.
    auto a = shell->create_texture(2, 1, std::vector<std::uint8_t>(8, 0));
    auto b = shell->create_texture(1, 1, std::vector<std::uint8_t>(4, 0));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->id(), b->id());
    auto wrong = shell->create_texture(2, 2, std::vector<std::uint8_t>(4, 0));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().kind, ShellErrorKind::Texture);
    // The four bytes are right for one pixel, yet no pointer shape is made here.
    EXPECT_FALSE(shell->create_pointer_shape(std::vector<std::uint8_t>(4, 0), 1, 1, 0, 0));

    shell->set_clipboard_text("text");
    EXPECT_EQ(shell->clipboard_text(), "text");
    EXPECT_FALSE(shell->repaint_due());
    shell->repaint_handle().request_repaint_after(std::chrono::milliseconds(100));
    // The request asks for 100 ms, but it counts as due at once, so tests need not sleep.
    EXPECT_TRUE(shell->repaint_due());

    struct Draws final : Application {
        void update(Shell&) override {
            size = ImGui::GetIO().DisplaySize;
            // Read inside the frame, since the atlas has to be built before anything is drawn with
            // it.
            font_built = ImGui::GetIO().Fonts->IsBuilt();
        }
        ImVec2 size;
        bool font_built = false;
    } app;
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(app.size.x, 800);
    EXPECT_EQ(app.size.y, 600);
    EXPECT_TRUE(app.font_built);
    // None of the calls above ran a frame of their own.
    EXPECT_EQ(shell->frame_count(), 1u);
}

}  // namespace

namespace {

// A window fitted to its content, whose content grows when asked.
class Growing final : public Application {
public:
    int rows = 1;
    void update(Shell&) override {
        ImGui::Begin("fitted", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
        // The number makes each label different; ImGui derives a button's identity from its label,
        // and equal ones would clash.
        for (int i = 0; i < rows; ++i) ImGui::Button(("row " + std::to_string(i)).c_str(), ImVec2(120, 30));
        ImGui::End();
        // Looked up after `End`, when the window surely exists. The size is the one this frame
        // used, not the one its content now asks for.
        height = ImGui::FindWindowByName("fitted")->Size.y;
    }
    float height = 0;
};

TEST(Headless, AFrameThatGrewAWindowIsFollowedUntilTheSizeHolds) {
    auto shell = Shell::headless();
    Growing app;
    // A new window is measured unseen first, then shown at its size.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_TRUE(shell->layout_settling());
    // The limit keeps a layout that never settles from hanging the test; the check after the loop
    // then fails instead.
    for (int i = 0; i < 4 && shell->layout_settling(); ++i) ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(shell->layout_settling());
    const float one_row = app.height;

    // Rows added: that frame still has the old size and asks for the next.
    app.rows = 4;
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_EQ(app.height, one_row);
    EXPECT_TRUE(shell->layout_settling());
    ASSERT_TRUE(shell->run_headless_frame(app));
    // Three more rows of 30 make at least 90, so growth of more than 80 shows that all of them
    // were fitted in one step.
    EXPECT_GT(app.height, one_row + 80);
    EXPECT_FALSE(shell->layout_settling());

    // Nothing changed: no frame is asked for.
    ASSERT_TRUE(shell->run_headless_frame(app));
    EXPECT_FALSE(shell->layout_settling());
}

}  // namespace
