// The frame of copies that stands in while a software driver compiles its first pipelines:
// where its copies put a picture, and, in a private X display with an empty shader cache (a
// first start), that the picture shows where the whole frame shows it and that the whole
// frame follows by itself, with no input to ask for it.
#include "ui/shell/vulkan_stand_in.hpp"
#include "ui/shell/shell.hpp"

#include "ui/shell/shared_repaint.hpp"
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

// One image command over the rectangle `from`–`to` with texel coordinates `uv0`–`uv1`, as
// ImGui's AddImage lays it out, clipped to `clip`.
struct OneImage {
    ImDrawList list{nullptr};
    ImDrawCmd cmd;
    ImDrawData data;

    OneImage(ImVec2 from, ImVec2 to, ImVec2 uv0, ImVec2 uv1, ImVec4 clip, ImU32 colour = IM_COL32_WHITE,
             ImVec2 scale = {1, 1}) {
        const ImDrawVert corners[4] = {{from, uv0, colour},
                                       {ImVec2(to.x, from.y), ImVec2(uv1.x, uv0.y), colour},
                                       {to, uv1, colour},
                                       {ImVec2(from.x, to.y), ImVec2(uv0.x, uv1.y), colour}};
        for (const ImDrawVert& corner : corners) list.VtxBuffer.push_back(corner);
        for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
        cmd.ClipRect = clip;
        cmd.ElemCount = 6;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(400, 300);
        data.FramebufferScale = scale;
    }
};

TEST(StandIn, CopiesPutAPictureWhereTheFrameDrawsItElseNothing) {
    constexpr int kW = 64, kH = 48;
    constexpr std::size_t kPitch = kW * 4 + 16;  // rows with room after them, as a linear image has
    const std::vector<std::uint8_t> texels(kPitch * kH);
    const std::uint8_t* const at = texels.data();
    const ImVec4 screen(0, 0, 400, 300);
    struct Case {
        const char* what;
        OneImage image;
        int width = kW, height = kH;
        std::optional<std::array<long, 5>> want;  // x, y, width, height, offset of the first texel
    };
    Case cases[] = {
        {"upright, on whole pixels", OneImage({20, 10}, {84, 58}, {0, 0}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{20, 10, kW, kH, 0}},
        // Sampled nearest at pixel centres, the first texel lands on the pixel whose centre is
        // within half a pixel after the picture's edge.
        {"a quarter pixel right", OneImage({20.25f, 10}, {84.25f, 58}, {0, 0}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{20, 10, kW, kH, 0}},
        {"half a pixel right", OneImage({20.5f, 10}, {84.5f, 58}, {0, 0}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{20, 10, kW, kH, 0}},
        {"three quarters right", OneImage({20.75f, 10}, {84.75f, 58}, {0, 0}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{21, 10, kW, kH, 0}},
        {"cut by the clip at the left and top", OneImage({20, 10}, {84, 58}, {0, 0}, {1, 1}, {30, 15, 400, 300}), kW,
         kH, std::array<long, 5>{30, 15, kW - 10, kH - 5, 5 * kPitch + 10 * 4}},
        {"cut by the window's edge", OneImage({380, 290}, {444, 338}, {0, 0}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{380, 290, 20, 10, 0}},
        {"part of the texture", OneImage({0, 0}, {32, 24}, {0.5f, 0.5f}, {1, 1}, screen), kW, kH,
         std::array<long, 5>{0, 0, 32, 24, 24 * kPitch + 32 * 4}},
        {"twice the pixels per point", OneImage({10, 5}, {42, 29}, {0, 0}, {1, 1}, screen, IM_COL32_WHITE, {2, 2}), kW,
         kH, std::array<long, 5>{20, 10, kW, kH, 0}},
        {"mirrored", OneImage({20, 10}, {84, 58}, {1, 0}, {0, 1}, screen), kW, kH, std::nullopt},
        {"upside down", OneImage({20, 10}, {84, 58}, {0, 1}, {1, 0}, screen), kW, kH, std::nullopt},
        {"scaled", OneImage({20, 10}, {148, 106}, {0, 0}, {1, 1}, screen), kW, kH, std::nullopt},
        {"tinted", OneImage({20, 10}, {84, 58}, {0, 0}, {1, 1}, screen, IM_COL32(255, 255, 255, 128)), kW, kH,
         std::nullopt},
        {"clipped away", OneImage({20, 10}, {84, 58}, {0, 0}, {1, 1}, {100, 100, 200, 200}), kW, kH, std::nullopt},
        {"off the window", OneImage({-100, 10}, {-36, 58}, {0, 0}, {1, 1}, {-200, 0, 400, 300}), kW, kH,
         std::nullopt},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto copy = detail::stand_in_copy(c.image.data, c.image.list, c.image.cmd, at, kPitch, c.width, c.height);
        ASSERT_EQ(copy.has_value(), c.want.has_value());
        if (!copy) continue;
        const auto& want = *c.want;
        EXPECT_EQ(copy->x, want[0]);
        EXPECT_EQ(copy->y, want[1]);
        EXPECT_EQ(copy->width, static_cast<std::uint32_t>(want[2]));
        EXPECT_EQ(copy->height, static_cast<std::uint32_t>(want[3]));
        EXPECT_EQ(copy->texels - at, want[4]);
        EXPECT_EQ(copy->pitch, kPitch);
    }
    // The pixels a rectangle of copies takes, at four bytes each.
    const detail::StandInCopy two[] = {{0, 0, 10, 5, at, kPitch}, {3, 4, 2, 2, at, kPitch}};
    EXPECT_EQ(detail::stand_in_bytes(two), (50u + 4u) * 4u);
}

constexpr int kWindowW = 320, kWindowH = 200;
constexpr int kPictureX = 40, kPictureY = 30, kPictureW = 120, kPictureH = 90;
constexpr ImU32 kBar = IM_COL32(0, 0, 255, 255);

// Texel (x, y) of the picture: no two neighbours alike, so a picture off by a pixel shows.
std::array<std::uint8_t, 3> texel(int x, int y) {
    return {static_cast<std::uint8_t>(x * 2), static_cast<std::uint8_t>(y * 2), static_cast<std::uint8_t>((x + y) % 2 ? 255 : 0)};
}

// A grey ground, the picture a texel to a pixel, and a blue bar that only ImGui's own
// pipeline draws. It asks for no frame after its first ones.
class Picture final : public Application {
public:
    explicit Picture(std::atomic<bool>& close) : close_(close) {}

    void update(Shell& shell) override {
        if (!picture_) {
            std::vector<std::uint8_t> rgba;
            for (int y = 0; y < kPictureH; ++y)
                for (int x = 0; x < kPictureW; ++x) {
                    const auto t = texel(x, y);
                    rgba.insert(rgba.end(), {t[0], t[1], t[2], 255});
                }
            if (auto made = shell.create_texture(kPictureW, kPictureH, rgba, TextureFilter::Linear, TextureAlpha::Opaque))
                picture_ = std::move(*made);
        }
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(200, 30), ImVec2(300, 60), kBar);
        if (picture_)
            list->AddImage(picture_.id(), ImVec2(kPictureX, kPictureY), ImVec2(kPictureX + kPictureW, kPictureY + kPictureH));
        if (close_) shell.close();
    }

private:
    std::atomic<bool>& close_;
    Texture picture_;
};

std::array<int, 3> pixel(const test::Screenshot& shot, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * shot.width + x) * 3;
    return {shot.rgb[at], shot.rgb[at + 1], shot.rgb[at + 2]};
}
bool picture_anywhere(const test::Screenshot& shot) {
    return shot.width >= kWindowW && pixel(shot, kPictureX + 60, kPictureY + 45)[0] == texel(60, 45)[0] &&
           pixel(shot, kPictureX + 60, kPictureY + 45)[1] == texel(60, 45)[1];
}
// Every texel of the picture on its pixel.
bool picture_in_place(const test::Screenshot& shot) {
    for (int y = 0; y < kPictureH; ++y)
        for (int x = 0; x < kPictureW; ++x) {
            const auto got = pixel(shot, kPictureX + x, kPictureY + y);
            const auto want = texel(x, y);
            for (int k = 0; k < 3; ++k)
                if (std::abs(got[k] - want[k]) > 1) return false;
        }
    return true;
}
bool bar_drawn(const test::Screenshot& shot) {
    return shot.width >= kWindowW && pixel(shot, 250, 45) == std::array<int, 3>{0, 0, 255};
}

TEST(StandIn, OnAFirstStartThePictureShowsInPlaceAndTheWholeFrameFollowsWithoutInput) {
    test::XServer x;
    test::TempDir shots, cache;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();
    // The driver's shader cache, empty: nothing compiled before.
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);

    std::atomic<bool> close{false};
    test::SharedRepaint repaint;
    std::vector<std::string> misplaced;
    bool whole = false, picture_seen = false;
    std::thread driver([&] {
        auto window = test::find_window(x.display(), "Stand-in", test::kPatience);
        // Photographed, never woken: the whole frame must come by itself.
        if (window)
            whole = test::wait_until([&] {
                auto shot = test::take_screenshot(x.display(), *window, shots / "stand-in.png");
                if (!shot || !picture_anywhere(*shot)) return false;
                picture_seen = true;
                if (!picture_in_place(*shot))
                    misplaced.push_back(bar_drawn(*shot) ? "in the whole frame" : "in a stand-in");
                return bar_drawn(*shot);
            }, test::kPatience, 15ms);
        close = true;
        repaint.request();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Stand-in", kWindowW, kWindowH, kWindowW, kWindowH},
                   GraphicsBackend::DirectX12, [&](Shell& shell) {
                       auto app = std::make_unique<Picture>(close);
                       repaint.set(shell.repaint_handle());
                       return app;
                   });
    driver.join();
    ::unsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_TRUE(picture_seen) << "the picture never showed";
    EXPECT_TRUE(whole) << "the whole frame never followed the picture without input";
    EXPECT_TRUE(misplaced.empty()) << "the picture was off its pixels " << misplaced.front();
}

}  // namespace
