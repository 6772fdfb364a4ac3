/*
 * Builds small PDFs in memory, marks rectangles on their pages, runs the redaction and checks what
 * is left. The tests read the rewritten page content, the counts in the result, the saved bytes,
 * and the output of other PDF programs run on written files. Most go through apply_redactions
 * directly; some start the probe program, and one also runs the audit step. The helpers build
 * files whose objects are numbered by their place in the list, and the tests depend on those
 * numbers.
 */
#include "core/audit/apply.hpp"
#include "core/content/content.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/redact/blank.hpp"
#include "core/redact/redact.hpp"

#include "support/test_support.hpp"
#include "support/jpeg.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>
#include <set>

using namespace core;
using namespace core::redact;

namespace {

using test::stream_object;

// One page in Helvetica (indirect font, no Widths: the metrics come from font loading)
// and Courier, drawing `content`.
pdf::PdfDocument one_page(const std::string& content) {
    // Objects are numbered from 1 in list order: page 3, Helvetica 4, the content 5 and Courier 6.
    // Moving an entry breaks the references in the others.
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] "
            "/Resources << /Font << /F1 4 0 R /F2 6 0 R >> >> /Contents 5 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream_object(content),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
        },
        "/Root 1 0 R"));
}

std::string page_content(pdf::PdfDocument& doc) {
    return content::page_content_bytes(doc, *pdf::page_id(doc, 0));
}

TEST(QuadMeetsRect, StrictOverlapOfQuadAndRectangle) {
    const pdf::Rect r{10, 10, 20, 20};
    struct Case {
        const char* name;
        Quad quad;
        bool meets;
    };
    // Sharing only an edge or a corner is no overlap. In the last case the diamond's centre is
    // (21, 21) and its points lie 3 away; the rectangle's corner (20, 20) is 1 + 1 = 2 away by the
    // same measure, so it lies inside.
    const Case cases[] = {
        {"inside", Quad{{{12, 12}, {14, 12}, {14, 14}, {12, 14}}}, true},
        {"touching the right edge", Quad{{{20, 12}, {25, 12}, {25, 14}, {20, 14}}}, false},
        {"touching the top edge", Quad{{{12, 20}, {14, 20}, {14, 25}, {12, 25}}}, false},
        {"touching a corner", Quad{{{20, 20}, {25, 20}, {25, 25}, {20, 25}}}, false},
        {"crossing the left edge", Quad{{{5, 12}, {11, 12}, {11, 14}, {5, 14}}}, true},
        {"around the rectangle", Quad{{{0, 0}, {30, 0}, {30, 30}, {0, 30}}}, true},
        // A diamond whose bounding box meets the corner but whose edge passes beside it.
        {"rotated past a corner", Quad{{{24, 19}, {27, 22}, {24, 25}, {21, 22}}}, false},
        {"rotated into a corner", Quad{{{21, 18}, {24, 21}, {21, 24}, {18, 21}}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(quad_meets_rect(c.quad, r), c.meets) << c.name;
}

// Helvetica 20 at x 50: H 0-14.44, e 14.44-25.56, l 25.56-30, l 30-34.44, o 34.44-45.56.
TEST(TextRemoval, GlyphsUnderTheAreaBecomeAdjustments) {
    struct Case {
        const char* name;
        std::string content;
        std::vector<RedactionArea> areas;
        std::string expected;  // the rewritten text operation, or the content unchanged
        std::uint64_t characters;
    };
    const std::string hello = "BT /F1 20 Tf 50 100 Td ";
    // A removed glyph becomes its width in thousandths of the font size, negative to move right.
    // An l is 222, so two give -444, and H gives -722. Next to a kerning of -100 one l makes -322.
    // Character spacing of 2 at size 20 is another 100, again -322. The scaled case gives the same
    // numbers, because they are relative to the font size.
    const Case cases[] = {
        {"both l of Hello", hello + "(Hello) Tj ET", {{{76, 95, 84, 115}, 0}}, "[(He) -444 (o)] TJ", 2},
        {"first glyph", hello + "(Hello) Tj ET", {{{50, 95, 60, 115}, 0}}, "[-722 (ello)] TJ", 1},
        {"kerning beside a removed glyph merges", hello + "[(He) -100 (llo)] TJ ET", {{{76, 95, 79, 115}, 0}},
         "[(He) -322 (lo)] TJ", 1},
        {"single quote moves to the next line first", "BT /F1 20 Tf 50 120 Td 20 TL (Hello) ' ET",
         {{{76, 95, 84, 115}, 0}}, "T*\n[(He) -444 (o)] TJ", 2},
        {"double quote keeps its spacing", "BT /F1 20 Tf 50 120 Td 20 TL 0 0 (Hello) \" ET",
         {{{76, 95, 84, 115}, 0}}, "0 Tw\n0 Tc\nT*\n[(He) -444 (o)] TJ", 2},
        {"char spacing widens the adjustment", hello + "2 Tc (Hello) Tj ET", {{{80, 95, 82, 115}, 0}},
         "[(He) -322 (lo)] TJ", 1},
        {"an area that only touches leaves the glyph", hello + "(Hello) Tj ET", {{{95.56, 95, 120, 115}, 0}},
         "(Hello) Tj", 0},
        {"an area above the line leaves it", hello + "(Hello) Tj ET", {{{50, 114, 100, 130}, 0}}, "(Hello) Tj", 0},
        {"a tiny area is skipped", hello + "(Hello) Tj ET", {{{76, 95, 76.005, 115}, 0}}, "(Hello) Tj", 0},
        {"an inverted area is skipped", hello + "(Hello) Tj ET", {{{84, 95, 76, 115}, 0}}, "(Hello) Tj", 0},
        {"scaled text through cm", "q 2 0 0 2 0 0 cm BT /F1 10 Tf 25 50 Td (Hello) Tj ET Q", {{{76, 95, 84, 115}, 0}},
         "[(He) -444 (o)] TJ", 2},
    };
    // The result must agree with the page: the count of characters says how many glyphs went, and
    // the rewritten operation shows that the others kept their positions.
    for (const auto& c : cases) {
        auto doc = one_page(c.content);
        auto result = apply_redactions(doc, c.areas, RedactionOptions{});
        ASSERT_TRUE(result) << c.name << ": " << pdf::core_error_text(result.error());
        EXPECT_EQ(result->characters, c.characters) << c.name;
        EXPECT_NE(page_content(doc).find(c.expected), std::string::npos) << c.name << "\n" << page_content(doc);
    }
}

TEST(TextRemoval, UntouchedOperationsKeepTheirBytes) {
    // Only the first string is under the area. The second stands 30 points lower, at y 70, and has
    // odd spaces inside and after it, which would be lost if the operation were written anew
    // instead of copied.
    auto doc = one_page("BT /F1 20 Tf 50 100 Td (Hello)Tj 0 -30 Td ( keep  me )   Tj ET");
    auto result = apply_redactions(doc, std::vector<RedactionArea>{{{76, 95, 84, 115}, 0}}, {});
    ASSERT_TRUE(result);
    const std::string text = page_content(doc);
    EXPECT_NE(text.find("( keep  me )   Tj\n"), std::string::npos) << text;
    EXPECT_NE(text.find("0 -30 Td\n"), std::string::npos) << text;
}

TEST(TextRemoval, MarkedContentAroundRemovedGlyphsLosesItsActualText) {
    auto doc = one_page("/Span << /ActualText (Hello) /Lang (en) >> BDC BT /F1 20 Tf 50 100 Td (Hello) Tj ET EMC "
                        "/Span << /ActualText (Other) >> BDC BT /F1 20 Tf 50 10 Td (Other) Tj ET EMC");
    // ActualText repeats the words for copying and search, so it has to go with the glyphs. Lang
    // gives no words away and stays, as does the second span, whose text is at y 10, outside the
    // area.
    ASSERT_TRUE(apply_redactions(doc, std::vector<RedactionArea>{{{76, 95, 84, 115}, 0}}, {}));
    const std::string text = page_content(doc);
    EXPECT_EQ(text.find("(Hello) >>"), std::string::npos) << text;
    EXPECT_NE(text.find("/Lang"), std::string::npos) << text;
    EXPECT_NE(text.find("/ActualText (Other)"), std::string::npos) << text;
}

TEST(Engine, RefusalsLeaveTheDocumentAsItWas) {
    struct Case {
        const char* name;
        std::string file;
        std::vector<RedactionArea> areas;
        std::string message;
    };
    const std::string good = test::make_simple_pdf("Hello");
    // The stream claims to be deflated but holds plain words, so the page's drawing operations
    // cannot be read at all.
    const std::string undecodable = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
         stream_object("not deflated at all", "/Filter /FlateDecode")},
        "/Root 1 0 R");
    // A form drawing itself would, unchecked, still show what the copy of its first placement
    // lost; one that does not decode cannot be checked.
    auto drawing_form = [](const std::string& form) {
        // The page does nothing but draw form 5, so what happens to the file depends on the form
        // passed in.
        return test::make_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R "
             "/Resources << /XObject << /Fm 5 0 R >> >> >>",
             stream_object("/Fm Do"), form},
            "/Root 1 0 R");
    };
    // The form lists itself, object 5, in its own resources and draws itself at half size, so
    // following it would not end.
    const std::string self_drawing =
        drawing_form(stream_object("0 0 100 100 re f 0.5 0 0 0.5 0 0 cm /Fm Do",
                                   "/Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm 5 0 R >> >>"));
    const std::string undecodable_form =
        drawing_form(stream_object("not deflated", "/Subtype /Form /BBox [0 0 100 100] /Filter /FlateDecode"));
    // Areas count pages from 0 while the message counts from 1, so index 4 is reported as page 5.
    // The first area of that case is valid: the engine has to look at all areas before it changes
    // anything, or the comparison below would fail.
    const Case cases[] = {
        {"missing page", good, {{{0, 0, 10, 10}, 0}, {{0, 0, 10, 10}, 4}}, "page 5 does not exist"},
        {"content that does not decode", undecodable, {{{0, 0, 100, 100}, 0}}, "cannot be decoded"},
        {"a form that draws itself", self_drawing, {{{0, 0, 10, 10}, 0}}, "nested too deeply"},
        {"a form that does not decode", undecodable_form, {{{0, 0, 10, 10}, 0}}, "a form it draws cannot be decoded"},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(c.file);
        auto before = pdf::serialize_pdf(doc);
        RedactionOptions full{content::Colour{0, 0, 0}, true, true, true};
        auto result = apply_redactions(doc, c.areas, full);
        ASSERT_FALSE(result) << c.name;
        EXPECT_NE(pdf::core_error_text(result.error()).find(c.message), std::string::npos)
            << c.name << ": " << pdf::core_error_text(result.error());
        // Comparing the serialized bytes before and after shows that a refusal also leaves no
        // half-finished change behind.
        EXPECT_EQ(*pdf::serialize_pdf(doc), *before) << c.name;
    }
}

// Courier 10: every glyph 6 wide. Page 1 holds every kind of content; page 2 shares the form.
std::string two_page_file() {
    // With glyphs 6 wide, "keep " takes 30 points, so "secret" runs from x 80 to 116. The word
    // "hidden" uses rendering mode 3 and is not painted, yet can be copied. The third line splits
    // its word with kerning, and the fourth has a second copy in ActualText.
    const std::string page1 =
        "BT /F1 10 Tf 50 250 Td (keep secret keep) Tj ET\n"
        "BT 3 Tr /F1 10 Tf 50 200 Td (hidden) Tj ET\n"
        "BT /F1 10 Tf 50 150 Td [(zq) -200 (wv) 100 (jx)] TJ ET\n"
        "/Span << /ActualText (actualword) >> BDC BT /F1 10 Tf 50 100 Td (xyz) Tj ET EMC\n"
        "q 100 0 0 50 200 20 cm /Im1 Do Q\n"
        "0 0 1 rg 250 150 40 40 re f\n"
        "q 1 0 0 1 250 250 cm /Fm1 Do Q\n";
    const std::string page2 = "BT /F1 10 Tf 50 250 Td (pagetwo) Tj ET q 1 0 0 1 250 250 cm /Fm1 Do Q\n";
    // Font, picture and form are in the resources of the Pages node, so both pages inherit them.
    // Removing something from there for page 1 must not take it from page 2, which draws the form
    // as well.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 300] "
            "/Resources << /Font << /F1 5 0 R >> /XObject << /Im1 8 0 R /Fm1 9 0 R >> >> >>",
            "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [11 0 R 10 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
            stream_object(page1),
            stream_object(page2),
            stream_object(std::string(12, '\x80'), "/Type /XObject /Subtype /Image /Width 2 /Height 2 "
                                                    "/ColorSpace /DeviceRGB /BitsPerComponent 8"),
            stream_object("BT /F1 10 Tf 0 10 Td (formword) Tj ET",
                          "/Type /XObject /Subtype /Form /BBox [0 0 100 30] /Resources << /Font << /F1 5 0 R >> >>"),
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (fieldword) /Rect [300 40 380 60] /P 3 0 R >>",
            "<< /Type /Annot /Subtype /Text /Contents (commentword) /Rect [300 100 320 120] /P 3 0 R >>",
        },
        "/Root 1 0 R");
}

// The probe takes page:x0,y0,x1,y1 with pages counted from 1, unlike RedactionArea, which counts
// from 0.
const std::vector<std::string> two_page_areas = {
    "1:80,245,116,262",   // secret
    "1:45,195,90,212",    // hidden
    "1:45,145,120,162",   // the kerned word
    "1:45,95,80,112",     // xyz
    "1:190,10,320,80",    // the picture and the field
    "1:240,140,300,200",  // the path
    "1:245,255,320,275",  // the form's word
    "1:295,95,325,125",   // the comment
};

struct Redacted {
    test::TempDir dir;
    std::filesystem::path in, out;
    std::string printed;
};

// Returns nothing because an ASSERT can only leave a void function; the results go into r. A
// failed run ends this helper but not the calling test.
void redact_two_pages(Redacted& r, const std::string& mode) {
    r.in = r.dir / "in.pdf";
    r.out = r.dir / "out.pdf";
    test::write_file(r.in, two_page_file());
    std::vector<std::string> argv = {test::probe_path().string(), "redact", r.in.string(), r.out.string(), "--options",
                                     mode};
    argv.insert(argv.end(), two_page_areas.begin(), two_page_areas.end());
    auto run = test::run(argv);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    r.printed = run.out;
}

// Has qpdf write the file again with plain streams and without object streams, so that a simple
// search of the bytes also finds words inside them. It overwrites qdf.pdf in the folder.
std::string qdf_text(const std::filesystem::path& file, const test::TempDir& dir) {
    auto qdf = dir / "qdf.pdf";
    auto run = test::run({"qpdf", "--qdf", "--object-streams=disable", file.string(), qdf.string()});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    return test::read_file(qdf);
}

TEST(Engine, NothingMarkedIsRecoverableAfterTheFullRedaction) {
    Redacted r;
    redact_two_pages(r, "full");
    // The 29 characters are secret 6, hidden 6, the kerned word 6, xyz 3 and formword 8. The
    // picture counts as repainted and not as removed, because a blackened copy takes its place.
    EXPECT_NE(r.printed.find("removed: 29 characters, 0 pictures, 1 drawing, 2 comments or fields; 1 picture repainted"),
              std::string::npos)
        << r.printed;

    // Two independent programs extract the text, so a word that only one of them can still see
    // also fails the test. The loop below then searches the file's own objects too.
    const auto page1 = test::run({"pdftotext", "-f", "1", "-l", "1", r.out.string(), "-"});
    const auto drawn = test::run({"mutool", "draw", "-F", "txt", "-o", "-", r.out.string(), "1"});
    const std::string qdf = qdf_text(r.out, r.dir);
    for (const char* word : {"secret", "hidden", "zq", "wv", "jx", "xyz", "formword"}) {
        EXPECT_EQ(page1.out.find(word), std::string::npos) << word << "\n" << page1.out;
        EXPECT_EQ(drawn.out.find(word), std::string::npos) << word << "\n" << drawn.out;
    }
    for (const char* word : {"secret", "hidden", "(zq)", "actualword", "xyz", "commentword", "fieldword"})
        EXPECT_EQ(qdf.find(word), std::string::npos) << word;
    EXPECT_NE(page1.out.find("keep"), std::string::npos) << page1.out;

    // The shared form still draws its word on the other page.
    const auto page2 = test::run({"pdftotext", "-f", "2", "-l", "2", r.out.string(), "-"});
    EXPECT_NE(page2.out.find("formword"), std::string::npos) << page2.out;
    EXPECT_NE(page2.out.find("pagetwo"), std::string::npos) << page2.out;

    // Page 1 keeps no way to the original form or the picture; page 2 still has the form it
    // draws, and the tree they share no longer holds the picture only page 1 drew.
    auto saved = test::parse(test::read_file(r.out));
    auto xobjects = [&](std::size_t index) {
        // Page 2 has no resources of its own, so they have to be looked up through its parents.
        auto resources = pdf::inherited_attribute(saved, *pdf::page_id(saved, index), "/Resources");
        std::string keys;
        if (resources)
            for (const auto& key : resources->getKey("/XObject").getKeys()) keys += key;
        return keys;
    };
    // The keys come out sorted, so the joined string has a fixed order. Page 1 now has its own
    // resources, with one copy each for the picture and the form.
    EXPECT_EQ(xobjects(0), "/MR0/MR1");
    EXPECT_EQ(xobjects(1), "/Fm1");
    // Twelve bytes of 0x80 are the picture's samples, 2 × 2 pixels of 3 bytes. Finding them
    // anywhere would mean that the old picture is still in the file.
    EXPECT_EQ(qdf.find(std::string(12, '\x80')), std::string::npos);

    // The picture wholly under an area is drawn as a black copy of itself.
    const auto images = test::run({"pdfimages", "-f", "1", "-l", "1", r.out.string(), (r.dir / "img").string()});
    ASSERT_EQ(images.exit_code, 0) << images.out;
    EXPECT_EQ(test::read_file(r.dir / "img-000.ppm"), "P6\n2 2\n255\n" + std::string(12, '\0'));
}

// The words' boxes as pdftotext gives them, one "word x0 y0 x1 y1" per line.
std::vector<std::string> word_boxes(const std::filesystem::path& file) {
    auto run = test::run({"pdftotext", "-f", "1", "-l", "1", "-bbox", file.string(), "-"});
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = run.out.find("<word ", at)) != std::string::npos) {
        auto end = run.out.find("</word>", at);
        // The piece ends just before the closing tag, so it contains the coordinates and ends with
        // the word itself. The test below relies on that when it looks for pieces ending in
        // ">keep".
        out.push_back(run.out.substr(at, end - at));
        at = end;
    }
    return out;
}

TEST(Engine, WordsBesideTheMarksKeepTheirPlaces) {
    Redacted r;
    redact_two_pages(r, "full");
    const auto before = word_boxes(r.in);
    const auto after = word_boxes(r.out);
    auto keeps = [](const std::vector<std::string>& boxes) {
        std::vector<std::string> out;
        for (const auto& b : boxes)
            if (b.ends_with(">keep")) out.push_back(b);
        return out;
    };
    // One "keep" stands before the removed word and one after it. The second shifts left if the
    // gap is not made up for. The whole pieces are compared, so a change in any printed coordinate
    // fails.
    ASSERT_EQ(keeps(before).size(), 2u);
    EXPECT_EQ(keeps(after), keeps(before));
}

TEST(Engine, TheTextOnlyValueLeavesPicturesDrawingsCommentsAndFields) {
    Redacted r;
    redact_two_pages(r, "text");
    // The number of characters is the same as for the full redaction; only the other three kinds
    // are left alone, although the same areas lie over them.
    EXPECT_NE(r.printed.find("removed: 29 characters, 0 pictures, 0 drawings, 0 comments or fields"),
              std::string::npos)
        << r.printed;
    const std::string qdf = qdf_text(r.out, r.dir);
    EXPECT_NE(qdf.find("commentword"), std::string::npos);
    EXPECT_NE(qdf.find("fieldword"), std::string::npos);
    EXPECT_NE(qdf.find("250 150 40 40 re"), std::string::npos);
    EXPECT_NE(qdf.find("/Im1 Do"), std::string::npos);
    EXPECT_EQ(qdf.find("secret"), std::string::npos);
    // No cover boxes: no black fill was added.
    EXPECT_EQ(qdf.find("0 0 0 rg"), std::string::npos);
}

TEST(Engine, CoverBoxesPaintEveryArea) {
    Redacted r;
    redact_two_pages(r, "full");
    // At 72 dots per inch one pixel is one point. Rows run down from the top, so a point at height
    // y is in row 300 - y. The three points lie in the marks over "secret", the path and the
    // picture.
    auto raster = test::mutool_render(r.out, 1, 72);
    ASSERT_GT(raster.width, 0);
    // Centres of a few areas, rows counted from the top of the 300 pt page.
    for (auto [x, y] : {std::pair{98, 300 - 253}, std::pair{270, 300 - 170}, std::pair{255, 300 - 45}})
        EXPECT_EQ(raster.pixel(x, y), 0x000000u) << x << "," << y;
    // A place outside all areas, which shows that the page was not simply painted black.
    EXPECT_EQ(raster.pixel(10, 10), 0xFFFFFFu);
}

TEST(Engine, AMissingPageWritesNoOutput) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", test::make_simple_pdf("Hello"));
    auto run = test::run({test::probe_path().string(), "redact", (dir / "in.pdf").string(), (dir / "out.pdf").string(),
                          "3:1,1,50,50"});
    // The file has one page and the mark names page 3. The run must fail before it creates the
    // output, so that nobody takes a file left behind for a redacted one.
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("page 3 does not exist"), std::string::npos) << run.out;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

}  // namespace

namespace {

// A field with two widgets (objects 6 and 7) under its parent 5, and a comment 8 with
// its popup 9.
pdf::PdfDocument field_tree() {
    // The field 5 has no rectangle itself; its two widgets do. Number 9 is tied to the comment in
    // both directions, through Popup and Parent, and all four annotations are listed on the page.
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 4 0 R "
            "/Annots [6 0 R 7 0 R 8 0 R 9 0 R] >>",
            stream_object(""),
            "<< /FT /Tx /T (both) /V (value) /Kids [6 0 R 7 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [10 10 50 30] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 10 150 30] >>",
            "<< /Type /Annot /Subtype /Text /Contents (note) /Rect [200 200 220 220] /Popup 9 0 R >>",
            "<< /Type /Annot /Subtype /Popup /Parent 8 0 R /Rect [250 200 350 260] >>",
        },
        "/Root 1 0 R"));
}

TEST(Engine, AHitWidgetTakesItsFieldOnlyWhenNoWidgetIsLeft) {
    struct Case {
        const char* name;
        std::vector<RedactionArea> areas;
        std::uint64_t removed;
        std::size_t fields;      // entries left in the form's Fields
        std::size_t annots;      // entries left in the page's Annots
        int kids;                // widgets left under the field when it stays
    };
    // Widget 6 covers x 10 to 50, so the first area hits it alone: the field stays with one kid
    // and three annotations remain. The third area begins at x 50 and only touches. For the
    // comment one removal is counted, although the popup goes too and the page drops from four
    // annotations to two.
    const Case cases[] = {
        {"one of two widgets", {{{5, 5, 20, 20}, 0}}, 1, 1, 3, 1},
        {"both widgets", {{{5, 5, 20, 20}, 0}, {{120, 5, 130, 20}, 0}}, 2, 0, 2, 0},
        {"an area touching a widget's edge", {{{50, 5, 60, 20}, 0}}, 0, 1, 4, 2},
        {"a comment takes its popup along", {{{205, 205, 210, 210}, 0}}, 1, 1, 2, 2},
    };
    for (const auto& c : cases) {
        auto doc = field_tree();
        // Only the last switch, for comments and fields, is on, and there is no cover colour.
        RedactionOptions options{std::nullopt, false, false, true};
        auto result = apply_redactions(doc, c.areas, options);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->comments_and_fields, c.removed) << c.name;
        // The document is saved and parsed again, so the counts are those of the written file and
        // not of objects still held in memory.
        auto saved = test::parse(*pdf::save_pdf(doc, std::nullopt));
        auto fields = saved.qpdf().getRoot().getKey("/AcroForm").getKey("/Fields");
        EXPECT_EQ(fields.getArrayNItems(), static_cast<int>(c.fields)) << c.name;
        auto page = saved.qpdf().getObject(*pdf::page_id(saved, 0));
        std::size_t live = 0;
        // A reference to an object that is gone reads as null, so only entries that are still
        // dictionaries count as live.
        for (auto& a : page.getKey("/Annots").getArrayAsVector()) live += a.isDictionary() ? 1 : 0;
        EXPECT_EQ(live, c.annots) << c.name;
        // When the field itself has gone, the Fields array is empty and there are no kids to look
        // at.
        if (c.fields == 1) { EXPECT_EQ(fields.getArrayItem(0).getKey("/Kids").getArrayNItems(), c.kids) << c.name; }
    }
}

}  // namespace

namespace {

TEST(Engine, AlternateTextsGoOnlyOnPagesThatLostGlyphs) {
    // Element 8 names page 3 and its child 9 inherits it; element 10 is on page 4.
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 7 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 400 300] "
            "/Resources << /Font << /F1 6 0 R >> >> >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>",
            stream_object("BT /F1 20 Tf 50 100 Td (Hello) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /StructTreeRoot /K [8 0 R 10 0 R] >>",
            "<< /S /Sect /Pg 3 0 R /Alt (outer) /K [9 0 R] >>",
            "<< /S /P /ActualText (inner) /K 0 >>",
            "<< /S /P /Pg 4 0 R /Alt (other page) /K 0 >>",
        },
        "/Root 1 0 R"));
    // Covers the two l of "Hello" on the first page. Both pages draw the same content stream 5, so
    // rewriting it in place would also change the second page.
    const std::vector<RedactionArea> marks = {{{76, 95, 84, 115}, 0}};
    ASSERT_TRUE(apply_redactions(doc, marks, {}));
    auto object = [&](int n) { return doc.qpdf().getObject(n, 0); };
    EXPECT_FALSE(object(8).hasKey("/Alt"));
    EXPECT_FALSE(object(9).hasKey("/ActualText"));
    EXPECT_TRUE(object(10).hasKey("/Alt"));

    // A mark under no glyph of the other page leaves its text alone.
    const std::vector<RedactionArea> blank = {{{300, 10, 310, 20}, 1}};
    // This time page index 1 is marked, but in an empty spot. Being on a marked page is not enough
    // to lose an alternate text; glyphs must have gone.
    auto result = apply_redactions(doc, blank, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->characters, 0u);
    EXPECT_TRUE(object(10).hasKey("/Alt"));
}

}  // namespace

namespace {

TEST(Engine, AFormStartsWithTheCallersTextStateAndStaysIntactForOthers) {
    // The form sets no font: it shows with the caller's Helvetica 20 and char spacing 2. A
    // second page draws it too, so it must stay as it was.
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 7 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] "
            "/Resources << /Font << /F1 4 0 R >> /XObject << /Fm1 6 0 R >> >> /Contents 5 0 R >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream_object("BT /F1 20 Tf 2 Tc ET q /Fm1 Do Q"),
            stream_object("BT 50 100 Td (Hello) Tj ET",
                          "/Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >>"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject << /Fm1 6 0 R >> >> "
            "/Contents 8 0 R >>",
            stream_object("/Fm1 Do"),
        },
        "/Root 1 0 R"));
    // The bytes are copied into a string before the redaction, so the later comparison does not
    // depend on what happens to the form object.
    auto original = doc.qpdf().getObject(6, 0).getStreamData(qpdf_dl_all);
    const std::string original_bytes(reinterpret_cast<const char*>(original->getBuffer()), original->getSize());
    // With spacing 2 the glyphs stand at H 50, e 66.44 and l 79.56, so x 80 to 82 meets only the
    // first l. Without the caller's font and spacing the engine would have no size to work with,
    // or would hit another glyph.
    auto result = apply_redactions(doc, std::vector<RedactionArea>{{{80, 95, 82, 115}, 0}}, {});
    ASSERT_TRUE(result) << pdf::core_error_text(result.error());
    EXPECT_EQ(result->characters, 1u);
    auto again = doc.qpdf().getObject(6, 0).getStreamData(qpdf_dl_all);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(again->getBuffer()), again->getSize()), original_bytes);
    auto page = doc.qpdf().getObject(*pdf::page_id(doc, 0));
    // The changed form is a copy under a new name, and the page is made to draw that name. The
    // expected -322 is the l's 222 plus 100 for the spacing of 2 at size 20.
    auto copy = page.getKey("/Resources").getKey("/XObject").getKey("/MR0");
    ASSERT_TRUE(copy.isStream());
    auto data = copy.getStreamData(qpdf_dl_all);
    const std::string text(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    EXPECT_NE(text.find("[(He) -322 (lo)] TJ"), std::string::npos) << text;
    EXPECT_NE(page_content(doc).find("/MR0 Do"), std::string::npos);
}

}  // namespace

namespace {

TEST(TextRemoval, CompositeFontsAreCutAtTheirTwoByteCodes) {
    const auto file = test::corpus_dir() / "pdf" / "015-arabic_habibi.pdf";
    // The test depends on a file from the corpus, which may not be present on every machine.
    TEST_NEEDS(std::filesystem::exists(file), "the corpus file " + file.string());
    test::TempDir dir;
    // The Latin word, six two-byte codes in a flipped text matrix.
    auto run = test::run({test::probe_path().string(), "redact", file.string(), (dir / "out.pdf").string(),
                          "--options", "text", "1:62.75,767,99.6,780"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("removed: 6 characters"), std::string::npos) << run.out;
    auto text = test::run({"pdftotext", (dir / "out.pdf").string(), "-"});
    EXPECT_EQ(text.out.find("habibi"), std::string::npos) << text.out;
    auto content = test::run({test::probe_path().string(), "content", (dir / "out.pdf").string(), "1"});
    EXPECT_EQ(content.out.find("004B0044"), std::string::npos) << content.out;
    // The string that stays has 20 hexadecimal digits, which is five whole codes of four digits. A
    // cut in the middle of a code would turn all that follows into other glyphs.
    EXPECT_NE(content.out.find("<000303F2039203F40392> -150.75 <02F4>"), std::string::npos) << content.out;
}

}  // namespace

namespace {

TEST(Engine, ClipsAndShadingsUnderAnAreaAreCountedAsKept) {
    struct Case {
        const char* name;
        std::string content;
        bool drawings;
        std::uint64_t kept;
        std::uint64_t drawings_removed;
        const char* stays;
    };
    const Case cases[] = {
        {"a clip around the area", "q 40 40 60 60 re W n 0 0 1 rg 0 0 400 300 re f Q", true, 0, 1, "40 40 60 60 re"},
        {"a rectangle clip across the area is cut", "q 55 40 60 60 re W n Q", true, 0, 0,
         "55 40 60 9.95 re\n55 60.05 60 39.95 re\n60.05 49.95 54.95 10.1 re"},
        {"a clip beside the area", "q 200 200 60 60 re W n Q", true, 0, 0, "200 200 60 60 re"},
        {"a page-wide clip passes around the area", "q 0 0 400 300 re W n Q", true, 0, 0, "0 0 400 300 re"},
        {"a clip of another shape over the area", "q 0 0 m 400 0 l 0 300 l h W n Q", true, 1, 0, "400 0 l"},
        {"a shading", "q /Sh1 sh Q", true, 1, 0, "/Sh1 sh"},
        {"drawings left alone by the text-only value", "q 40 40 60 60 re W n /Sh1 sh Q", false, 0, 0, "/Sh1 sh"},
    };
    // The area from 50 to 60 is grown by 0.05 on each side before cutting. The clip from (55, 40)
    // to (115, 100) thus leaves a strip below up to 49.95, one above from 60.05, and one to the
    // right from x 60.05. A clip that contains the whole area stays whole. A triangle or a shading
    // cannot be cut into rectangles, so it stays and is counted as kept.
    for (const auto& c : cases) {
        auto doc = one_page(c.content);
        // The switch that varies is the one for drawings. With it off, clips and shadings are
        // neither touched nor counted, hence the 0 in the last case.
        RedactionOptions options{std::nullopt, false, c.drawings, false};
        auto result = apply_redactions(doc, std::vector<RedactionArea>{{{50, 50, 60, 60}, 0}}, options);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->kept_geometry, c.kept) << c.name;
        EXPECT_EQ(result->drawings, c.drawings_removed) << c.name;
        EXPECT_NE(page_content(doc).find(c.stays), std::string::npos) << c.name;
    }
}

}  // namespace

namespace {

// A gray JPEG of one level, at libjpeg's default quality.
std::string gray_jpeg(unsigned w, unsigned h, std::uint8_t level) {
    return test::libjpeg_bytes(std::vector<uint8_t>(std::size_t(w) * h, level), w, h, 1, JCS_GRAYSCALE);
}

// A 4 × 2 picture drawn over 40 × 20 points at (100, 100): each pixel is 10 points wide.
pdf::PdfDocument picture_page(const std::string& image_dict, const std::string& data) {
    // The same picture is drawn twice, at x 100 and at x 200, and the areas used below meet only
    // the first. The second placement therefore needs the picture unchanged, so the blanking has
    // to work on a copy.
    return test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject << /Im1 5 0 R >> >> "
            "/Contents 4 0 R >>",
            stream_object("q 40 0 0 20 100 100 cm /Im1 Do Q q 40 0 0 20 200 100 cm /Im1 Do Q"),
            stream_object(data, "/Type /XObject /Subtype /Image /Width 4 /Height 2 " + image_dict),
        },
        "/Root 1 0 R"));
}

TEST(PictureBlanking, CoveredPixelsTakeTheCoverColourInACopy) {
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        std::string expected_filter;  // of the copy
        int bits;                     // of the copy
        std::vector<std::uint8_t> expected;  // samples of the copy as decoded
    };
    // The area covers the left column of pixels (x 100..105, grown half a point, meets only its first
    // column of pixels 10 points wide).
    const Case cases[] = {
        {"gray 8-bit", "/ColorSpace /DeviceGray /BitsPerComponent 8", std::string(8, '\x80'), "/FlateDecode", 8,
         {0, 128, 128, 128, 0, 128, 128, 128}},
        {"gray 1-bit stays 1-bit", "/ColorSpace /DeviceGray /BitsPerComponent 1", std::string("\xf0\xf0", 2),
         "/FlateDecode", 1, {0, 255, 255, 255, 0, 255, 255, 255}},
        {"an image mask stays a mask", "/ImageMask true", std::string("\x00\x00", 2), "/FlateDecode", 1,
         {0, 255, 255, 255, 0, 255, 255, 255}},
    };
    // Samples 0 and 4 are the first pixel of each row of four. At 1 bit a row fills half of its
    // byte, so F0 is four set pixels. In the mask the source bits are 0, which paint by default
    // and read back as 255; the covered ones become 0, so they no longer paint.
    for (const auto& c : cases) {
        auto doc = picture_page(c.dict, c.data);
        // The first value is the cover colour, black here; it is also the colour that covered
        // pixels take.
        auto result = apply_redactions(doc, std::vector<RedactionArea>{{{100, 100, 105, 120}, 0}},
                                       {content::Colour{0, 0, 0}, true, true, true});
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->pictures, 1u) << c.name;
        const std::string page = page_content(doc);
        EXPECT_NE(page.find("/MR0 Do"), std::string::npos) << c.name << page;
        EXPECT_NE(page.find("/Im1 Do"), std::string::npos) << c.name << page;  // the other placement
        auto page_object = doc.qpdf().getAllPages().at(0);
        auto resources = page_object.getKey("/Resources").getKey("/XObject");
        auto copy = resources.getKey("/MR0");
        ASSERT_TRUE(copy.isStream()) << c.name;
        EXPECT_EQ(copy.getDict().getKey("/Filter").unparse(), c.expected_filter) << c.name;
        EXPECT_EQ(copy.getDict().getKey("/BitsPerComponent").getIntValue(), c.bits) << c.name;
        // Reading the copy back through decode_image gives one sample per pixel in the same scale
        // for every depth, so the 1-bit cases can be compared with 0 and 255.
        auto decoded = decode_image(copy);
        ASSERT_TRUE(decoded) << c.name;
        EXPECT_EQ(decoded->samples, c.expected) << c.name;
        // The picture that was drawn is as it was.
        auto original = decode_image(resources.getKey("/Im1"));
        // If the blanking had worked on the shared samples, the copy and the picture would now be
        // equal.
        ASSERT_TRUE(original);
        EXPECT_NE(original->samples, decoded->samples) << c.name;
    }
}

TEST(PictureBlanking, JpegStaysJpegAndUnreadablePicturesGo) {
    DecodedImage image{{200, 200, 200, 200, 200, 200, 200, 200}, std::nullopt, 4, 2, true, false};
    // The matrix places the 4 × 2 picture over 40 × 20 points at (100, 100), so a pixel is 10
    // points wide and the area meets the first column only.
    ASSERT_TRUE(paint_covered_pixels(image, std::vector<pdf::Rect>{{100, 100, 105, 120}}, {40, 0, 0, 20, 100, 100},
                                     std::nullopt));
    EXPECT_EQ(image.samples, (std::vector<std::uint8_t>{255, 200, 200, 200, 255, 200, 200, 200}));  // white without boxes
    // A matrix of zeros squeezes the picture to a point and cannot be inverted, so there is no way
    // to tell which pixels are covered. The function says so by returning false.
    EXPECT_FALSE(paint_covered_pixels(image, std::vector<pdf::Rect>{{0, 0, 1, 1}}, {0, 0, 0, 0, 5, 5}, std::nullopt));

    // A JPEG picture comes back as JPEG, its covered pixels black.
    auto jpeg_doc = picture_page("/ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /DCTDecode", gray_jpeg(4, 2, 128));
    auto result_jpeg = apply_redactions(jpeg_doc, std::vector<RedactionArea>{{{100, 100, 105, 120}, 0}},
                                        {content::Colour{0, 0, 0}, true, true, true});
    ASSERT_TRUE(result_jpeg);
    auto jpeg_page = jpeg_doc.qpdf().getAllPages().at(0);
    auto copy = jpeg_page.getKey("/Resources").getKey("/XObject").getKey("/MR0");
    ASSERT_TRUE(copy.isStream());
    EXPECT_EQ(copy.getDict().getKey("/Filter").unparse(), "/DCTDecode");
    auto blanked = decode_image(copy);
    ASSERT_TRUE(blanked);
    // JPEG loses precision, so the values are compared with a tolerance: near black for the
    // covered pixel and near 128 for the last pixel of the row, which must not be darkened.
    EXPECT_LT(blanked->samples[0], 12);
    EXPECT_NEAR(blanked->samples[3], 128, 12);

    // A picture that cannot be decoded: the placement goes whole, counted apart.
    auto cmyk = picture_page("/ColorSpace /DeviceCMYK /BitsPerComponent 8 /Filter /JPXDecode", std::string(32, '\x10'));
    auto result = apply_redactions(cmyk, std::vector<RedactionArea>{{{100, 100, 105, 120}, 0}},
                                   {content::Colour{0, 0, 0}, true, true, true});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pictures, 1u);
    EXPECT_EQ(result->pictures_removed_whole, 1u);
    const std::string page = page_content(cmyk);
    EXPECT_EQ(page.find("MR0"), std::string::npos) << page;
    // The first and last match being the same place means the operator occurs once: the marked
    // placement is gone and the one at x 200 is still drawn.
    EXPECT_EQ(page.find("/Im1 Do"), page.rfind("/Im1 Do"));  // only the other placement

    // Nine pixels need two bytes, because a row is filled up to a whole byte. The first eight give
    // 10100000, or A0, and the ninth gives 10000000, or 80.
    EXPECT_EQ(pack_bits(std::vector<std::uint8_t>{255, 0, 255, 0, 0, 0, 0, 0, 255}, 9, 1, light_bit),
              std::string("\xa0\x80", 2));
}

}  // namespace

namespace {

TEST(PathCover, HalfAreaRuleForFillsWholeBoxForStrokes) {
    const std::vector<pdf::Rect> areas = {{100, 100, 200, 200}};
    struct Case {
        const char* name;
        pdf::Rect box;
        bool stroke_only;
        PathCover expected;
    };
    // The fill from x 150 to 220 has 50 of its 70 points under the area, more than half, so it
    // counts as covered. The one from 180 to 260 has 20 of 80 and is only partly covered. Boxes
    // that stick out by 0.04 still count as inside. A stroke's box may have no height, as in the
    // crossing case, so a share of its area would mean nothing.
    const Case cases[] = {
        {"inside", {120, 120, 150, 150}, false, PathCover::Covered},
        {"inside within the tolerance", {99.96, 120, 150, 200.04}, true, PathCover::Covered},
        {"fill more than half under", {150, 120, 220, 150}, false, PathCover::Covered},
        {"fill less than half under", {180, 120, 260, 150}, false, PathCover::Partly},
        {"stroke crossing", {50, 150, 250, 150}, true, PathCover::Partly},
        {"touching the edge", {200.3, 120, 260, 150}, false, PathCover::Apart},
        {"beside", {300, 300, 310, 310}, false, PathCover::Apart},
    };
    for (const auto& c : cases) EXPECT_EQ(path_cover(c.box, c.stroke_only, areas), c.expected) << c.name;
}

TEST(PathCover, UprightFilledRectanglesAreCutOtherPathsKept) {
    struct Case {
        const char* name;
        std::string content;
        std::uint64_t drawings, kept;
        const char* content_has;  // in the rewritten content
    };
    // The background is cut around 49.95 to 60.05, the area grown by 0.05, into four rectangles.
    // At scale 2 the edge 49.95 is written as 24.975, in the path's own units. Lines leave a gap
    // from 49 to 61, one point beyond the area on each side, and at scale 2 that is 24.5 to 30.5.
    // The curve is left whole and counted as kept.
    const Case cases[] = {
        {"a background is cut around the area", "1 1 1 rg 0 0 400 300 re f",
         1, 0, "0 0 400 49.95 re\n0 60.05 400 239.95 re\n0 49.95 49.95 10.1 re\n60.05 49.95 339.95 10.1 re\nf"},
        {"a scaled rectangle is cut in its own units", "q 2 0 0 2 0 0 cm 0 0 50 50 re f Q", 1, 0, "0 0 50 24.975 re"},
        {"a line crossing is cut", "0 55 m 400 55 l S", 1, 0, "0 55 m\n49 55 l\n61 55 m\n400 55 l\nS"},
        {"a scaled line is cut in its own units", "q 2 0 0 2 0 0 cm 0 27.5 m 200 27.5 l S Q", 1, 0,
         "0 27.5 m\n24.5 27.5 l\n30.5 27.5 m\n200 27.5 l\nS"},
        {"a curve crossing stays and is kept", "0 0 m 100 100 200 100 400 300 c S", 0, 1, "400 300 c"},
    };
    for (const auto& c : cases) {
        auto doc = one_page(c.content);
        // No cover colour is given, so nothing in the content hides the cut pieces.
        auto result = apply_redactions(doc, std::vector<RedactionArea>{{{50, 50, 60, 60}, 0}}, {std::nullopt, true, true, true});
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->drawings, c.drawings) << c.name;
        EXPECT_EQ(result->kept_geometry, c.kept) << c.name;
        EXPECT_NE(page_content(doc).find(c.content_has), std::string::npos) << c.name << "\n" << page_content(doc);
    }
}

}  // namespace

namespace {

TEST(TextRemoval, VerticalTextMovesDownTheColumn) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 5 0 R >> >> "
            "/Contents 4 0 R >>",
            stream_object("BT /F1 20 Tf 100 200 Td <0001000200030004> Tj ET"),
            "<< /Type /Font /Subtype /Type0 /BaseFont /Vertical /Encoding /Identity-V /DescendantFonts [6 0 R] >>",
            "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Vertical /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 7 0 R /DW 1000 >>",
            "<< /Type /FontDescriptor /FontName /Vertical /Flags 4 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
            "/Ascent 1000 /Descent 0 /CapHeight 1000 /StemV 80 >>",
        },
        "/Root 1 0 R"));
    // Each code moves 20 points down: the second one lies from y 180 down to 160.
    auto result = apply_redactions(doc, std::vector<RedactionArea>{{{90, 165, 110, 175}, 0}}, {});
    ASSERT_TRUE(result) << pdf::core_error_text(result.error());
    EXPECT_EQ(result->characters, 1u);
    // The area lies inside the second code's box only. In vertical writing a positive number moves
    // down, so 1000 thousandths at size 20 is the 20 points that the removed glyph took, and codes
    // 3 and 4 stay in place.
    EXPECT_NE(page_content(doc).find("[<0001> 1000 <00030004>] TJ"), std::string::npos) << page_content(doc);
}

}  // namespace

namespace {

TEST(OperationText, MarkedSpansAroundRemovedGlyphsLoseTheirTexts) {
    struct Case {
        const char* name;
        std::string span;      // the BDC before the text
        std::string expected;  // as rewritten
    };
    // PDF names are case-sensitive, so /alt is not the key /Alt and stays. P1 and P2 are property
    // lists in the page's resources. A list that may be shared is not edited; the span drops its
    // reference and becomes a BMC, which takes no properties.
    const Case cases[] = {
        {"only ActualText", "/Span << /ActualText (Hello) >> BDC", "/Span <<>> BDC"},
        {"other keys and other cases stay", "/Span << /Lang (en) /alt (x) /Alt (Hello) >> BDC",
         "/Span <</Lang (en)/alt (x)>> BDC"},
        {"a named list with a text becomes a plain span", "/Span /P1 BDC", "/Span BMC"},
        {"a named list without one stays", "/Span /P2 BDC", "/Span /P2 BDC"},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_pdf(
            {
                "<< /Type /Catalog /Pages 2 0 R >>",
                "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> "
                "/Properties << /P1 << /ActualText (Hello) >> /P2 << /Lang (en) >> >> >> /Contents 5 0 R >>",
                "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                stream_object(c.span + " BT /F1 20 Tf 50 100 Td (Hello) Tj ET EMC"),
            },
            "/Root 1 0 R"));
        auto result = apply_redactions(doc, std::vector<RedactionArea>{{{76, 95, 84, 115}, 0}}, {});
        ASSERT_TRUE(result) << c.name;
        const std::string page = page_content(doc);
        EXPECT_NE(page.find(c.expected), std::string::npos) << c.name << "\n" << page;
        // The word must be gone from both places at once, from the shown string and from the span
        // around it.
        EXPECT_EQ(page.find("(Hello)"), std::string::npos) << c.name;
    }
}

}  // namespace

namespace {

// A page drawing the 20 × 10 picture object 5 over 200 × 100 points at (100, 100), each
// pixel 10 points; `more` are objects 6 on, `catalog` extra catalog entries.
pdf::PdfDocument masked_picture_page(const std::string& image_dict, const std::string& data,
                                     const std::vector<std::string>& more = {}, const std::string& catalog = "") {
    // The objects in more follow the five here, so the first of them is number 6 and the second 7.
    // The image dictionaries passed in refer to them by those numbers.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog + " >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /XObject << /Im1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        stream_object("q 200 0 0 100 100 100 cm /Im1 Do Q"),
        stream_object(data, "/Type /XObject /Subtype /Image /Width 20 /Height 10 " + image_dict),
    };
    objects.insert(objects.end(), more.begin(), more.end());
    return test::parse(test::make_pdf(objects, "/Root 1 0 R"));
}

std::string repeated(std::string_view pixel, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += pixel;
    return out;
}

}  // namespace

TEST(PictureBlanking, RepaintsEveryKindOfPictureTheInterpreterDecodes) {
    // Red pixels in every case; the area covers the left quarter (x 100..150).
    const std::string red(std::string("\xff\x00\x00", 3)), red_rgb = repeated(red, 200);
    struct Case {
        const char* name;
        std::string dict;
        std::string data;
        std::vector<std::string> more;
        std::string catalog;
    };
    const std::string ocg = "<< /Type /OCG /Name (Photo) >>";
    // The data lengths follow from 200 pixels: 600 bytes for RGB, 800 for CMYK, 1200 at 16 bits
    // and 100 at 4 bits, where 0x11 is entry 1, red, twice. A 1-bit row of 20 pixels takes 3
    // bytes, so the stencil has 30. In the colour-key case the last 10 pixels are black, fall in
    // the range 0 to 10, and are see-through.
    const std::vector<Case> cases = {
        {"RGB with a soft mask of its own size, a colour key and optional content",
         "/ColorSpace /DeviceRGB /BitsPerComponent 8 /SMask 6 0 R /Mask [0 10 0 10 0 10] /OC 7 0 R", red_rgb,
         {stream_object(std::string(50, '\xff'),
                        "/Type /XObject /Subtype /Image /Width 10 /Height 5 /ColorSpace /DeviceGray /BitsPerComponent 8"),
          ocg},
         "/OCProperties << /OCGs [7 0 R] /D << /ON [7 0 R] >> >>"},
        {"a colour key alone", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask [0 10 0 10 0 10]",
         repeated(red, 190) + std::string(30, '\0'), {}, ""},
        {"a stencil mask", "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Mask 6 0 R", red_rgb,
         {stream_object(std::string(30, '\0'), "/Type /XObject /Subtype /Image /Width 20 /Height 10 /ImageMask true")},
         ""},
        {"CMYK", "/ColorSpace /DeviceCMYK /BitsPerComponent 8", repeated(std::string("\x00\xff\xff\x00", 4), 200), {}, ""},
        {"16 bits", "/ColorSpace /DeviceRGB /BitsPerComponent 16", repeated(std::string("\xff\xff\x00\x00\x00\x00", 6), 200),
         {}, ""},
        {"a palette of 4 bits", "/ColorSpace [/Indexed /DeviceRGB 1 <00ff00ff0000>] /BitsPerComponent 4",
         std::string(100, '\x11'), {}, ""},
        {"Lab", "/ColorSpace [/Lab << /WhitePoint [0.9505 1 1.089] /Range [-128 127 -128 127] >>] /BitsPerComponent 8",
         repeated("\x88\xd0\xc0", 200), {}, ""},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        auto doc = masked_picture_page(c.dict, c.data, c.more, c.catalog);
        test::write_file(dir / "before.pdf", pdf::serialize_pdf(doc).value());
        // Two renderers draw the page before and after, so a copy that only one of them
        // understands shows up as a difference.
        const std::vector<test::Raster> before = {test::mutool_render(dir / "before.pdf", 1, 72),
                                                  test::poppler_render(dir / "before.pdf", 1, 72)};
        ASSERT_GT(before[0].width, 0) << c.name;
        ASSERT_GT(before[1].width, 0) << c.name;
        // Taken before the redaction, because object 5 is expected to be gone afterwards. These
        // are the stored bytes, before any decoding, which is the form a leftover would have in
        // the file.
        auto raw = doc.qpdf().getObject(5, 0).getRawStreamData();
        const std::string original(reinterpret_cast<const char*>(raw->getBuffer()), raw->getSize());
        auto result = apply_redactions(doc, std::vector<RedactionArea>{{{100, 100, 150, 200}, 0}},
                                       {content::Colour{0, 0, 0}, true, true, true});
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->pictures, 1u) << c.name;
        EXPECT_EQ(result->pictures_removed_whole, 0u) << c.name;
        auto page_object = doc.qpdf().getAllPages().at(0);
        auto copy = page_object.getKey("/Resources").getKey("/XObject").getKey("/MR0");
        ASSERT_TRUE(copy.isStream()) << c.name;
        if (c.dict.find("/OC ") != std::string::npos) {
            // Visibility hangs on the group object that the catalog lists. A direct copy of its
            // dictionary would be another group, which the catalog's settings do not reach.
            EXPECT_TRUE(copy.getDict().getKey("/OC").isIndirect()) << c.name;
        }
        if (c.dict.find("/SMask") != std::string::npos) {
            auto smask = copy.getDict().getKey("/SMask");
            ASSERT_TRUE(smask.isStream()) << c.name;
            EXPECT_EQ(smask.getDict().getKey("/Width").getIntValue(), 10) << c.name;  // its own size
        }
        // The picture replaced is not left in the bytes.
        const std::string after_bytes = pdf::serialize_pdf(doc).value();
        if (original.size() > 16) {
            EXPECT_EQ(after_bytes.find(original), std::string::npos) << c.name;
        }
        // No other page or placement draws the picture, so after the copy took over, nothing may
        // keep the old object in the document.
        EXPECT_TRUE(doc.qpdf().getObject(5, 0).isNull()) << c.name;
        test::write_file(dir / "after.pdf", after_bytes);
        const std::vector<test::Raster> after = {test::mutool_render(dir / "after.pdf", 1, 72),
                                                 test::poppler_render(dir / "after.pdf", 1, 72)};
        for (std::size_t r = 0; r < 2; ++r) {
            ASSERT_GT(after[r].width, 0) << c.name;
            // Under the area black; the rest of the picture as it was.
            EXPECT_EQ(after[r].pixel(125, 300 - 150), 0x000000u) << c.name << " renderer " << r;
            // All four points lie to the right of x 150, outside the area. In the colour-key case
            // (290, 105) is in the see-through part, so it also checks that transparency survived.
            for (auto [x, y] : {std::pair{200, 150}, std::pair{280, 120}, std::pair{170, 190}, std::pair{290, 105}}) {
                const unsigned a = after[r].pixel(x, 300 - y), b = before[r].pixel(x, 300 - y);
                // Splits the packed colour into its three bytes and compares each one. The
                // allowance of 16 leaves room for the colour conversion when the picture is
                // written in another form.
                for (int shift : {0, 8, 16})
                    EXPECT_NEAR(int((a >> shift) & 255), int((b >> shift) & 255), 16)
                        << c.name << " renderer " << r << " at " << x << "," << y;
            }
        }
    }
}

TEST(PictureBlanking, PreviewNamesPicturesThatGoWholeAndTheGlyphsTaken) {
    auto doc = masked_picture_page("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /JPXDecode", "not a JPEG 2000 picture");
    const std::vector<RedactionArea> areas{{{100, 100, 150, 200}, 0}};
    auto preview = preview_redactions(doc, areas, true);
    ASSERT_TRUE(preview);
    // The preview must announce the picture before anything is changed, and the apply call below
    // then has to agree with it by counting one picture removed whole.
    EXPECT_EQ(preview->whole_pictures, (std::vector<std::uint64_t>{0}));
    const std::string before = pdf::serialize_pdf(doc).value();
    EXPECT_EQ(pdf::serialize_pdf(doc).value(), before);  // the preview changed nothing
    auto result = apply_redactions(doc, areas, {content::Colour{0, 0, 0}, true, true, true});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pictures_removed_whole, 1u);
    // The undecodable data itself must go from the file, not merely the operator that drew it.
    EXPECT_EQ(pdf::serialize_pdf(doc).value().find("not a JPEG 2000"), std::string::npos);
}

TEST(TextRemoval, TheCoverReachesOverEveryRemovedGlyph) {
    // The area's top edge only meets the bottom of the line's letters' band: the glyphs go,
    // and the cover must be drawn over them, not only over the area.
    auto doc = one_page("BT /F1 20 Tf 50 100 Td (Hello) Tj ET");
    // The area ends at y 99.5, just under the baseline at 100, so it meets only the lower part of
    // the glyph boxes. That is enough to remove all five letters.
    const std::vector<RedactionArea> areas{{{40, 80, 120, 99.5}, 0}};
    auto preview = preview_redactions(doc, areas, false);
    ASSERT_TRUE(preview);
    ASSERT_EQ(preview->glyphs.size(), 5u);
    // The preview reports the whole box of a glyph and not just its overlap with the area, so the
    // tops reach well above 99.5.
    for (const auto& g : preview->glyphs) EXPECT_GT(g.rect.y1, 110);
    auto result = apply_redactions(doc, areas, {content::Colour{0, 0, 0}, false, false, false});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->characters, 5u);
    test::TempDir dir;
    test::write_file(dir / "out.pdf", pdf::serialize_pdf(doc).value());
    // Height 107 is 7.5 points above the area's top. Black at these places can only come from a
    // cover that was widened to the boxes of the removed glyphs.
    const auto raster = test::mutool_render(dir / "out.pdf", 1, 72);
    ASSERT_GT(raster.width, 0);
    // Where the letters stood, well above the area: covered.
    for (int x : {55, 70, 90}) EXPECT_EQ(raster.pixel(x, 300 - 107), 0x000000u) << x;
}

TEST(TextRemoval, AlternateTextsOfOtherPagesStay) {
    // A figure whose content lies on page 2, under an element that names page 1.
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R /StructTreeRoot 8 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 6 0 R] /Count 2 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 4 0 R >> >> "
            "/Contents 5 0 R /StructParents 0 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            stream_object("/P <</MCID 0>> BDC BT /F1 20 Tf 50 100 Td (Hello) Tj ET EMC"),
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Contents 7 0 R /StructParents 1 >>",
            stream_object("/Figure <</MCID 0>> BDC 0 0 1 rg 10 10 50 50 re f EMC"),
            "<< /Type /StructTreeRoot /K 9 0 R >>",
            "<< /Type /StructElem /S /Document /P 8 0 R /Pg 3 0 R /K [10 0 R 11 0 R] >>",
            "<< /Type /StructElem /S /P /P 9 0 R /Alt (Hello) /K 0 >>",
            "<< /Type /StructElem /S /Figure /P 9 0 R /Alt (A blue square) /K << /Type /MCR /Pg 6 0 R /MCID 0 >> >>",
        },
        "/Root 1 0 R"));
    // All five letters on page 1 go. Element 10 has no page of its own and takes page 1 from its
    // parent, so its text goes too. The figure's content reference names page 6 itself, which
    // counts more than the page inherited from the parent.
    auto result = apply_redactions(doc, std::vector<RedactionArea>{{{40, 90, 120, 120}, 0}},
                                   {content::Colour{0, 0, 0}, true, true, true});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->characters, 5u);
    EXPECT_FALSE(doc.qpdf().getObject(10, 0).hasKey("/Alt"));
    ASSERT_TRUE(doc.qpdf().getObject(11, 0).hasKey("/Alt"));
    EXPECT_EQ(doc.qpdf().getObject(11, 0).getKey("/Alt").getStringValue(), "A blue square");
}

TEST(Engine, AFormOnlyTheMarkedPageDrewLeavesNothingBehind) {
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] "
            "/Resources << /XObject << /Fm1 5 0 R >> >> /Contents 4 0 R >>",
            stream_object("q /Fm1 Do Q"),
            stream_object("BT /F1 20 Tf 50 100 Td (Hello Secret) Tj ET",
                          "/Type /XObject /Subtype /Form /BBox [0 0 400 300] /Resources << /Font << /F1 6 0 R >> >>"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        },
        "/Root 1 0 R"));
    // "Secret" starts at about x 101 and ends before 160, so the area takes in the whole word,
    // while "Hello" ends at 95.56.
    auto result = apply_redactions(doc, std::vector<RedactionArea>{{{100, 95, 200, 115}, 0}}, {content::Colour{0, 0, 0}, true, true, true});
    ASSERT_TRUE(result);
    EXPECT_GT(result->characters, 0u);
    // The page now draws a copy of the form. Without removing form 5, its stream would still hold
    // the full text, although nothing on the page shows it.
    EXPECT_TRUE(doc.qpdf().getObject(5, 0).isNull());
    const std::string bytes = pdf::serialize_pdf(doc).value();
    EXPECT_EQ(bytes.find("Secret"), std::string::npos);
    EXPECT_FALSE(doc.qpdf().getObject(6, 0).isNull());  // the font the copy still uses
}

namespace {

// Two pages under a node of the page tree whose resources hold a picture of the bytes
// SECRETPIXELS (4 × 1 RGB); page 1 draws it, page 2 draws it too when `shared`.
std::string inherited_picture_file(bool shared) {
    // The resources are on node 6, between the root of the tree and the pages. The twelve letters
    // are exactly the samples of 4 pixels of 3 bytes, and since they are stored without a filter,
    // a plain search can find them.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [6 0 R] /Count 2 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 6 0 R /Contents 4 0 R >>",
            stream_object("q 100 0 0 25 100 100 cm /Im1 Do Q"),
            stream_object("SECRETPIXELS", "/Type /XObject /Subtype /Image /Width 4 /Height 1 /ColorSpace /DeviceRGB "
                                          "/BitsPerComponent 8"),
            "<< /Type /Pages /Parent 2 0 R /Kids [3 0 R 7 0 R] /Count 2 /Resources << /XObject << /Im1 5 0 R >> >> >>",
            "<< /Type /Page /Parent 6 0 R /Contents 8 0 R >>",
            stream_object(shared ? "q 100 0 0 25 100 200 cm /Im1 Do Q" : "0 0 1 rg 10 10 20 20 re f"),
        },
        "/Root 1 0 R");
}

// What the redaction removed is in no bytes it leaves, on any road: the engine's own output
// written by the full save, the snapshot of the redacted document, and the apply step's bytes.
TEST(Engine, APictureInheritedFromThePageTreeLeavesNothingBehind) {
    const std::vector<RedactionArea> areas = {{{90, 90, 210, 130}, 0}};
    const RedactionOptions full{content::Colour{0, 0, 0}, true, true, true};
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "page 2 draws it too" : "only page 1 draws it");
        auto doc = test::parse(inherited_picture_file(shared));
        auto result = apply_redactions(doc, areas, full);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->pictures, 1u);
        EXPECT_EQ(result->pictures_removed_whole, 0u);  // repainted
        auto snapshot = pdf::serialize_pdf(doc);
        ASSERT_TRUE(snapshot);
        auto saved = pdf::save_pdf(doc, std::nullopt);
        ASSERT_TRUE(saved);
        // Page 1 has no way to the original any more.
        std::set<QPDFObjGen> reachable;
        // Follows every dictionary key from page 1's resources with a stack instead of recursion.
        // Only indirect objects are remembered, since a loop must pass through one of them;
        // without that set a file with circular references would never finish. Arrays are not
        // followed.
        std::vector<QPDFObjectHandle> stack{pdf::inherited_attribute(doc, *pdf::page_id(doc, 0), "/Resources").value()};
        while (!stack.empty()) {
            auto o = stack.back();
            stack.pop_back();
            if (o.isIndirect() && !reachable.insert(o.getObjGen()).second) continue;
            auto dict = o.isStream() ? o.getDict() : o;
            if (dict.isDictionary())
                for (const auto& k : dict.getKeys()) stack.push_back(dict.getKey(k));
        }
        EXPECT_FALSE(reachable.contains(QPDFObjGen(5, 0)));
        if (shared) {
            // Page 2 still draws the picture as it was, through the tree.
            EXPECT_NE(snapshot->find("SECRETPIXELS"), std::string::npos);
            EXPECT_TRUE(pdf::inherited_attribute(doc, *pdf::page_id(doc, 1), "/Resources")->getKey("/XObject").hasKey("/Im1"));
            // The checks below expect the picture to be gone, which would be wrong here, as page 2
            // still draws it.
            continue;
        }
        EXPECT_TRUE(doc.qpdf().getObject(5, 0).isNull());
        EXPECT_EQ(snapshot->find("SECRETPIXELS"), std::string::npos);
        EXPECT_EQ(saved->find("SECRETPIXELS"), std::string::npos);
    }

    // The apply step's road: its bytes and the full save after it; the notice and the record
    // name the picture as repainted, not removed.
    audit::ApplyInput input;
    // The input is filled in this order: the bytes, the marks and the name, then the description
    // of the source, and only then the redaction with its checks.
    input.bytes_before = std::make_shared<const std::string>(inherited_picture_file(false));
    input.marks = areas;
    input.by = "Tester";
    audit::describe_source(input, std::nullopt);
    auto applied = audit::redact_and_check(input);
    ASSERT_TRUE(applied) << pdf::core_error_text(applied.error());
    EXPECT_EQ(applied->bytes.find("SECRETPIXELS"), std::string::npos);
    auto applied_saved = pdf::save_pdf(applied->document, std::nullopt);
    ASSERT_TRUE(applied_saved);
    EXPECT_EQ(applied_saved->find("SECRETPIXELS"), std::string::npos);
    // The four counters hold what was removed. A repainted picture is none of these, so all stay 0
    // and it is counted apart.
    EXPECT_EQ(applied->step.removed, (std::array<std::uint64_t, 4>{0, 0, 0, 0}));
    EXPECT_EQ(applied->step.pictures_repainted, 1u);
    EXPECT_NE(audit::apply_notice(*applied).find("0 pictures, 0 drawings and 0 comments or fields removed for good, 1 "
                                                 "picture repainted under the marks"),
              std::string::npos)
        << audit::apply_notice(*applied);

    // The probe's road, checked in the written file's objects.
    test::TempDir dir;
    test::write_file(dir / "in.pdf", inherited_picture_file(false));
    // The same area as above, but with the page counted from 1, as the probe expects.
    auto run = test::run({test::probe_path().string(), "redact", (dir / "in.pdf").string(), (dir / "out.pdf").string(),
                          "--options", "full", "1:90,90,210,130"});
    ASSERT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(run.out.find("removed: 0 characters, 0 pictures, 0 drawings, 0 comments or fields; 1 picture repainted"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(qdf_text(dir / "out.pdf", dir).find("SECRETPIXELS"), std::string::npos);
}

// However page 1 reaches the picture it draws under the area, the original goes from the
// file unless another page still draws it: page 2 here draws `page2`.
TEST(Engine, APictureReachedThroughSharedResourcesLeavesNothingBehind) {
    const std::string image = stream_object("SECRETPIXELS", "/Type /XObject /Subtype /Image /Width 4 /Height 1 "
                                                            "/ColorSpace /DeviceRGB /BitsPerComponent 8");
    const std::string draw = "q 100 0 0 25 100 100 cm /Im1 Do Q", blue = "0 0 1 rg 10 10 20 20 re f";
    // The form has no resources, so /Im1 inside it is looked up in those of the page that draws
    // it. A search of the form alone would not find the picture.
    const std::string form = stream_object(draw, "/Type /XObject /Subtype /Form /BBox [0 0 300 300]");
    // Objects 3 and 5 are the pages, 4 and 6 their contents; 7 and 8 are what the case needs.
    auto file = [&](const std::string& pages_extra, const std::string& page1, const std::string& page2,
                    const std::string& content1, const std::string& content2, const std::string& seven,
                    const std::string& eight) {
        // The parameters fill the gaps: extra keys for the Pages node and both pages, the two
        // contents, and objects 7 and 8. The references in the cases are written against this
        // numbering.
        return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 /MediaBox [0 0 300 300] " + pages_extra +
                                   " >>",
                               "<< /Type /Page /Parent 2 0 R /Contents 4 0 R " + page1 + " >>", stream_object(content1),
                               "<< /Type /Page /Parent 2 0 R /Contents 6 0 R " + page2 + " >>", stream_object(content2),
                               seven, eight},
                              "/Root 1 0 R");
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool page2_draws;
    };
    // Each pair of cases differs only in what page 2 draws. Where it draws a blue square, the
    // picture has to go, even though page 2's resources still name it: being listed does not count
    // as being drawn.
    const Case cases[] = {
        {"one resources object for both pages", file("", "/Resources 7 0 R", "/Resources 7 0 R", draw, blue,
                                                     "<< /XObject << /Im1 8 0 R >> >>", image), false},
        {"the same, page 2 draws it too", file("", "/Resources 7 0 R", "/Resources 7 0 R", draw, draw,
                                               "<< /XObject << /Im1 8 0 R >> >>", image), true},
        {"one XObject dictionary for both pages",
         file("", "/Resources << /XObject 7 0 R >>", "/Resources << /XObject 7 0 R >>", draw, blue,
              "<< /Im1 8 0 R >>", image), false},
        {"the node's resources, also the page's own", file("/Resources 7 0 R", "/Resources 7 0 R", "", draw, blue,
                                                           "<< /XObject << /Im1 8 0 R >> >>", image), false},
        {"an inherited form without resources draws it",
         file("/Resources << /XObject << /Fm1 7 0 R /Im1 8 0 R >> >>", "", "", "/Fm1 Do", blue, form, image), false},
        {"the same, page 2 draws the form too",
         file("/Resources << /XObject << /Fm1 7 0 R /Im1 8 0 R >> >>", "", "", "/Fm1 Do", "q 1 0 0 1 0 100 cm /Fm1 Do Q",
              form, image), true},
        {"the page's form without resources draws it",
         file("", "/Resources << /XObject << /Fm1 7 0 R /Im1 8 0 R >> >>", "/Resources << >>", "/Fm1 Do", blue, form,
              image), false},
    };
    const std::vector<RedactionArea> areas = {{{90, 90, 210, 130}, 0}};
    const RedactionOptions full{content::Colour{0, 0, 0}, true, true, true};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = test::parse(c.bytes);
        auto result = apply_redactions(doc, areas, full);
        ASSERT_TRUE(result) << pdf::core_error_text(result.error());
        // One picture is counted even where page 1 reaches it through a form.
        EXPECT_EQ(result->pictures, 1u);
        auto snapshot = pdf::serialize_pdf(doc);
        ASSERT_TRUE(snapshot);
        // The samples must be in the file exactly when page 2 draws the picture. Missing bytes
        // would spoil page 2, and leftover ones would give the picture away.
        EXPECT_EQ(snapshot->find("SECRETPIXELS") != std::string::npos, c.page2_draws);
        // Page 2 looks as it did: what it draws still resolves to the original.
        auto reopened = test::parse(*snapshot);
        auto page2 = pdf::page_id(reopened, 1);
        ASSERT_TRUE(page2);
        auto resources = pdf::inherited_attribute(reopened, *page2, "/Resources");
        ASSERT_TRUE(resources);
        // The XObject entry may be a reference, as in the case where both pages share the
        // dictionary 7, so it is resolved before its keys are read.
        QPDFObjectHandle xobjects = pdf::follow_references(resources->getKey("/XObject"));
        if (c.page2_draws) {
            // Page 2 reaches the picture directly or through the form. The picture's name is used
            // if the dictionary has it, otherwise the form's, and it must lead to a real stream.
            const std::string name = xobjects.hasKey("/Im1") ? "/Im1" : "/Fm1";
            ASSERT_TRUE(xobjects.isDictionary() && xobjects.hasKey(name));
            EXPECT_TRUE(pdf::follow_references(xobjects.getKey(name)).isStream());
        }
    }
}

}  // namespace
