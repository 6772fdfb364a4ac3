// What the back ends keep between textures, in a private X display: a page image made again in
// the storage of one dropped shows its own pixels, not the old ones; a spare is let go once the
// window has rested, with no frame drawn for it; and once the font atlas was sent and its
// pixels let go on the CPU side, glyphs noted later still join it.
#include "ui/shell/shell.hpp"

#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

// Two tests run a real window on each back end and judge it by screenshots. The test's own thread
// runs the shell and its app, while a driver thread picks the step, asks for frames and
// photographs the window. Atomics carry the step and the close request to the app, and a mutex
// guards the repaint handle and the raw pointer to the app. The driver gathers what it saw in
// plain locals, which the test reads only after joining it. Setting close and then asking for one
// more frame is what ends the run.
struct Step {
    std::array<std::uint8_t, 3> rgb;
    int width, height;
};

// Shows one texture over the window, made afresh (the last one dropped) when the driver says.
class Pages final : public Application {
public:
    Pages(std::atomic<int>& step, std::atomic<int>& shown, std::atomic<bool>& close, ImFont* font)
        : step_(step), shown_(shown), close_(close), font_(font) {}

    static constexpr Step steps[] = {
        {{200, 30, 90}, 64, 48},
        {{20, 160, 40}, 64, 48},   // the first one's storage, now free
        {{30, 60, 220}, 64, 48},   // the second's
        {{240, 200, 10}, 32, 24},  // another size: a storage of its own
    };

    void update(Shell& shell) override {
        // Read once, as the driver may store another step while this frame is being built.
        int step = step_;
        if (step != made_ && step < static_cast<int>(std::size(steps))) {
            // Dropped before the new one is made: the assignment below would otherwise hold the
            // old storage until after the creation, and there would be nothing to reuse.
            texture_ = Texture();
            const Step& s = steps[step];
            if (auto made = shell.create_texture(s.width, s.height, test::solid_rgba(s.width, s.height, {s.rgb[0], s.rgb[1], s.rgb[2], 255}))) {
                texture_ = std::move(*made);
                // Set only on success, so a failed creation is tried again next frame and shown_
                // stays behind the step.
                made_ = step;
            }
        }
        // Stretched over the whole window, so the middle pixel has the page's colour whatever the
        // texture's size; the text in the corner stays clear of it.
        if (texture_) ImGui::GetBackgroundDrawList()->AddImage(texture_.id(), ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        ImGui::PushFont(font_);
        ImGui::GetForegroundDrawList()->AddText(ImVec2(4, 4), IM_COL32_WHITE, "中文");
        note_text("中文");
        ImGui::PopFont();
        const ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        // ImGui keeps the atlas in either of two formats, so the pixels are gone only when both
        // pointers are null.
        pixels_kept = atlas.TexPixelsRGBA32 != nullptr || atlas.TexPixelsAlpha8 != nullptr;
        // The lookup without fallback gives null for a glyph the font lacks, so a replacement
        // character cannot pass for the real one.
        has_glyph = font_->FindGlyphNoFallback(u'中') != nullptr;
        if (close_) shell.close();
        shown_ = made_;
        // Counted last, so a driver that sees the new count also sees what this frame stored
        // above.
        ++frames;
    }

    // Both start at the value that fails the test, so an update that never ran cannot pass.
    std::atomic<bool> pixels_kept{true}, has_glyph{false};
    std::atomic<int> frames{0};

private:
    std::atomic<int>& step_;
    std::atomic<int>& shown_;
    std::atomic<bool>& close_;
    ImFont* font_;
    Texture texture_;
    int made_ = -1;
};

class TextureReuse : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(TextureReuse, AReusedTextureShowsItsOwnPixelsAndLaterGlyphsStillJoinTheAtlas) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<int> step{0}, shown{-1};
    std::atomic<bool> close{false};
    RepaintHandle handle;
    std::mutex handle_mutex;
    Pages* pages = nullptr;
    const Shell* window_layer = nullptr;
    std::size_t spare_after_steps = 0;
    bool spare_let_go = false, drawn_while_resting = true;
    std::vector<std::array<int, 3>> seen;  // the middle pixel after each step
    bool pixels_let_go = false, glyph_joined = false;
    std::string timed_out;

    // Started before run, which holds this thread until the window closes.
    std::thread driver([&] {
        auto frames = [&] {
            std::lock_guard lock(handle_mutex);
            // Zero until the app exists, so a wait begun early simply goes on until the first
            // frame.
            return pages ? pages->frames.load() : 0;
        };
        auto wake = [&] {
            std::lock_guard lock(handle_mutex);
            handle.request_repaint();
        };
        // One more frame drawn, asked for and waited for.
        auto one_frame = [&] {
            // Taken before the wake: a frame finished between the two would otherwise count as
            // old, and a resting window might draw no other.
            const int before = frames();
            wake();
            return test::wait_until([&] { return frames() > before; }, test::kPatience);
        };
        auto window = test::find_window(x.display(), "Reuse", test::kPatience);
        if (!window) timed_out += "the window\n";
        for (int s = 0; window && s < static_cast<int>(std::size(Pages::steps)); ++s) {
            step = s;
            // A few frames: the dropped texture is free once the frames that drew it are done.
            for (int i = 0; i < 4; ++i)
                if (!one_frame()) timed_out += "a frame of step " + std::to_string(s) + "\n";
            // Read before the wait for the colour, during which the window may rest long enough to
            // let the spare go.
            if (s + 1 == static_cast<int>(std::size(Pages::steps))) spare_after_steps = window_layer->spare_texture_bytes();
            if (!test::wait_until([&] { return shown == s; }, test::kPatience))
                timed_out += "step " + std::to_string(s) + " shown\n";
            // Checked against the step's colour below.
            const auto middle = test::wait_for_middle_colour(x.display(), *window, Pages::steps[s].rgb,
                                                             shots / "reuse.png", test::kPatience);
            // Leaves seen shorter than the steps, which the size check after the join reports.
            if (!middle) break;
            seen.push_back(*middle);
        }
        // Resting, the last step's dropped texture goes without a frame drawn for it.
        if (window) {
            // No wake from here to the second count, since a frame asked for would itself count as
            // drawn while resting.
            const int before = frames();
            spare_let_go = test::wait_until([&] { return window_layer->spare_texture_bytes() == 0; }, test::kPatience);
            drawn_while_resting = frames() != before;
        }
        {
            // Must come before close is set: pages points into an app that run owns, and may
            // dangle once run returns.
            std::lock_guard lock(handle_mutex);
            if (pages) {
                pixels_let_go = !pages->pixels_kept;
                glyph_joined = pages->has_glyph;
            }
        }
        // Stored before the wake, so the frame asked for sees it. Reached even when no window was
        // found, or run would not return.
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Reuse", 320, 240, 160, 120}, GetParam(), [&](Shell& shell) {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto font = shell.add_font(bytes, 14.0f);
        EXPECT_TRUE(font);
        shell.supply_glyphs({{font.value_or(nullptr), 14.0f}}, "DejaVu Sans", 64);
        auto app = std::make_unique<Pages>(step, shown, close, font.value_or(nullptr));
        // The handle and both pointers are published under one lock, so a driver that finds pages
        // set finds the others set too.
        std::lock_guard lock(handle_mutex);
        handle = shell.repaint_handle();
        pages = app.get();
        window_layer = &shell;
        return app;
    });
    // Joined before the first ASSERT, which may return from the test: destroying a joinable
    // std::thread ends the process.
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_EQ(timed_out, "") << "waited in vain for these";
    ASSERT_EQ(seen.size(), std::size(Pages::steps));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        // A channel may be off by 2 for rounding: 198 to 202 pass for 200.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[i][c], Pages::steps[i].rgb[c], 2);
    }
    // 64 * 48 * 4 is 12288 bytes, exactly one storage; a second one kept would make it 24576.
    EXPECT_EQ(spare_after_steps, std::size_t{64 * 48 * 4});  // the 64 × 48 storage, kept for its shape
    EXPECT_TRUE(spare_let_go);
    EXPECT_FALSE(drawn_while_resting);
    EXPECT_TRUE(pixels_let_go);
    EXPECT_TRUE(glyph_joined);
}

// One page texture, written again in place with the next page's RGB pixels.
class Refill final : public Application {
public:
    Refill(std::atomic<int>& step, std::atomic<bool>& close) : step_(step), close_(close) {}

    // The first entry repeats the colour the texture is created with; change both together, as the
    // driver looks for it at step 0.
    static constexpr std::array<std::uint8_t, 3> colours[] = {{200, 30, 90}, {20, 160, 40}};

    void update(Shell& shell) override {
        const int step = step_;
        if (!texture_) {
            if (auto made = shell.create_texture(64, 48, test::solid_rgba(64, 48, {200, 30, 90, 255}),
                                                 TextureFilter::Linear, TextureAlpha::Opaque)) {
                texture_ = std::move(*made);
                first_id = texture_.id();
            }
        } else if (step == 1 && done_ == 0) {
            // Three bytes a pixel make 64 * 48 * 3 = 9216 bytes. The first attempt passes only
            // 4608 of them, the second all.
            std::vector<std::uint8_t> rgb;
            for (int i = 0; i < 64 * 48; ++i) rgb.insert(rgb.end(), colours[1].begin(), colours[1].end());
            // Another size is refused and leaves the texture as it is.
            refused_other_size = !shell.refill_texture(texture_, std::span(rgb).first(32 * 48 * 3), TexturePixels::Rgb);
            refilled = shell.refill_texture(texture_, rgb, TexturePixels::Rgb);
            // Set whatever the result, so the refill is tried once and a failure stays visible in
            // refilled.
            done_ = 1;
        }
        if (texture_) {
            ImGui::GetBackgroundDrawList()->AddImage(texture_.id(), ImVec2(0, 0), ImGui::GetIO().DisplaySize);
            // Compared anew each frame, so the value the driver reads at the end covers the frames
            // after the refill.
            same_id = texture_.id() == first_id;
        }
        if (close_) shell.close();
        ++frames;
    }

    std::atomic<int> frames{0};
    std::atomic<bool> refilled{false}, refused_other_size{false}, same_id{false};
    // Not atomic, as only update touches it.
    ImTextureID first_id = nullptr;

private:
    std::atomic<int>& step_;
    std::atomic<bool>& close_;
    Texture texture_;
    int done_ = 0;
};

class TextureRefill : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(TextureRefill, TheTextureKeepsItsIdAndShowsTheNewPixels) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<int> step{0};
    std::atomic<bool> close{false};
    RepaintHandle handle;
    std::mutex handle_mutex;
    Refill* refill = nullptr;
    std::vector<std::array<int, 3>> seen;
    bool refilled = false, refused_other_size = false, same_id = false;
    std::thread driver([&] {
        auto wake = [&] {
            std::lock_guard lock(handle_mutex);
            handle.request_repaint();
        };
        if (auto window = test::find_window(x.display(), "Refill", test::kPatience)) {
            for (int s = 0; s < 2; ++s) {
                // Stored before the wake, so the frame asked for already sees the new step.
                step = s;
                wake();
                auto middle = test::wait_for_middle_colour(x.display(), *window, Refill::colours[s],
                                                           shots / "refill.png", test::kPatience);
                // No screenshot is recorded as -1, which is more than 2 away from every channel
                // expected, so the comparison fails while seen keeps one entry per step.
                seen.push_back(middle.value_or(std::array<int, 3>{-1, -1, -1}));
            }
        }
        {
            // Copied out while the app still lives, before close lets run return.
            std::lock_guard lock(handle_mutex);
            if (refill) {
                refilled = refill->refilled;
                refused_other_size = refill->refused_other_size;
                same_id = refill->same_id;
            }
        }
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Refill", 320, 240, 160, 120}, GetParam(), [&](Shell& shell) {
        auto app = std::make_unique<Refill>(step, close);
        std::lock_guard lock(handle_mutex);
        handle = shell.repaint_handle();
        refill = app.get();
        return app;
    });
    // As above, joined before an ASSERT can leave the test, and before the driver's results are
    // read.
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    ASSERT_EQ(seen.size(), 2u);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[i][c], Refill::colours[i][c], 2);
    }
    EXPECT_TRUE(refilled);
    EXPECT_TRUE(refused_other_size);
    EXPECT_TRUE(same_id);
}

// The names come from settings_value and become part of the test names, so they must be unique and
// free of spaces and dashes.
INSTANTIATE_TEST_SUITE_P(BackEnds, TextureRefill, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

INSTANTIATE_TEST_SUITE_P(BackEnds, TextureReuse, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

}  // namespace
