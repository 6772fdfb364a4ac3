// Text layer queries over hand-made text layers with known positions, and over a page laid
// out by our own fixture so that find, hit tests and selection meet real glyph boxes.
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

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
        g.quad = {render::Point{x, y - 2.2}, render::Point{x + 6, y - 2.2}, render::Point{x + 6, y + 7.8},
                  render::Point{x, y + 7.8}};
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
        g.quad = {render::Point{x0, y0}, render::Point{x1, y0}, render::Point{x1, y1}, render::Point{x0, y1}};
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
    std::vector<render::TextLine> overlapping = {{0, 0, 10, 10, 0, 1}, {5, 5, 20, 20, 1, 2}};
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

}  // namespace
