// The window layer's parts that need no window: fonts, input feeding, frames left undrawn and
// texture retirement.
#include "ui/shell/shell.hpp"
#include "ui/shell/renderer.hpp"

#include "ui/headless_frame.hpp"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>

namespace {

using namespace ui::shell;

const char* const dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::uint8_t> read_bytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Fonts, FacesAtTheUiSizesBuildIntoTheAtlas) {
    auto bytes = read_bytes(dejavu);
    ASSERT_FALSE(bytes.empty()) << "fonts-dejavu-core is needed";
    ImFontAtlas atlas;
    std::vector<ImFont*> fonts;
    for (float size : {11.5f, 13.5f, 20.0f}) {
        auto font = add_font(atlas, bytes, size, 2.0f);
        ASSERT_TRUE(font) << shell_error_text(font.error());
        fonts.push_back(*font);
    }
    ASSERT_TRUE(add_font_file(atlas, dejavu, 13.5f, 2.0f, 0, nullptr, true));  // merged into the last
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_GT(width * height, 0);
    EXPECT_EQ(atlas.Fonts.Size, 3);
    EXPECT_FLOAT_EQ(fonts[0]->FontSize, 23.0f);  // rasterised for 2 pixels per point
    EXPECT_FLOAT_EQ(fonts[2]->FontSize, 40.0f);
    EXPECT_NE(fonts[1]->FindGlyphNoFallback(U'A'), nullptr);
}

TEST(Fonts, BadInputIsRefusedBeforeImGuiSeesIt) {
    auto bytes = read_bytes(dejavu);
    ImFontAtlas atlas;
    const std::vector<std::uint8_t> junk(1000, 0x41);
    struct Case { const char* what; ShellResult<ImFont*> result; };
    Case cases[] = {
        {"not a font", add_font(atlas, junk, 13.5f, 1.0f)},
        {"empty", add_font(atlas, {}, 13.5f, 1.0f)},
        {"no such face", add_font(atlas, bytes, 13.5f, 1.0f, 3)},
        {"zero size", add_font(atlas, bytes, 0.0f, 1.0f)},
        {"nothing to merge into", add_font(atlas, bytes, 13.5f, 1.0f, 0, nullptr, true)},
        {"missing file", add_font_file(atlas, "/nonexistent/font.ttf", 13.5f, 1.0f)},
    };
    for (auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error().kind, ShellErrorKind::Font) << c.what;
    }
    EXPECT_EQ(atlas.Fonts.Size, 0);
}

class Input : public testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        io().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }
    ImGuiIO& io() { return ImGui::GetIO(); }
    std::array<bool, 5> buttons{};
    ImGuiContext* context_ = nullptr;
};

TEST_F(Input, AClickWithinOneFrameReachesImGuiOverTwoFrames) {
    std::vector<InputEvent> events{PointerMoved{10, 20}, PointerButtonEvent{PointerButton::Primary, true, 11, 21},
                                   PointerButtonEvent{PointerButton::Primary, false, 11, 21}, PointerMoved{30, 40}};
    auto carried = detail::apply_input_events(events, buttons, io());
    EXPECT_TRUE(io().MouseDown[0]);
    EXPECT_EQ(io().MousePos.x, 11);
    ASSERT_EQ(carried.size(), 2u);  // the release and what came after it

    carried = detail::apply_input_events(carried, buttons, io());
    EXPECT_TRUE(carried.empty());
    EXPECT_FALSE(io().MouseDown[0]);
    EXPECT_EQ(io().MousePos.x, 30);
}

// ImGui takes the pointer's place in the frame of a press for where the press was: a move
// that came after the press waits for the next frame, so a drag starts at the press; and a
// release after moves waits until they were seen with the button held, so it ends there.
TEST_F(Input, AMoveAfterAPressWaitsForTheNextFrame) {
    for (bool gone : {false, true}) {
        std::vector<InputEvent> events{PointerButtonEvent{PointerButton::Primary, true, 11, 21}};
        if (gone) events.push_back(PointerGone{});
        events.push_back(PointerMoved{60, 80});
        auto carried = detail::apply_input_events(events, buttons, io());
        EXPECT_TRUE(io().MouseDown[0]);
        EXPECT_EQ(io().MousePos.x, 11);
        EXPECT_EQ(io().MousePos.y, 21);
        ASSERT_EQ(carried.size(), gone ? 2u : 1u);
        carried = detail::apply_input_events(carried, buttons, io());
        EXPECT_TRUE(carried.empty());
        EXPECT_TRUE(io().MouseDown[0]);
        EXPECT_EQ(io().MousePos.x, 60);
        carried = detail::apply_input_events({PointerMoved{70, 90}, PointerButtonEvent{PointerButton::Primary, false, 75, 95}},
                                             buttons, io());
        ASSERT_EQ(carried.size(), 1u);
        EXPECT_TRUE(io().MouseDown[0]);
        EXPECT_EQ(io().MousePos.x, 70);
        carried = detail::apply_input_events(carried, buttons, io());
        EXPECT_TRUE(carried.empty());
        EXPECT_FALSE(io().MouseDown[0]);
        EXPECT_EQ(io().MousePos.x, 75);
        // A move and a press (a click where the pointer arrives) go through together.
        carried = detail::apply_input_events({PointerMoved{30, 40}, PointerButtonEvent{PointerButton::Primary, true, 30, 40}},
                                             buttons, io());
        EXPECT_TRUE(carried.empty());
        EXPECT_TRUE(io().MouseDown[0]);
        carried = detail::apply_input_events({PointerButtonEvent{PointerButton::Primary, false, 30, 40}}, buttons, io());
        EXPECT_TRUE(carried.empty());
    }
}

TEST_F(Input, KeysModifiersTextWheelAndPointerGone) {
    std::vector<InputEvent> events{KeyEvent{GLFW_KEY_LEFT_CONTROL, true, 0}, KeyEvent{GLFW_KEY_S, true, 0},
                                   KeyEvent{GLFW_KEY_S, true, 0},  // a repeat is no change
                                   TextEvent{U'é'}, ScrollEvent{0, -2}, PointerMoved{5, 5}, PointerGone{}};
    auto carried = detail::apply_input_events(events, buttons, io());
    EXPECT_TRUE(carried.empty());
    EXPECT_TRUE(io().KeyCtrl);
    EXPECT_FALSE(io().KeyShift);
    EXPECT_TRUE(io().KeysDown[GLFW_KEY_S]);
    EXPECT_EQ(io().MouseWheel, -2);
    EXPECT_EQ(io().MousePos.x, -FLT_MAX);
    ASSERT_EQ(io().InputQueueCharacters.Size, 1);
    EXPECT_EQ(io().InputQueueCharacters[0], 0xE9);

    // A tap of a key within one frame: down now, up next frame.
    carried = detail::apply_input_events({KeyEvent{GLFW_KEY_A, true, 0}, KeyEvent{GLFW_KEY_A, false, 0}}, buttons, io());
    EXPECT_TRUE(io().KeysDown[GLFW_KEY_A]);
    ASSERT_EQ(carried.size(), 1u);
    detail::apply_input_events(carried, buttons, io());
    EXPECT_FALSE(io().KeysDown[GLFW_KEY_A]);
}

TEST_F(Input, TypingWaitsWhileTheKeyboardFocusMoves) {
    // Keys before the first character go on; the character and all after it wait, in order.
    std::vector<InputEvent> events{KeyEvent{GLFW_KEY_B, true, 0}, TextEvent{U'x'}, KeyEvent{GLFW_KEY_ENTER, true, 0},
                                   PointerMoved{3, 4}};
    io().InputQueueCharacters.resize(0);
    auto carried = detail::apply_input_events(events, buttons, io(), true);
    EXPECT_TRUE(io().KeysDown[GLFW_KEY_B]);
    EXPECT_FALSE(io().KeysDown[GLFW_KEY_ENTER]);
    EXPECT_EQ(io().InputQueueCharacters.Size, 0);
    ASSERT_EQ(carried.size(), 3u);
    EXPECT_TRUE(std::holds_alternative<TextEvent>(carried[0]));
    carried = detail::apply_input_events(carried, buttons, io());
    EXPECT_TRUE(carried.empty());
    ASSERT_EQ(io().InputQueueCharacters.Size, 1);
    EXPECT_EQ(io().InputQueueCharacters[0], U'x');
    EXPECT_TRUE(io().KeysDown[GLFW_KEY_ENTER]);
}

// A frame that looks exactly as the one before is not drawn again; anything that changes
// the picture (a shape, a new texture shown, a texture's pixels under a reused id) is.
TEST(FrameRecord, OnlyFramesThatLookDifferentAreDrawn) {
    auto shell = Shell::headless();
    int variant = 0;
    std::optional<ImTextureID> shown_image;
    test_frame::FrameApp app;
    app.body = [&](Shell&) {
        auto& list = *ImGui::GetBackgroundDrawList();
        list.AddRectFilled({10, 10}, {50.0f + static_cast<float>(variant), 50}, IM_COL32(200, 0, 0, 255));
        if (shown_image) list.AddImage(*shown_image, {60, 10}, {90, 40});
    };
    auto skipped_after = [&] {
        EXPECT_TRUE(shell->run_headless_frame(app).has_value());
        return shell->frames_skipped();
    };
    const auto first = skipped_after();
    EXPECT_EQ(skipped_after(), first + 1);  // the same again: not drawn
    EXPECT_EQ(skipped_after(), first + 2);
    variant = 5;
    EXPECT_EQ(skipped_after(), first + 2);  // wider: drawn
    EXPECT_EQ(skipped_after(), first + 3);
    // A new texture the frame does not draw (a page read ahead) changes nothing on screen.
    auto texture = shell->create_texture(1, 1, std::vector<std::uint8_t>{1, 2, 3, 255});
    ASSERT_TRUE(texture.has_value());
    EXPECT_EQ(skipped_after(), first + 4);
    // Shown later: the picture changed.
    shown_image = texture->id();
    EXPECT_EQ(skipped_after(), first + 4);
    EXPECT_EQ(skipped_after(), first + 5);
    (void)shell->create_texture(1, 1, std::vector<std::uint8_t>{7, 7, 7, 255});
    EXPECT_EQ(skipped_after(), first + 6);  // made, not drawn
    // A texture made under the id of one freed and drawn where that one was: the commands
    // look the same, the pixels may not.
    ASSERT_TRUE(shell->run_headless_frame(app).has_value());
    const ImDrawData& data = *ImGui::GetDrawData();
    detail::FrameRecord record;
    EXPECT_FALSE(record.same_as_last(data, {}, 0));
    EXPECT_TRUE(record.same_as_last(data, {}, 0));
    const ImTextureID reused[] = {texture->id()};
    EXPECT_FALSE(record.same_as_last(data, {}, 0, reused));
    const ImTextureID elsewhere[] = {reinterpret_cast<ImTextureID>(std::uintptr_t{987654})};
    EXPECT_TRUE(record.same_as_last(data, {}, 0, elsewhere));
    // The clear colour is part of the picture too.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x += 0.1f;
    EXPECT_EQ(skipped_after(), first + 7);
}

// What decides how an image is drawn: its vertex colours, and whether its texels meet the
// screen's pixels one to one (then it may be sampled nearest without changing the picture).
TEST(DrawnImages, TintAndScaleAreReadFromTheVertices) {
    auto shell = Shell::headless();
    struct Case {
        const char* what;
        std::function<void(ImDrawList&, ImTextureID)> draw;
        detail::VertexTint tint;
        bool one_to_one;      // a 100 by 50 texture, one pixel per unit
        bool one_to_one_hidpi;  // a 200 by 100 texture, two pixels per unit
    };
    const Case cases[] = {
        {"a texel to a pixel", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110, 60}); },
         detail::VertexTint::White, true, true},
        {"off the pixel grid, a texel to a pixel",
         [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10.3f, 70.6f}, {110.3f, 120.6f}); },
         detail::VertexTint::White, true, true},
        {"off the pixel grid, less than a pixel taller",
         [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10.3f, 70.6f}, {110.3f, 121.4f}); },
         detail::VertexTint::White, false, false},
        {"a fraction of a pixel wider", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110.5f, 60}); },
         detail::VertexTint::White, false, false},
        {"two pixels taller", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110, 62}); },
         detail::VertexTint::White, false, false},
        {"twice the size", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {0, 0}, {200, 100}); },
         detail::VertexTint::White, false, false},
        {"half the size", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {0, 0}, {50, 25}); },
         detail::VertexTint::White, false, false},
        {"half a turn", [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110, 60}, {1, 1}, {0, 0}); },
         detail::VertexTint::White, true, true},
        {"a quarter turn",
         [](ImDrawList& l, ImTextureID t) {
             l.AddImageQuad(t, {10, 10}, {60, 10}, {60, 110}, {10, 110}, {0, 1}, {0, 0}, {1, 0}, {1, 1});
         },
         detail::VertexTint::White, false, false},
        {"tinted, opaque",
         [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110, 60}, {0, 0}, {1, 1}, IM_COL32(255, 200, 200, 255)); },
         detail::VertexTint::Opaque, true, true},
        {"half transparent",
         [](ImDrawList& l, ImTextureID t) { l.AddImage(t, {10, 10}, {110, 60}, {0, 0}, {1, 1}, IM_COL32(255, 255, 255, 128)); },
         detail::VertexTint::Translucent, true, true},
    };
    test_frame::FrameApp app;
    app.body = [&](Shell&) {
        auto& list = *ImGui::GetBackgroundDrawList();
        for (std::size_t i = 0; i < std::size(cases); ++i)
            cases[i].draw(list, reinterpret_cast<ImTextureID>(std::uintptr_t{1000 + i}));
    };
    ASSERT_TRUE(shell->run_headless_frame(app).has_value());
    const ImDrawData& data = *ImGui::GetDrawData();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const auto id = reinterpret_cast<ImTextureID>(std::uintptr_t{1000 + i});
        const ImDrawList* list = nullptr;
        const ImDrawCmd* cmd = nullptr;
        for (int n = 0; n < data.CmdListsCount && !cmd; ++n)
            for (const ImDrawCmd& c : data.CmdLists[n]->CmdBuffer)
                if (c.TextureId == id && c.ElemCount > 0) {
                    list = data.CmdLists[n];
                    cmd = &c;
                }
        ASSERT_NE(cmd, nullptr);
        const detail::ImageDraw draw = detail::read_image_draw(*list, *cmd);
        EXPECT_EQ(draw.tint, cases[i].tint);
        EXPECT_EQ(detail::draws_texels_one_to_one(draw, 100, 50, {1, 1}), cases[i].one_to_one);
        EXPECT_EQ(detail::draws_texels_one_to_one(draw, 200, 100, {2, 2}), cases[i].one_to_one_hidpi);
    }
    // A command past the end of its buffers is never taken for an image.
    ImDrawCmd beyond = *data.CmdLists[0]->CmdBuffer.begin();
    beyond.IdxOffset = static_cast<unsigned>(data.CmdLists[0]->IdxBuffer.Size);
    beyond.ElemCount = 6;
    const detail::ImageDraw draw = detail::read_image_draw(*data.CmdLists[0], beyond);
    EXPECT_EQ(draw.tint, detail::VertexTint::Translucent);
    EXPECT_FALSE(detail::draws_texels_one_to_one(draw, 100, 50, {1, 1}));
}

TEST(TextureRetirement, FreedOnlyAfterTheFrameThatMayDrawIt) {
    auto store = std::make_shared<detail::TextureStore>();
    store->building_serial = 5;
    {
        Texture a = store->make(store, 11, 4, 4);
        Texture b = store->make(store, 12, 4, 4);
        Texture moved = std::move(b);  // one owner, one retirement
        EXPECT_EQ(moved.width(), 4);
        EXPECT_FALSE(b);
    }
    EXPECT_TRUE(store->take_freeable(4).empty());  // frame 5 is not drawn yet
    auto freed = store->take_freeable(5);
    std::sort(freed.begin(), freed.end());
    EXPECT_EQ(freed, (std::vector<std::uint64_t>{11, 12}));
    EXPECT_TRUE(store->take_freeable(6).empty());

    // A texture that outlives the window layer retires into nothing.
    Texture orphan = store->make(store, 13, 1, 1);
    store.reset();
}

}  // namespace
