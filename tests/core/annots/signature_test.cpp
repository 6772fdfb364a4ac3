// The handwritten signature made part of a page: box ratios, the fitted strokes, name and
// picture, and the refusals of an empty look.
#include "core/annots/signature.hpp"

#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

namespace {

namespace annots = core::annots;

core::fonts::FaceData sans() {
    return core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false, core::fonts::FaceStyle::Normal);
}

// The width is widened to size_t before multiplying, so the byte count, four per pixel, is not
// computed in 32 bits. A height of 0 gives an empty buffer, which the ratio test uses.
annots::PictureLook picture(std::uint32_t w, std::uint32_t h) {
    core::content::PicturePixels pixels{std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0), w, h};
    return {pixels, w, h};
}

std::string content_of(core::pdf::PdfDocument& doc) {
    return core::content::page_content_bytes(doc, core::pdf::page_id(doc, 0).value());
}

TEST(SignatureLook, BoxRatios) {
    // Ten characters give 4.5, or 0.45 each. At that rate one character would give 0.45 and forty
    // would give 18; the next two lines expect 1 and 12, the limits of the ratio.
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::TypedLook{"Ann Jansen", sans()}), 4.5);
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::TypedLook{"A", sans()}), 1);
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::TypedLook{std::string(40, 'x'), sans()}), 12);
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(picture(1000, 100)), 10);
    // With no height to divide by, the ratio is the one a height of 1 would give.
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(picture(10, 0)), 10);
    // A lone point has no extent and gets a fixed ratio of 3. Strokes with extent use width over
    // height, 200 / 50 = 4, and a purely vertical stroke stops at 0.2 instead of reaching 0.
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::DrawnLook{{{{0, 0}}}}), 3);
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::DrawnLook{{{{0, 0}, {200, 50}}}}), 4);
    EXPECT_DOUBLE_EQ(annots::signature_aspect_ratio(annots::DrawnLook{{{{0, 0}, {0, 100}}}}), 0.2);
}

TEST(PlaceSignature, StrokesKeepTheirProportionsAndTheLineWidthFollowsTheBox) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    // 200 × 50 units into 100 × 50 points: scaled by 0.5, 25 high, centred in the box.
    annots::DrawnLook look{{{{0, 0}, {100, 50}, {200, 0}}, {{50, 25}}}};
    ASSERT_TRUE(annots::place_signature(doc, 0, look, {100, 100, 200, 150}, {0, 0, 1}));
    const std::string content = content_of(doc);
    // The expected line width is the box height over 28: 50 / 28 = 1.7857. Caps and joins are
    // round.
    EXPECT_NE(content.find("0 0 1 RG\n1.7857 w\n1 J\n1 j\n"), std::string::npos) << content;
    // View (100, 112.5) is page (100, 792 - 112.5); the single point is a dot.
    EXPECT_NE(content.find("100 679.5 m\n"), std::string::npos) << content;
    // The point (50, 25) lands at view (125, 125), which is page (125, 792 - 125 = 667). A stroke
    // 0.01 long with round caps shows as a dot.
    EXPECT_NE(content.find("125 667 m\n125.01 667 l\nS\n"), std::string::npos) << content;

    // The width has limits: 10 / 28 would be 0.36 but 0.7 is written, and 140 / 28 would be 5 but
    // 2.5 is written.
    for (auto [height, width] : {std::pair{10.0, "0.7 w"}, std::pair{140.0, "2.5 w"}}) {
        auto other = test::parse(test::make_blank_pages_pdf(1));
        ASSERT_TRUE(annots::place_signature(other, 0, look, {0, 0, 300, height}, {0, 0, 1}));
        EXPECT_NE(content_of(other).find(width), std::string::npos) << height;
    }
}

TEST(PlaceSignature, APictureIsFittedAndAnEmptyLookIsRefused) {
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    ASSERT_TRUE(annots::place_signature(doc, 0, picture(400, 100), {100, 100, 300, 300}, {}));
    // 200 × 50, centred: its unit square scaled by the fitted size about the box centre.
    EXPECT_NE(content_of(doc).find("200 0 0 50 -100 -25 cm\n"), std::string::npos) << content_of(doc);

    // A single point is refused when it is the whole drawing, though it is kept as a dot beside a
    // longer stroke. A name of spaces counts as empty.
    struct Case {
        annots::SignatureLook look;
        const char* error;
    } cases[] = {{annots::DrawnLook{{{{5, 5}}}}, "draw your signature first"},
                 {annots::DrawnLook{}, "draw your signature first"},
                 {annots::TypedLook{"   ", sans()}, "type your name first"}};
    for (const auto& c : cases) {
        auto result = annots::place_signature(doc, 0, c.look, {0, 0, 100, 50}, {});
        ASSERT_FALSE(result);
        EXPECT_EQ(core::pdf::core_error_text(result.error()), c.error);
    }
    // Pages count from 0 and the document has one, so index 3 fails even with a valid name.
    auto missing = annots::place_signature(doc, 3, annots::TypedLook{"Ann", sans()}, {0, 0, 100, 50}, {});
    EXPECT_FALSE(missing);
}

TEST(PlaceSignature, ATypedNameIsWrittenInTheFaceAndEmbedded) {
    test::TempDir dir;
    auto doc = test::parse(test::make_blank_pages_pdf(1));
    // The box is 216 by 48 points, a ratio of 4.5, just what signature_aspect_ratio gives for this
    // name.
    ASSERT_TRUE(annots::place_signature(doc, 0, annots::TypedLook{"Ann Jansen", sans()}, {100, 100, 316, 148},
                                        {12 / 255.0f, 30 / 255.0f, 110 / 255.0f}));
    ASSERT_TRUE(core::pdf::save_pdf_file(doc, dir / "typed.pdf", std::nullopt));
    // Finding the name with pdftotext shows that the glyphs still map back to characters, which a
    // mere drawing of the outlines would not give.
    EXPECT_NE(test::run({"pdftotext", (dir / "typed.pdf").string(), "-"}).out.find("Ann Jansen"), std::string::npos);
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "typed.pdf").string()}).exit_code, 0);
}

}  // namespace
