// The UI faces and the glyphs of other scripts loaded when text first needs them.
#include "ui/frame/create_app.hpp"
#include "ui/home/home.hpp"
#include "ui/widgets/widgets.hpp"

#include "support/test_support.hpp"
#include "ui/headless_frame.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <set>

namespace {

using ui::shell::GraphicsBackend;

TEST(UiFaces, NamedFamilyWhenInstalledElseTheSystemSansSerif) {
    auto system = core::fonts::generic_family("sans-serif");
    ASSERT_TRUE(system);
    struct Case {
        std::optional<std::string> named;
        std::string family;
    };
    const Case cases[] = {
        {"DejaVu Serif", "DejaVu Serif"},
        {"WenQuanYi Micro Hei", "WenQuanYi Micro Hei"},
        {"No Such Family", *system},
        {"dejavu serif", *system},  // names are matched exactly
        {std::nullopt, *system},
    };
    for (const auto& c : cases) {
        auto faces = ui::frame::choose_ui_faces(c.named);
        EXPECT_EQ(faces.family, c.family) << c.named.value_or("(unset)");
        ASSERT_TRUE(faces.regular) << c.family;
        EXPECT_TRUE(faces.semibold) << c.family;
    }
    auto serif = ui::frame::choose_ui_faces("DejaVu Serif");
    EXPECT_EQ(serif.regular->name, "DejaVuSerif");
    EXPECT_EQ(serif.semibold->name, "DejaVuSerif-Bold");
}

struct Glyphs : ::testing::Test {
    test::TempDir dir;
    test_frame::Harness h{900, 500};
    ui::Settings settings;
    ui::SettingsFile file;
    std::unique_ptr<ui::App> app;

    void SetUp() override {
        ui::frame::CreationPlaces places;
        places.settings_file = dir / "PelagrinPDF.ini";
        places.ui_font_family = "DejaVu Sans";
        app = ui::frame::build_app({std::nullopt, std::nullopt, GraphicsBackend::OpenGl, false}, h.shell(), places);
    }
    void TearDown() override { ui::widgets::set_fonts({}); }  // they belong to this test's context

    bool text_frame(std::string_view text) {
        return h.frame([&] { ui::widgets::text_size(ui::widgets::regular_font(), 13.5f, text); });
    }
    static bool has(ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c) != nullptr; }
    static bool in_both(ImWchar c) {
        return has(ui::widgets::regular_font(), c) && has(ui::widgets::semibold_font(), c);
    }
};

TEST_F(Glyphs, RecentNamesInOtherScriptsGetTheirGlyphsAfterOneRebuild) {
    settings.recent = {{dir / "季度报告.pdf", 100}, {dir / "שלום.pdf", 90}, {dir / "تقرير.pdf", 80}};
    ui::home::HomeRequests requests;
    auto draw = [&] { ui::home::recent_section(600, settings, file, requests); };
    ASSERT_TRUE(h.frame(draw));
    for (ImWchar c : {u'季', u'ש', u'ت'}) EXPECT_FALSE(has(ui::widgets::regular_font(), c)) << c;
    EXPECT_EQ(h.shell().glyph_rebuilds(), 0u);
    EXPECT_TRUE(h.shell().repaint_due());  // the loop must come back for them

    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.frame(draw));
    // All three scripts in one rebuild, merged into both weights.
    EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
    for (ImWchar c : {u'季', u'度', u'报', u'告', u'ש', u'ל', u'ו', u'ם', u'ت', u'ق', u'ر', u'ي'})
        EXPECT_TRUE(in_both(c)) << std::hex << c;
    // The file names' Latin came with the face from the start.
    EXPECT_TRUE(in_both(u'f'));
}

TEST_F(Glyphs, LatinNeedsNoRebuildAndAMissingCharacterIsSoughtOnce) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("Résumé – naïve Ελληνικά Кириллица"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 0u);

    // No installed face has a private-use character: nothing to build, then or later.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(text_frame("\uE000 note"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 0u);
    EXPECT_FALSE(has(ui::widgets::regular_font(), 0xE000));

    // Beside a character that can be found, it does not keep the atlas building.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(text_frame("\uE000 中文"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
    EXPECT_TRUE(in_both(u'中'));
    EXPECT_FALSE(has(ui::widgets::regular_font(), 0xE000));

    // Characters beyond 16 bits cannot be drawn by this ImGui: not looked for either.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("\U0001F600"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
}

// A face merged once takes more characters later: the atlas is built again for them too.
TEST_F(Glyphs, AFaceAlreadyMergedTakesMoreCharactersLater) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("中文"));
    ASSERT_EQ(h.shell().glyph_rebuilds(), 1u);
    ASSERT_TRUE(in_both(u'中'));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("日本"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 2u);
    EXPECT_TRUE(in_both(u'日'));
    EXPECT_TRUE(in_both(u'本'));
    EXPECT_TRUE(in_both(u'中'));
}

// A face of another script can be megabytes (a CJK collection). The atlas reads it in place,
// and both weights merge from that one reading: the heap does not grow by the face.
TEST_F(Glyphs, AFaceOfAnotherScriptIsReadInPlaceNotCopied) {
    auto where = core::fonts::face_covering(U'中', "DejaVu Sans");
    ASSERT_TRUE(where);
    const auto face_size = static_cast<long long>(std::filesystem::file_size(where->file));
    ASSERT_GT(face_size, 4'000'000) << where->file << ": too small to tell a copy from the glyphs";
    ASSERT_TRUE(text_frame("Latin"));  // the atlas's first build is not counted
    const auto before = static_cast<long long>(test::heap_in_use());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("中文"));
    ASSERT_EQ(h.shell().glyph_rebuilds(), 1u);
    EXPECT_TRUE(in_both(u'中'));
    EXPECT_LT(static_cast<long long>(test::heap_in_use()) - before, face_size / 4);
}

TEST_F(Glyphs, TheExtraGlyphsAreCapped) {
    h.shell().supply_glyphs({{ui::widgets::regular_font(), 13.5f}}, "DejaVu Sans", 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("日本語"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
    EXPECT_TRUE(has(ui::widgets::regular_font(), u'日'));
    EXPECT_TRUE(has(ui::widgets::regular_font(), u'本'));
    EXPECT_FALSE(has(ui::widgets::regular_font(), u'語'));
    // Over the cap, even new characters are left out.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("한국"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
    EXPECT_FALSE(has(ui::widgets::regular_font(), u'한'));
}

// The creator may install its fonts again on the same window: the new fonts are given the
// glyphs the old ones had, and only once.
TEST_F(Glyphs, FontsInstalledAgainAreGivenTheGlyphsAgain) {
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(text_frame("中文"));
    ASSERT_EQ(h.shell().glyph_rebuilds(), 1u);
    ImFont* before = ui::widgets::regular_font();

    ui::frame::CreationPlaces places;
    places.settings_file = dir / "PelagrinPDF.ini";
    places.ui_font_family = "DejaVu Serif";
    app = ui::frame::build_app({std::nullopt, std::nullopt, GraphicsBackend::OpenGl, false}, h.shell(), places);
    ASSERT_NE(ui::widgets::regular_font(), before);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(text_frame("中文"));
    EXPECT_EQ(h.shell().glyph_rebuilds(), 2u);
    EXPECT_TRUE(in_both(u'中'));
    EXPECT_TRUE(has(before, u'中'));  // the old fonts keep theirs
}

}  // namespace

namespace {

// The pixels of the current context's font atlas, built by then.
std::vector<std::uint8_t> atlas_pixels(int& width, int& height) {
    unsigned char* pixels = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    return {pixels, pixels + static_cast<std::size_t>(width) * height * 4};
}

std::optional<core::threads::Receiver<ui::frame::PreparedFonts>> ended_without_fonts() {
    auto [sender, receiver] = core::threads::make_channel<ui::frame::PreparedFonts>();
    return std::move(receiver);
}

// Fonts built on the worker are used only when they were built for this family and scale and
// arrive before the first frame; otherwise the creator builds them as it always did. Either
// way the UI gets the same fonts, pixel for pixel, and glyphs of other scripts on demand.
TEST(PreparedFonts, UsedWhenTheyMatchElseBuiltHereAlike) {
    test::TempDir dir;
    ui::frame::CreationPlaces places;
    places.settings_file = dir / "PelagrinPDF.ini";
    places.ui_font_family = "DejaVu Sans";
    const auto regular = core::fonts::find_face("DejaVu Sans", false, core::fonts::FaceStyle::Normal);
    ASSERT_TRUE(regular);

    // The look of the fonts built here, the old way.
    int width = 0, height = 0;
    std::vector<std::uint8_t> pixels;
    {
        test_frame::Harness h(900, 500);
        ui::frame::build_app({}, h.shell(), places);
        ASSERT_TRUE(h.frame([] {}));
        pixels = atlas_pixels(width, height);
        ui::widgets::set_fonts({});
    }

    struct Case {
        const char* what;
        std::optional<core::threads::Receiver<ui::frame::PreparedFonts>> prepared;
        int frames_before;
        bool used;
    };
    Case cases[] = {
        {"built for this family and scale", ui::frame::prepare_fonts_in_background("DejaVu Sans"), 0, true},
        {"built for another family", ui::frame::prepare_fonts_in_background("DejaVu Serif"), 0, false},
        {"built for another scale", ui::frame::prepare_fonts_in_background("DejaVu Sans", 2), 0, false},
        {"built for no family named", ui::frame::prepare_fonts_in_background(std::nullopt), 0, false},
        {"arriving after the first frame", ui::frame::prepare_fonts_in_background("DejaVu Sans"), 1, false},
        {"the worker ended without fonts", ended_without_fonts(), 0, false},
        {"no worker", std::nullopt, 0, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        test_frame::Harness h(900, 500);
        for (int i = 0; i < c.frames_before; ++i) ASSERT_TRUE(h.frame([] {}));
        ui::frame::StartupArgs args;
        args.fonts_prepared = std::move(c.prepared);
        auto app = ui::frame::build_app(std::move(args), h.shell(), places);
        ImGuiIO& io = ImGui::GetIO();
        // Only the worker's atlas comes built.
        EXPECT_EQ(io.Fonts->IsBuilt(), c.used);

        ImFont* font = ui::widgets::regular_font();
        ASSERT_TRUE(font && ui::widgets::semibold_font());
        EXPECT_EQ(io.FontDefault, font);

        ASSERT_TRUE(h.frame([] {}));
        EXPECT_EQ(font->ContainerAtlas, io.Fonts);
        EXPECT_EQ(ui::widgets::semibold_font()->ContainerAtlas, io.Fonts);
        ASSERT_NE(font->ConfigData, nullptr);
        EXPECT_EQ(font->ConfigData->SizePixels, 13.5f);
        EXPECT_EQ(font->ConfigData->FontDataSize, static_cast<int>(regular->data->size()));
        // (A frame drawn before any font was added left ImGui's own in the atlas.)
        if (c.frames_before == 0) {
            int w = 0, ht = 0;
            auto drawn = atlas_pixels(w, ht);
            EXPECT_EQ(w, width);
            EXPECT_EQ(ht, height);
            EXPECT_TRUE(drawn == pixels);
        }

        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(h.frame([] { ui::widgets::text_size(ui::widgets::regular_font(), 13.5f, "中文"); }));
        EXPECT_EQ(h.shell().glyph_rebuilds(), 1u);
        EXPECT_TRUE(ui::widgets::regular_font()->FindGlyphNoFallback(u'中'));
        EXPECT_TRUE(ui::widgets::semibold_font()->FindGlyphNoFallback(u'中'));
        ui::widgets::set_fonts({});
    }
}

}  // namespace

namespace {

// The characters beyond ASCII of every string literal in the interface's sources, with
// their escapes read (the sources spell some as "\xE2\x96\xB2", some as "\u2026").
std::set<char32_t> literal_characters(const std::string& source) {
    std::set<char32_t> found;
    auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::size_t i = 0;
    while (i < source.size()) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
            continue;
        }
        if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i);
            i = i == std::string::npos ? i : i + 2;
            continue;
        }
        if (source[i] == '\'') {  // a character literal, '"' among them
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\') ++i;
            ++i;
            continue;
        }
        if (source[i] != '"') {
            ++i;
            continue;
        }
        std::string bytes;
        for (++i; i < source.size() && source[i] != '"'; ++i) {
            if (source[i] != '\\') {
                bytes += source[i];
                continue;
            }
            const char kind = source[++i];
            if (kind == 'x') {
                std::size_t end = i + 1;
                while (end < source.size() && hex(source[end])) ++end;
                bytes += static_cast<char>(std::stoi(source.substr(i + 1, end - i - 1), nullptr, 16));
                i = end - 1;
            } else if (kind == 'u' || kind == 'U') {
                const std::size_t digits = kind == 'u' ? 4 : 8;
                found.insert(static_cast<char32_t>(std::stoul(source.substr(i + 1, digits), nullptr, 16)));
                i += digits;
            }
        }
        ++i;
        for (std::size_t at = 0; at < bytes.size();) {
            unsigned int c = 0;
            at += std::max(1, ImTextCharFromUtf8(&c, bytes.c_str() + at, bytes.c_str() + bytes.size()));
            // Bytes that are no text (a PDF file's binary comment) decode as U+FFFD.
            if (c >= 0x80 && c != IM_UNICODE_CODEPOINT_INVALID) found.insert(c);
        }
    }
    return found;
}

std::string hex_of(char32_t c) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

// A label drawn by ImGui's own widgets is not noted as it is drawn: every character of the
// interface's texts is listed, and the UI fonts have each one from the start, from another
// face where the UI face lacks it (the system's sans-serif has no arrows).
TEST(InterfaceCharacters, EveryCharacterOfTheLabelsIsListedAndHasAFace) {
    std::map<char32_t, std::string> used;
    for (const char* folder : {"ui", "startup"})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(std::filesystem::path(PELAGRIN_SOURCE_DIR) / folder)) {
            const auto extension = entry.path().extension();
            if (extension != ".cpp" && extension != ".hpp") continue;
            for (char32_t c : literal_characters(test::read_file(entry.path())))
                used.emplace(c, entry.path().filename().string());
        }
    ASSERT_TRUE(used.contains(0x25B2)) << "the sources were not read";
    const auto listed = literal_characters("\"" + std::string(ui::widgets::INTERFACE_CHARACTERS) + "\"");
    for (const auto& [c, file] : used) EXPECT_TRUE(listed.contains(c)) << hex_of(c) << " of " << file << " is not listed";

    test::TempDir dir;
    test_frame::Harness h(900, 500);
    ui::frame::CreationPlaces places;
    places.settings_file = dir / "PelagrinPDF.ini";
    auto app = ui::frame::build_app({std::nullopt, std::nullopt, GraphicsBackend::OpenGl, false}, h.shell(), places);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(h.shell().run_headless_frame(*app));
    for (char32_t c : listed) {
        EXPECT_TRUE(ui::widgets::regular_font()->FindGlyphNoFallback(static_cast<ImWchar>(c))) << hex_of(c);
        EXPECT_TRUE(ui::widgets::semibold_font()->FindGlyphNoFallback(static_cast<ImWchar>(c))) << hex_of(c);
    }
    ui::widgets::set_fonts({});
}

}  // namespace
