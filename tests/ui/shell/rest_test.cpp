// A window left alone under the software Vulkan driver lets its swap chain go (its images are
// this program's own memory) and keeps showing its last frame; the next frame brings the
// images back and is drawn, even when it looks like the one before, and even when it is the
// frame that rebuilds the font atlas (which starts ImGui's renderer again) before drawing.
// At rest the application is told, and then the heap's free pages go back to the system.
#include "ui/shell/shell.hpp"

#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

// Fill indexes this with the colour it is asked for, so that number must be 0 or 1. The two
// entries differ by at least 50 in each channel, far beyond the tolerance of 2 used below, so an
// old picture cannot pass for a new one.
constexpr std::array<std::uint8_t, 3> kColours[] = {{200, 30, 90}, {20, 160, 40}};

// Fills the window with a texture of the colour asked for.
class Fill final : public Application {
public:
    Fill(std::atomic<int>& colour, std::atomic<bool>& close, ImFont* font) : colour_(colour), close_(close), font_(font) {}

    // Noted before the frame begins, the glyphs join the atlas in this very frame.
    void raw_input_hook(Shell&, RawInput&) override {
        if (write_cyrillic) note_text("Жж");
    }

    void update(Shell& shell) override {
        const int want = colour_;
        // made_ starts at -1, so the first frame makes a texture. It moves on only when creation
        // succeeds: after a failure the next frame tries again, and until then texture_ is empty
        // and no image is drawn.
        if (want != made_) {
            texture_ = Texture();
            const auto& c = kColours[want];
            if (auto made = shell.create_texture(16, 16, test::solid_rgba(16, 16, {c[0], c[1], c[2], 255}))) {
                texture_ = std::move(*made);
                made_ = want;
            }
        }
        if (texture_) ImGui::GetBackgroundDrawList()->AddImage(texture_.id(), ImVec2(0, 0), ImGui::GetIO().DisplaySize);
        if (write_cyrillic) {
            ImGui::PushFont(font_);
            ImGui::GetForegroundDrawList()->AddText(ImVec2(4, 4), IM_COL32_WHITE, "Жж");
            ImGui::PopFont();
        }
        // The lookup without fallback gives null for a character the font has no glyph for. The
        // plain lookup would return the substitute glyph and hide the difference.
        has_glyph = font_->FindGlyphNoFallback(u'Ж') != nullptr;
        if (close_) shell.close();
        // Counted last, so a thread that sees the new number also sees the has_glyph written by
        // that frame.
        ++frames;
    }

    std::atomic<int> frames{0};
    std::atomic<bool> write_cyrillic{false}, has_glyph{false};

private:
    std::atomic<int>& colour_;
    std::atomic<bool>& close_;
    ImFont* font_;
    Texture texture_;
    int made_ = -1;
};

// run() occupies this thread until the window closes, so a second thread drives the steps: see the
// first colour, wait for the images to go, look again, then ask for a changed frame and, after
// another rest, for an unchanged one. Results go into plain locals that are checked once the
// driver has been joined.
TEST(WindowAtRest, TheSwapChainGoesWhileTheLastFrameStaysOnScreenAndComesBackForTheNext) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<int> colour{0};
    std::atomic<bool> close{false};
    RepaintHandle handle;
    // Guards handle and fill, which the callback given to run() fills in while the driver is
    // already running.
    std::mutex handle_mutex;
    Fill* fill = nullptr;
    const Shell* window_layer = nullptr;
    std::string timed_out;
    // These start at the values that fail the checks at the end, so a driver that stops early
    // cannot leave a passing result behind.
    bool drawn_while_resting = true, glyph_before_rest = true, glyph_after_rest = false;
    std::vector<std::array<int, 3>> seen;  // the middle pixel: drawn, at rest, drawn again

    auto frames = [&] {
        std::lock_guard lock(handle_mutex);
        // The driver may ask before the application exists; that counts as no frames yet.
        return fill ? fill->frames.load() : 0;
    };
    auto wake = [&] {
        std::lock_guard lock(handle_mutex);
        handle.request_repaint();
    };
    auto has_glyph = [&] {
        std::lock_guard lock(handle_mutex);
        return fill && fill->has_glyph;
    };
    std::thread driver([&] {
        auto window = test::find_window(x.display(), "Rest", test::kPatience);
        if (!window) {
            timed_out += "the window\n";
        } else {
            auto middle_is = [&](const std::array<std::uint8_t, 3>& want) {
                auto middle = test::wait_for_middle_colour(x.display(), *window, want,
                                                           shots / "rest.png", test::kPatience);
                // A colour that did not show still adds an entry, so positions in seen keep
                // matching the steps. The -1 lies outside the tolerance of every expected channel,
                // the smallest of which is 20.
                seen.push_back(middle.value_or(std::array<int, 3>{-1, -1, -1}));
            };
            middle_is(kColours[0]);
            const int before = frames();
            if (!test::wait_until([&] { return !window_layer->holds_window_images(); }, test::kPatience))
                timed_out += "the swap chain let go\n";
            drawn_while_resting = frames() != before;
            // The glyph has to be missing here, or finding it later would not prove that the atlas
            // was rebuilt after the rest.
            glyph_before_rest = has_glyph();
            // The same colour is looked for again, now with the images gone: the screen must have
            // kept the picture without them.
            middle_is(kColours[0]);
            // The first frame after the rest rebuilds the atlas before it draws.
            {
                std::lock_guard lock(handle_mutex);
                if (fill) fill->write_cyrillic = true;
            }
            // Both the text flag and the colour are set before the wake, so the frame it brings
            // finds the two changes together.
            colour = 1;
            wake();
            if (!test::wait_until([&] { return window_layer->holds_window_images(); }, test::kPatience))
                timed_out += "the swap chain made again\n";
            glyph_after_rest = has_glyph();
            middle_is(kColours[1]);
            // A frame that looks like the last one still reaches the screen after a rest.
            if (!test::wait_until([&] { return !window_layer->holds_window_images(); }, test::kPatience))
                timed_out += "the second rest\n";
            // Neither colour nor text has changed, so update() keeps its texture and issues the
            // same drawing as before.
            wake();
            if (!test::wait_until([&] { return window_layer->holds_window_images(); }, test::kPatience))
                timed_out += "the swap chain made for an unchanged frame\n";
            middle_is(kColours[1]);
        }
        // Reached also when the window was not found; otherwise run() would go on and the join
        // below would wait for good. The flag comes before the wake so that the requested frame
        // sees it.
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Rest", 320, 240, 160, 120}, GraphicsBackend::DirectX12,
                   [&](Shell& shell) {
                       std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
                       std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                                       std::istreambuf_iterator<char>()};
                       auto font = shell.add_font(bytes, 14.0f);
                       EXPECT_TRUE(font);
                       shell.supply_glyphs({{font.value_or(nullptr), 14.0f}}, "DejaVu Sans", 64);
                       auto app = std::make_unique<Fill>(colour, close, font.value_or(nullptr));
                       // The handle and both pointers are published under one lock, so the
                       // driver's helpers find either none of them or the full set.
                       std::lock_guard lock(handle_mutex);
                       handle = shell.repaint_handle();
                       fill = app.get();
                       window_layer = &shell;
                       return app;
                   });
    // Joined before the first ASSERT: leaving the test with a joinable std::thread would end the
    // process. The join also orders the driver's unlocked writes before the reads below.
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_EQ(timed_out, "") << "waited in vain for these";
    EXPECT_FALSE(drawn_while_resting);
    EXPECT_FALSE(glyph_before_rest);
    EXPECT_TRUE(glyph_after_rest);
    // Fatal, because the loop below uses positions in seen to index the four expected colours.
    ASSERT_EQ(seen.size(), 4u);
    const std::array<std::uint8_t, 3> expected[] = {kColours[0], kColours[0], kColours[1], kColours[1]};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(seen[i][c], expected[i][c], 2);
    }
}

}  // namespace

// Leaves 40 MiB of free heap among live blocks in its first frame, as a long file's parse
// does: no free() hands those pages back, only a trim.
class Holes final : public Application {
public:
    explicit Holes(std::atomic<bool>& close) : close_(close) {}

    void update(Shell& shell) override {
        if (frames == 0) {
            // 8192 blocks of 5000 bytes make 40,960,000 bytes. Each block is well below glibc's
            // default threshold for a mapping of its own, so they come from the heap, where
            // freeing one need not return its pages.
            constexpr std::size_t kBlocks = 8192, kSize = 5000;
            std::vector<std::unique_ptr<char[]>> blocks;
            for (std::size_t i = 0; i < kBlocks; ++i) {
                blocks.push_back(std::make_unique<char[]>(kSize));
                std::memset(blocks.back().get(), 1, kSize);
            }
            // Blocks 0, 64, 128 and so on stay, as does the last, 8191: 129 in all. Between them
            // lie runs of up to 63 freed blocks, 315,000 bytes, enough to span whole pages. The
            // last block keeps the free space from sitting at the end of the heap, where free()
            // could give it back.
            for (std::size_t i = 0; i < kBlocks; ++i)
                if (i % 64 != 0 && i + 1 != kBlocks) blocks[i].reset();
            // The survivors move into the object because blocks is destroyed at the end of this
            // scope, which would free them too and close the gaps.
            for (auto& block : blocks)
                if (block) kept_.push_back(std::move(block));
        }
        if (close_) shell.close();
        // Raised after the blocks are freed, so a count of 1 tells the driver that the holes are
        // in place.
        ++frames;
    }
    void at_rest(Shell&) override { ++rests; }

    std::atomic<int> frames{0}, rests{0};

private:
    std::atomic<bool>& close_;
    std::vector<std::unique_ptr<char[]>> kept_;
};

TEST(WindowAtRest, TheHeapsFreePagesGoBackOnceNoFrameHasRunForAWhile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps a heap of its own";
#endif
    test::XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<bool> close{false};
    RepaintHandle handle;
    std::mutex handle_mutex;
    Holes* holes = nullptr;
    const Shell* window_layer = nullptr;
    std::size_t after_frame = 0, at_rest = 0;
    // Starting at 1 makes the check for 0 fail if no first frame comes; rests_after_frame does the
    // same.
    std::uint64_t trims_after_frame = 1;
    int rests_after_frame = 1, rests_at_trim = 0;
    bool trimmed = false, trimmed_again = false;
    auto frames = [&] {
        std::lock_guard lock(handle_mutex);
        return holes ? holes->frames.load() : 0;
    };
    auto rests = [&] {
        std::lock_guard lock(handle_mutex);
        return holes ? holes->rests.load() : 0;
    };
    auto wake = [&] {
        std::lock_guard lock(handle_mutex);
        handle.request_repaint();
    };
    std::thread driver([&] {
        if (test::wait_until([&] { return frames() >= 1; }, test::kPatience)) {
            // Memory, trims and rests are read straight after the first frame, before the wait for
            // a rest, as the baseline for what follows.
            after_frame = test::resident_anonymous();
            trims_after_frame = window_layer->heap_trims();
            rests_after_frame = rests();
            trimmed = test::wait_until([&] { return window_layer->heap_trims() > trims_after_frame; },
                                       test::kPatience);
            // Read once the trim has been seen: 1 here means the application had been told by
            // then, and not twice.
            rests_at_trim = rests();
            at_rest = test::resident_anonymous();
            // The next frame starts the wait for the next rest.
            const int before = frames();
            // From a baseline of 0 the first rest brings the trim count to 1, so the wait after
            // this frame needs 2, which the first trim alone cannot satisfy.
            wake();
            if (test::wait_until([&] { return frames() > before; }, test::kPatience))
                trimmed_again = test::wait_until(
                    [&] { return window_layer->heap_trims() > trims_after_frame + 1; }, test::kPatience);
        }
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Holes", 320, 240, 160, 120}, GraphicsBackend::DirectX12,
                   [&](Shell& shell) {
                       auto app = std::make_unique<Holes>(close);
                       std::lock_guard lock(handle_mutex);
                       handle = shell.repaint_handle();
                       holes = app.get();
                       window_layer = &shell;
                       return app;
                   });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_EQ(trims_after_frame, 0u) << "trimmed while frames were still being drawn";
    EXPECT_TRUE(trimmed) << "no trim at rest";
    EXPECT_TRUE(trimmed_again) << "no trim at the rest after the next frame";
    EXPECT_EQ(rests_after_frame, 0) << "told of a rest while frames were still being drawn";
    EXPECT_EQ(rests_at_trim, 1) << "the application is told once, before the heap is trimmed";
    // 30u << 20 is 31,457,280 bytes, against 40,315,000 freed by the 8063 released blocks; the gap
    // allows for pages shared with live blocks and other growth. Adding to at_rest instead of
    // subtracting keeps the unsigned numbers from wrapping if memory grew.
    EXPECT_GT(after_frame, at_rest + (30u << 20)) << after_frame << " then " << at_rest;
}
