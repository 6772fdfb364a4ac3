// The Vulkan back end in this process, in a private X display: a head start that fits is taken
// over; one that failed or does not suit the window system is dropped for the usual start; a
// texture made in a frame is on screen in that frame either way.
#include "ui/shell/shell.hpp"
#include "ui/shell/renderer.hpp"

#include "ui/shell/shared_repaint.hpp"
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

// Fills the window with one texture made in the first frame; closes when told.
class Painter final : public Application {
public:
    Painter(std::atomic<int>& frames, std::atomic<bool>& close, bool& early)
        : frames_(frames), close_(close), early_(early) {}

    void update(Shell& shell) override {
        if (!texture_) {
            early_ = shell.graphics_started_early();
            std::vector<std::uint8_t> rgba;
            for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {200, 30, 90, 255});
            if (auto made = shell.create_texture(64, 48, rgba)) texture_ = std::move(*made);
        }
        if (texture_) ImGui::GetBackgroundDrawList()->AddImage(texture_.id(), ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        if (close_) shell.close();
        ++frames_;
    }

private:
    std::atomic<int>& frames_;
    std::atomic<bool>& close_;
    bool& early_;
    Texture texture_;
};

TEST(HeadStart, TakenOverWhenItFitsElseTheUsualStartAndTheWindowDrawsEitherWay) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    struct Case {
        const char* what;
        std::vector<std::string> extensions;  // asked of the early worker
        bool taken_over;
    };
    const Case cases[] = {
        {"every surface extension", detail::surface_extensions(), true},
        {"the window system's own surface extension missing", {"VK_KHR_surface"}, false},
        {"no VK_KHR_surface: the worker gives up", {"VK_KHR_xcb_surface", "VK_KHR_xlib_surface"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string title = "Head start " + std::to_string(++n);
        std::atomic<int> frames{0};
        std::atomic<bool> close{false};
        bool early = false;
        test::SharedRepaint repaint;
        std::optional<test::Screenshot> shot;

        std::thread driver([&] {
            test::wait_until([&] { return frames >= 2; }, test::kPatience);
            // The frame may still be on its way to the screen: photographed until the texture
            // shows, or the deadline has passed and the last picture is checked.
            if (auto window = test::find_window(x.display(), title, test::kPatience))
                test::wait_until([&] {
                    shot = test::take_screenshot(x.display(), *window, shots / "head_start.png");
                    if (!shot || shot->width * shot->height == 0) return false;
                    std::size_t at = (static_cast<std::size_t>(shot->height / 2) * shot->width + shot->width / 2) * 3;
                    return std::abs(shot->rgb[at] - 200) <= 2 && std::abs(shot->rgb[at + 1] - 30) <= 2 &&
                           std::abs(shot->rgb[at + 2] - 90) <= 2;
                }, test::kPatience, 100ms);
            close = true;
            repaint.request();
        });
        GraphicsHeadStart head_start(detail::start_vulkan_early(c.extensions));
        auto ran = run(WindowOptions{"PelagrinTest", title, 320, 240, 160, 120}, GraphicsBackend::DirectX12,
                       [&](Shell& shell) {
                           repaint.set(shell.repaint_handle());
                           return std::make_unique<Painter>(frames, close, early);
                       },
                       std::move(head_start));
        driver.join();
        ASSERT_TRUE(ran) << shell_error_text(ran.error());
        EXPECT_EQ(early, c.taken_over);
        ASSERT_TRUE(shot);
        ASSERT_GT(shot->width * shot->height, 0);
        // The middle pixel shows the texture.
        std::size_t at = (static_cast<std::size_t>(shot->height / 2) * shot->width + shot->width / 2) * 3;
        EXPECT_NEAR(shot->rgb[at], 200, 2);
        EXPECT_NEAR(shot->rgb[at + 1], 30, 2);
        EXPECT_NEAR(shot->rgb[at + 2], 90, 2);
    }
}

}  // namespace
