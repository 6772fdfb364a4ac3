// Textures made from RGB bytes, as page images are, in a private X display: every pixel shows
// as the same picture given as RGBA does, in a texture made afresh and in the storage of one
// dropped; rows of an odd width leave no pixel out or shifted.
#include "ui/shell/shell.hpp"

#include "ui/shell/shared_repaint.hpp"
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

constexpr int kWidth = 77, kHeight = 50;  // an odd width: the last pixel of a row is copied apart
constexpr int kGap = 100;                 // the RGB picture's left edge

// Every pixel a colour of its own in each channel, so a byte out of place shows.
std::array<std::uint8_t, 3> pattern(int x, int y, int seed) {
    return {static_cast<std::uint8_t>(x * 3 + seed), static_cast<std::uint8_t>(y * 5 + x),
            static_cast<std::uint8_t>(255 - x * 2 - y + seed)};
}

std::vector<std::uint8_t> picture(int seed, TexturePixels layout) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const auto p = pattern(x, y, seed);
            pixels.insert(pixels.end(), p.begin(), p.end());
            if (layout == TexturePixels::Rgba) pixels.push_back(255);
        }
    return pixels;
}

// The RGBA picture at the left, the same from RGB bytes beside it, both a texel to a pixel;
// at step 1 the RGB one is dropped and a new picture made of RGB bytes in its storage.
class Pictures final : public Application {
public:
    Pictures(std::atomic<int>& step, std::atomic<int>& shown, std::atomic<bool>& close)
        : step_(step), shown_(shown), close_(close) {}

    void update(Shell& shell) override {
        const int step = step_;
        if (step != made_) {
            rgb_ = Texture();
            const int seed = step * 40;
            rgba_ = Texture();
            if (auto made = shell.create_texture(kWidth, kHeight, picture(seed, TexturePixels::Rgba),
                                                 TextureFilter::Nearest, TextureAlpha::Opaque))
                rgba_ = std::move(*made);
            if (auto made = shell.create_texture(kWidth, kHeight, picture(seed, TexturePixels::Rgb),
                                                 TextureFilter::Nearest, TextureAlpha::Opaque, TexturePixels::Rgb))
                rgb_ = std::move(*made);
            made_ = step;
        }
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32(255, 0, 255, 255));
        if (rgba_) list->AddImage(rgba_.id(), ImVec2(0, 0), ImVec2(kWidth, kHeight));
        if (rgb_) list->AddImage(rgb_.id(), ImVec2(kGap, 0), ImVec2(kGap + kWidth, kHeight));
        shown_ = rgba_ && rgb_ ? made_ : -1;
        if (close_) shell.close();
    }

private:
    std::atomic<int>& step_;
    std::atomic<int>& shown_;
    std::atomic<bool>& close_;
    Texture rgba_, rgb_;
    int made_ = -1;
};

// The pixels of the screenshot that differ from the picture of `seed` drawn at `left`.
int wrong_pixels(const test::Screenshot& shot, int left, int seed) {
    if (shot.width < kGap + kWidth || shot.height < kHeight) return kWidth * kHeight;
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * shot.width + left + x) * 3;
            const auto want = pattern(x, y, seed);
            for (int c = 0; c < 3; ++c)
                if (std::abs(int(shot.rgb[at + c]) - int(want[c])) > 1) {
                    ++wrong;
                    break;
                }
        }
    return wrong;
}

class RgbTextures : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(RgbTextures, ShowEveryPixelAsTheSamePictureGivenAsRgba) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<int> step{0}, shown{-1};
    std::atomic<bool> close{false};
    test::SharedRepaint repaint;
    std::vector<std::array<int, 2>> wrong;  // (RGBA picture, RGB picture) at each step
    std::string timed_out;

    std::thread driver([&] {
        auto wake = [&] { repaint.request(); };
        auto window = test::find_window(x.display(), "Rgb", test::kPatience);
        if (!window) timed_out += "the window\n";
        for (int s = 0; window && s < 2; ++s) {
            step = s;
            if (!test::wait_until([&] {
                    wake();
                    return shown == s;
                }, test::kPatience, 20ms))
                timed_out += "step " + std::to_string(s) + " made\n";
            // Photographed until both pictures show, or the deadline has passed and the last
            // picture is checked.
            std::array<int, 2> last{kWidth * kHeight, kWidth * kHeight};
            if (!test::wait_until([&] {
                    wake();
                    auto shot = test::take_screenshot(x.display(), *window, shots / "rgb.png");
                    if (!shot) return false;
                    last = {wrong_pixels(*shot, 0, s * 40), wrong_pixels(*shot, kGap, s * 40)};
                    return last[0] == 0 && last[1] == 0;
                }, test::kPatience, 60ms))
                timed_out += "step " + std::to_string(s) + " on screen\n";
            wrong.push_back(last);
        }
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Rgb", 200, 80, 200, 80}, GetParam(), [&](Shell& shell) {
        auto app = std::make_unique<Pictures>(step, shown, close);
        repaint.set(shell.repaint_handle());
        return app;
    });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_EQ(timed_out, "") << "waited in vain for these";
    ASSERT_EQ(wrong.size(), 2u);
    for (std::size_t s = 0; s < wrong.size(); ++s) {
        SCOPED_TRACE(s == 0 ? "made afresh" : "made in a dropped texture's storage");
        EXPECT_EQ(wrong[s][0], 0) << "pixels of the RGBA picture";
        EXPECT_EQ(wrong[s][1], 0) << "pixels of the RGB picture";
    }
}

// Bytes that are not width × height pixels of the layout named are refused.
TEST(RgbTextures, ThePicturesSizeMustMatchItsLayout) {
    auto shell = Shell::headless();
    EXPECT_TRUE(shell->create_texture(2, 1, std::vector<std::uint8_t>(6, 0), TextureFilter::Linear,
                                      TextureAlpha::Opaque, TexturePixels::Rgb));
    EXPECT_FALSE(shell->create_texture(2, 1, std::vector<std::uint8_t>(8, 0), TextureFilter::Linear,
                                       TextureAlpha::Opaque, TexturePixels::Rgb));
    EXPECT_FALSE(shell->create_texture(2, 1, std::vector<std::uint8_t>(6, 0)));
}

INSTANTIATE_TEST_SUITE_P(BackEnds, RgbTextures, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

}  // namespace
