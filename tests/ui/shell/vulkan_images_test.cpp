// The font atlas as the back ends send it, in a private X display: text drawn from it shows
// exactly the pixels of the same glyphs drawn from an RGBA copy of the atlas (what ImGui's
// own upload sends), texel for texel and blended alike.
#include "ui/shell/shell.hpp"

#include "ui/shell/shared_repaint.hpp"
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ui::shell;
using namespace std::chrono_literals;

constexpr int kWidth = 300, kHeight = 120;
constexpr float kCopyBelow = 60;  // the copy's glyphs, this far below the text

// Text from the atlas at the top; the very same quads below, drawn from an RGBA copy of it.
class Glyphs final : public Application {
public:
    Glyphs(ImFont* font, std::atomic<bool>& ready, std::atomic<bool>& close) : font_(font), ready_(ready), close_(close) {}

    // Between frames, where the atlas may be built.
    void raw_input_hook(Shell& shell, RawInput&) override {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        if (!copy_ && shell.frame_count() > 0) {
            // The atlas built again, as ImGui would before its own upload: the same fonts give
            // the same layout. Its id and pixels are put back as the back end left them.
            const ImTextureID sent = atlas.TexID;
            unsigned char* pixels = nullptr;
            int width = 0, height = 0;
            atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
            std::vector<std::uint8_t> rgba(pixels, pixels + static_cast<std::size_t>(width) * height * 4);
            atlas.SetTexID(sent);
            atlas.ClearTexData();
            if (auto made = shell.create_texture(width, height, rgba)) copy_ = std::move(*made);
        }
    }

    void update(Shell& shell) override {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        list->AddRectFilled(ImVec2(0, 0), ImGui::GetIO().DisplaySize, IM_COL32(255, 255, 255, 255));
        const unsigned int first = list->_VtxCurrentIdx;
        const int vertices = list->VtxBuffer.Size, indices = list->IdxBuffer.Size;
        list->AddText(font_, 19.0f, ImVec2(6.3f, 5.6f), IM_COL32(20, 60, 170, 255), "Pelagrin agW@ 0.5 %");
        list->AddText(font_, 13.0f, ImVec2(8, 32), IM_COL32(0, 0, 0, 200), "Small text, 13 px");
        if (copy_) {
            const int added_vertices = list->VtxBuffer.Size - vertices, added_indices = list->IdxBuffer.Size - indices;
            std::vector<ImDrawVert> quads(list->VtxBuffer.Data + vertices, list->VtxBuffer.Data + list->VtxBuffer.Size);
            std::vector<ImDrawIdx> order(list->IdxBuffer.Data + indices, list->IdxBuffer.Data + list->IdxBuffer.Size);
            list->PushTextureID(copy_.id());
            list->PrimReserve(added_indices, added_vertices);
            const unsigned int base = list->_VtxCurrentIdx;
            for (const ImDrawVert& v : quads) list->PrimWriteVtx(ImVec2(v.pos.x, v.pos.y + kCopyBelow), v.uv, v.col);
            for (ImDrawIdx i : order) list->PrimWriteIdx(static_cast<ImDrawIdx>(i - first + base));
            list->PopTextureID();
        }
        ready_ = static_cast<bool>(copy_);
        if (close_) shell.close();
    }

private:
    ImFont* font_;
    std::atomic<bool>& ready_;
    std::atomic<bool>& close_;
    Texture copy_;
};

// Pixels of the text's band that differ from the copy's band below it, and the band's inked pixels.
std::pair<int, int> compare_bands(const test::Screenshot& shot) {
    const int band = static_cast<int>(kCopyBelow);
    if (shot.width < kWidth || shot.height < 2 * band) return {kWidth * band, 0};
    int differ = 0, inked = 0;
    for (int y = 0; y < band; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const std::size_t top = (static_cast<std::size_t>(y) * shot.width + x) * 3;
            const std::size_t below = (static_cast<std::size_t>(y + band) * shot.width + x) * 3;
            bool same = true, white = true;
            for (int c = 0; c < 3; ++c) {
                same = same && shot.rgb[top + c] == shot.rgb[below + c];
                white = white && shot.rgb[top + c] == 255;
            }
            differ += !same;
            inked += !white;
        }
    return {differ, inked};
}

class FontAtlas : public testing::TestWithParam<GraphicsBackend> {};

TEST_P(FontAtlas, TextShowsThePixelsOfItsGlyphsDrawnFromAnRgbaCopy) {
    test::XServer x;
    test::TempDir shots;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    x.use_in_this_process();

    std::atomic<bool> ready{false}, close{false};
    test::SharedRepaint repaint;
    std::pair<int, int> seen{-1, 0};
    std::string timed_out;

    std::thread driver([&] {
        auto wake = [&] { repaint.request(); };
        auto window = test::find_window(x.display(), "Glyphs", test::kPatience);
        if (!window) timed_out += "the window\n";
        if (window && !test::wait_until([&] {
                wake();
                return ready.load();
            }, test::kPatience, 20ms))
            timed_out += "the copy of the atlas\n";
        // Photographed until the two bands agree, or the deadline has passed and the last
        // picture is checked.
        if (window && !test::wait_until([&] {
                wake();
                auto shot = test::take_screenshot(x.display(), *window, shots / "glyphs.png");
                if (!shot) return false;
                seen = compare_bands(*shot);
                return seen.first == 0 && seen.second > 200;
            }, test::kPatience, 60ms))
            timed_out += "both bands on screen alike\n";
        close = true;
        wake();
    });
    auto ran = run(WindowOptions{"PelagrinTest", "Glyphs", kWidth, kHeight, kWidth, kHeight}, GetParam(),
                   [&](Shell& shell) {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto font = shell.add_font(bytes, 19.0f);
        EXPECT_TRUE(font);
        auto app = std::make_unique<Glyphs>(font.value_or(nullptr), ready, close);
        repaint.set(shell.repaint_handle());
        return app;
    });
    driver.join();
    ASSERT_TRUE(ran) << shell_error_text(ran.error());
    EXPECT_EQ(timed_out, "") << "waited in vain for these";
    EXPECT_EQ(seen.first, 0) << "pixels where the text differs from its glyphs drawn from the RGBA copy";
    EXPECT_GT(seen.second, 200) << "inked pixels of the text";
}

INSTANTIATE_TEST_SUITE_P(BackEnds, FontAtlas, testing::Values(GraphicsBackend::OpenGl, GraphicsBackend::DirectX12),
                         [](const auto& info) { return std::string(settings_value(info.param)); });

}  // namespace
