// The window layer's loop in this process, in a private X display: frames come only when
// asked for (from another thread, at once or after a delay), the raw-input hook sees input
// before ImGui, a close request can be cancelled, and the window services answer.
#include "ui/shell/shell.hpp"

#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

struct Seen {
    std::mutex mutex;
    std::vector<std::string> hooked;  // kinds of events the hook saw, in order
    bool imgui_had_press_at_hook = false;
    bool imgui_saw_click = false;
    int close_requests = 0;
    std::vector<std::filesystem::path> dropped;
    std::optional<std::pair<int, int>> cursor_at_click;
    std::string clipboard;
    bool texture_made = false;
    int many_textures_made = 0;
    bool font_added_later = false;
    bool pointer_shape_made = false;
    std::atomic<bool> give_up{false};  // the driver cannot go on: the window closes
};

class Probe final : public Application {
public:
    Probe(Seen& seen, std::atomic<int>& frames, std::atomic<bool>& ready) : seen_(seen), frames_(frames), ready_(ready) {}

    void raw_input_hook(Shell& shell, RawInput& input) override {
        std::lock_guard lock(seen_.mutex);
        // A face added after the first frames: the renderer sends the atlas again (Vulkan starts
        // ImGui's renderer anew) while textures made before stay usable.
        if (frames_ >= 3 && !seen_.font_added_later) {
            std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
            std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            seen_.font_added_later = shell.add_font(bytes, 20.0f).has_value();
        }
        for (const auto& event : input.events) {
            if (std::holds_alternative<PointerMoved>(event)) seen_.hooked.push_back("moved");
            if (auto* b = std::get_if<PointerButtonEvent>(&event)) {
                seen_.hooked.push_back(b->down ? "down" : "up");
                if (b->down && ImGui::GetIO().MouseDown[0]) seen_.imgui_had_press_at_hook = true;
            }
        }
    }

    void update(Shell& shell) override {
        if (frames_ == 0) first_frame(shell);
        // A fresh texture every frame, the last one dropped: retired while it may be in flight.
        auto texture = shell.create_texture(2, 2, std::vector<std::uint8_t>(16, 200));
        if (texture) {
            ImGui::GetBackgroundDrawList()->AddImage(texture->id(), ImVec2(0, 0), ImVec2(50, 50));
            texture_ = std::move(*texture);
        }
        if (shape_) shell.use_pointer_shape(*shape_);
        {
            std::lock_guard lock(seen_.mutex);
            if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
                seen_.imgui_saw_click = true;
                seen_.cursor_at_click = shell.cursor_in_window();
            }
            for (const auto& file : shell.dropped_files()) seen_.dropped.push_back(file);
            if (shell.close_requested() && ++seen_.close_requests == 1) shell.cancel_close();
        }
        if (seen_.give_up) shell.close();
        ++frames_;
    }

private:
    void first_frame(Shell& shell) {
        shell.set_title("Shell test");
        shell.set_clipboard_text("copied from the shell test");
        std::vector<std::uint8_t> arrow(16 * 16 * 4, 255);
        auto shape = shell.create_pointer_shape(arrow, 16, 16, 0, 0);
        std::lock_guard lock(seen_.mutex);
        seen_.clipboard = shell.clipboard_text();
        seen_.texture_made = static_cast<bool>(shell.create_texture(1, 1, std::vector<std::uint8_t>{1, 2, 3, 4}));
        seen_.pointer_shape_made = static_cast<bool>(shape);
        // More textures at once than one Vulkan descriptor pool holds.
        std::vector<Texture> many;
        for (int i = 0; i < 1100; ++i)
            if (auto t = shell.create_texture(1, 1, std::vector<std::uint8_t>{9, 9, 9, 255})) many.push_back(std::move(*t));
        seen_.many_textures_made = static_cast<int>(many.size());
        if (shape) shape_ = std::move(*shape);
        ready_ = true;
    }

    Seen& seen_;
    std::atomic<int>& frames_;
    std::atomic<bool>& ready_;
    Texture texture_;
    std::optional<PointerShape> shape_;
};

// Waits until no frame has come for a while: whatever the start or the last step asked for is
// drawn. The loop's own follow-up frames come within a few milliseconds.
bool frames_settle(const std::atomic<int>& frames) {
    int seen = frames;
    auto since = std::chrono::steady_clock::now();
    return test::wait_until([&] {
        if (frames != seen) {
            seen = frames;
            since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - since >= 400ms;
    }, test::kPatience);
}

class ShellLoop : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(ShellLoop, FramesOnRequestHookBeforeImGuiDropsCancellableClose) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    Seen seen;
    std::atomic<int> frames{0};
    std::atomic<bool> ready{false};
    RepaintHandle handle;
    std::mutex handle_mutex;

    struct Steps {
        int idle_frames = -1, after_request = -1, before_delay = -1, after_delay = -1, after_resize = -1;
        std::string title;
        bool open_after_first_close = false;
        bool drop_taken = false;
        bool later_frame_kept = false;
        std::string timed_out;  // what was waited for in vain
    } steps;

    std::thread driver([&] {
        auto awaited = [&](const char* what, auto&& condition) {
            if (test::wait_until(condition, test::kPatience)) return true;
            steps.timed_out += std::string(what) + "\n";
            return false;
        };
        auto settle = [&](const char* what) {
            if (!frames_settle(frames)) steps.timed_out += std::string("frames to stop ") + what + "\n";
        };
        auto give_up = [&] {
            seen.give_up = true;
            std::lock_guard lock(handle_mutex);
            handle.request_repaint();
        };
        if (!awaited("the first frame", [&] { return ready.load(); })) return give_up();
        auto window = test::find_window(x.display(), "Shell test", test::kPatience);
        if (!window) {
            steps.timed_out += "the window\n";
            return give_up();
        }
        steps.title = test::window_name(x.display(), *window);
        settle("after the start");

        int settled = frames;
        std::this_thread::sleep_for(800ms);  // measured: nothing may be drawn meanwhile
        steps.idle_frames = frames - settled;

        RepaintHandle wake;
        {
            std::lock_guard lock(handle_mutex);
            wake = handle;
        }
        int before = frames;
        wake.request_repaint();
        awaited("a frame on request", [&] { return frames > before; });
        steps.after_request = frames - before;

        // A frame asked for in 700 ms has not come 300 ms later. Read again when this thread
        // itself woke too late to tell.
        awaited("a look at the frames before the delay was over", [&] {
            settle("before the delayed request");
            before = frames;
            const auto asked = std::chrono::steady_clock::now();
            wake.request_repaint_after(700ms);
            std::this_thread::sleep_for(300ms);  // measured
            steps.before_delay = frames - before;
            const bool in_time = std::chrono::steady_clock::now() - asked < 650ms;
            awaited("the delayed frame", [&] { return frames > before; });
            steps.after_delay = frames - before;
            return in_time;
        });

        // A frame asked for later is not lost to one asked for at once meanwhile: it comes
        // when its own time is up. Read again when this thread woke too late to tell.
        awaited("a look at a later frame asked before one at once", [&] {
            settle("before the two requests");
            const auto asked = std::chrono::steady_clock::now();
            wake.request_repaint_after(1500ms);
            before = frames;
            wake.request_repaint();
            awaited("the frame asked at once", [&] { return frames > before; });
            settle("after the frame asked at once");
            const int quiet = frames;
            if (std::chrono::steady_clock::now() - asked >= 1400ms) return false;
            awaited("the frame asked for later", [&] { return frames > quiet; });
            steps.later_frame_kept = std::chrono::steady_clock::now() - asked >= 1400ms;
            return true;
        });

        test::run({"env", "DISPLAY=" + x.display(), "xdotool", "windowfocus", "--sync", std::to_string(*window)});
        test::run({"env", "DISPLAY=" + x.display(), "xdotool", "mousemove", "--window", std::to_string(*window), "40",
                   "40", "click", "1"});
        awaited("the click", [&] {
            std::lock_guard lock(seen.mutex);
            return seen.imgui_saw_click;
        });

        steps.drop_taken = test::drop_files(x.display(), *window, {"file:///tmp/one.pdf", "file:///tmp/two%20words.pdf"});
        awaited("the dropped files", [&] {
            std::lock_guard lock(seen.mutex);
            return seen.dropped.size() >= 2;
        });

        // A new size: the swap chain or framebuffer follows, and drawing goes on.
        before = frames;
        test::run({"env", "DISPLAY=" + x.display(), "xdotool", "windowsize", std::to_string(*window), "900", "700"});
        awaited("a frame at the new size", [&] { return frames > before; });
        settle("after the new size");
        before = frames;
        wake.request_repaint();
        awaited("a frame on request after the new size", [&] { return frames > before; });
        steps.after_resize = frames - before;

        test::send_close_request(x.display(), *window);
        awaited("the close request", [&] {
            std::lock_guard lock(seen.mutex);
            return seen.close_requests >= 1;
        });
        // The frame that cancelled it is over, and the window would be gone by now.
        settle("after the cancelled close");
        steps.open_after_first_close = test::find_window(x.display(), "Shell test", 100ms).has_value();
        test::send_close_request(x.display(), *window);
    });

    auto ran = run(WindowOptions{"PelagrinTest", "Shell test start", 640, 480, 320, 240}, GetParam(),
                   [&](Shell& shell) {
                       std::lock_guard lock(handle_mutex);
                       handle = shell.repaint_handle();
                       return std::make_unique<Probe>(seen, frames, ready);
                   });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());

    EXPECT_EQ(steps.timed_out, "") << "waited in vain for these";
    EXPECT_EQ(steps.title, "Shell test");
    EXPECT_EQ(steps.idle_frames, 0);       // nothing asked, nothing drawn
    EXPECT_GE(steps.after_request, 1);     // woken from another thread
    EXPECT_EQ(steps.before_delay, 0);      // not before the delay is over
    EXPECT_GE(steps.after_delay, 1);       // and then it comes
    EXPECT_TRUE(steps.later_frame_kept);   // also when a frame at once came between
    EXPECT_GE(steps.after_resize, 1);
    EXPECT_TRUE(steps.drop_taken);
    EXPECT_EQ(seen.dropped, (std::vector<std::filesystem::path>{"/tmp/one.pdf", "/tmp/two words.pdf"}));
    EXPECT_EQ(seen.cursor_at_click, (std::pair{40, 40}));
    EXPECT_TRUE(steps.open_after_first_close);
    EXPECT_EQ(seen.close_requests, 2);
    EXPECT_EQ(seen.clipboard, "copied from the shell test");
    EXPECT_TRUE(seen.texture_made);
    EXPECT_EQ(seen.many_textures_made, 1100);
    EXPECT_TRUE(seen.font_added_later);
    EXPECT_TRUE(seen.pointer_shape_made);
    EXPECT_TRUE(seen.imgui_saw_click);
    EXPECT_FALSE(seen.imgui_had_press_at_hook);
    auto down = std::find(seen.hooked.begin(), seen.hooked.end(), "down");
    ASSERT_NE(down, seen.hooked.end());
    EXPECT_NE(std::find(down, seen.hooked.end(), "up"), seen.hooked.end());
    EXPECT_NE(std::find(seen.hooked.begin(), down, "moved"), down);

    // Asking after the window is gone does nothing.
    handle.request_repaint();
}

INSTANTIATE_TEST_SUITE_P(BackEnds, ShellLoop, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

}  // namespace

namespace {

// A button whose click is carried out in the frame after it, as the application's requests
// are; a tap (press and release in one frame's input) is put in by the hook when asked.
class Tapped final : public Application {
public:
    std::atomic<bool> tap_now{false};
    std::atomic<bool> carried_out{false};
    std::atomic<int> frames{0};
    std::atomic<bool> give_up{false};

    void raw_input_hook(Shell&, RawInput& input) override {
        if (!tap_now.exchange(false)) return;
        input.events.push_back(PointerMoved{60, 60});
        input.events.push_back(PointerButtonEvent{PointerButton::Primary, true, 60, 60});
        input.events.push_back(PointerButtonEvent{PointerButton::Primary, false, 60, 60});
    }
    void update(Shell& shell) override {
        if (pending_) carried_out = true;
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({200, 200});
        ImGui::Begin("tap", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        pending_ = ImGui::Button("Open", {80, 80});
        ImGui::End();
        ++frames;
        if (give_up) shell.close();
    }

private:
    bool pending_ = false;
};

TEST(ShellLoopInput, ATapIsFollowedByTheFrameThatCarriesItsClickOut) {
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();
    Tapped* app = nullptr;
    RepaintHandle wake;
    std::mutex mutex;
    bool carried = false;
    std::thread driver([&] {
        auto get = [&] {
            std::lock_guard lock(mutex);
            return app;
        };
        if (test::wait_until([&] { return get() && get()->frames > 0; }, test::kPatience) &&
            frames_settle(get()->frames)) {
            get()->tap_now = true;
            {
                std::lock_guard lock(mutex);
                wake.request_repaint();  // one frame, which takes the tap; nothing else asks
            }
            carried = test::wait_until([&] { return get()->carried_out.load(); }, 3s);
        }
        if (get()) get()->give_up = true;
        std::lock_guard lock(mutex);
        wake.request_repaint();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Tap test", 320, 240, 320, 240}, GraphicsBackend::OpenGl,
                   [&](Shell& shell) {
                       auto made = std::make_unique<Tapped>();
                       std::lock_guard lock(mutex);
                       app = made.get();
                       wake = shell.repaint_handle();
                       return made;
                   });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_TRUE(carried) << "the tap's click was never carried out";
}

}  // namespace
