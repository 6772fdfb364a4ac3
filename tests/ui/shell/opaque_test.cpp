// Opaque textures are drawn without blending, in a private X display. What lies under them must
// not show through, a tinted one must still blend, and what is drawn after them blends again.
// One drawn a texel to a pixel shows its texels as they are, even off the pixel grid.
#include "ui/shell/shell.hpp"

#include "ui/shell/shared_repaint.hpp"
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

// Four columns over a red ground, 80 pixels wide each; a fifth of stripes follows.
struct Column {
    const char* what;
    std::array<int, 3> expected;
};
constexpr Column columns[] = {
    {"opaque image, untinted", {0, 255, 0}},
    {"opaque image, half tinted", {128, 128, 0}},
    {"opaque image, a translucent rectangle over it", {128, 255, 128}},
    // Pixels that break the promise show what the image holds: nothing under it was read.
    {"image said to be opaque with clear pixels", {0, 0, 255}},
};

constexpr int kStripesHeight = 100;
constexpr std::array<std::uint8_t, 3> kEven{200, 40, 10}, kOdd{10, 40, 200};

class Columns final : public Application {
public:
    explicit Columns(std::atomic<bool>& ready, std::atomic<bool>& close) : ready_(ready), close_(close) {}

    void update(Shell& shell) override {
        if (!stripes_) {
            std::vector<std::uint8_t> pixels;
            for (int y = 0; y < kStripesHeight; ++y)
                for (int x = 0; x < 80; ++x) pixels.insert(pixels.end(), {x % 2 ? kOdd[0] : kEven[0], kEven[1], x % 2 ? kOdd[2] : kEven[2], 255});
            if (auto made = shell.create_texture(80, kStripesHeight, pixels, TextureFilter::Linear, TextureAlpha::Opaque))
                stripes_ = std::move(*made);
        }
        if (!green_) {
            if (auto made = shell.create_texture(8, 8, test::solid_rgba(8, 8, {0, 255, 0, 255}), TextureFilter::Nearest,
                                                 TextureAlpha::Opaque))
                green_ = std::move(*made);
            if (auto made = shell.create_texture(8, 8, test::solid_rgba(8, 8, {0, 0, 255, 0}), TextureFilter::Nearest,
                                                 TextureAlpha::Opaque))
                clear_ = std::move(*made);
        }
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const ImVec2 size = ImGui::GetIO().DisplaySize;
        list->AddRectFilled(ImVec2(0, 0), size, IM_COL32(255, 0, 0, 255));
        // A quarter of a pixel to the right: filtering would mix each pixel with its neighbour.
        if (stripes_) list->AddImage(stripes_.id(), ImVec2(320.25f, 0), ImVec2(400.25f, kStripesHeight));
        if (green_ && clear_ && stripes_) {
            list->AddImage(green_.id(), ImVec2(0, 0), ImVec2(80, size.y));
            list->AddImage(green_.id(), ImVec2(80, 0), ImVec2(160, size.y), ImVec2(0, 0), ImVec2(1, 1),
                           IM_COL32(255, 255, 255, 128));
            list->AddImage(green_.id(), ImVec2(160, 0), ImVec2(240, size.y));
            list->AddRectFilled(ImVec2(160, 0), ImVec2(240, size.y), IM_COL32(255, 255, 255, 128));
            list->AddImage(clear_.id(), ImVec2(240, 0), ImVec2(320, size.y));
            ready_ = true;
        }
        if (close_) shell.close();
    }

private:
    std::atomic<bool>& ready_;
    std::atomic<bool>& close_;
    Texture green_, clear_, stripes_;
};

// The pixel at column x of the middle row.
std::array<int, 3> middle_row(const test::Screenshot& shot, int x) {
    const std::size_t at = (static_cast<std::size_t>(shot.height / 2) * shot.width + x) * 3;
    return {shot.rgb[at], shot.rgb[at + 1], shot.rgb[at + 2]};
}
bool near(const std::array<int, 3>& got, const auto& want) {
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - int(want[k])) > 3) return false;
    return true;
}
// Every column and stripe below as expected.
bool drawn_as_expected(const test::Screenshot& shot) {
    if (shot.width < 400) return false;
    for (std::size_t c = 0; c < std::size(columns); ++c)
        if (!near(middle_row(shot, static_cast<int>(40 + 80 * c)), columns[c].expected)) return false;
    for (int x : {360, 361, 362})
        if (!near(middle_row(shot, x), (x - 320) % 2 ? kOdd : kEven)) return false;
    return true;
}

class OpaqueTextures : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(OpaqueTextures, HideWhatIsUnderThemYetBlendWhenTintedAndLeaveBlendingOnAfter) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<bool> ready{false}, close{false};
    test::SharedRepaint repaint;
    std::optional<test::Screenshot> shot;

    std::thread driver([&] {
        auto wake = [&] { repaint.request(); };
        auto window = test::find_window(x.display(), "Opaque", test::kPatience);
        if (window && test::wait_until([&] {
                wake();
                return ready.load();
            }, test::kPatience, 40ms)) {
            // The frame with every texture may still be on its way to the screen: photographed
            // until it shows, or the deadline has passed and the last picture is checked.
            test::wait_until([&] {
                wake();
                if (auto taken = test::take_screenshot(x.display(), *window, shots / "opaque.png"))
                    shot = std::move(*taken);
                return shot && drawn_as_expected(*shot);
            }, test::kPatience, 60ms);
        }
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Opaque", 400, 120, 400, 120}, GetParam(), [&](Shell& shell) {
        auto app = std::make_unique<Columns>(ready, close);
        repaint.set(shell.repaint_handle());
        return app;
    });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    ASSERT_TRUE(shot) << "no screenshot of the window with every texture made";
    ASSERT_GE(shot->width, 400);
    for (std::size_t c = 0; c < std::size(columns); ++c) {
        SCOPED_TRACE(columns[c].what);
        const std::size_t at = (static_cast<std::size_t>(shot->height / 2) * shot->width + 40 + 80 * c) * 3;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shot->rgb[at + k], columns[c].expected[k], 3);
    }
    // The pixel whose centre lies at 40.25 in the image shows texel 40, the next texel 41.
    for (int x : {360, 361, 362}) {
        SCOPED_TRACE("stripes drawn a texel to a pixel, at x " + std::to_string(x));
        const std::size_t at = (static_cast<std::size_t>(shot->height / 2) * shot->width + x) * 3;
        const auto& expected = (x - 320) % 2 ? kOdd : kEven;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(shot->rgb[at + k], expected[k], 3);
    }
}

INSTANTIATE_TEST_SUITE_P(BackEnds, OpaqueTextures, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

}  // namespace
