/*
 * Tests text recognition from the choice of language to the place of each word. The language tests
 * turn tags and environment variables into engine codes; the engine tests recognise either plain
 * pixel buffers or small PDF pages rendered at 300 dpi. A PDF point is 1/72 inch, so a position in
 * the page's content times 300/72 is the expected pixel. PDF measures heights from the bottom and
 * word boxes are measured from the top, so a baseline is the page height minus the text's y.
 */
#include "platform/ocr/ocr.hpp"

#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

namespace ocr = platform::ocr;

TEST(OcrLanguages, TagsBecomeEngineCodes) {
    struct Case {
        const char* tag;
        std::optional<std::string> code;
    };
    // Case, "_" or "-" and most regions make no difference, but for Chinese the script or region
    // picks between chi_tra and chi_sim. Engine codes pass through unchanged, and "C", an empty
    // tag and an unknown one give nothing.
    for (const auto& c : {Case{"en-US", "eng"}, Case{"de", "deu"}, Case{"DE_at", "deu"}, Case{"fr-CA", "fra"},
                          Case{"zh-Hant-TW", "chi_tra"}, Case{"zh-CN", "chi_sim"}, Case{"eng", "eng"},
                          Case{"deu_latf", "deu_latf"}, Case{"C", std::nullopt}, Case{"", std::nullopt},
                          Case{"qq", std::nullopt}})
        EXPECT_EQ(ocr::engine_code(c.tag), c.code) << c.tag;
}

TEST(OcrLanguages, InstalledLanguagesAndTheUsersOwn) {
    auto languages = ocr::available_languages();
    // Tag, code and name must all match in the same entry, so a right code under a wrong name does
    // not count.
    auto has = [&](std::string tag, std::string code, std::string name) {
        return std::any_of(languages.begin(), languages.end(), [&](const ocr::Language& l) {
            return l.tag == tag && l.code == code && l.display_name == name;
        });
    };
    EXPECT_TRUE(has("en", "eng", "English"));
    EXPECT_TRUE(has("de", "deu", "German"));
    EXPECT_FALSE(has("", "osd", "osd"));

    // Copied into strings before setenv, which may invalidate the pointers getenv returned. The
    // environment belongs to the whole process, so later tests would see the changes if they were
    // not undone.
    std::string old_language = std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "";
    std::string old_lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    setenv("LANGUAGE", "de_CH:en", 1);
    setenv("LANG", "fr_FR.UTF-8", 1);
    // The LANGUAGE list comes first, in its own order, then LANG: de_CH gives deu, en gives eng,
    // fr_FR.UTF-8 gives fra.
    EXPECT_EQ(ocr::user_language_codes(), (std::vector<std::string>{"deu", "eng", "fra"}));
    setenv("LANGUAGE", "", 1);
    setenv("LANG", "C.UTF-8", 1);
    // Neither variable names a language now, and English is the fallback.
    EXPECT_EQ(ocr::user_language_codes(), (std::vector<std::string>{"eng"}));
    setenv("LANGUAGE", old_language.c_str(), 1);
    setenv("LANG", old_lang.c_str(), 1);
}

// "Harbour office lanterns" in 24-point Helvetica, rendered at 300 dpi.
core::render::RenderedPage printed_line() {
    std::string content = "BT /F1 24 Tf 72 700 Td (Harbour office lanterns) Tj ET";
    auto bytes = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 800] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                 test::stream_object(content),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                "/Root 1 0 R");
    auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(display);
    // The scale is in pixels per point, so the 400 by 800 point page becomes about 1667 by 3333
    // pixels.
    auto page = core::render::render_page(*display, 0, 300.0f / 72);
    EXPECT_TRUE(page);
    return *page;
}

TEST(OcrEngine, ReadsWordsWithTheirBoxesInPixels) {
    auto page = printed_line();
    auto lines = ocr::recognize(page.pixels, page.width, page.height, "en");
    ASSERT_TRUE(lines) << lines.error().text;
    ASSERT_EQ(lines->size(), 1u);
    const auto& words = (*lines)[0].words;
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0].text, "Harbour");
    EXPECT_EQ(words[2].text, "lanterns");
    // The baseline at 100 points from the top is pixel row 417; the left edge 72 points is pixel 300.
    EXPECT_GE(words[0].x0, 300);  // the H stands a little right of the pen
    EXPECT_LE(words[0].x0, 315);
    EXPECT_LT(words[0].y0, 417);
    // "Harbour" has no descenders, so the bottom of its box lies on the baseline, give or take 6
    // pixels.
    EXPECT_NEAR(words[0].y1, 417, 6);
    EXPECT_LT(words[0].x1, words[1].x0);
    EXPECT_GE(words[0].confidence, ocr::kMinConfidence);
    // A second page on the same thread, now without a tag, reuses nothing it should not.
    auto again = ocr::recognize(page.pixels, page.width, page.height, std::nullopt);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->size(), 1u);
}

// Words near the corners of the page, in a light grey: the engine is handed only the inked part
// of the page, and every word must still be read, with its box where it is on the page.
TEST(OcrEngine, WordsNearTheCornersInLightGreyKeepTheirPlaces) {
    // "0.8 g" sets the fill grey once, outside the text blocks, so it holds for all three words.
    std::string content = "0.8 g BT /F1 24 Tf 40 760 Td (Harbour) Tj ET BT /F1 24 Tf 470 20 Td (lanterns) Tj ET "
                          "BT /F1 24 Tf 250 400 Td (office) Tj ET";
    auto bytes = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                                 "/Resources << /Font << /F1 5 0 R >> >> >>",
                                 test::stream_object(content),
                                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                                "/Root 1 0 R");
    auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    ASSERT_TRUE(display);
    // The pixel format has to fit recognize_grey below; the default format goes with recognize.
    auto page = core::render::render_page(*display, 0, 300.0f / 72, {}, core::render::PixelFormat::grey);
    ASSERT_TRUE(page);
    auto lines = ocr::recognize_grey(page->pixels, page->width, page->height, "en");
    ASSERT_TRUE(lines) << lines.error().text;
    // Baselines follow from the 792 point page height: 792 - 760 = 32, 792 - 400 = 392 and 792 -
    // 20 = 772.
    struct Expected {
        const char* text;
        double left, baseline;  // in points, from the page's top-left corner
    };
    for (const auto& e : {Expected{"Harbour", 40, 32}, Expected{"office", 250, 392}, Expected{"lanterns", 470, 772}}) {
        // Points into lines, which outlives the loop; it stays null if the engine missed the word.
        const ocr::Word* found = nullptr;
        for (const auto& line : *lines)
            for (const auto& word : line.words)
                if (word.text == e.text) found = &word;
        ASSERT_NE(found, nullptr) << e.text;
        // "Harbour" is expected near 40 * 300 / 72 = 167 pixels. A box measured from the edge of
        // the inked part would start near 0, far outside the tolerance of 15.
        EXPECT_NEAR(found->x0, e.left * 300 / 72, 15) << e.text;
        EXPECT_NEAR(found->y1, e.baseline * 300 / 72, 8) << e.text;
    }
}

TEST(OcrEngine, ClearErrorsForMissingLanguagesAndShortPictures) {
    // Four bytes per pixel, 4800 in all, so the 100 bytes passed further down are too few for the
    // stated size.
    std::vector<std::uint8_t> white(40 * 30 * 4, 255);
    auto missing = ocr::recognize(white, 40, 30, "tlh");  // no such model installed
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text, ocr::kNoLanguage);
    // Text that is no language tag at all must give the same error as a language without a model.
    auto unknown = ocr::recognize(white, 40, 30, "not a language");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text, ocr::kNoLanguage);
    auto short_buffer = ocr::recognize(std::span(white).first(100), 40, 30, "en");
    EXPECT_FALSE(short_buffer);
    // A fully transparent picture is plain white: nothing to read, and no error.
    std::vector<std::uint8_t> clear(40 * 30 * 4, 0);
    auto blank = ocr::recognize(clear, 40, 30, "en");
    ASSERT_TRUE(blank);
    EXPECT_TRUE(blank->empty());
    EXPECT_GE(ocr::max_image_dimension(), 500u);
}

}  // namespace
