// The comments the program makes: their dictionaries, appearance content, and how two
// independent renderers draw them on pages of every rotation.
#include "core/annots/comments.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace {

namespace annots = core::annots;
using annots::MarkupKind;
using annots::ShapeKind;
using core::content::Colour;
using core::pdf::ObjectId;

// Full red comes out as "1 0 0" in content streams, so expected strings can be compared letter by
// letter.
const Colour kRed{1, 0, 0};

// Follows /AP to /N and returns the decoded content, with general-purpose filters such as Flate
// undone. It fits only annotations whose /N is itself a stream, not a dictionary of appearance
// states. The tests compare this text exactly, so a change in operator order or number format
// shows up here.
std::string appearance_text(core::pdf::PdfDocument& doc, ObjectId annotation) {
    auto stream = doc.qpdf().getObject(annotation).getKey("/AP").getKey("/N");
    return core::pdf::buffer_string(stream.getStreamData(qpdf_dl_generalized));
}

// The handle refers to the object inside the document and is no copy: a later change through the
// library is visible in it, and a replaceKey on it changes the document.
QPDFObjectHandle object(core::pdf::PdfDocument& doc, ObjectId id) { return doc.qpdf().getObject(id); }

// Corners go round the box from the lower left: lower left, lower right, upper right, upper left.
// Code that indexes a quad relies on that order, and /QuadPoints stores the same corners in a
// different one.
annots::Quad run(double x0, double y0, double x1, double y1) { return {{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}}; }

std::string error_text(const core::pdf::CoreError& e) { return core::pdf::core_error_text(e); }

// ---- Text markup ------------------------------------------------------------------------------

TEST(TextMarkup, HighlightIsATranslucentFilledQuad) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_text_markup(doc, 0, MarkupKind::Highlight, {run(100, 200, 180, 212)}, {1, 1, 0}, "Ann");
    ASSERT_TRUE(id) << error_text(id.error());
    auto a = object(doc, *id);
    EXPECT_EQ(a.getKey("/Subtype").getName(), "/Highlight");
    // The quad's bounds grown by one on every side: 100 - 1 = 99 and 212 + 1 = 213.
    EXPECT_EQ(a.getKey("/Rect").unparse(), "[ 99 199 181 213 ]");
    // Upper left, upper right, lower left, lower right: a zigzag, unlike the order of run(). The
    // path in the content stream below must still go round the box, or the filled shape would
    // cross itself.
    EXPECT_EQ(a.getKey("/QuadPoints").unparse(), "[ 100 212 180 212 100 200 180 200 ]");
    // The opacity stands twice, here and as /ca in the G0 state that the content selects. The two
    // must agree, since a program may draw from the entries instead of the stream. The tolerance
    // allows for a value that passed through single precision.
    EXPECT_NEAR(a.getKey("/CA").getNumericValue(), 0.45, 1e-6);
    EXPECT_FALSE(a.hasKey("/Contents"));
    EXPECT_EQ(core::pdf::text_entry(a, "T"), "Ann");
    auto form = a.getKey("/AP").getKey("/N").getDict();
    EXPECT_EQ(form.getKey("/Group").getKey("/S").getName(), "/Transparency");
    auto g0 = form.getKey("/Resources").getKey("/ExtGState").getKey("/G0");
    // Multiply lets dark text under the highlight stay dark, where a normal blend would wash it
    // out.
    EXPECT_EQ(g0.getKey("/BM").getName(), "/Multiply");
    EXPECT_NEAR(g0.getKey("/ca").getNumericValue(), 0.45, 1e-6);
    EXPECT_EQ(appearance_text(doc, *id), "/G0 gs\n1 1 0 rg\n100 200 m\n180 200 l\n180 212 l\n100 212 l\nh\nf\n");
}

// The numbers follow the quad's height. At 12 high the underline is 12 * 0.06 = 0.72 wide and sits
// 12 * 0.12 = 1.44 above the bottom; the strike-out sits 12 * 0.45 = 5.4 above it. At 5 high the
// width would be 0.3 and is raised to 0.5, while the position still scales: 5 * 0.12 = 0.6.
TEST(TextMarkup, LinesSitAtTheirShareOfTheHeight) {
    struct Case {
        MarkupKind kind;
        annots::Quad quad;
        std::string content;
    } cases[] = {
        {MarkupKind::Underline, run(100, 200, 180, 212), "1 0 0 RG\n0.72 w\n100 201.44 m\n180 201.44 l\nS\n"},
        {MarkupKind::StrikeOut, run(100, 200, 180, 212), "1 0 0 RG\n0.72 w\n100 205.4 m\n180 205.4 l\nS\n"},
        // Small text keeps the minimum widths.
        {MarkupKind::Underline, run(0, 0, 10, 5), "1 0 0 RG\n0.5 w\n0 0.6 m\n10 0.6 l\nS\n"},
        {MarkupKind::Squiggly, run(0, 0, 0.5, 5), "1 0 0 RG\n0.4 w\n0 0.5 m\n0.5 0.85 l\nS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto doc = test::parse(test::make_blank_pages_pdf(1));
        auto id = annots::add_text_markup(doc, 0, c.kind, {c.quad}, kRed, "");
        ASSERT_TRUE(id);
        EXPECT_EQ(appearance_text(doc, *id), c.content);
        auto a = object(doc, *id);
        // Opaque markup carries no opacity entry and needs no transparency group, and an empty
        // author leaves /T out instead of storing an empty string.
        EXPECT_FALSE(a.hasKey("/CA"));
        EXPECT_FALSE(a.hasKey("/T"));
        auto form = a.getKey("/AP").getKey("/N").getDict();
        // /Resources is present even with nothing in it, so the form does not depend on resources
        // from elsewhere.
        EXPECT_TRUE(form.getKey("/Resources").isDictionary());
        EXPECT_TRUE(form.getKey("/Resources").getKeys().empty());
        EXPECT_FALSE(form.hasKey("/Group"));
    }
}

// For a height of 12 the wave starts 1.2 above the bottom, rises by 0.84 at each odd point and
// advances by about 2.16 a step. Points are numbered from 0, so the low ones are even and the high
// ones odd.
TEST(TextMarkup, SquigglyWavesAlongTheRun) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_text_markup(doc, 0, MarkupKind::Squiggly, {run(100, 200, 180, 212)}, kRed, "");
    ASSERT_TRUE(id);
    std::istringstream lines(appearance_text(doc, *id));
    std::string line;
    std::vector<std::pair<double, double>> points;
    while (std::getline(lines, line)) {
        double x, y;
        char op[3] = {};
        // Only path points pass. "0.72 w" fails at the second number, and "1 0 0 RG" yields "0" as
        // its third word, which is neither m nor l. op has room for two characters and the
        // terminator, matching %2s.
        if (std::sscanf(line.c_str(), "%lf %lf %2s", &x, &y, op) == 3 && (op == std::string("m") || op == std::string("l")))
            points.emplace_back(x, y);
    }
    ASSERT_EQ(points.size(), 39u);  // ceil(80 / 2.16) = 38 segments
    EXPECT_DOUBLE_EQ(points[0].second, 201.2);
    EXPECT_NEAR(points[1].second, 202.04, 1e-9);
    // The last point must land exactly on the end of the run. 80 / 2.16 is about 37.04, so the 38
    // steps are each a little shorter than 2.16 instead of overshooting.
    EXPECT_DOUBLE_EQ(points[38].first, 180);
    EXPECT_NEAR(points[37].second, 202.04, 1e-9);
}

TEST(TextMarkup, FailuresAddNothing) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    // The highest object number is the witness that a refused call left no stray object behind,
    // which a look at the page's annotations alone would miss.
    auto before = annots::highest_object_number(doc);
    auto none = annots::add_text_markup(doc, 0, MarkupKind::Highlight, {}, kRed, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(error_text(none.error()), "select some text first");
    // Page indexes count from 0 while messages count from 1, so index 5 is reported as page 6.
    auto far = annots::add_text_markup(doc, 5, MarkupKind::Highlight, {run(0, 0, 1, 1)}, kRed, "");
    ASSERT_FALSE(far);
    EXPECT_EQ(error_text(far.error()), "page 6 does not exist");
    EXPECT_EQ(annots::highest_object_number(doc), before);
}

// A whole coordinate is stored as an integer and a fractional one as a real, so 100.25 must not be
// rounded. Item 0 is the upper left x, 100.25, and item 1 its y, 212.
TEST(TextMarkup, FractionalCornersStayReals) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_text_markup(doc, 0, MarkupKind::Underline, {run(100.25, 200, 180, 212)}, kRed, "");
    ASSERT_TRUE(id);
    auto q = object(doc, *id).getKey("/QuadPoints");
    EXPECT_TRUE(q.getArrayItem(0).isReal());
    EXPECT_TRUE(q.getArrayItem(1).isInteger());
}

// ---- Shapes -----------------------------------------------------------------------------------

TEST(Shapes, RectanglesAndEllipsesKeepTheStrokeInsideTheDrag) {
    // The first drags run from upper right to lower left, so the corners must be put in order
    // first. Half the stroke is then taken off each side: 100 to 300 with width 2 becomes 101 to
    // 299, 198 wide. In the last case width 4 moves 10 and 11 to 12 and 9, which swap to x 9 and
    // width 3, while y runs from 12 to 48.
    struct Case {
        ShapeKind kind;
        annots::PathPoint from, to;
        double width;
        bool filled;
        std::string content;
    } cases[] = {
        {ShapeKind::Rectangle, {300, 500}, {100, 400}, 2, false, "1 0 0 RG\n2 w\n1 J\n1 j\n101 401 198 98 re\nS\n"},
        {ShapeKind::Rectangle, {300, 500}, {100, 400}, 2, true,
         "1 0 0 RG\n2 w\n1 J\n1 j\n1 0.75 0.75 rg\n101 401 198 98 re\nB\n"},
        // Narrower than the stroke: the pulled-in sides cross and are swapped.
        {ShapeKind::Rectangle, {10, 10}, {11, 50}, 4, false, "1 0 0 RG\n4 w\n1 J\n1 j\n9 12 3 36 re\nS\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        auto doc = test::parse(test::make_blank_pages_pdf(1));
        std::optional<Colour> fill;
        if (c.filled) fill = Colour{1, 0.75f, 0.75f};
        // The style is filled by position: fill, stroke width, opacity, stroke colour. The fill
        // stays empty unless the case asks for one, and that decides between S and B in the
        // content and whether /IC exists.
        auto id = annots::add_shape(doc, 0, c.kind, c.from, c.to, {fill, c.width, 1, kRed}, "");
        ASSERT_TRUE(id);
        EXPECT_EQ(appearance_text(doc, *id), c.content);
        auto a = object(doc, *id);
        EXPECT_EQ(a.getKey("/Subtype").getName(), "/Square");
        EXPECT_EQ(a.getKey("/BS").unparse(), "<< /W " + core::pdf::write_number(c.width) + " >>");
        auto c0 = a.getKey("/C");
        ASSERT_EQ(c0.getArrayNItems(), 3);
        // Colour components in the dictionary are reals even when whole, unlike the plain "1 0 0"
        // of the content. The values are therefore compared as numbers and not as text.
        EXPECT_TRUE(c0.getArrayItem(0).isReal());
        EXPECT_EQ(c0.getArrayItem(0).getNumericValue(), 1);
        EXPECT_EQ(c0.getArrayItem(1).getNumericValue(), 0);
        EXPECT_EQ(a.hasKey("/IC"), c.filled);
        EXPECT_FALSE(a.hasKey("/CA"));
    }
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_shape(doc, 0, ShapeKind::Ellipse, {0, 0}, {200, 100}, {std::nullopt, 2, 1, kRed}, "");
    ASSERT_TRUE(id);
    // The centre is (100, 50) and the half axes lose half the stroke: 100 - 1 = 99 and 50 - 1 =
    // 49. The path thus starts at (199, 50) and passes the top at (100, 99). Only these points are
    // pinned, not the control points between them. /Rect stays the full drag.
    const std::string ellipse = appearance_text(doc, *id);
    EXPECT_NE(ellipse.find("199 50 m\n"), std::string::npos) << ellipse;
    EXPECT_NE(ellipse.find(" 100 99 c\n"), std::string::npos) << ellipse;
    EXPECT_EQ(object(doc, *id).getKey("/Rect").unparse(), "[ 0 0 200 100 ]");
}

TEST(Shapes, LinesAndArrows) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto line = annots::add_shape(doc, 0, ShapeKind::Line, {100, 100}, {200, 100}, {std::nullopt, 2, 1, kRed}, "");
    ASSERT_TRUE(line);
    // The margin round the end points is half the stroke plus one: 1 + 1 = 2 here. A line of width
    // 1 elsewhere in these tests gets 1.5 by the same sum.
    EXPECT_EQ(object(doc, *line).getKey("/Rect").unparse(), "[ 98 98 202 102 ]");
    EXPECT_EQ(object(doc, *line).getKey("/L").unparse(), "[ 100 100 200 100 ]");
    EXPECT_FALSE(object(doc, *line).hasKey("/LE"));
    EXPECT_EQ(appearance_text(doc, *line), "1 0 0 RG\n2 w\n1 J\n1 j\n100 100 m\n200 100 l\nS\n");

    auto arrow = annots::add_shape(doc, 0, ShapeKind::Arrow, {100, 100}, {200, 100}, {std::nullopt, 2, 1, kRed}, "");
    ASSERT_TRUE(arrow);
    EXPECT_EQ(object(doc, *arrow).getKey("/LE").unparse(), "[ /None /ClosedArrow ]");
    // An arrow's margin also covers the head's half width, 2 + 3.78 = 5.78, in every direction.
    // Without it the head would be clipped at the edge of the box.
    EXPECT_EQ(object(doc, *arrow).getKey("/Rect").unparse(), "[ 94.22 94.22 205.78 105.78 ]");
    // The head is a filled triangle after the stroked shaft, in the stroke colour, which has to be
    // set again as a fill colour. Its tip is the end point, its base lies 9 back, and its half
    // width is 9 * 0.42 = 3.78.
    EXPECT_NE(appearance_text(doc, *arrow).find("S\n1 0 0 rg\n200 100 m\n191 103.78 l\n191 96.22 l\nh\nf\n"),
              std::string::npos)
        << appearance_text(doc, *arrow);

    // A short arrow's head is cut to its length; a zero-length one is still written.
    auto short_arrow = annots::add_shape(doc, 0, ShapeKind::Arrow, {0, 0}, {5, 0}, {std::nullopt, 2, 1, kRed}, "");
    ASSERT_TRUE(short_arrow);
    // The usual head length of 9 is cut to the arrow's 5, and the half width shrinks with it: 5 *
    // 0.42 = 2.1. The base then sits at the start point and not behind it.
    EXPECT_NE(appearance_text(doc, *short_arrow).find("5 0 m\n0 2.1 l\n0 -2.1 l\nh\nf\n"), std::string::npos);
    // Start and end coincide, so the arrow has no direction to work out. Only success is checked,
    // not which way the head points.
    EXPECT_TRUE(annots::add_shape(doc, 0, ShapeKind::Arrow, {7, 7}, {7, 7}, {std::nullopt, 2, 1, kRed}, ""));
}

TEST(Shapes, TranslucentShapesGetAGroupAndCA) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_shape(doc, 0, ShapeKind::Rectangle, {0, 0}, {10, 10}, {std::nullopt, 1, 0.5, kRed}, "");
    ASSERT_TRUE(id);
    EXPECT_NEAR(object(doc, *id).getKey("/CA").getNumericValue(), 0.5, 1e-6);
    EXPECT_TRUE(object(doc, *id).getKey("/AP").getKey("/N").getDict().hasKey("/Group"));
    // rfind with position 0 is a "starts with" test. The graphics state has to be selected before
    // anything is painted, or the first strokes would be opaque.
    EXPECT_EQ(appearance_text(doc, *id).rfind("/G0 gs\n", 0), 0u);
}

// ---- Notes, text boxes, links and comment text ------------------------------------------------

TEST(Notes, HangFromTheirAnchorWithTheSpeechBubble) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_note(doc, 0, 100, 700, "", {1, 1, 0}, "");
    ASSERT_TRUE(id);
    auto a = object(doc, *id);
    // The anchor is the upper left corner of a 20 by 20 icon, so the box reaches down from 700 to
    // 680.
    EXPECT_EQ(a.getKey("/Rect").unparse(), "[ 100 680 120 700 ]");
    EXPECT_FALSE(a.hasKey("/Contents"));
    EXPECT_FALSE(a.hasKey("/T"));
    // 28 = 4 + 8 + 16, the flags Print, NoZoom and NoRotate: the icon prints, and keeps its size
    // and stays upright whatever the view does.
    EXPECT_EQ(a.getKey("/F").getIntValue(), 28);
    EXPECT_EQ(a.getKey("/Name").getName(), "/Comment");
    EXPECT_FALSE(a.getKey("/Open").getBoolValue());
    // Only the beginning is compared: the colours, the line width and the first point of the
    // bubble. The rest of the outline may change without failing here.
    EXPECT_EQ(appearance_text(doc, *id).rfind("1 1 0 rg\n0.25 0.25 0.25 RG\n0.8 w\n1 j\n102 687 m\n", 0), 0u);
}

TEST(TextBoxes, StandUprightOnRotatedPages) {
    // The page is built by hand because this test needs /Rotate, which the blank pages do not
    // give.
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 90 >>"},
                                          "/Root 1 0 R"));
    // The rectangle is given in the coordinates of the displayed page, 200 wide and 60 high. On
    // the unrotated page it becomes 60 wide and 200 high.
    auto id = annots::add_text_box(doc, 0, {100, 50, 300, 110}, "Upright words", 12, {0, 0, 1}, "Me");
    ASSERT_TRUE(id) << error_text(id.error());
    auto a = object(doc, *id);
    EXPECT_EQ(a.getKey("/Rotate").getIntValue(), 90);
    // View x runs up the page, view y runs along it.
    EXPECT_EQ(a.getKey("/Rect").unparse(), "[ 50 100 110 300 ]");
    // The text stays black whatever colour is passed. The blue given to add_text_box is the
    // border's and is looked for in the content.
    EXPECT_EQ(a.getKey("/DA").getStringValue(), "/Helv 12 Tf 0 0 0 rg");
    EXPECT_EQ(core::pdf::text_entry(a, "Contents"), "Upright words");
    const std::string content = appearance_text(doc, *id);
    // The matrix sends (x, y) to (50 - y, 100 + x), so the drawing can be laid out upright from
    // the box's upper left corner. A point 10 below that corner, (0, -10), lands at (60, 100),
    // which is further along page x and so lower on the displayed page.
    EXPECT_NE(content.find("0 1 -1 0 50 100 cm\n"), std::string::npos) << content;
    EXPECT_NE(content.find("0 0 1 RG\n1 w\n"), std::string::npos);

    // The words read back from the rendered page, left to right as displayed.
    auto bytes = core::pdf::serialize_pdf(doc);
    // Reading the text back needs a saved and reloaded file, because the renderer opens bytes and
    // not the document being edited.
    ASSERT_TRUE(bytes);
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(*bytes));
    ASSERT_TRUE(shown);
    auto text = core::render::page_text(*shown, 0);
    ASSERT_TRUE(text);
    EXPECT_NE(core::render::plain_text(*text, 0, text->glyphs.size()).find("Upright words"), std::string::npos);
}

TEST(TextBoxes, NarrowBoxesWrapToFourPoints) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_text_box(doc, 0, {100, 100, 110, 200}, "ab", 11, {0, 0, 0}, "");
    ASSERT_TRUE(id);
    // Each character is wider than four points, so each gets its own line.
    const std::string content = appearance_text(doc, *id);
    std::size_t lines = 0;
    // Each line of text is placed by its own Tm, so counting them counts the lines. The search
    // resumes one character after each hit, which keeps it from finding the same one twice.
    for (std::size_t at = content.find(" Tm\n"); at != std::string::npos; at = content.find(" Tm\n", at + 1)) ++lines;
    EXPECT_EQ(lines, 2u);
}

TEST(Links, AddressesAreCompletedOnlyWithoutAScheme) {
    struct Case {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"example.com", "https://example.com"},
        {"  example.com/a b  ", "https://example.com/a b"},
        {"example.com:8080/x", "https://example.com:8080/x"},
        {"localhost:3000", "https://localhost:3000"},
        {"http://example.com", "http://example.com"},
        {"ftp://files.example.com", "ftp://files.example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"MAILTO:someone@example.com", "MAILTO:someone@example.com"},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(test::make_blank_pages_pdf(1));
        // The type of the last argument chooses the kind of link: a string is an address, while an
        // unsigned 64-bit number is a page index.
        auto id = annots::add_link(doc, 0, {10, 10, 50, 30}, std::string(c.typed));
        ASSERT_TRUE(id) << c.typed;
        auto a = object(doc, *id);
        EXPECT_EQ(a.getKey("/A").getKey("/URI").getStringValue(), c.stored);
        EXPECT_EQ(a.getKey("/A").getKey("/S").getName(), "/URI");
        // A link shows nothing of its own: no border, no appearance and no author, just the
        // inverted highlight while it is pressed.
        EXPECT_EQ(a.getKey("/Border").unparse(), "[ 0 0 0 ]");
        EXPECT_EQ(a.getKey("/H").getName(), "/I");
        EXPECT_FALSE(a.hasKey("/T"));
        EXPECT_FALSE(a.hasKey("/AP"));
    }
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto blank = annots::add_link(doc, 0, {10, 10, 50, 30}, std::string(" \t\u00a0"));
    ASSERT_FALSE(blank);
    EXPECT_EQ(error_text(blank.error()), "enter a web address");
}

TEST(Links, PageTargetsFitTheirPage) {
    auto doc = test::parse(test::make_blank_pages_pdf(3));
    auto id = annots::add_link(doc, 0, {10, 10, 50, 30}, std::uint64_t{2});
    ASSERT_TRUE(id);
    auto dest = object(doc, *id).getKey("/Dest");
    // In the blank test file the pages are objects 3, 4 and 5, after the catalog and the page
    // tree, so index 2 is object 5. The target is held as a reference to the page object and not
    // as a number.
    EXPECT_EQ(dest.getArrayItem(0).getObjGen(), ObjectId(5, 0));
    EXPECT_EQ(dest.getArrayItem(1).getName(), "/Fit");
    auto pages = annots::PageIndexMap{{ObjectId(3, 0), 0}, {ObjectId(4, 0), 1}, {ObjectId(5, 0), 2}};
    // The shown text counts pages from 1, so index 2 reads "page:3".
    EXPECT_EQ(annots::link_target_text(pages, dest), "page:3");
    auto before = annots::highest_object_number(doc);
    // With three pages, index 3 is the first one past the end. The refusal must come before any
    // object is made.
    EXPECT_FALSE(annots::add_link(doc, 0, {10, 10, 50, 30}, std::uint64_t{3}));
    EXPECT_EQ(annots::highest_object_number(doc), before);
}

TEST(Links, OnlyWebAndMailAddressesMayBeOpened) {
    for (const char* yes : {"http://a.example", "https://a.example/x?y", "mailto:me@example.com", "HTTPS://a.example"})
        EXPECT_TRUE(annots::openable_address(yes)) << yes;
    for (const char* no : {"ftp://a.example", "file:///etc/passwd", "javascript:alert(1)", "JavaScript:alert(1)",
                           "https://", "HTTP://", "mailto:", "page:3", "", "-https://x", " https://x"})
        EXPECT_FALSE(annots::openable_address(no)) << no;
}

TEST(Links, TheAddressHandedOnHasALowerCaseSchemeAndNoControlCharacters) {
    struct Case {
        std::string_view given, handed_on;
    };
    // Only the scheme is lowered; the host and path keep their case. Control characters, 0x7F
    // included, become percent escapes, for instance a line feed becomes %0A, while blanks and
    // bytes above 0x7F pass unchanged. A hex escape in a literal runs on as long as hex digits
    // follow, so mind what is put after \xa9.
    const Case cases[] = {
        {"HTTP://Example.org/A", "http://Example.org/A"},
        {"MailTo:me@example.com", "mailto:me@example.com"},
        {"https://a.example/x\ny", "https://a.example/x%0Ay"},
        {"https://a.example/\t\r\x7f", "https://a.example/%09%0D%7F"},
        {"https://a.example/caf\xc3\xa9 x", "https://a.example/caf\xc3\xa9 x"},  // other bytes as they are
    };
    for (const auto& c : cases) {
        auto text = annots::openable_address_text(c.given);
        ASSERT_TRUE(text) << c.given;
        EXPECT_EQ(*text, c.handed_on);
    }
    // An address that may not be opened gives no text at all, so a caller cannot hand it on by
    // mistake.
    EXPECT_FALSE(annots::openable_address_text("ftp://x"));
}

TEST(CommentText, ReplacesContentsAndTheDateOnly) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_note(doc, 0, 10, 100, "old", {1, 1, 0}, "Me");
    ASSERT_TRUE(id);
    auto a = object(doc, *id);
    // Plants an old date so that the change is certain to show. Comparing against the time of
    // creation could fail when both calls fall in the same second.
    a.replaceKey("/M", QPDFObjectHandle::newString("D:19990101000000Z"));
    const std::string nm = a.getKey("/NM").getStringValue();
    const auto ap = a.getKey("/AP").getKey("/N").getObjGen();
    ASSERT_TRUE(annots::set_comment_text(doc, *id, ""));
    // Clearing the text leaves an empty string in place, whereas a note created without text has
    // no /Contents at all.
    EXPECT_TRUE(a.getKey("/Contents").isString());
    EXPECT_EQ(a.getKey("/Contents").getStringValue(), "");
    EXPECT_NE(a.getKey("/M").getStringValue(), "D:19990101000000Z");
    EXPECT_EQ(a.getKey("/NM").getStringValue(), nm);
    // A note's icon does not show its text, so its appearance must remain the same object. Text
    // boxes behave differently and are drawn again.
    EXPECT_EQ(a.getKey("/AP").getKey("/N").getObjGen(), ap);

    ASSERT_TRUE(annots::set_comment_text(doc, *id, "Ελληνικά 🙂"));
    // Greek and an emoji beyond the 16-bit range check the encoding both ways. text_entry is
    // needed here because getStringValue would return the stored bytes undecoded.
    EXPECT_EQ(core::pdf::text_entry(a, "Contents"), "Ελληνικά 🙂");

    auto wrong = annots::set_comment_text(doc, ObjectId(2, 0), "x");
    ASSERT_TRUE(wrong);  // the page tree node is a dictionary: allowed, nothing checks its kind
    auto array = doc.qpdf().makeIndirectObject(QPDFObjectHandle::newArray());
    auto refused = annots::set_comment_text(doc, array.getObjGen(), "x");
    ASSERT_FALSE(refused);
    EXPECT_NE(error_text(refused.error()).find("expected type Dictionary but found type Array"), std::string::npos);
    // The refusal must come before anything is written to the object.
    EXPECT_EQ(array.getArrayNItems(), 0);
}

TEST(CommentText, ATextBoxShowsItsNewText) {
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                           "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Rotate 270 >>"},
                                          "/Root 1 0 R"));
    auto id = annots::add_text_box(doc, 0, {100, 100, 300, 160}, "First words", 14, {0, 0.5f, 0}, "");
    ASSERT_TRUE(id);
    const auto rect = object(doc, *id).getKey("/Rect").unparse();
    // Only the text is passed, so the size, border colour and rotation must all be recovered from
    // what the annotation already stores.
    ASSERT_TRUE(annots::set_comment_text(doc, *id, "Second thoughts"));
    EXPECT_EQ(object(doc, *id).getKey("/Rect").unparse(), rect);
    const std::string content = appearance_text(doc, *id);
    // Same border colour, and the text drawn upright as before.
    EXPECT_NE(content.find("0 0.5 0 RG\n"), std::string::npos) << content;
    EXPECT_NE(content.find("/F0 14 Tf"), std::string::npos);
    auto bytes = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(bytes);
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(*bytes));
    ASSERT_TRUE(shown);
    auto text = core::render::page_text(*shown, 0);
    ASSERT_TRUE(text);
    const std::string read = core::render::plain_text(*text, 0, text->glyphs.size());
    EXPECT_NE(read.find("Second thoughts"), std::string::npos) << read;
    // The old words must be gone from the page as well, which shows that the drawing was replaced
    // and not added to.
    EXPECT_EQ(read.find("First"), std::string::npos) << read;
}

TEST(Ink, StrokesBecomeOneInkAnnotation) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    auto id = annots::add_ink(doc, 0, {{{10, 10}, {20, 30}, {30, 10}}, {{50, 50}}}, {std::nullopt, 2, 1, {0, 0, 1}}, "");
    ASSERT_TRUE(id);
    auto a = object(doc, *id);
    EXPECT_EQ(a.getKey("/Subtype").getName(), "/Ink");
    // One annotation holds all the strokes, each as its own array, so lifting the pen does not
    // start a new comment.
    EXPECT_EQ(a.getKey("/InkList").unparse(), "[ [ 10 10 20 30 30 10 ] [ 50 50 ] ]");
    EXPECT_EQ(a.getKey("/Rect").unparse(), "[ 8 8 52 52 ]");
    // Inner points steer curves that end at midpoints. From (10, 10) towards (20, 30) the curve
    // ends at (25, 20), halfway to the next point, and each control point lies two thirds of the
    // way to (20, 30): 10 + 10 * 2 / 3 = 16.6667. A straight line closes the stroke. The single
    // point gets a line of 0.01, enough for the round cap to show a dot.
    EXPECT_EQ(appearance_text(doc, *id), "0 0 1 RG\n2 w\n1 J\n1 j\n10 10 m\n16.6667 23.3333 21.6667 26.6667 25 20 c\n30 10 l\nS\n"
                                         "50 50 m\n50.01 50 l\nS\n");
    // A stroke without points counts as nothing drawn, the same as no stroke.
    auto none = annots::add_ink(doc, 0, {{}}, {std::nullopt, 2, 1, {0, 0, 1}}, "");
    ASSERT_FALSE(none);
    EXPECT_EQ(error_text(none.error()), "draw something first");
}

}  // namespace

namespace {

// Annotations of other programs: entries missing, appearances broken, rectangles of no size.
std::string foreign_annotations() {
    // Objects are numbered from 1 in the order listed, so the damaged annotations are 4 to 8 and
    // 10, and 9 is the undecodable form that 4 uses. Both tests below address them by number:
    // inserting an object in the middle would shift the references and the expectations together.
    return test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R 10 0 R] >>",
            "<< /Type /Annot /Subtype /FreeText /Rect [50 50 50 50] /AP << /N 9 0 R >> >>",
            "<< /Type /Annot /Subtype /FreeText /AP << /N (not a stream) >> /DA (/Helv x Tf) >>",
            "<< /Type /Annot /Rect [10 10 40 40] /AP << /N << /Weird true >> >> >>",
            "<< /Type /Annot /Subtype /Square /Rect [1 2] /C [1 2 3 4 5] /BS << /W -3 >> >>",
            "<< /Type /Annot /Subtype /Highlight /Rect [20 20 80 30] /QuadPoints [1 2 3] >>",
            "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Filter /FlateDecode /Length 7 >>\nstream\ngarbage\nendstream",
            "<< /Type /Annot /Subtype /FreeText /Rect [100 100 200 150] /Rotate 45 /P 99 0 R >>",
        },
        "/Root 1 0 R");
}

}  // namespace

TEST(ForeignAnnotations, AreDrawnAndEditedAsFarAsTheyCanBe) {
    test::TempDir dir;
    const std::string bytes = foreign_annotations();
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    ASSERT_TRUE(shown);
    // The damaged page must render before any edit; a broken comment may not cost the reader the
    // whole page.
    EXPECT_TRUE(core::render::render_page(*shown, 0, 1));

    auto doc = test::parse(bytes);
    // Each kind of damage: the text still changes, and a text box is drawn again where it can be.
    for (int number : {4, 5, 6, 7, 8, 10}) {
        // Names the object in a failure message, since the loop runs the same checks on every kind
        // of damage.
        SCOPED_TRACE(number);
        auto changed = annots::set_comment_text(doc, ObjectId(number, 0), "Ünïcödé ✓");
        ASSERT_TRUE(changed) << error_text(changed.error());
        EXPECT_EQ(core::pdf::text_entry(object(doc, ObjectId(number, 0)), "Contents"), "Ünïcödé ✓");
    }
    // The box of no size gets an appearance of no size; the one without Rect keeps its broken one.
    EXPECT_TRUE(object(doc, ObjectId(4, 0)).getKey("/AP").getKey("/N").isStream());
    // The /N here is a string, and without a /Rect there is no box to lay the text out in, so only
    // /Contents changes.
    EXPECT_FALSE(object(doc, ObjectId(5, 0)).getKey("/AP").getKey("/N").isStream());
    // An odd Rotate counts as none.
    EXPECT_TRUE(object(doc, ObjectId(10, 0)).getKey("/AP").getKey("/N").isStream());
    // New comments still go on the page beside them.
    ASSERT_TRUE(annots::add_note(doc, 0, 100, 100, "", kRed, ""));
    auto written = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(written);
    test::write_file(dir / "foreign.pdf", *written);
    // A second, independent renderer must accept the saved file too. Its page numbers start at 1,
    // where render_page starts at 0.
    EXPECT_GT(test::mutool_render(dir / "foreign.pdf", 1, 36).width, 0);
    auto again = core::render::load_for_display(std::make_shared<const std::string>(*written));
    ASSERT_TRUE(again);
    EXPECT_TRUE(core::render::render_page(*again, 0, 1));
}

// Building the missing drawing of damaged comments: what has enough to draw gets a stream,
// the rest is told apart without an error and keeps what it had. A text box of no size shows
// nothing on screen, and gets no drawing either.
TEST(ForeignAnnotations, GetADrawingOnlyWhereTheirEntriesGiveOne) {
    auto doc = test::parse(foreign_annotations());
    // Objects 9 and 99 are no comments: one is a form, the other does not exist. Object 4 shows
    // the difference from editing: set_comment_text gives it an empty appearance, but here a box
    // of no size yields none.
    const struct {
        int number;
        bool drawn;
    } cases[] = {{4, false}, {5, false}, {6, false}, {7, false}, {8, false}, {9, false}, {10, true}, {99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        auto built = annots::build_comment_appearance(doc, ObjectId(c.number, 0));
        // Two answers in one: the outer says whether the call failed, the inner whether a drawing
        // was made. "Nothing to draw" must be a success holding false.
        ASSERT_TRUE(built) << error_text(built.error());
        EXPECT_EQ(*built, c.drawn);
    }
    EXPECT_EQ(object(doc, ObjectId(5, 0)).getKey("/AP").getKey("/N").unparse(), "(not a stream)");
    // A line stored with a rectangle of no size gets the extent of what it draws.
    auto line = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 300] >>",
                                            "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
                                            "<< /Subtype /Line /Rect [0 0 0 0] /L [20 30 120 30] /C [1 0 0] >>"},
                                           "/Root 1 0 R"));
    auto built = annots::build_comment_appearance(line, ObjectId(4, 0));
    ASSERT_TRUE(built && *built);
    auto rect = core::pdf::read_rect(object(line, ObjectId(4, 0)).getKey("/Rect"));
    ASSERT_TRUE(rect);
    // With no /BS the width is 1, so the margin is 0.5 + 1 = 1.5 round the line from (20, 30) to
    // (120, 30). The stored /Rect is replaced, because nothing could be shown in a rectangle of no
    // size.
    EXPECT_EQ(*rect, (core::pdf::Rect{18.5, 28.5, 121.5, 31.5}));
    // /BBox equals /Rect, so the drawing goes onto the page without being moved or scaled.
    EXPECT_EQ(object(line, ObjectId(4, 0)).getKey("/AP").getKey("/N").getDict().getKey("/BBox").unparse(),
              "[ 18.5 28.5 121.5 31.5 ]");
    EXPECT_NE(appearance_text(line, ObjectId(4, 0)).find("1 0 0 RG\n1 w\n"), std::string::npos);
}

// A comment without an appearance shows on screen as the appearance built for it (when
// flattening or printing) draws: the page rendered before and after building is the same.
TEST(ForeignAnnotations, ShowOnScreenAsTheirBuiltAppearanceDraws) {
    // No entry has an /AP. Between them they vary what a drawing depends on: width from /BS, from
    // /Border or by default, colours of one, three and four components or none, opacity, and a
    // line whose /Rect has no size.
    const std::vector<std::string> comments = {
        "/Subtype /Square /Rect [10 10 90 60] /C [1 0 0] /IC [0 1 0] /BS << /W 3 >> /CA 0.5",
        "/Subtype /Circle /Rect [110 10 190 60] /C [0 0 1] /Border [0 0 2]",
        "/Subtype /Line /Rect [0 0 0 0] /L [210 20 290 50] /LE [/None /ClosedArrow] /C [1 0 1]",
        "/Subtype /Ink /Rect [10 80 90 130] /InkList [[15 85 40 125 60 90 85 120]] /C [0 0.5 0] /BS << /W 2 >>",
        "/Subtype /Polygon /Rect [110 80 190 130] /Vertices [115 85 185 85 150 125] /IC [0 0 0 1] /C [1 0 0 0]",
        "/Subtype /PolyLine /Rect [210 80 290 130] /Vertices [215 85 250 125 285 85] /C [0.2]",
        "/Subtype /Highlight /Rect [10 150 90 170] /QuadPoints [10 170 90 170 10 150 90 150]",
        "/Subtype /Underline /Rect [110 150 190 170] /QuadPoints [110 170 190 170 110 150 190 150] /C [0 0 1]",
        "/Subtype /StrikeOut /Rect [210 150 290 170] /QuadPoints [210 170 290 170 210 150 290 150] /C [1 0 0]",
        "/Subtype /Squiggly /Rect [10 190 90 210] /QuadPoints [10 210 90 210 10 190 90 190] /C [0 0.6 0]",
        "/Subtype /Text /Rect [120 200 140 220] /C [0.3 0.6 1]",
        "/Subtype /Caret /Rect [210 190 240 220] /C [0 0 1] /CA 0.6",
        "/Subtype /Stamp /Rect [150 190 200 230] /Name /NotApproved",
    };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 300 240] >>"};
    std::string refs;
    // Comments start at object 4, after the catalog, the page tree and the page. The loop that
    // builds the appearances uses the same 4 + i.
    for (std::size_t i = 0; i < comments.size(); ++i) refs += std::to_string(4 + i) + " 0 R ";
    objects.push_back("<< /Type /Page /Parent 2 0 R /Annots [" + refs + "] >>");
    for (const auto& c : comments) objects.push_back("<< /Type /Annot " + c + " >>");
    const std::string bytes = test::make_pdf(objects, "/Root 1 0 R");

    // Failures throw because ASSERT macros return without a value and so cannot be used in a
    // function that returns one. The test framework reports the exception as a failure.
    auto render = [](const std::string& pdf) {
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(pdf));
        if (!shown) throw std::runtime_error(error_text(shown.error()));
        auto page = core::render::render_page(*shown, 0, 2);
        if (!page) throw std::runtime_error(error_text(page.error()));
        return std::move(*page);
    };
    auto before = render(bytes);
    auto doc = test::parse(bytes);
    for (std::size_t i = 0; i < comments.size(); ++i) {
        auto built = annots::build_comment_appearance(doc, ObjectId(static_cast<int>(4 + i), 0));
        // Every comment has to be built for real. If one were skipped, its picture would stay the
        // same and the comparison would pass without testing it.
        ASSERT_TRUE(built && *built) << comments[i];
    }
    auto written = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(written);
    auto after = render(*written);
    // Equal sizes are required before the loop, which uses one index for both pixel buffers.
    ASSERT_EQ(before.width, after.width);
    ASSERT_EQ(before.height, after.height);
    std::size_t white = 0, differing = 0;
    for (std::size_t k = 0; k < before.pixels.size(); k += 4) {
        int d = 0;
        // Takes the largest difference among the three colour channels and leaves out the fourth
        // byte. Differences of up to 2 in 255 are accepted as rounding.
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(before.pixels[k + c] - after.pixels[k + c]));
        if (d > 2) ++differing;
        if (before.pixels[k] == 255 && before.pixels[k + 1] == 255 && before.pixels[k + 2] == 255) ++white;
    }
    EXPECT_EQ(differing, 0u);
    // Something was drawn before building: the comparison is not of two empty pages.
    EXPECT_LT(white, before.pixels.size() / 4 * 9 / 10);
}

// A text box without an appearance is built as it shows on screen: its C fill, its frame in
// the text's colour and its words where they were, in an embedded face that has their
// characters; only the glyphs' own shapes may differ.
TEST(ForeignAnnotations, ATextBoxIsBuiltAsItShows) {
    // The words are in UTF-16 with a byte order mark and include letters outside Latin-1, so a
    // face limited to that set could not show them. /DA names /Helv without any font resource to
    // go with it, and its blue is also the colour expected of the frame.
    const std::string bytes = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 200 100] >>",
         "<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>",
         "<< /Type /Annot /Subtype /FreeText /Rect [10 10 190 90] /C [1 0.8 0.8] /DA (0 0 1 rg /Helv 14 Tf) "
         "/Contents <FEFF005A0061014201050063007A006E0069006B0020006F006E0065> >>"},
        "/Root 1 0 R");
    // Returns the picture together with the words read from the same loaded page, so that both can
    // be compared before and after building.
    auto render = [](const std::string& pdf) {
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(pdf));
        if (!shown) throw std::runtime_error(error_text(shown.error()));
        auto page = core::render::render_page(*shown, 0, 2);
        auto text = core::render::page_text(*shown, 0);
        if (!page || !text) throw std::runtime_error("the page cannot be read");
        return std::pair{std::move(*page), core::render::plain_text(*text, 0, text->glyphs.size())};
    };
    auto [before, before_text] = render(bytes);
    auto doc = test::parse(bytes);
    auto built = annots::build_comment_appearance(doc, ObjectId(4, 0));
    ASSERT_TRUE(built && *built);
    auto written = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(written);
    auto [after, after_text] = render(*written);
    EXPECT_EQ(before_text, "Załącznik one");
    // The words must survive as text and not just as shapes, so that the built box can still be
    // searched and copied from.
    EXPECT_EQ(after_text, before_text);
    ASSERT_EQ(before.pixels.size(), after.pixels.size());
    std::size_t differing = 0;
    for (std::size_t k = 0; k < before.pixels.size(); k += 4) {
        int d = 0;
        for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(before.pixels[k + c] - after.pixels[k + c]));
        // A much wider tolerance than for the other comments, since the embedded face may draw the
        // glyph edges differently.
        if (d > 24) ++differing;
    }
    // At two pixels to the point the page has 400 by 200 = 80000 pixels, so fewer than 1600 may
    // differ.
    EXPECT_LT(differing, before.pixels.size() / 4 / 50);  // under 2 %: glyph shapes only
    // Rows follow one another without gaps, four bytes to a pixel. The cast makes the offset
    // arithmetic run in the wider type.
    auto pixel = [&](const core::render::RenderedPage& page, int x, int y) {
        const auto* p = page.pixels.data() + (static_cast<std::size_t>(y) * page.width + x) * 4;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // The fill's 0.8 becomes 0.8 * 255 = 204.
    EXPECT_EQ(pixel(after, 300, 40), (std::array<int, 3>{255, 204, 204}));  // the fill, low in the box
    // Pixel 21 across is 10.5 points, the middle of a frame one point wide that starts at the
    // box's left edge, 10.
    EXPECT_EQ(pixel(after, 21, 100), (std::array<int, 3>{0, 0, 255}));      // the frame
}

// The probe's markup covers exactly the boxes of the glyphs picked, as the text layer gives them.
TEST(TextMarkup, ThroughTheProbeCoversExactlyTheSelectedGlyphBoxes) {
    test::TempDir dir;
    const std::string source = test::make_simple_pdf("Hello world");
    test::write_file(dir / "in.pdf", source);
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(source));
    ASSERT_TRUE(shown);
    auto text = core::render::page_text(*shown, 0);
    ASSERT_TRUE(text);
    // The blank counts as a glyph: "Hello" is 0 to 4, the blank 5 and "world" 6 to 10.
    ASSERT_EQ(text->glyphs.size(), 11u);
    // "world": glyphs 6 to 10; the area holds their centres and no other.
    const auto& first = text->glyphs[6].quad;
    const auto& last = text->glyphs[10].quad;
    // A thin band at half the glyphs' height, one point short of the word's outer edges. Picking
    // goes by glyph centres, so the band need not cover the boxes, and the markup must still reach
    // their full extent.
    const double x0 = first[0].x + 1, x1 = last[1].x - 1, y = (first[0].y + first[3].y) / 2;
    // Runs the probe as a separate process on real files, so its argument parsing, glyph picking
    // and saving are tested along with the markup. The page argument counts from 1.
    auto result = test::run({test::probe_path().string(), "annotate", (dir / "in.pdf").string(),
                             (dir / "out.pdf").string(), "underline", "1", std::to_string(x0), std::to_string(y - 2),
                             std::to_string(x1), std::to_string(y + 2)});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    auto doc = test::parse(test::read_file(dir / "out.pdf"));
    auto listed = core::pdf::page_annot_ids(doc, *core::pdf::page_id(doc, 0));
    ASSERT_EQ(listed.size(), 1u);
    auto points = object(doc, listed[0]).getKey("/QuadPoints");
    // Eight numbers are one quad: the five neighbouring glyphs are joined into a single run, not
    // marked one by one.
    ASSERT_EQ(points.getArrayNItems(), 8);
    // The outer corners of the first and last glyph in the stored order: upper left, upper right,
    // lower left, lower right. Glyph quads go round from the lower left as run() does, hence the
    // indexes 3, 2, 0, 1.
    const double expected[8] = {first[3].x, first[3].y, last[2].x, last[2].y,
                                first[0].x, first[0].y, last[1].x, last[1].y};
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(points.getArrayItem(i).getNumericValue(), expected[i], 1e-4) << i;
}
