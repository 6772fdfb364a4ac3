// Text extraction: what the collecting device records for each paint and font, line building,
// and the words of every corpus page against pdftotext.
#include "core/base/utf.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

namespace fs = std::filesystem;
namespace render = core::render;

namespace {

render::DisplayDocument load(std::string bytes) {
    auto doc = render::load_for_display(std::make_shared<const std::string>(std::move(bytes)));
    if (!doc) throw std::runtime_error(core::pdf::core_error_text(doc.error()));
    return std::move(*doc);
}

std::string stream(const std::string& dict_entries, const std::string& data) {
    return "<< " + dict_entries + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// A one-page document: objects 1 to 4 are the catalog, pages, page and content; the extra
// objects follow from 5.
std::string page_pdf(const std::string& page_entries, const std::string& content,
                     const std::vector<std::string>& extra_objects = {}) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + page_entries + " /Contents 4 0 R >>",
        stream("", content),
    };
    objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

const std::string kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";

render::PageText text_of(const std::string& bytes) {
    auto doc = load(bytes);
    auto text = render::page_text(doc, 0);
    if (!text) throw std::runtime_error(core::pdf::core_error_text(text.error()));
    return std::move(*text);
}

std::vector<std::string> line_texts(const render::PageText& text) {
    std::vector<std::string> out;
    for (const auto& l : text.lines) out.push_back(render::plain_text(text, l.start, l.end));
    return out;
}

using Rgb = std::array<std::uint8_t, 3>;

TEST(PageText, RenderModesPaintsAndColours) {
    std::string content =
        "BT /F1 12 Tf 50 700 Td 0 Tr (A0) Tj ET\n"
        "BT 0 0 1 RG /F1 12 Tf 50 680 Td 1 Tr (B1) Tj ET\n"
        "BT 1 0 0 rg 0 1 0 RG /F1 12 Tf 50 660 Td 2 Tr (C2) Tj ET\n"
        "BT /F1 12 Tf 50 640 Td 3 Tr (D3) Tj ET\n"
        "q BT /F1 12 Tf 50 620 Td 4 Tr (E4) Tj ET Q\n"
        "q BT /F1 12 Tf 50 600 Td 5 Tr (F5) Tj ET Q\n"
        "q BT 1 0 0 rg 0 1 0 RG /F1 12 Tf 50 580 Td 6 Tr (G6) Tj ET Q\n"
        "q BT /F1 12 Tf 50 560 Td 7 Tr (H7) Tj ET Q\n"
        "BT 0 Tr /Pattern cs /P1 scn /F1 12 Tf 50 540 Td (I0) Tj ET\n"
        "BT 1 0.5 0 rg /F1 12 Tf 50 520 Td (J0) Tj ET\n"
        // Fake bold drawn as two separate operations: fill, then stroke of the same text.
        "BT 0 0 1 rg /F1 12 Tf 50 500 Td (K0) Tj ET BT 1 Tr /F1 12 Tf 50 500 Td (K0) Tj ET\n";
    auto text = text_of(page_pdf(
        "/Resources << /Font << /F1 5 0 R >> /Pattern << /P1 6 0 R >> >>", content,
        {kHelvetica, stream("/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                            "/Resources << /Font << /F1 5 0 R >> >>",
                            "0 0 1 rg 0 0 5 5 re f BT /F1 4 Tf 0 0 Td (tile) Tj ET")}));
    std::vector<std::string> expected = {"A0", "B1", "C2", "D3", "E4", "F5", "G6", "H7", "I0", "J0", "K0"};
    EXPECT_EQ(line_texts(text), expected);
    ASSERT_EQ(text.glyphs.size(), 22u);
    struct Expect {
        std::size_t glyph;
        bool invisible;
        Rgb rgb;
    };
    const Expect cases[] = {
        {0, false, {0, 0, 0}},     // fill
        {2, false, {0, 0, 255}},   // stroke: the stroke colour
        {4, false, {255, 0, 0}},   // fill and stroke: once, in the fill colour
        {6, true, {}},             // invisible (the device hands over no paint for it)
        {8, false, {255, 0, 0}},   // fill and clip
        {12, false, {255, 0, 0}},  // fill, stroke and clip: once
        {14, true, {}},            // clip only
        {16, false, {0, 0, 0}},    // pattern fill
        {18, false, {255, 128, 0}},
        {20, false, {0, 0, 255}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text.glyphs[c.glyph].invisible, c.invisible) << text.glyphs[c.glyph].text;
        if (!c.invisible) {
            EXPECT_EQ(text.glyphs[c.glyph].rgb, c.rgb) << text.glyphs[c.glyph].text;
        }
        EXPECT_FALSE(text.glyphs[c.glyph].recognised);
    }
}

TEST(PageText, GlyphBoxesSizesAndOrder) {
    // Helvetica "A" is 667/1000 em wide; the box reaches 0.22 em down and 0.78 em up.
    std::string content =
        "BT /F1 10 Tf 100 200 Td (A) Tj ET "
        "q 2 0 0 2 0 0 cm BT /F1 10 Tf 0 1 -1 0 200 300 Tm (A) Tj ET Q "
        "q 1 0 0 1 300 0 cm /X1 Do Q";
    auto text = text_of(page_pdf("/Resources << /Font << /F1 5 0 R >> /XObject << /X1 6 0 R >> >> /CropBox [10 10 50 50] /Rotate 90",
                                 content,
                                 {kHelvetica, stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] "
                                                     "/Resources << /Font << /F1 5 0 R >> >>",
                                                     "BT /F1 5 Tf 10 10 Td (B) Tj ET")}));
    ASSERT_EQ(text.glyphs.size(), 3u);
    const auto& a = text.glyphs[0];
    EXPECT_DOUBLE_EQ(a.size, 10);
    EXPECT_NEAR(a.quad[0].x, 100, 1e-3);
    EXPECT_NEAR(a.quad[0].y, 197.8, 1e-3);
    EXPECT_NEAR(a.quad[1].x, 106.67, 1e-3);
    EXPECT_NEAR(a.quad[2].y, 207.8, 1e-3);
    // Rotated a quarter turn counter-clockwise and scaled by the cm: size 20, baseline upwards.
    const auto& r = text.glyphs[1];
    EXPECT_NEAR(r.size, 20, 1e-4);
    EXPECT_NEAR(r.quad[0].x, 400 + 4.4, 1e-3);
    EXPECT_NEAR(r.quad[1].y, 600 + 13.34, 1e-3);
    // The form's glyph stands where the form is drawn, outside the crop box too; neither the
    // crop box nor Rotate moves page space.
    EXPECT_EQ(text.glyphs[2].text, "B");
    EXPECT_NEAR(text.glyphs[2].quad[0].x, 310, 1e-3);
    EXPECT_NEAR(text.glyphs[2].size, 5, 1e-4);
}

TEST(PageText, UnicodeValuesLigaturesAndType3) {
    // Code 1 maps to "fi" through ToUnicode, code 2 has no mapping at all.
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /T def "
        "1 begincodespacerange <00> <FF> endcodespacerange "
        "1 beginbfchar <01> <00660069> endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    std::string type3 =
        "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.002 0 0 0.002 0 0] "
        "/CharProcs << /sq 8 0 R >> /Encoding << /Type /Encoding /Differences [65 /sq] >> "
        "/FirstChar 65 /LastChar 65 /Widths [250] /Resources << >> >>";
    std::string content = "BT /F3 10 Tf 100 600 Td <0102> Tj ET BT /F4 10 Tf 100 500 Td (A) Tj ET";
    auto text = text_of(page_pdf(
        "/Resources << /Font << /F3 5 0 R /F4 7 0 R >> >>", content,
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 6 0 R >>", stream("", cmap), type3,
         stream("", "500 0 0 0 500 500 d1 0 0 500 500 re f BT /F9 1 Tf (x) Tj ET")}));
    ASSERT_EQ(text.glyphs.size(), 3u);
    EXPECT_EQ(text.glyphs[0].text, "fi");
    EXPECT_EQ(text.glyphs[1].text, "\xEF\xBF\xBD");
    // Type3 advance: 250 x 0.002 x 1000 = 500 thousandths of an em.
    const auto& g = text.glyphs[2];
    EXPECT_NEAR(g.quad[1].x - g.quad[0].x, 5, 1e-3);
    EXPECT_EQ(g.style, render::GlyphStyle{});
    auto matches = render::find_text(text, "fi", 0);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0], std::vector<std::size_t>{0});
}

TEST(PageText, LigatureGlyphNamesAreSpeltOut) {
    // The glyph name "fi" stands for U+FB01; the text layer spells it out so "define" is found.
    auto text = text_of(page_pdf("/Resources << /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf 50 700 Td (deAne) Tj ET",
                                 {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica "
                                  "/Encoding << /Type /Encoding /Differences [65 /fi] >> >>"}));
    ASSERT_EQ(text.glyphs.size(), 5u);
    EXPECT_EQ(text.glyphs[2].text, "fi");
    EXPECT_EQ(render::find_text(text, "define", 0), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3, 4}}));
}

TEST(PageText, AnnotationAppearancesComeAfterPageText) {
    std::string ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >>",
                            "BT /F1 10 Tf 2 5 Td (field) Tj ET");
    auto annot = [](const std::string& flags) {
        return "<< /Type /Annot /Subtype /Widget /Rect [100 100 200 120] " + flags + " /AP << /N 6 0 R >> >>";
    };
    auto text = text_of(page_pdf("/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R 9 0 R 10 0 R]",
                                 "BT /F1 12 Tf 50 700 Td (page) Tj ET",
                                 {kHelvetica, ap, annot("/F 4"), annot("/F 2"), annot("/F 32"), annot("/F 6")}));
    EXPECT_EQ(line_texts(text), (std::vector<std::string>{"page", "field"}));
    EXPECT_NEAR(text.glyphs[4].quad[0].x, 102, 1e-3);
}

// Read near a box, the page's own text stays whole, and so does what annotations drawn near
// it show, even text they clip away; annotations drawn elsewhere add nothing, and neither does
// their paint.
TEST(PageText, NearABoxAnnotationsDrawnElsewhereAreLeftOut) {
    std::string ap = stream("/Type /XObject /Subtype /Form /BBox [0 0 100 20] /Resources << /Font << /F1 5 0 R >> >>",
                            "0 0 1 rg 0 0 100 20 re f BT /F1 10 Tf 2 5 Td (field) Tj 200 0 Td (clipped) Tj ET");
    auto annot = [](const std::string& rect) {
        return "<< /Type /Annot /Subtype /Widget /Rect [" + rect + "] /AP << /N 6 0 R >> >>";
    };
    auto doc = load(page_pdf("/Resources << /Font << /F1 5 0 R >> >> /Annots [7 0 R 8 0 R 9 0 R]",
                             "BT /F1 12 Tf 50 700 Td (page) Tj ET",
                             {kHelvetica, ap, annot("100 100 200 120"), annot("300 400 400 420"),
                              annot("100 160 200 180")}));
    auto all = render::page_text(doc, 0);
    ASSERT_TRUE(all);
    EXPECT_EQ(line_texts(*all), (std::vector<std::string>{"page", "field", "clipped", "field", "clipped", "field",
                                                          "clipped"}));
    struct Case {
        core::pdf::Rect near;
        std::vector<std::string> lines;
        std::size_t boxes;  // the annotations' blue fills
        const char* name;
    };
    const Case cases[] = {
        {{90, 90, 210, 130}, {"page", "field", "clipped"}, 1, "around the first"},
        {{150, 119, 160, 150}, {"page", "field", "clipped"}, 1, "over its top edge"},
        {{201, 90, 210, 130}, {"page", "field", "clipped"}, 1, "a point beside it"},
        {{0, 0, 50, 50}, {"page"}, 0, "beside every one"},
        {{0, 0, 612, 792}, {"page", "field", "clipped", "field", "clipped", "field", "clipped"}, 3, "the whole page"},
    };
    for (const auto& c : cases) {
        auto text = render::page_text(doc, 0, {}, c.near);
        auto boxes = render::painted_boxes(doc, 0, c.near);
        ASSERT_TRUE(text && boxes) << c.name;
        EXPECT_EQ(line_texts(*text), c.lines) << c.name;
        EXPECT_EQ(boxes->size(), c.boxes) << c.name;
    }
}

// An embedded TrueType program from the system, for the style flags.
// Objects 5 to 7: the font, its descriptor and its program.
std::vector<std::string> truetype_font(const std::string& base_font, const std::string& file, int flags) {
    std::string program = test::read_file(file);
    return {"<< /Type /Font /Subtype /TrueType /BaseFont /" + base_font +
                " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
            "<< /Type /FontDescriptor /FontName /" + base_font + " /Flags " + std::to_string(flags) +
                " /FontBBox [0 0 1000 1000] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 "
                "/FontFile2 7 0 R >>",
            stream("", program)};
}

TEST(PageText, StyleFlagsFromNameDescriptorAndProgram) {
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/";
    TEST_NEEDS(fs::exists(dejavu + "DejaVuSans.ttf"), "DejaVu fonts");
    struct Case {
        std::vector<std::string> font;  // from object 5
        render::GlyphStyle style;
        const char* name;
    };
    const Case cases[] = {
        {truetype_font("ABCDEF+Arial-BoldMT", dejavu + "DejaVuSans.ttf", 32), {false, false, true, false},
         "embedded Arial-Bold: bold, not serif"},
        {{"<< /Type /Font /Subtype /TrueType /BaseFont /Arial-BoldMT >>"}, {}, "not embedded: nothing"},
        {{"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}, {}, "Type1: nothing"},
        {truetype_font("MyFont", dejavu + "DejaVuSans.ttf", 34), {true, false, false, false}, "Serif flag"},
        {truetype_font("MyFont", dejavu + "DejaVuSans.ttf", 33), {false, true, false, false}, "FixedPitch flag"},
        {truetype_font("MyFont", dejavu + "DejaVuSansMono.ttf", 32), {false, true, false, false}, "fixed-pitch program"},
        {truetype_font("MyFont", dejavu + "DejaVuSans-Bold.ttf", 32), {false, false, true, false}, "weight 700"},
        {truetype_font("TimesNewRomanPS-ItalicMT", dejavu + "DejaVuSans.ttf", 32), {true, false, false, true},
         "serif and italic by name"},
        {truetype_font("CenturyGothic", dejavu + "DejaVuSans.ttf", 34), {false, false, false, false},
         "a sans word wins over Serif"},
        {truetype_font("CourierNew", dejavu + "DejaVuSans.ttf", 32), {false, true, false, false}, "mono by name"},
        {truetype_font("MyFont", dejavu + "DejaVuSans.ttf", 96), {false, false, false, true}, "Italic flag"},
    };
    for (const auto& c : cases) {
        auto text = text_of(page_pdf("/Resources << /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf 50 700 Td (Hi) Tj ET",
                                     c.font));
        ASSERT_EQ(text.glyphs.size(), 2u) << c.name;
        EXPECT_EQ(text.glyphs[0].style, c.style) << c.name;
        EXPECT_EQ(text.glyphs[0].text, "H") << c.name;
    }
}

TEST(PageText, SoftMaskContentIsNotPageText) {
    std::string mask = stream("/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Group << /S /Transparency /CS /DeviceGray >> "
                              "/Resources << /Font << /F1 5 0 R >> >>",
                              "1 g BT /F1 40 Tf 50 650 Td (mask) Tj ET");
    auto text = text_of(page_pdf(
        "/Resources << /Font << /F1 5 0 R >> /ExtGState << /G1 << /SMask << /S /Luminosity /G 6 0 R >> >> >> >>",
        "q /G1 gs BT /F1 12 Tf 50 660 Td (shown) Tj ET Q BT /F1 12 Tf 50 600 Td (after) Tj ET", {kHelvetica, mask}));
    EXPECT_EQ(line_texts(text), (std::vector<std::string>{"shown", "after"}));
}

// A page of more glyphs than the budget is refused with its sentence; one of exactly as many
// is collected whole. One text object holds them all, as a generated page of millions of
// operators does.
TEST(PageText, MoreGlyphsThanTheBudgetAreRefused) {
    for (std::size_t count : {render::kMaxPageGlyphs, render::kMaxPageGlyphs + 1}) {
        SCOPED_TRACE(count);
        auto doc = load(page_pdf("/Resources << /Font << /F1 5 0 R >> >>",
                                 "BT /F1 1 Tf (" + std::string(count, 'a') + ") Tj ET", {kHelvetica}));
        auto text = render::page_text(doc, 0);
        if (count <= render::kMaxPageGlyphs) {
            ASSERT_TRUE(text);
            EXPECT_EQ(text->glyphs.size(), count);
        } else {
            ASSERT_FALSE(text);
            EXPECT_EQ(text.error().kind, core::pdf::CoreErrorKind::TooLarge);
            EXPECT_EQ(core::pdf::core_error_text(text.error()),
                      "cannot read the text of this page: it draws more than 500,000 characters");
        }
    }
}

TEST(PageText, EmptyPageAndMissingPage) {
    auto doc = load(page_pdf("", "0 0 10 10 re f"));
    auto text = render::page_text(doc, 0);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->glyphs.empty());
    EXPECT_TRUE(text->lines.empty());
    EXPECT_FALSE(render::page_text(doc, 1));
}

// A page read into an earlier page's text is the page as read afresh: nothing of the earlier
// glyphs (more of them, longer texts, the recognised mark of merged words) stays.
TEST(PageText, ReadIntoAnEarlierPagesTextIsAsReadAfresh) {
    auto doc = load(page_pdf("/Resources << /Font << /F1 5 0 R >> >>",
                             "BT /F1 12 Tf 72 700 Td (ab) Tj ET BT /F1 30 Tf 3 Tr 72 600 Td (c) Tj ET",
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"}));
    auto fresh = render::page_text(doc, 0);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->glyphs.size(), 3u);
    render::PageText earlier;
    for (int i = 0; i < 40; ++i) {
        render::Glyph g;
        g.text = "a much longer text than any glyph holds";
        g.size = 99;
        g.style = {true, true, false, true};
        g.invisible = g.recognised = true;
        g.rgb = {1, 2, 3};
        earlier.glyphs.push_back(g);
    }
    earlier.lines.push_back({{0, 0, 1, 1}, 0, 40});
    auto again = render::page_text(doc, 0, std::move(earlier));
    ASSERT_TRUE(again);
    ASSERT_EQ(again->glyphs.size(), fresh->glyphs.size());
    for (std::size_t i = 0; i < fresh->glyphs.size(); ++i) {
        const auto& a = again->glyphs[i];
        const auto& b = fresh->glyphs[i];
        EXPECT_EQ(a.text, b.text) << i;
        EXPECT_EQ(a.size, b.size) << i;
        EXPECT_EQ(a.style, b.style) << i;
        EXPECT_EQ(a.invisible, b.invisible) << i;
        EXPECT_FALSE(a.recognised) << i;
        EXPECT_EQ(a.rgb, b.rgb) << i;
        for (std::size_t k = 0; k < 4; ++k) {
            EXPECT_EQ(a.quad[k].x, b.quad[k].x) << i;
            EXPECT_EQ(a.quad[k].y, b.quad[k].y) << i;
        }
    }
    ASSERT_EQ(again->lines.size(), fresh->lines.size());
    for (std::size_t i = 0; i < fresh->lines.size(); ++i) {
        EXPECT_EQ(again->lines[i].start, fresh->lines[i].start);
        EXPECT_EQ(again->lines[i].end, fresh->lines[i].end);
    }
    EXPECT_TRUE(again->glyphs[2].invisible);  // render mode 3
    EXPECT_EQ(render::plain_text(*again, 0, 3), "ab\nc");
}

// Read page after page, a long document is looked up through a map of its page tree: every
// page still reads as its own, in order and out of it, on a tree of two levels whose page
// objects lie in the file in the reverse of the page order.
TEST(PageText, LongDocumentReadInOrderAndAfterwardsAtRandom) {
    constexpr int kPages = 90, kPerNode = 30;
    // 1 catalog, 2 root, 3 to 5 the middle nodes, 6 the font, then page and content pairs.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 90 >>"};
    auto page_object = [](int page) { return 7 + 2 * (kPages - 1 - page); };
    for (int node = 0; node < kPages / kPerNode; ++node) {
        std::string kids;
        for (int page = node * kPerNode; page < (node + 1) * kPerNode; ++page)
            kids += std::to_string(page_object(page)) + " 0 R ";
        objects.push_back("<< /Type /Pages /Parent 2 0 R /Count 30 /Kids [" + kids + "] >>");
    }
    objects.push_back(kHelvetica);
    for (int page = kPages - 1; page >= 0; --page) {
        const int id = page_object(page);
        objects.push_back("<< /Type /Page /Parent " + std::to_string(3 + page / kPerNode) +
                          " 0 R /MediaBox [0 0 200 200] /Resources << /Font << /F1 6 0 R >> >> /Contents " +
                          std::to_string(id + 1) + " 0 R >>");
        objects.push_back(stream("", "BT /F1 12 Tf 20 100 Td (page " + std::to_string(page + 1) + ") Tj ET"));
    }
    auto doc = load(test::make_pdf(objects, "/Root 1 0 R"));
    ASSERT_EQ(doc.page_count(), static_cast<std::size_t>(kPages));
    auto read = [&](int page) {
        auto text = render::page_text(doc, static_cast<std::size_t>(page));
        if (!text) return "failed: " + core::pdf::core_error_text(text.error());
        return render::plain_text(*text, 0, text->glyphs.size());
    };
    for (int page = 0; page < kPages; ++page) EXPECT_EQ(read(page), "page " + std::to_string(page + 1));
    for (int page : {89, 0, 45, 29, 30, 61}) EXPECT_EQ(read(page), "page " + std::to_string(page + 1));
    EXPECT_FALSE(render::page_text(doc, kPages));
}

// ---- Line building over hand-made glyphs ---------------------------------------------------

// An upright glyph of the given size whose baseline runs from x to x + width at height y.
render::Glyph glyph(double x, double y, double width, double size) {
    render::Glyph g;
    g.text = "x";
    g.size = size;
    g.quad = {core::pdf::Point{x, y - 0.22 * size}, core::pdf::Point{x + width, y - 0.22 * size},
              core::pdf::Point{x + width, y + 0.78 * size}, core::pdf::Point{x, y + 0.78 * size}};
    return g;
}

std::vector<std::size_t> line_starts(const std::vector<render::Glyph>& glyphs) {
    std::vector<std::size_t> out;
    for (const auto& l : render::build_lines(glyphs)) out.push_back(l.start);
    return out;
}

TEST(LineBuilding, BreaksFollowGapsStepsAndSizeChanges) {
    using Starts = std::vector<std::size_t>;
    struct Case {
        const char* name;
        std::vector<render::Glyph> glyphs;
        Starts starts;
    };
    const Case cases[] = {
        {"no glyphs", {}, {}},
        {"one glyph", {glyph(0, 0, 8, 12)}, {0}},
        {"adjacent glyphs", {glyph(0, 0, 8, 12), glyph(8, 0, 8, 12), glyph(16, 0, 8, 12)}, {0}},
        {"gap of 40 stays", {glyph(0, 0, 8, 12), glyph(48, 0, 8, 12)}, {0}},
        {"gap of 50 breaks", {glyph(0, 0, 8, 12), glyph(58, 0, 8, 12)}, {0, 1}},
        {"step back 12 stays", {glyph(0, 0, 8, 12), glyph(-4, 0, 8, 12)}, {0}},
        {"step back 20 breaks", {glyph(0, 0, 8, 12), glyph(-12, 0, 8, 12)}, {0, 1}},
        {"next row breaks", {glyph(0, 0, 8, 12), glyph(0, -14, 8, 12)}, {0, 1}},
        {"size 10 to 4 stays", {glyph(0, 0, 8, 10), glyph(8, 0, 8, 4)}, {0}},
        {"size 10 to 3.9 breaks", {glyph(0, 0, 8, 10), glyph(8, 0, 8, 3.9)}, {0, 1}},
        {"tiny glyphs use M = 1", {glyph(0, 0, 0.3, 0.5), glyph(0.3, 0.4, 0.3, 0.5), glyph(0.6, 1.0, 0.3, 0.5)}, {0, 2}},
    };
    for (const auto& c : cases) EXPECT_EQ(line_starts(c.glyphs), c.starts) << c.name;
}

TEST(LineBuilding, RotatedAndVerticalText) {
    // A line running upwards: each glyph's baseline points along +y.
    std::vector<render::Glyph> up;
    for (int i = 0; i < 4; ++i) {
        render::Glyph g;
        g.size = 10;
        double y = 100 + 8.0 * i;
        g.quad = {core::pdf::Point{102.2, y}, core::pdf::Point{102.2, y + 8}, core::pdf::Point{92.2, y + 8},
                  core::pdf::Point{92.2, y}};
        up.push_back(g);
    }
    auto lines = render::build_lines(up);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_DOUBLE_EQ(lines[0].box.x0, 92.2);
    EXPECT_DOUBLE_EQ(lines[0].box.y0, 100);
    EXPECT_DOUBLE_EQ(lines[0].box.x1, 102.2);
    EXPECT_DOUBLE_EQ(lines[0].box.y1, 132);
    // Glyphs of horizontal writing stacked one below another, baselines horizontal, are lines
    // of their own (vertical writing mode gives glyphs that run down; see below).
    EXPECT_EQ(line_starts({glyph(0, 0, 10, 10), glyph(0, -10, 10, 10), glyph(0, -20, 10, 10)}),
              (std::vector<std::size_t>{0, 1, 2}));
}

// Japanese in vertical writing mode (Identity-V) runs down its column as one line, found and
// selected along it; the same font set horizontally with wide spacing is found too.
TEST(LineBuilding, VerticalWritingModeRunsDownItsColumn) {
    // Adobe-Japan1 CIDs of 縦 書 き の テ ス ト, named to Unicode by the ToUnicode map.
    const char* cids[] = {"094e", "097b", "0356", "0377", "03c2", "03b5", "03c4"};
    const char* chars[] = {"7E26", "66F8", "304D", "306E", "30C6", "30B9", "30C8"};
    std::string map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
                      "/CMapName /Test-UCS def /CMapType 2 def\n1 begincodespacerange <0000> <FFFF> endcodespacerange\n"
                      "7 beginbfchar\n";
    for (int i = 0; i < 7; ++i) map += std::string("<") + cids[i] + "> <" + chars[i] + ">\n";
    map += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    auto type0 = [](const char* encoding) {
        return std::string("<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /") + encoding +
               " /DescendantFonts [7 0 R] /ToUnicode 8 0 R >>";
    };
    const std::string content = "BT /V 20 Tf 1 0 0 1 300 700 Tm <094e097b0356037703c203b503c4> Tj ET\n"
                                "BT /V 20 Tf 1 0 0 1 260 700 Tm <094e097b0356> Tj ET\n"
                                "BT /H 20 Tf 6 Tc 1 0 0 1 50 100 Tm <0377094e097b> Tj ET";
    auto text = text_of(page_pdf(
        "/Resources << /Font << /V 5 0 R /H 6 0 R >> >>", content,
        {type0("Identity-V"), type0("Identity-H"),
         "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 "
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 2 >> /DW 1000 "
         "/FontDescriptor << /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [0 -120 1000 880] "
         "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>",
         stream("", map)}));
    ASSERT_EQ(text.glyphs.size(), 13u);
    EXPECT_EQ(line_texts(text), (std::vector<std::string>{"縦書きのテスト", "縦書き", "の縦書"}));
    // The first column: one em wide about its pen position, seven ems down from its top.
    const auto& column = text.lines[0];
    EXPECT_NEAR(column.box.x0, 290, 0.5);
    EXPECT_NEAR(column.box.x1, 310, 0.5);
    EXPECT_NEAR(column.box.y1, 700, 0.5);
    EXPECT_NEAR(column.box.y0, 700 - 7 * 20, 0.5);
    auto found = render::find_text(text, "縦書き", 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(found[1], (std::vector<std::size_t>{7, 8, 9}));
    // The selection of a match follows the column: one quad, three ems tall and one wide.
    auto rects = render::selection_rects(text, found[1]);
    ASSERT_EQ(rects.size(), 1u);
    double xs[4], ys[4];
    for (int k = 0; k < 4; ++k) xs[k] = rects[0][k].x, ys[k] = rects[0][k].y;
    EXPECT_NEAR(*std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4), 60, 0.5);
    EXPECT_NEAR(*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4), 20, 0.5);
    EXPECT_EQ(render::find_text(text, "縦書", 0).size(), 3u);
}

// Latin letters down a column of vertical writing whose vertical metrics (DW2, W2) step the
// pen less than the font's own: each glyph reaches to the next one's place, so the words
// read as words, not letter by letter.
TEST(LineBuilding, LatinTextInVerticalWritingReadsAsWords) {
    // Adobe-Japan1's proportional Roman: CID = character code - 31.
    std::string codes, map = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                             "/CMapName /Test-UCS def /CMapType 2 def\n1 begincodespacerange <0000> <FFFF> "
                             "endcodespacerange\n12 beginbfchar\n";
    for (char c : std::string("Hello World!")) {
        char cid[8], line[24];
        std::snprintf(cid, sizeof cid, "%04x", c - 31);
        std::snprintf(line, sizeof line, "<%s> <%04X>\n", cid, static_cast<unsigned>(c));
        codes += cid;
        map += line;
    }
    map += "endbfchar endcmap CMapName currentdict /CMap defineresource pop end end";
    for (const char* metrics : {"/DW2 [880 -600]", "/W2 [41 [-720 360 880] 70 [-550 280 880] 77 [-250 125 880]]"}) {
        SCOPED_TRACE(metrics);
        auto text = text_of(page_pdf(
            "/Resources << /Font << /V 5 0 R >> >>", "BT /V 20 Tf 1 0 0 1 300 700 Tm <" + codes + "> Tj ET",
            {"<< /Type /Font /Subtype /Type0 /BaseFont /HeiseiMin-W3 /Encoding /Identity-V /DescendantFonts [6 0 R] "
             "/ToUnicode 7 0 R >>",
             "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /HeiseiMin-W3 /CIDSystemInfo << /Registry (Adobe) "
             "/Ordering (Japan1) /Supplement 2 >> " + std::string(metrics) +
                 " /FontDescriptor << /Type /FontDescriptor /FontName /HeiseiMin-W3 /Flags 6 /FontBBox [0 -120 1000 880] "
                 "/ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 700 /StemV 80 >> >>",
             stream("", map)}));
        ASSERT_EQ(text.glyphs.size(), 12u);
        EXPECT_EQ(line_texts(text), (std::vector<std::string>{"Hello World!"}));
        EXPECT_EQ(render::find_text(text, "hello world", 0).size(), 1u);
    }
}

// ---- The corpus against pdftotext ----------------------------------------------------------

// Words as runs of letters, marks and digits, so that the two tools' different choices of
// where a thin space (math, punctuation) breaks a word do not count; pdftotext's bidirectional
// controls separate words. pdftotext reverses right-to-left words it reads from ToUnicode
// strings, so those compare in either order.
std::vector<std::string> words_of(const std::string& text) {
    std::vector<std::string> words;
    std::u32string word;
    bool rtl = false;
    auto flush = [&] {
        if (word.empty()) return;
        if (rtl) {
            std::u32string reversed(word.rbegin(), word.rend());
            word = std::min(word, reversed);
        }
        words.push_back(core::base::utf32_to_utf8(word));
        word.clear();
        rtl = false;
    };
    for (char32_t c : core::base::utf8_decode(text)) {
        if ((c >= 0x200E && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
            flush();
            continue;
        }
        auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) {
            word += c;
            if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) rtl = true;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

std::string display_bytes(const fs::path& file, std::string& password) {
    auto bytes = core::pdf::read_file_bytes(file);
    if (!bytes) return {};
    password.clear();
    if (file.filename().string().find("password") == std::string::npos) return *bytes;
    password = "openpassword";
    auto opened = core::pdf::open_pdf(*bytes, password);
    if (!opened) return {};
    auto snapshot = core::pdf::serialize_pdf(opened->document);
    return snapshot ? *snapshot : std::string();
}

// Where the text layer differs from pdftotext by design, the words that differ are named here
// and left out of the figure; the test checks that they really are the difference.
struct KnownDifference {
    const char* file;
    std::vector<std::string> only_ours;    // collected by us, left out by pdftotext
    std::vector<std::string> only_theirs;  // shown by pdftotext, not drawn by the file
    const char* why;
};

const KnownDifference kKnownDifferences[] = {
    {"007-imagemagick-images_imagemagick-images.pdf", {"Background", "Background", "Background", "Background"}, {},
     "text drawn beneath each picture is page text like any other"},
    {"010-pdflatex-forms_pdflatex-forms.pdf", {"Submit"}, {}, "a push button's appearance text is collected"},
    {"011-google-doc-document_google-doc-document.pdf", {"750", "1", "556", "2", "112", "3"},
     {"7501", "5562", "1123"}, "a raised footnote mark is a word of its own, not glued to the number before it"},
    {"012-libreoffice-form_libreoffice-form.pdf", {}, {"Alice", "Bob"},
     "pdftotext makes up appearances from field values; the file's own appearances are empty"},
};

TEST(PageTextCorpus, WordsMatchPdftotext) {
    for (const auto& file : test::corpus_pdfs()) {
        std::string password;
        auto doc = load(display_bytes(file, password));
        std::map<std::string, long> ours, theirs;
        // pdftotext ends every page with a form feed.
        std::vector<std::string> argv = {"pdftotext", "-q", "-layout"};
        if (!password.empty()) argv.insert(argv.end(), {"-upw", password});
        argv.insert(argv.end(), {file.string(), "-"});
        std::string all = test::run(argv).out;
        std::vector<std::string> pages;
        for (std::size_t start = 0, end; (end = all.find('\f', start)) != std::string::npos; start = end + 1)
            pages.push_back(all.substr(start, end - start));
        ASSERT_EQ(pages.size(), doc.page_count()) << file;
        for (std::size_t p = 0; p < doc.page_count(); ++p) {
            auto text = render::page_text(doc, p);
            ASSERT_TRUE(text) << file;
            // Per page, so that words only match words of the same page.
            std::string tag = std::to_string(p) + ":";
            for (auto& w : words_of(render::plain_text(*text, 0, text->glyphs.size()))) ++ours[tag + w];
            for (auto& w : words_of(pages[p])) ++theirs[tag + w];
        }
        for (const auto& known : kKnownDifferences) {
            if (file.filename() != known.file) continue;
            auto take = [&](std::map<std::string, long>& from, const std::map<std::string, long>& other,
                            const std::string& word) {
                for (auto& [key, n] : from) {
                    if (key.substr(key.find(':') + 1) != word || n == 0) continue;
                    auto o = other.find(key);
                    if (o != other.end() && o->second >= n) continue;
                    --n;
                    return true;
                }
                return false;
            };
            for (const auto& w : known.only_ours) EXPECT_TRUE(take(ours, theirs, w)) << file << ": " << w;
            for (const auto& w : known.only_theirs) EXPECT_TRUE(take(theirs, ours, w)) << file << ": " << w;
        }
        std::size_t matched = 0, ours_total = 0, theirs_total = 0;
        for (const auto& [w, n] : ours) {
            ours_total += static_cast<std::size_t>(n);
            auto t = theirs.find(w);
            if (t != theirs.end()) matched += static_cast<std::size_t>(std::min(n, t->second));
        }
        for (const auto& [w, n] : theirs) theirs_total += static_cast<std::size_t>(n);
        std::size_t total = std::max(ours_total, theirs_total);
        double share = total == 0 ? 1.0 : static_cast<double>(matched) / static_cast<double>(total);
        std::printf("%-70s words: %6zu ours, %6zu pdftotext, %.1f %% matched\n", file.filename().c_str(), ours_total,
                    theirs_total, share * 100);
        // Mathematics: a sub- or superscript further than a fifth of an em from its base is a
        // word of its own in our text and part of its base's word in pdftotext's ("R n" and "Rn").
        double floor = file.filename().string().starts_with("009-") ? 0.92 : 0.98;
        EXPECT_GE(share, floor) << file;
    }
}

}  // namespace
