// Every kind of comment drawn by two independent renderers (mutool and pdftoppm) on pages
// turned 0, 90, 180 and 270 degrees: the ink lands inside the comment's box, in its colour,
// and nowhere else; qpdf finds nothing wrong and reads the comment texts back.
#include "core/annots/comments.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

namespace annots = core::annots;
namespace fs = std::filesystem;
using core::content::Colour;

// At 50 dots per inch a point is 50/72, about 0.69 pixels.
constexpr int kDpi = 50;
const Colour kBlue{0, 0, 1};

// Four pages turned 0, 90, 180 and 270 degrees, each with a line of black text at the same
// place in page space and a crop box that does not start at the origin.
std::string turned_pages() {
    // All four pages share this one stream, object 3. Its text is black, so no colour test in
    // kinds() may accept black, or the page's own words would count as stray ink.
    const std::string content = "BT /F1 20 Tf 150 600 Td (Marked words) Tj ET";
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R 7 0 R] /Count 4 >>",
                                        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                                            "\nendstream"};
    // The pages become objects 4 to 7, matching Kids above. Page n is turned (n - 1) * 90 degrees,
    // which the rendering test relies on when it works out widths and trace messages.
    for (int rotation : {0, 90, 180, 270})
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /CropBox [10 20 600 780] /Rotate " +
                          std::to_string(rotation) + " /Contents 3 0 R /Resources << /Font << /F1 8 0 R >> >> >>");
    // The font has to follow the four pages to become object 8, the number their Resources refer
    // to.
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    return test::make_pdf(objects, "/Root 1 0 R");
}

test::Raster poppler_render(const fs::path& file, int page) { return test::poppler_render(file, page, kDpi, true); }

using PixelTest = std::function<bool(int r, int g, int b)>;

// Both limits are included: near(r, 140) accepts 100 to 180.
bool near(int value, int wanted, int slack = 40) { return std::abs(value - wanted) <= slack; }

// One row of the rendering test: how to add a comment of this kind, and which pixels count as its
// ink.
struct Kind {
    const char* name;
    PixelTest ink;  // the comment's own colour
    // Takes a zero-based page and the quads of that page's text. The text markups use the quads;
    // the other kinds ignore them and use fixed coordinates.
    std::function<core::pdf::CoreResult<core::pdf::ObjectId>(core::pdf::PdfDocument&, std::size_t,
                                                             const std::vector<annots::Quad>&)>
        make;
};

// The function objects returned here outlive this call, so the lambdas inside them capture kind
// and blue by value. A capture by reference would dangle once kinds() or one of its helper lambdas
// has returned.
std::vector<Kind> kinds() {
    const annots::ShapeStyle blue{std::nullopt, 3, 1, kBlue};
    // Black fails on blue and white fails on red and green. Pale edge pixels fail too: one half
    // covered by blue on white is about (128, 128, 255), so only well covered pixels are counted.
    auto bluish = [](int r, int g, int b) { return b > 170 && r < 110 && g < 110; };
    auto markup = [](annots::MarkupKind kind) {
        return [kind](core::pdf::PdfDocument& doc, std::size_t page, const std::vector<annots::Quad>& quads) {
            return annots::add_text_markup(doc, page, kind, quads, kBlue, "Tester");
        };
    };
    auto shape = [blue](annots::ShapeKind kind) {
        return [kind, blue](core::pdf::PdfDocument& doc, std::size_t page, const std::vector<annots::Quad>&) {
            return annots::add_shape(doc, page, kind, {200, 300}, {350, 420}, blue, "Tester");
        };
    };
    // For the highlight, red and green fall to 255 * (1 - 0.45), about 140, while blue stays near
    // 255. That is why its test differs from the one for solid blue marks.
    return {
        // Blue at 0.45, multiplied onto white paper.
        {"highlight", [](int r, int g, int b) { return near(r, 140) && near(g, 140) && b > 215; },
         markup(annots::MarkupKind::Highlight)},
        {"underline", bluish, markup(annots::MarkupKind::Underline)},
        {"strike-out", bluish, markup(annots::MarkupKind::StrikeOut)},
        {"squiggly", bluish, markup(annots::MarkupKind::Squiggly)},
        {"rectangle", bluish, shape(annots::ShapeKind::Rectangle)},
        {"ellipse", bluish, shape(annots::ShapeKind::Ellipse)},
        {"line", bluish, shape(annots::ShapeKind::Line)},
        {"arrow", bluish, shape(annots::ShapeKind::Arrow)},
        {"ink", bluish,
         [blue](core::pdf::PdfDocument& doc, std::size_t page, const std::vector<annots::Quad>&) {
             return annots::add_ink(doc, page, {{{200, 300}, {260, 420}, {300, 310}, {350, 400}}}, blue, "Tester");
         }},
        {"note", [](int r, int g, int b) { return r > 215 && near(g, 221, 30) && b < 110; },
         [](core::pdf::PdfDocument& doc, std::size_t page, const std::vector<annots::Quad>&) {
             // The colour given here, (255, 221, 51), is the one the ink test beside it looks for.
             // The text mixes accented letters with a character outside the 16-bit range, to be
             // read back from the saved file.
             return annots::add_note(doc, page, 200, 420, "Grüße 🙂", {1, 221 / 255.0f, 51 / 255.0f}, "Tester");
         }},
        // The pale yellow paper of the box.
        {"text box", [](int r, int g, int b) { return r > 235 && g > 235 && near(b, 219, 14); },
         [](core::pdf::PdfDocument& doc, std::size_t page, const std::vector<annots::Quad>&) {
             // Starts with the same words as the note, so one search in the saved file serves both
             // kinds. The ink test looks at the paper: blue must lie within 205 to 233, which
             // keeps the white page out.
             return annots::add_text_box(doc, page, {100, 120, 260, 200}, "Grüße 🙂 box", 11, kBlue, "Tester");
         }},
    };
}

struct Count {
    int inside = 0, outside = 0;
};

// Pixels of the comment's colour inside its box (as displayed, 2 pixels of slack) and outside.
Count count_ink(const test::Raster& raster, const core::pdf::Rect& view, const PixelTest& ink) {
    // The box is in points and the raster in pixels. Both count rows downwards from the top of the
    // displayed page, so scaling is enough and no axis is flipped.
    const double scale = kDpi / 72.0;
    const double x0 = view.x0 * scale - 2, y0 = view.y0 * scale - 2, x1 = view.x1 * scale + 2, y1 = view.y1 * scale + 2;
    Count count;
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x) {
            // A pixel is packed as red, green and blue from the high byte to the low one.
            unsigned p = raster.pixel(x, y);
            if (!ink(int(p >> 16), int((p >> 8) & 255), int(p & 255))) continue;
            // The centre of the pixel is tested, hence the added 0.5.
            bool in = x + 0.5 >= x0 && x + 0.5 <= x1 && y + 0.5 >= y0 && y + 0.5 <= y1;
            ++(in ? count.inside : count.outside);
        }
    return count;
}

// The text quads are measured once on the unmarked source. Then each kind gets a fresh document
// with one comment per page, which is saved, checked and drawn by both renderers, and its ink is
// counted against the box read back from the file.
TEST(CommentRendering, EveryKindLandsInItsBoxOnEveryRotationInBothRenderers) {
    test::TempDir dir;
    const std::string source = turned_pages();
    std::vector<std::vector<annots::Quad>> runs;
    {
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(source));
        ASSERT_TRUE(shown);
        for (std::size_t page = 0; page < 4; ++page) {
            auto text = core::render::page_text(*shown, page);
            ASSERT_TRUE(text);
            ASSERT_FALSE(text->glyphs.empty());
            std::vector<std::size_t> all(text->glyphs.size());
            // Every glyph is selected, so the markups cover the whole line of text.
            for (std::size_t k = 0; k < all.size(); ++k) all[k] = k;
            runs.push_back(core::render::selection_rects(*text, all));
        }
    }
    for (const auto& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        auto doc = test::parse(source);
        std::vector<core::pdf::Rect> boxes;
        for (std::size_t page = 0; page < 4; ++page) {
            auto id = kind.make(doc, page, runs[page]);
            ASSERT_TRUE(id) << core::pdf::core_error_text(id.error());
            // The box comes from the Rect that was written, not from the coordinates passed in, so
            // the ink is held against what the file itself claims.
            auto rect = core::pdf::read_rect(doc.qpdf().getObject(*id).getKey("/Rect"));
            ASSERT_TRUE(rect);
            auto geometry = core::pdf::page_geometry(doc, *core::pdf::page_id(doc, page));
            if (std::string(kind.name) == "note") {
                // A note does not turn with the page: its icon hangs upright from the corner
                // that is its top left in page space.
                auto at = core::pdf::view_box(geometry, {rect->x0, rect->y1, rect->x0, rect->y1});
                // The box of 20 by 20 points runs right and down from the displayed corner on all
                // four rotations.
                boxes.push_back({at.x0, at.y0, at.x0 + 20, at.y0 + 20});
            } else {
                // Rect is in page space. view_box takes it through the crop box and the rotation
                // to where it is displayed.
                boxes.push_back(core::pdf::view_box(geometry, {rect->x0, rect->y0, rect->x1, rect->y1}));
            }
        }
        auto bytes = core::pdf::serialize_pdf(doc);
        ASSERT_TRUE(bytes);
        const fs::path file = dir / (std::string(kind.name) + ".pdf");
        test::write_file(file, *bytes);
        auto check = test::run({"qpdf", "--check", file.string()});
        EXPECT_EQ(check.exit_code, 0) << check.out;
        // The tools count pages from 1 and boxes from 0, hence page - 1 below.
        for (int page = 1; page <= 4; ++page) {
            SCOPED_TRACE("rotation " + std::to_string((page - 1) * 90));
            for (bool poppler : {false, true}) {
                SCOPED_TRACE(poppler ? "pdftoppm" : "mutool");
                auto raster = poppler ? poppler_render(file, page) : test::mutool_render(file, page, kDpi);
                ASSERT_GT(raster.width, 0);
                // The crop box is displayed: 590 × 760 points, turned on a quarter turn.
                const bool quarter = page % 2 == 0;
                // Even pages are turned by 90 or 270 degrees and show their long side across: 760
                // * 50 / 72 is about 528 pixels, against 410 for the upright 590. The tolerance
                // leaves room for each renderer's rounding.
                EXPECT_NEAR(raster.width, (quarter ? 760 : 590) * kDpi / 72.0, 1.5);
                auto count = count_ink(raster, boxes[page - 1], kind.ink);
                // The lower limit is small because thin marks leave few fully coloured pixels at
                // this resolution. Outside the box even one pixel is a failure.
                EXPECT_GE(count.inside, 8);
                EXPECT_EQ(count.outside, 0);
            }
        }
        if (std::string(kind.name) == "note" || std::string(kind.name) == "text box") {
            auto json = test::run({"qpdf", "--json=2", "--json-key=qpdf", file.string()});
            // qpdf's JSON puts "u:" before text strings. The pattern has no closing quote, so it
            // also matches the text box, whose text goes on after these words.
            EXPECT_NE(json.out.find("\"/Contents\": \"u:Grüße 🙂"), std::string::npos);
        }
    }
}

// A link draws nothing of its own.
TEST(CommentRendering, LinksLeaveThePageAsItWas) {
    test::TempDir dir;
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    ASSERT_TRUE(annots::add_link(doc, 0, {100, 100, 300, 200}, std::string("example.com")));
    auto bytes = core::pdf::serialize_pdf(doc);
    ASSERT_TRUE(bytes);
    test::write_file(dir / "link.pdf", *bytes);
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "link.pdf").string()}).exit_code, 0);
    for (bool poppler : {false, true}) {
        auto raster = poppler ? poppler_render(dir / "link.pdf", 1) : test::mutool_render(dir / "link.pdf", 1, kDpi);
        ASSERT_GT(raster.width, 0);
        // The page is blank, so any pixel that is not nearly white would come from the link. The
        // box is arbitrary, since both counts are added up.
        auto count = count_ink(raster, {0, 0, 1, 1}, [](int r, int g, int b) { return r < 250 || g < 250 || b < 250; });
        EXPECT_EQ(count.inside + count.outside, 0);
    }
}

}  // namespace

namespace {

// Runs the probe program as a separate process, so argument parsing, exit codes and error messages
// are covered along with the annotation code.
TEST(ProbeAnnotate, MakesEveryKindAndRefusesBadInput) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", test::make_simple_pdf("Hello world"));
    const std::string probe = test::probe_path().string();
    const std::string in = (dir / "in.pdf").string(), out = (dir / "out.pdf").string();
    for (const char* kind : {"highlight", "underline", "strikeout", "squiggly", "rectangle", "ellipse", "line", "arrow",
                             "ink", "note", "textbox", "link"}) {
        SCOPED_TRACE(kind);
        // The rectangle has to cover the words on the page, because the text markups take the text
        // found in it. The last case below uses an empty corner and is refused for that reason.
        // Each round overwrites the same output file.
        auto made = test::run({probe, "annotate", in, out, kind, "1", "60", "690", "300", "730", "--text", "Zoë ✓",
                               "--colour", "1a40c8"});
        ASSERT_EQ(made.exit_code, 0) << made.out;
        EXPECT_NE(made.out.find("object: "), std::string::npos);
        auto check = test::run({"qpdf", "--check", out});
        EXPECT_EQ(check.exit_code, 0) << check.out;
    }
    // The input has a single page, so page 2 is a well-formed target that does not exist.
    auto page_link = test::run({probe, "annotate", in, out, "link", "1", "0", "0", "9", "9", "--text", "page:2"});
    EXPECT_EQ(page_link.exit_code, 1);
    EXPECT_NE(page_link.out.find("error: page 2 does not exist"), std::string::npos) << page_link.out;
    // The colour must be given as hexadecimal digits, as in the loop above; a colour name is
    // refused.
    auto colour = test::run({probe, "annotate", in, out, "note", "1", "0", "0", "9", "9", "--colour", "red"});
    EXPECT_EQ(colour.exit_code, 1);
    auto kind = test::run({probe, "annotate", in, out, "stamp", "1", "0", "0", "9", "9"});
    EXPECT_NE(kind.out.find("error: unknown kind: stamp"), std::string::npos);
    auto nothing = test::run({probe, "annotate", in, out, "highlight", "1", "0", "0", "9", "9"});
    EXPECT_NE(nothing.out.find("error: select some text first"), std::string::npos);
}

}  // namespace
