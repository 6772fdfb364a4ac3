// Text layer queries over hand-made text layers with known positions, and over a page laid
// out by our own fixture so that find, hit tests and selection meet real glyph boxes.
#include "core/base/utf.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace render = core::render;

namespace {

// Glyphs of size 10 and advance 6 along a baseline at height y, starting at x; a text of
// several characters is one glyph (a ligature).
std::vector<render::Glyph> run_of(const std::vector<std::string>& texts, double x, double y, double gap = 0) {
    std::vector<render::Glyph> out;
    for (const auto& t : texts) {
        render::Glyph g;
        g.text = t;
        g.size = 10;
        g.quad = {core::pdf::Point{x, y - 2.2}, core::pdf::Point{x + 6, y - 2.2}, core::pdf::Point{x + 6, y + 7.8},
                  core::pdf::Point{x, y + 7.8}};
        out.push_back(g);
        x += 6 + gap;
    }
    return out;
}

render::PageText layer(std::vector<std::vector<render::Glyph>> lines) {
    render::PageText page;
    for (auto& l : lines) page.glyphs.insert(page.glyphs.end(), l.begin(), l.end());
    page.lines = render::build_lines(page.glyphs);
    return page;
}

using Map = std::vector<std::int64_t>;
using Match = std::vector<std::size_t>;

TEST(TextOfGlyphs, LinesBreaksAndGapSpaces) {
    auto page = layer({run_of({"a", "b"}, 0, 100), run_of({"c", "d"}, 0, 80)});
    ASSERT_EQ(page.lines.size(), 2u);
    auto all = render::text_of_glyphs(page, 0, 4);
    EXPECT_EQ(all.text, "ab\ncd");
    EXPECT_EQ(all.map, (Map{0, 1, -1, 2, 3}));
    EXPECT_EQ(render::plain_text(page, 1, 3), "b\nc");
    auto none = render::text_of_glyphs(page, 4, 9);
    EXPECT_TRUE(none.text.empty());
    EXPECT_TRUE(none.map.empty());

    // Gap of exactly 0.2 x size (2 units): no space; just above: a space.
    EXPECT_EQ(render::plain_text(layer({run_of({"a", "b"}, 0, 100, 2.0)}), 0, 2), "ab");
    auto spaced = render::text_of_glyphs(layer({run_of({"a", "b"}, 0, 100, 2.01)}), 0, 2);
    EXPECT_EQ(spaced.text, "a b");
    EXPECT_EQ(spaced.map, (Map{0, -1, 1}));
    // No space before a glyph that begins with one, nor after a text ending with one.
    EXPECT_EQ(render::plain_text(layer({run_of({"a", " ", "b"}, 0, 100, 3)}), 0, 3), "a b");
    EXPECT_EQ(render::plain_text(layer({run_of({"\xC3\xA9", "fi"}, 0, 100)}), 0, 2), "\xC3\xA9" "fi");
}

// Han and kana are written without spaces: a wide gap between two of them is no word break,
// while one between them and Latin or Hangul text still is.
TEST(TextOfGlyphs, NoGapSpacesInsideUnspacedScripts) {
    const struct {
        const char *a, *b;
        const char* expected;
    } cases[] = {
        {"現", "象", "現象"},
        {"テ", "ス", "テス"},
        {"縦", "﹂", "縦﹂"},      // vertical punctuation
        {"き", "。", "き。"},
        {"現", "a", "現 a"},
        {"a", "象", "a 象"},
        {"한", "국", "한 국"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(render::plain_text(layer({run_of({c.a, c.b}, 0, 100, 5)}), 0, 2), c.expected) << c.a << c.b;
    // Found as a substring, as Latin text is.
    auto page = layer({run_of({"物", "理", "現", "象"}, 0, 100, 5)});
    EXPECT_EQ(render::find_text(page, "現象", 0), (std::vector<Match>{{2, 3}}));
}

// A pre-base vowel sign is drawn before its consonant (and the conjunct a virama makes); the
// text puts it back after them, each character still on its own glyph.
TEST(TextOfGlyphs, PreBaseVowelSignsFollowTheirConsonants) {
    const struct {
        std::vector<std::string> drawn;
        const char* expected;
        Map map;
    } cases[] = {
        {{"दु", "ि", "न", "य"}, "दुनिय", {0, 0, 2, 1, 3}},  // दुनिय
        {{"ि", "क्ष"}, "क्षि", {1, 1, 1, 0}},                           // क्षि
        {{"ে", "ক"}, "কে", {1, 0}},                                                       // Bengali কে
        {{"ि"}, "ि", {0}},  // alone, nothing to follow
        {{"a", "i"}, "ai", {0, 1}},
    };
    for (const auto& c : cases) {
        auto got = render::text_of_glyphs(layer({run_of(c.drawn, 0, 100)}), 0, c.drawn.size());
        EXPECT_EQ(got.text, c.expected);
        EXPECT_EQ(got.map, c.map) << c.expected;
    }
    auto page = layer({run_of({"दु", "ि", "न", "य", "ा"}, 0, 100)});
    EXPECT_EQ(render::find_text(page, "दुनिया", 0), (std::vector<Match>{{0, 1, 2, 3, 4}}));
}

TEST(FindText, MatchesAcrossLinesCaseAndLigatures) {
    auto page = layer({run_of({"a", "b"}, 0, 100), run_of({"c", "d"}, 0, 80)});
    EXPECT_EQ(render::find_text(page, "b c", 0), (std::vector<Match>{{1, 2}}));
    EXPECT_EQ(render::find_text(page, "B\tC", 0), (std::vector<Match>{{1, 2}}));
    EXPECT_TRUE(render::find_text(page, "B C", render::kMatchCase).empty());
    EXPECT_TRUE(render::find_text(page, "", 0).empty());
    EXPECT_TRUE(render::find_text(page, "abcdef", 0).empty());

    auto aaa = layer({run_of({"a", "a", "a"}, 0, 100)});
    EXPECT_EQ(render::find_text(aaa, "aa", 0), (std::vector<Match>{{0, 1}}));

    auto ete = layer({run_of({"\xC3\xA9", "t", "\xC3\xA9"}, 0, 100)});  // "été"
    EXPECT_EQ(render::find_text(ete, "\xC3\x89T\xC3\x89", 0).size(), 1u);                       // "ÉTÉ"
    EXPECT_TRUE(render::find_text(ete, "\xC3\x89t\xC3\xA9", render::kMatchCase).empty());  // "Été"
    auto sharp = layer({run_of({"\xC3\x9F"}, 0, 100)});                                    // "ß"
    EXPECT_TRUE(render::find_text(sharp, "SS", 0).empty());

    auto lig = layer({run_of({"a", "fi", "b"}, 0, 100)});
    EXPECT_EQ(render::find_text(lig, "fi", 0), (std::vector<Match>{{1}}));
    EXPECT_EQ(render::find_text(lig, "afib", 0), (std::vector<Match>{{0, 1, 2}}));

    // A one-space query meeting only the inserted gap space finds nothing, and scanning goes on.
    auto gap = layer({run_of({"a", "b"}, 0, 100, 5)});
    EXPECT_TRUE(render::find_text(gap, " ", 0).empty());
    EXPECT_EQ(render::find_text(gap, "a b", 0), (std::vector<Match>{{0, 1}}));
}

// Glyphs as a right-to-left line shows them, left to right, each character one glyph and a
// space one gap; `reversed` draws them from the right instead, as some writers do.
render::PageText shown(const std::u32string& seen, bool reversed) {
    std::vector<std::string> texts;
    std::vector<double> at;
    double x = 0;
    for (char32_t c : seen) {
        if (c == U' ') {
            x += 3;
            continue;
        }
        std::string t;
        core::base::append_utf8(t, c);
        texts.push_back(t);
        at.push_back(x);
        x += 6;
    }
    std::vector<render::Glyph> glyphs;
    for (std::size_t i = 0; i < texts.size(); ++i) glyphs.push_back(run_of({texts[i]}, at[i], 100)[0]);
    if (reversed) std::reverse(glyphs.begin(), glyphs.end());
    return layer({glyphs});
}

TEST(TextOfGlyphs, RightToLeftLinesReadInTypedOrder) {
    struct Case {
        std::u32string seen;   // left to right on the page
        std::u32string typed;  // the order it was written in
    };
    const std::vector<Case> cases = {
        {U"\u05DD\u05DC\u05D5\u05E2 \u05DD\u05D5\u05DC\u05E9", U"\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"},
        // Hebrew with a number and a Latin word inside: these keep their own order.
        {U"\u05DD\u05D9\u05E8\u05E4\u05E1 12 \u05E9\u05D9", U"\u05D9\u05E9 12 \u05E1\u05E4\u05E8\u05D9\u05DD"},
        {U"\u05DD\u05D5\u05D9\u05D4 PDF \u05D0\u05E8\u05D5\u05E7", U"\u05E7\u05D5\u05E8\u05D0 PDF \u05D4\u05D9\u05D5\u05DD"},
        // Arabic with Arabic-Indic digits.
        {U"\u0628\u062A\u0643 \u0663\u0662 \u0649\u062F\u0644",
         U"\u0644\u062F\u0649 \u0663\u0662 \u0643\u062A\u0628"},
        // A left-to-right line with a Hebrew word inside.
        {U"see \u05DD\u05D5\u05DC\u05E9 now", U"see \u05E9\u05DC\u05D5\u05DD now"},
        // Characters past U+FFFF take two UTF-16 units in the reordering, and keep their glyphs.
        {U"see \U0001D400\U0001D401 \u05DD\u05D5\u05DC\u05E9 now", U"see \U0001D400\U0001D401 \u05E9\u05DC\u05D5\u05DD now"},
        {U"\u05DD\u05DC\u05D5\u05E2 \U0001E900\U0001E901 \u05DD\u05D5\u05DC\u05E9",
         U"\u05E9\u05DC\u05D5\u05DD \U0001E901\U0001E900 \u05E2\u05D5\u05DC\u05DD"},
    };
    for (const auto& c : cases) {
        for (bool reversed : {false, true}) {
            const auto page = shown(c.seen, reversed);
            const auto text = render::text_of_glyphs(page, 0, page.glyphs.size());
            EXPECT_EQ(core::base::utf8_decode(text.text), c.typed) << text.text << (reversed ? " drawn from the right" : "");
            // Each character keeps the glyph drawn for it.
            const auto chars = core::base::utf8_decode(text.text);
            ASSERT_EQ(chars.size(), text.map.size());
            for (std::size_t i = 0; i < chars.size(); ++i) {
                if (text.map[i] < 0) continue;
                EXPECT_EQ(core::base::utf8_decode(page.glyphs[static_cast<std::size_t>(text.map[i])].text)[0], chars[i]);
            }
        }
    }

    // A glyph of two characters (lam with alef) holds them as seen, the last first.
    auto lam_alef = layer({run_of({"\xD8\xA7\xD9\x84", "\xD9\x87"}, 0, 100)});  // "ال", "ه"
    EXPECT_EQ(render::plain_text(lam_alef, 0, 2), "\xD9\x87\xD9\x84\xD8\xA7");       // "هلا"

    // Find reads the typed word and boxes it as one run of glyphs; a copy of part of the line
    // reads in typed order too.
    const auto page = shown(cases[0].seen, false);
    const auto hits = render::find_text(page, "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", 0);  // "עולם"
    ASSERT_EQ(hits, (std::vector<Match>{{0, 1, 2, 3}}));
    const auto boxes = render::selection_rects(page, hits[0]);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_DOUBLE_EQ(boxes[0][0].x, 0);
    EXPECT_DOUBLE_EQ(boxes[0][1].x, 24);
    EXPECT_EQ(render::plain_text(page, 4, 8), "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");  // "שלום"
}

TEST(SearchChars, LowerCasesOneForOne) {
    EXPECT_EQ(render::search_chars("AbC\xC3\x80\xC3\x97\xC3\x9E", 0), std::u32string(U"abc\u00E0\u00D7\u00FE"));
    EXPECT_EQ(render::search_chars("\xCE\xA3\xD0\x96", 0), std::u32string(U"\u03C3\u0436"));  // Greek, Cyrillic
    EXPECT_EQ(render::search_chars("\xC4\xB0", 0).size(), 1u);  // İ lower-cases to more than one character
    EXPECT_EQ(render::search_chars("AbC", render::kMatchCase), std::u32string(U"AbC"));
}

TEST(HitTests, NearestGlyphAndLineAtPoint) {
    // Glyph 0 spans x 0..6, y 97.8..107.8; glyph 1 spans x 20..26 at the same height.
    auto page = layer({run_of({"a"}, 0, 100), run_of({"b"}, 20, 100)});
    EXPECT_FALSE(render::nearest_glyph({}, 0, 0));
    EXPECT_EQ(render::nearest_glyph(page.glyphs, 3, 100), 0u);
    // (20, 11) lies 1 unit above glyph 0 (score 4 x 1) and 3 units left of glyph 1 (score 3).
    auto box = [](double x0, double y0, double x1, double y1) {
        render::Glyph g;
        g.quad = {core::pdf::Point{x0, y0}, core::pdf::Point{x1, y0}, core::pdf::Point{x1, y1}, core::pdf::Point{x0, y1}};
        return g;
    };
    std::vector<render::Glyph> pair = {box(15, -10, 25, 10), box(23, 5, 33, 15)};
    EXPECT_EQ(render::nearest_glyph(pair, 20, 11), 1u);
    // Equal scores: the first wins.
    std::vector<render::Glyph> twins = {pair[1], pair[1]};
    EXPECT_EQ(render::nearest_glyph(twins, 0, 0), 0u);

    auto lines = layer({run_of({"a", "b"}, 0, 100), run_of({"c"}, 0, 80)}).lines;
    EXPECT_EQ(render::line_at_point(lines, 12, 107.8), 0u);  // exactly on the edge
    EXPECT_EQ(render::line_at_point(lines, 3, 80), 1u);
    EXPECT_FALSE(render::line_at_point(lines, 50, 50));
    std::vector<render::TextLine> overlapping = {{{0, 0, 10, 10}, 0, 1}, {{5, 5, 20, 20}, 1, 2}};
    EXPECT_EQ(render::line_at_point(overlapping, 7, 7), 0u);
}

TEST(SelectionRects, RunsPerLine) {
    auto page = layer({run_of({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 0, 100),
                       run_of({"k", "l"}, 0, 80)});
    ASSERT_EQ(page.lines.size(), 2u);
    auto quads = render::selection_rects(page, {3, 4, 5, 9});
    ASSERT_EQ(quads.size(), 2u);
    EXPECT_DOUBLE_EQ(quads[0][0].x, 18);  // lower start of glyph 3
    EXPECT_DOUBLE_EQ(quads[0][1].x, 36);  // lower end of glyph 5
    EXPECT_DOUBLE_EQ(quads[0][2].y, 107.8);
    EXPECT_DOUBLE_EQ(quads[1][0].x, 54);
    EXPECT_EQ(render::selection_rects(page, {5, 4}).size(), 2u);
    auto two_lines = render::selection_rects(page, {9, 10, 11});
    ASSERT_EQ(two_lines.size(), 2u);
    EXPECT_DOUBLE_EQ(two_lines[1][0].y, 77.8);
    EXPECT_TRUE(render::selection_rects(page, {}).empty());
}

// A real page: the probe finds words across a line break and reports their boxes.
TEST(ProbeQueries, FindAndTextOnAGeneratedPage) {
    std::string content = "BT /F1 10 Tf 72 700 Td (Hello brave) Tj 0 -14 Td (new World) Tj ET";
    std::string pdf = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "/Root 1 0 R");
    test::TempDir dir;
    test::write_file(dir / "page.pdf", pdf);
    auto text = test::run({test::probe_path().string(), "text", (dir / "page.pdf").string(), "1"});
    EXPECT_EQ(text.exit_code, 0) << text.out;
    EXPECT_EQ(text.out, "Hello brave\nnew World\nglyphs: 20\n");
    // "brave new" spans the line break: one hit, from "new" at the left margin to the end of
    // "brave" (Helvetica widths: 72 + 50.57), 0.22 em below the lower baseline to 0.78 em above the upper.
    auto find = test::run({test::probe_path().string(), "find", (dir / "page.pdf").string(), "BRAVE NEW"});
    EXPECT_EQ(find.exit_code, 0) << find.out;
    EXPECT_EQ(find.out, "page 1: 72.00 683.80 122.57 707.80\n");
    auto png = dir / "page.png";
    auto render = test::run({test::probe_path().string(), "render", (dir / "page.pdf").string(), "1", "0.5", png.string()});
    EXPECT_EQ(render.exit_code, 0) << render.out;
    EXPECT_EQ(render.out, "width: 306\nheight: 396\n");
    auto info = test::run({"file", png.string()});
    EXPECT_NE(info.out.find("306 x 396"), std::string::npos) << info.out;
    auto bad = test::run({test::probe_path().string(), "render", (dir / "page.pdf").string(), "2", "1", png.string()});
    EXPECT_NE(bad.exit_code, 0);
}

// A text file of right-to-left lines, laid out by our own conversion, reads back in the order
// it was typed, as pdftotext reads it, and find meets its words.
TEST(ProbeQueries, RightToLeftLinesOfAConvertedFileReadAsTyped) {
    TEST_NEEDS(test::run({"pdftotext", "-v"}).exit_code == 0, "pdftotext");
    for (const char* lang : {":lang=ar", ":lang=he"})
        TEST_NEEDS(!test::run({"fc-list", lang}).out.empty(), "an Arabic and a Hebrew font");
    const std::vector<std::string> typed = {
        "مرحبا بالعالم لا إله إلا الله هذا اختبار 123 للنص",
        "שלום עולם זה מבחן 2024 עם abc בפנים",
        "Plain Latin text with a fine office flag",
    };
    std::string file;
    for (const auto& line : typed) file += line + "\n";
    test::TempDir dir;
    test::write_file(dir / "lines.txt", file);
    auto convert = test::run({test::probe_path().string(), "convert", (dir / "lines.txt").string(), (dir / "lines.pdf").string()});
    ASSERT_EQ(convert.exit_code, 0) << convert.out;
    auto lines_of = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            if (end > at && text[at] != '\f' && text.compare(at, 7, "glyphs:") != 0) out.push_back(text.substr(at, end - at));
        return out;
    };
    auto ours = test::run({test::probe_path().string(), "text", (dir / "lines.pdf").string(), "1"});
    ASSERT_EQ(ours.exit_code, 0) << ours.out;
    EXPECT_EQ(lines_of(ours.out), typed);
    // pdftotext marks its runs with embedding controls, which part words as spaces do: its
    // words are the typed words in the typed order.
    auto words_of = [](const std::vector<std::string>& lines) {
        std::vector<std::u32string> words(1);
        for (const auto& line : lines) {
            for (char32_t c : core::base::utf8_decode(line + " ")) {
                if (c >= 0x202A && c <= 0x202E) c = U' ';
                if (c != U' ') words.back() += c;
                else if (!words.back().empty()) words.emplace_back();
            }
        }
        words.pop_back();
        return words;
    };
    auto theirs = test::run({"pdftotext", "-q", (dir / "lines.pdf").string(), "-"});
    EXPECT_EQ(words_of(lines_of(theirs.out)), words_of(typed));
    EXPECT_EQ(words_of(lines_of(ours.out)), words_of(typed));
    auto find = test::run({test::probe_path().string(), "find", (dir / "lines.pdf").string(), "מבחן 2024 עם abc"});
    EXPECT_EQ(find.exit_code, 0) << find.out;
    EXPECT_EQ(std::count(find.out.begin(), find.out.end(), '\n'), 1) << find.out;
}

}  // namespace
