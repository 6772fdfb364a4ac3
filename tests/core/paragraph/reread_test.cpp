// The graphics box collector through the page re-read, and the untouched-text check.
#include "core/paragraph/reread.hpp"
#include "core/pdf/objects.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace paragraph = core::paragraph;
namespace render = core::render;
using Boxes = std::vector<core::pdf::Rect>;

namespace {

// One page drawing `content` with a font F1, a 2 × 2 image Im0, a form Fm0 that draws Im0
// under [10 0 0 10 0 0], an axial shading Sh0, optional content oc1 switched off, and `annots`.
std::string boxes_pdf(const std::string& content, const std::string& annots = "") {
    // Objects are numbered by their place in this list, starting at 1, and the references between
    // them rely on that: 4 is the content stream, 6 the image, 9 the layer listed under /OFF, 10
    // the appearance form. Add new objects at the end, or every "n 0 R" after the insertion points
    // at the wrong one. Object 10 is missing from the page resources, so it is drawn only when
    // `annots` names it.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [9 0 R] /D << /OFF [9 0 R] >> >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [" + annots +
                "] /Resources << /Font << /F1 5 0 R >> /XObject << /Im0 6 0 R /Fm0 7 0 R >> /Shading << /Sh0 8 0 R >> "
                "/Properties << /oc1 9 0 R >> >> >>",
            test::stream_object(content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            test::stream_object(std::string(4, '\x20'),
                                "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
            test::stream_object("q 10 0 0 10 0 0 cm /Im0 Do Q",
                                "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Im0 6 0 R >> >>"),
            "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0] /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] "
            "/C1 [0 0 1] /N 1 >> /Extend [true true] >>",
            "<< /Type /OCG /Name (Off) >>",
            test::stream_object("0 g 0 0 10 10 re f", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
        },
        "/Root 1 0 R");
}

// Parses a fresh document and returns the painted boxes of its only page, index 0. A failed
// re-read is recorded with EXPECT, because gtest's ASSERT macros need a void function; the empty
// list returned then could equal an expected {}, but the test has already failed.
Boxes boxes_of(const std::string& content, const std::string& annots = "") {
    auto doc = test::parse(boxes_pdf(content, annots));
    auto reread = paragraph::reread_page(doc, 0);
    EXPECT_TRUE(reread.has_value());
    return reread ? reread->painted_boxes : Boxes{};
}

// The quad runs counter-clockwise from the lower left corner, 6 wide and 10 high whatever the
// text, so two glyphs from here differ only in text and position.
render::Glyph glyph(const std::string& text, double x, double y) {
    render::Glyph g;
    g.text = text;
    g.size = 10;
    g.quad = {core::pdf::Point{x, y}, core::pdf::Point{x + 6, y}, core::pdf::Point{x + 6, y + 10}, core::pdf::Point{x, y + 10}};
    return g;
}

// Fills in the text alone; the painted boxes stay empty, as the untouched-text check is tested
// here on glyphs only.
paragraph::PageReread reread_of(std::vector<render::Glyph> glyphs) {
    paragraph::PageReread r;
    r.text.glyphs = std::move(glyphs);
    return r;
}

}  // namespace

TEST(PaintedBoxes, WhatIsRecorded) {
    struct Case {
        const char* name;
        std::string content;
        // Compared exactly, in painting order and with duplicates kept: fill and stroke of one
        // path give two equal boxes.
        Boxes expected;
    };
    // Boxes follow the geometry, not the visible ink. The line drawn with 5 w keeps a height of 0
    // at y = 20, and the clipped picture keeps its full size, while a shading has no outline and
    // takes the clip or the page. The cubic has control points at y = 100, but y(t) = 300t(1 - t)
    // peaks at t = 0.5 with 75. For the turned picture, the unit square's corners (0,0) and (1,1)
    // map to (110,20) and (10,70), which gives the same box as the upright one.
    const std::vector<Case> cases = {
        {"text only", "BT /F1 12 Tf 72 700 Td (Hello) Tj ET", {}},
        {"fill", "0 0 1 rg 0 0 100 50 re f", {{0, 0, 100, 50}}},
        {"white fill", "1 1 1 rg 0 0 100 50 re f", {}},
        {"0.999 is white", "0.999 0.999 0.999 rg 0 0 100 50 re f", {}},
        {"0.998 is not", "0.998 0.998 0.998 rg 0 0 100 50 re f", {{0, 0, 100, 50}}},
        {"white at low opacity in grey", "1 g 0 0 100 50 re f", {}},
        {"B, white fill", "1 1 1 rg 0 0 0 RG 0 0 100 50 re B", {{0, 0, 100, 50}}},
        {"B, both painted", "0 g 0 G 0 0 100 50 re B", {{0, 0, 100, 50}, {0, 0, 100, 50}}},
        {"stroked line", "5 w 10 20 m 210 20 l S", {{10, 20, 210, 20}}},
        {"cubic by its extremes", "0 0 m 0 100 100 100 100 0 c f", {{0, 0, 100, 75}}},
        {"picture under cm", "q 100 0 0 50 10 20 cm /Im0 Do Q", {{10, 20, 110, 70}}},
        {"picture turned", "q 0 50 -100 0 110 20 cm /Im0 Do Q", {{10, 20, 110, 70}}},
        {"clipped picture whole", "q 0 0 10 10 re W n 100 0 0 50 10 20 cm /Im0 Do Q", {{10, 20, 110, 70}}},
        {"form drawn twice", "/Fm0 Do q 1 0 0 1 100 0 cm /Fm0 Do Q", {{0, 0, 10, 10}, {100, 0, 110, 10}}},
        {"invisible and clipping text", "BT 3 Tr /F1 12 Tf 72 700 Td (Hi) Tj 7 Tr (Ho) Tj ET", {}},
        {"optional content off", "/OC /oc1 BDC 0 g 0 0 10 10 re f EMC", {}},
        {"ended with n", "0 0 10 10 re n", {}},
        {"shading fills the clip", "q 0 0 50 40 re W n /Sh0 sh Q", {{0, 0, 50, 40}}},
        {"shading without a clip: the page", "/Sh0 sh", {{0, 0, 612, 792}}},
    };
    for (const auto& c : cases) EXPECT_EQ(boxes_of(c.content), c.expected) << c.name;
}

// The appearance form is 10 × 10 and the default Rect 20 × 20, so its fill is doubled in size and
// moved by 100 on both axes.
TEST(PaintedBoxes, AnnotationAppearances) {
    // Passing an empty `rect` leaves the /Rect entry out altogether, while `extra` carries further
    // entries such as the flags.
    auto with = [&](const std::string& extra, const std::string& rect = "/Rect [100 100 120 120]") {
        return "<< /Type /Annot /Subtype /Square " + rect + " /AP << /N 10 0 R >> " + extra + " >>";
    };
    // Page content first, then the appearance scaled from its BBox onto the Rect.
    EXPECT_EQ(boxes_of("0 g 0 0 5 5 re f", with("")), (Boxes{{0, 0, 5, 5}, {100, 100, 120, 120}}));
    EXPECT_EQ(boxes_of("", with("/F 2")), Boxes{});   // Hidden
    EXPECT_EQ(boxes_of("", with("/F 32")), Boxes{});  // NoView
    // 4 is the Print flag, which does not hide the annotation on screen, so a non-zero /F alone
    // must not drop the box.
    EXPECT_EQ(boxes_of("", with("/F 4")), (Boxes{{100, 100, 120, 120}}));
    EXPECT_EQ(boxes_of("", with("", "")), Boxes{});  // no Rect
}

TEST(PaintedBoxes, ProbePrintsTheReread) {
    test::TempDir dir;
    // White fill with black stroke leaves one box, from the stroke; the black curve adds the
    // second, 75 high.
    test::write_file(dir / "boxes.pdf", boxes_pdf("1 1 1 rg 0 0 0 RG 0 0 100 50 re B 0 g 0 0 m 0 100 100 100 100 0 c f"));
    auto out = test::run({test::probe_path().string(), "painted-boxes", (dir / "boxes.pdf").string(), "1"});
    ASSERT_EQ(out.exit_code, 0) << out.out;
    EXPECT_EQ(out.out, "0 0 100 50\n0 0 100 75\n");
    // The probe counts pages from 1, so 3 lies past the end of this one-page file and gives the
    // same message as a bad index in reread_page.
    auto bad = test::run({test::probe_path().string(), "painted-boxes", (dir / "boxes.pdf").string(), "3"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_NE(bad.out.find("The page has changed since this paragraph was selected."), std::string::npos);
}

TEST(Reread, TextAndPageChanges) {
    auto doc = test::parse(boxes_pdf("BT /F1 12 Tf 72 700 Td (Hi) Tj ET"));
    auto reread = paragraph::reread_page(doc, 0);
    ASSERT_TRUE(reread);
    ASSERT_EQ(reread->text.glyphs.size(), 2u);
    EXPECT_EQ(reread->text.glyphs[0].text, "H");
    // Page indexes start at 0 here, so 1 is already past the only page.
    auto gone = paragraph::reread_page(doc, 1);
    ASSERT_FALSE(gone);
    EXPECT_EQ(core::pdf::core_error_text(gone.error()),
              "The page has changed since this paragraph was selected. Please select the paragraph again.");
    // The groups are merged into one set: the 1 found in two of them is kept once, and the empty
    // group adds nothing.
    EXPECT_EQ(paragraph::glyph_index_set({{3, 1}, {1, 9}, {}}), (paragraph::GlyphIndexSet{1, 3, 9}));
}

TEST(UntouchedCheck, Matching) {
    const std::string disturbed =
        "This paragraph cannot be changed without disturbing other text on the page, so nothing was changed. Select "
        "the paragraph again and retry.";
    using Leftovers = std::vector<std::size_t>;
    struct Case {
        const char* name;
        std::vector<render::Glyph> selection;
        paragraph::GlyphIndexSet paragraph;
        std::vector<render::Glyph> reread;
        // An empty list and no list differ: Leftovers{} means every glyph looked for was found and
        // nothing was left over, nullopt means the check must fail. The numbers index the re-read
        // glyphs, not the selection.
        std::optional<Leftovers> leftovers;  // none: disturbed
    };
    auto recognised = glyph("r", 50, 50);
    recognised.recognised = true;
    // The tolerance of 0.02 is inclusive and applies to each axis separately: a shift of (0.02,
    // -0.02) passes although its length is about 0.028. Text has to match byte for byte. Each
    // re-read glyph can answer for one selected glyph only, so two stacked "b" need two on the
    // page. In the leftovers case "k" takes index 1, which leaves 0 and 2.
    const std::vector<Case> cases = {
        {"neighbouring cells", {glyph("a", 0.049, 10)}, {}, {glyph("a", 0.051, 10)}, Leftovers{}},
        {"0.02 is inside", {glyph("a", 0, 0)}, {}, {glyph("a", 0.02, -0.02)}, Leftovers{}},
        {"0.0201 is not", {glyph("a", 1, 10)}, {}, {glyph("a", 1.0201, 10)}, std::nullopt},
        {"changed bytes", {glyph("\xEF\xAC\x81", 1, 10)}, {}, {glyph("fi", 1, 10)}, std::nullopt},
        {"drawn twice, both there", {glyph("b", 5, 5), glyph("b", 5, 5)}, {}, {glyph("b", 5, 5), glyph("b", 5.01, 5)}, Leftovers{}},
        {"drawn twice, one left", {glyph("b", 5, 5), glyph("b", 5, 5)}, {}, {glyph("b", 5, 5)}, std::nullopt},
        {"paragraph and recognised glyphs are not looked for", {glyph("p", 9, 9), recognised, glyph("k", 1, 1)}, {0},
         {glyph("k", 1, 1)}, Leftovers{}},
        {"leftovers ascending", {glyph("k", 1, 1)}, {}, {glyph("x", 80, 80), glyph("k", 1, 1), glyph("y", 3, 3)}, Leftovers{0, 2}},
        {"NaN never matches", {glyph("k", std::nan(""), 1)}, {}, {glyph("k", std::nan(""), 1)}, std::nullopt},
        {"nothing to find", {}, {}, {glyph("z", 1, 1)}, Leftovers{0}},
    };
    for (const auto& c : cases) {
        auto result = paragraph::check_rest_untouched(c.selection, c.paragraph, reread_of(c.reread));
        if (c.leftovers) {
            // ASSERT guards the dereference below, but it also ends the test, so cases after a
            // wrong outcome do not run.
            ASSERT_TRUE(result) << c.name;
            EXPECT_EQ(*result, *c.leftovers) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(core::pdf::core_error_text(result.error()), disturbed) << c.name;
        }
    }
    // Far-off coordinates saturate instead of overflowing the cell key.
    auto far = paragraph::check_rest_untouched({glyph("q", 1e300, -1e300)}, {}, reread_of({glyph("q", 1e300, -1e300)}));
    // Both glyphs have the same coordinates, so they must still meet after saturation and leave
    // nothing over.
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->empty());
}
