// Measuring (checked against HarfBuzz's advances), line breaking, the text block writer
// and its colour operators, and blocks rendered by MuPDF where they were meant to go.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/text/text.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <hb.h>

#include <cmath>
#include <regex>

namespace fonts = core::fonts;
namespace text = core::text;
using fonts::FaceStyle;

namespace {

struct Fixture {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    fonts::Font font;

    explicit Fixture(const std::string& family)
        : font(std::move(*fonts::Font::create(opened.document, *fonts::find_face(family, false, FaceStyle::Normal)))) {}
};

// Width by HarfBuzz alone: nominal glyph (0 when missing) and its advance at the em scale.
double harfbuzz_width(const fonts::FaceData& face, std::u32string_view text, double size) {
    hb_blob_t* blob = hb_blob_create(face.data->data(), static_cast<unsigned>(face.data->size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, face.index);
    hb_font_t* font = hb_font_create(hb_face);
    unsigned upem = hb_face_get_upem(hb_face);
    hb_font_set_scale(font, int(upem), int(upem));
    double units = 0;
    for (char32_t c : text) {
        hb_codepoint_t glyph = 0;
        if (!hb_font_get_nominal_glyph(font, c, &glyph)) glyph = 0;
        units += hb_font_get_glyph_h_advance(font, glyph);
    }
    hb_font_destroy(font);
    hb_face_destroy(hb_face);
    hb_blob_destroy(blob);
    return units / upem * size;
}

struct Placed {
    double x, y;
    std::string codes;
};

// The "1 0 0 1 x y Tm" placements of a block and the codes shown there.
std::vector<Placed> placements(const std::string& ops) {
    std::vector<Placed> out;
    std::regex tm("1 0 0 1 (-?[0-9.]+) (-?[0-9.]+) Tm\n(<[0-9A-F]*>) Tj\n");
    for (auto it = std::sregex_iterator(ops.begin(), ops.end(), tm); it != std::sregex_iterator(); ++it)
        out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
    return out;
}

}  // namespace

TEST(TextWidth, AgreesWithHarfBuzzAdvances) {
    struct Case {
        const char* family;
        std::u32string text;
    };
    for (const Case& c : {Case{"DejaVu Sans", U"Ĥéllo wörld — Ελληνικά Кириллица"},
                          Case{"DejaVu Sans", U"tab\tand\u00A0nbsp, missing 中"},
                          Case{"DejaVu Serif", U"The quick brown fox"},
                          Case{"WenQuanYi Micro Hei", U"中文测试 mixed text"},
                          Case{"Lobster Two", U"Lobster façade"}}) {
        fonts::FaceData face = *fonts::find_face(c.family, false, FaceStyle::Normal);
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        auto font = fonts::Font::create(opened.document, face);
        ASSERT_TRUE(font) << font.error().text;
        for (double size : {1.0, 12.0, 37.5}) {
            EXPECT_NEAR(font->text_width(core::base::utf32_to_utf8(c.text), size), harfbuzz_width(face, c.text, size), 1e-9)
                << c.family << " at " << size;
        }
    }
}

TEST(TextWidth, MissingCharactersMeasureAsGlyphZero) {
    Fixture f("DejaVu Sans");
    double missing = f.font.text_width("中", 10);
    EXPECT_GT(missing, 0);
    EXPECT_DOUBLE_EQ(f.font.text_width("\t", 10), missing);  // measured with its own (missing) glyph
    EXPECT_EQ(f.font.text_width("", 10), 0);
}

TEST(WrapLines, SplitsAtLineFeedsAndDropsCarriageReturns) {
    Fixture f("DejaVu Sans Mono");
    using Lines = std::vector<std::string>;
    for (bool wrap : {false, true}) {
        EXPECT_EQ(fonts::wrap_lines(f.font, "", 10, wrap, 100), Lines{""});
        EXPECT_EQ(fonts::wrap_lines(f.font, "one\r\r\ntwo\n", 10, wrap, 1000), (Lines{"one", "two", ""}));
        EXPECT_EQ(fonts::wrap_lines(f.font, "\n\n", 10, wrap, 1000), (Lines{"", "", ""}));
    }
    // Wrapping off, or no usable width: nothing is broken.
    const std::string long_line = "many words that would never fit in so little room";
    for (double width : {0.0, -5.0, std::nan("")})
        EXPECT_EQ(fonts::wrap_lines(f.font, long_line, 10, true, width), Lines{long_line});
    EXPECT_EQ(fonts::wrap_lines(f.font, long_line, 10, false, 5), Lines{long_line});
}

TEST(WrapLines, BreaksAtSpacesAndCutsLongWords) {
    Fixture f("DejaVu Sans Mono");
    const double size = 10;
    auto chars = [&](int n) { return f.font.text_width(std::string(size_t(n), 'm'), size); };
    using Lines = std::vector<std::string>;
    struct Case {
        const char* text;
        double max_width;
        Lines expected;
    };
    for (const Case& c : {
             Case{"aaa bbb", chars(7), {"aaa bbb"}},
             Case{"aaa bbb", chars(6), {"aaa", "bbb"}},
             // Two spaces: the first line keeps one when "aaa " still fits.
             Case{"aaa  bbb", chars(4), {"aaa ", "bbb"}},
             Case{"aaa  bbb", chars(3), {"aaa", "bbb"}},
             Case{"abcdefghij", chars(4), {"abcd", "efgh", "ij"}},
             Case{"xy abcdefghij z", chars(4), {"xy", "abcd", "efgh", "ij z"}},
             // One character wider than the line stays alone on its line.
             Case{"abc", chars(1) / 2, {"a", "b", "c"}},
             Case{"a\nbb cc", chars(2), {"a", "bb", "cc"}},
             Case{"Καλημέρα κόσμε", chars(8), {"Καλημέρα", "κόσμε"}},
         }) {
        EXPECT_EQ(fonts::wrap_lines(f.font, c.text, size, true, c.max_width), c.expected)
            << c.text << " in " << c.max_width;
    }
    // Every line fits unless it is a single character.
    std::string paragraph =
        "Text boxes, watermarks, headers and footers are written as blocks of lines that must fit the width they "
        "were given, whatever the words are: supercalifragilisticexpialidocious included.";
    for (double width : {40.0, 95.5, 200.0}) {
        for (const auto& line : fonts::wrap_lines(f.font, paragraph, size, true, width))
            EXPECT_TRUE(f.font.text_width(line, size) <= width || core::base::utf8_decode(line).size() == 1) << line;
    }
}

TEST(ColourOps, ThreeNumbersAndTheOperator) {
    EXPECT_EQ(text::fill_colour_op({1, 0.5f, 0.25f}), "1 0.5 0.25 rg\n");
    EXPECT_EQ(text::stroke_colour_op({0, 0, 0}), "0 0 0 RG\n");
    EXPECT_EQ(text::fill_colour_op({1.0f / 3, 0, 1}), "0.3333 0 1 rg\n");
}

TEST(TextAlign, QuaddingValues) {
    EXPECT_EQ(text::text_align_from_quadding(0), text::TextAlign::Left);
    EXPECT_EQ(text::text_align_from_quadding(1), text::TextAlign::Centre);
    EXPECT_EQ(text::text_align_from_quadding(2), text::TextAlign::Right);
    EXPECT_EQ(text::text_align_from_quadding(7), text::TextAlign::Right);
    EXPECT_EQ(text::text_align_from_quadding(-1), text::TextAlign::Right);
}

TEST(DrawTextLines, NoLinesGiveAnEmptyTextObject) {
    Fixture f("DejaVu Sans");
    text::TextBlock block = text::draw_text_lines(f.font, "MF3", {}, 12, {1, 0, 0}, text::TextAlign::Left, 1.2, 150);
    EXPECT_EQ(block.ops, "BT\n/MF3 12 Tf\n1 0 0 rg\nET\n");
    EXPECT_EQ(block.width, 150);
    EXPECT_EQ(block.height, 0);
    block = text::draw_text_lines(f.font, "MF3", {}, 12, {1, 0, 0}, text::TextAlign::Left, 1.2, std::nullopt);
    EXPECT_EQ(block.width, 0);
}

TEST(DrawTextLines, LinesAreAlignedInTheBlockAndStackedDownwards) {
    Fixture f("DejaVu Sans");
    const double size = 20, spacing = 1.5;
    const double ascent = f.font.ascender() / f.font.units_per_em() * size;
    const std::vector<std::string> lines = {"Wide first line", "", "short"};
    const double wide = f.font.text_width(lines[0], size), narrow = f.font.text_width(lines[2], size);

    struct Case {
        text::TextAlign align;
        std::optional<double> box;
        double block_width, x0, x2;
    };
    for (const Case& c : {Case{text::TextAlign::Left, std::nullopt, wide, 0, 0},
                          Case{text::TextAlign::Right, std::nullopt, wide, 0, wide - narrow},
                          Case{text::TextAlign::Right, 300.0, 300, 300 - wide, 300 - narrow},
                          Case{text::TextAlign::Centre, 300.0, 300, (300 - wide) / 2, (300 - narrow) / 2},
                          // A line wider than the box starts left of it.
                          Case{text::TextAlign::Right, 50.0, 50, 50 - wide, 50 - narrow}}) {
        text::TextBlock block = text::draw_text_lines(f.font, "MF1", lines, size, {0, 0, 0}, c.align, spacing, c.box);
        EXPECT_DOUBLE_EQ(block.width, c.block_width);
        EXPECT_DOUBLE_EQ(block.height, 2 * spacing * size + (f.font.ascender() - f.font.descender()) /
                                                               f.font.units_per_em() * size);
        ASSERT_TRUE(block.ops.starts_with("BT\n/MF1 20 Tf\n0 0 0 rg\n")) << block.ops;
        ASSERT_TRUE(block.ops.ends_with(" Tj\nET\n")) << block.ops;
        std::vector<Placed> placed = placements(block.ops);
        ASSERT_EQ(placed.size(), 2u) << block.ops;  // the empty line writes nothing
        EXPECT_NEAR(placed[0].x, c.x0, 1e-4);
        EXPECT_NEAR(placed[1].x, c.x2, 1e-4);
        EXPECT_NEAR(placed[0].y, -ascent, 1e-4);
        // The empty line keeps its place: the third line is two line heights further down.
        EXPECT_NEAR(placed[1].y, -(2 * spacing * size + ascent), 1e-4);
        EXPECT_EQ(placed[1].codes.size(), 2 + 4 * lines[2].size());
    }
}

namespace {

// The ink of a page rendered by mutool at 4 pixels per point: its box in points from the
// page's top-left corner.
struct Ink {
    double left, top, right, bottom;
};

std::optional<Ink> rendered_ink(const std::string& pdf, const test::TempDir& dir) {
    std::string pgm = (dir / "page.pgm").string();
    auto drawn = test::run({"mutool", "draw", "-q", "-r", "288", "-c", "gray", "-o", pgm, pdf});
    if (drawn.exit_code != 0) return std::nullopt;
    std::string image = test::read_file(pgm);
    int width = 0, height = 0, max = 0, consumed = 0;
    if (std::sscanf(image.c_str(), "P5 %d %d %d%n", &width, &height, &max, &consumed) != 3) return std::nullopt;
    const unsigned char* pixels = reinterpret_cast<const unsigned char*>(image.data()) + consumed + 1;
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (pixels[size_t(y) * width + x] < 128) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    if (right < 0) return std::nullopt;
    return Ink{left / 4.0, top / 4.0, (right + 1) / 4.0, (bottom + 1) / 4.0};
}

}  // namespace

// The probe puts the block's top-left corner an inch from the page's; the ink must lie
// where the alignment put it (within the glyphs' side bearings).
TEST(DrawTextLines, MuPdfRendersBlocksWhereTheyWereMeant) {
    test::TempDir dir;
    const double size = 20;
    auto face = fonts::find_face("DejaVu Sans", false, FaceStyle::Normal);
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    auto font = fonts::Font::create(opened.document, *face);
    ASSERT_TRUE(font);
    const double ascent = font->ascender() / font->units_per_em() * size;
    const double line = font->text_width("HIHIH", size);

    struct Case {
        const char* align;
        const char* box;
        double left, right;
    };
    for (const Case& c : {Case{"left", "0", 72, 72 + line}, Case{"right", "300", 372 - line, 372},
                          Case{"centre", "300", 222 - line / 2, 222 + line / 2}}) {
        std::string pdf = (dir / (std::string(c.align) + ".pdf")).string();
        auto made = test::run({test::probe_path().string(), "embed-text", pdf, "DejaVu Sans", "20", "HIHIH",
                               "--align", c.align, "--width", c.box});
        ASSERT_EQ(made.exit_code, 0) << made.out;
        auto ink = rendered_ink(pdf, dir);
        ASSERT_TRUE(ink) << c.align;
        // H and I stand about 2 points inside their advance at this size.
        EXPECT_NEAR(ink->left, c.left + 2, 1.0) << c.align;
        EXPECT_NEAR(ink->right, c.right - 2, 1.0) << c.align;
        // Flat letters sit on the baseline, one ascent below the block's top.
        EXPECT_NEAR(ink->bottom, 72 + ascent, 0.5) << c.align;
    }

    // Wrapped lines, right-aligned: every line ends at the box's right edge, three lines down.
    std::string pdf = (dir / "wrapped.pdf").string();
    auto made = test::run({test::probe_path().string(), "embed-text", pdf, "DejaVu Sans", "20",
                           "HIH HIHIH HIH HIHIHIH", "--align", "right", "--width", "120"});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    EXPECT_NE(made.out.find("lines: 3\n"), std::string::npos) << made.out;
    auto ink = rendered_ink(pdf, dir);
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->right, 192 - 2, 1.0);
    EXPECT_NEAR(ink->bottom, 72 + ascent + 2 * 1.2 * size, 0.5);
}

TEST(DrawTextLines, JoiningAndRightToLeftLinesAreShaped) {
    Fixture f("DejaVu Sans");
    const double size = 12;
    // Per character, the isolated forms; shaped, the joined ones, whose widths differ.
    const std::string arabic = "مرحبا بالعالم";
    double isolated = 0;
    for (char32_t c : core::base::utf8_decode(arabic)) isolated += f.font.text_width(core::base::utf32_to_utf8(std::u32string(1, c)), size);
    const double shaped = f.font.text_width(arabic, size);
    EXPECT_GT(shaped, 0);
    EXPECT_GT(std::fabs(shaped - isolated), 0.1);

    text::TextBlock block =
        text::draw_text_lines(f.font, "F1", {arabic, "Latin"}, size, {0, 0, 0}, text::TextAlign::Right, 1.2, 200.0);
    // The Arabic line is set as shaped glyphs with their advances, right-aligned by its
    // shaped width; the Latin line keeps one Tj of its characters.
    EXPECT_NE(block.ops.find("] TJ\n"), std::string::npos) << block.ops;
    EXPECT_NE(block.ops.find("1 0 0 1 " + core::pdf::write_number(200 - shaped) + " "), std::string::npos) << block.ops;
    const std::vector<Placed> plain = placements(block.ops);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].codes, f.font.encode_text("Latin"));
}
