// Picture placement editing on small generated pages, the matrix and name helpers it shares,
// and the number readers.
#include "core/paragraph/numbers.hpp"
#include "core/paragraph/placement.hpp"
#include "core/annots/signature.hpp"
#include "core/content/page_scan.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "support/test_support.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <gtest/gtest.h>

#include <cmath>

namespace paragraph = core::paragraph;

namespace {

// The picture covers (50, 600) to (250, 700), with its centre at (150, 650). Operators count from
// 0 as q, cm, Do, Q, so the drawing is number 2, the placement most tests here pass.
const std::string kPicture = "q 200 0 0 100 50 600 cm /Im0 Do Q";

// One page drawing `contents` (one stream each) with Im0 (black 4 × 4), Im1 and `extra`
// XObject entries; objects from 6 on are free for the caller's `more`.
std::string picture_pdf(const std::vector<std::string>& contents, const std::string& extra = "",
                        const std::vector<std::string>& more = {}) {
    // Objects 1 to 5 are fixed and the caller's come next, so the content streams start at 6 plus
    // their number. With one extra object, that one is 6 and the first stream is 7.
    std::string refs;
    for (std::size_t i = 0; i < contents.size(); ++i) refs += std::to_string(6 + more.size() + i) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [" + refs +
            "] /Resources << /XObject << /Im0 4 0 R /Im1 5 0 R " + extra + " >> >> >>",
        test::stream_object(std::string(16, '\0'),
                            "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8"),
        test::stream_object(std::string(4, '\x80'),
                            "/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8"),
    };
    // The order of appending must match the references computed above: the caller's objects first,
    // then the streams.
    objects.insert(objects.end(), more.begin(), more.end());
    for (const auto& c : contents) objects.push_back(test::stream_object(c));
    return test::make_pdf(objects, "/Root 1 0 R");
}

// Reads the content of the first page as one string, however many streams it is stored in.
std::string content_of(core::pdf::PdfDocument& doc) {
    return core::content::page_content_bytes(doc, *core::pdf::page_id(doc, 0));
}

// The keys come from a sorted set with their leading slash, so tests can compare the list whatever
// the order in the file.
std::vector<std::string> xobject_names(core::pdf::PdfDocument& doc) {
    auto page = doc.qpdf().getObject(*core::pdf::page_id(doc, 0));
    std::vector<std::string> out;
    for (const auto& key : page.getKey("/Resources").getKey("/XObject").getKeys()) out.push_back(key);
    return out;
}

}  // namespace

TEST(MatrixHelpers, ProductAboutAPointAndNames) {
    const core::pdf::Matrix a = {2, 0, 0, 3, 10, 20}, b = {0, 1, -1, 0, 5, 7};
    // A first, then B: (1, 1) → (12, 23) → (−23 + 5, 12 + 7).
    const auto ab = core::pdf::concat(a, b);
    EXPECT_EQ(ab, (core::pdf::Matrix{0, 2, -3, 0, -15, 17}));
    EXPECT_EQ(ab.a * 1 + ab.c * 1 + ab.e, -18);
    EXPECT_EQ(ab.b * 1 + ab.d * 1 + ab.f, 19);
    // Turning about a point leaves it in place.
    const auto about = paragraph::matrix_about_point(150, 650, {0, -1, 1, 0, 0, 0});
    EXPECT_EQ(about.a * 150 + about.c * 650 + about.e, 150);
    EXPECT_EQ(about.b * 150 + about.d * 650 + about.f, 650);
    // The writer appends, as the leading x shows, and escapes blanks, delimiters, the hash sign
    // and bytes outside the printable range as two hex digits, while ~ and ! at the ends of that
    // range stay. The name with a zero byte is given its length, since it would otherwise end at
    // once. An empty name is a bare slash.
    for (auto [name, written] : std::vector<std::pair<std::string, std::string>>{
             {"Im 1", "/Im#201"}, {"a/b", "/a#2Fb"}, {"R#1", "/R#231"}, {"\xC3\xA9", "/#C3#A9"},
             {"()<>[]{}%", "/#28#29#3C#3E#5B#5D#7B#7D#25"}, {std::string("\x00\x7f~!", 4), "/#00#7F~!"}, {"", "/"}}) {
        std::string out = "x";
        paragraph::write_pdf_name(out, name);
        EXPECT_EQ(out, "x" + written) << name;
    }
}

// Compares the exact content each edit writes. The outer matrix stays as it was, and the change
// goes into a new block around the drawing, in the picture's own unit square.
TEST(EditPicture, RewritesThePlacement) {
    struct Case {
        const char* name;
        paragraph::PictureEdit edit;
        std::string content;
    };
    // What cos(90°) leaves in double precision. It must be written as a plain 0, not in exponent
    // form, which PDF numbers do not allow.
    const double c = 6.123233995736766e-17;
    // Page distances are divided by the picture's size: a move by (10, -20) becomes 10 / 200 =
    // 0.05 and -20 / 100 = -0.2. The right turn sends the corner (50, 600) to (100, 750), hence
    // the shifts 50 / 200 = 0.25 and 150 / 100 = 1.5. Crop edges are left, bottom, right, top, and
    // the written rectangle holds width and height, so 0.25 to 0.75 gives 0.5. Edges outside 0 to
    // 1 are clamped, and a NaN edge becomes the outer one. Replacing an image by itself keeps its
    // name.
    const std::vector<Case> cases = {
        {"move", paragraph::PictureTransform{{1, 0, 0, 1, 10, -20}},
         "q\n200 0 0 100 50 600 cm\nq 1 0 0 1 0.05 -0.2 cm\n/Im0 Do Q\nQ\n"},
        {"identity", paragraph::PictureTransform{{1, 0, 0, 1, 0, 0}}, "q\n200 0 0 100 50 600 cm\nq 1 0 0 1 0 0 cm\n/Im0 Do Q\nQ\n"},
        {"rotate right about the centre",
         paragraph::PictureTransform{paragraph::matrix_about_point(150, 650, {c, -1, 1, c, 0, 0})},
         "q\n200 0 0 100 50 600 cm\nq 0 -2 0.5 0 0.25 1.5 cm\n/Im0 Do Q\nQ\n"},
        {"crop", paragraph::PictureCrop{{0.25, 0, 0.75, 1}},
         "q\n200 0 0 100 50 600 cm\nq 0.25 0 0.5 1 re W n /Im0 Do Q\nQ\n"},
        {"crop clamped", paragraph::PictureCrop{{-0.5, 0.2, 2, 0.9}},
         "q\n200 0 0 100 50 600 cm\nq 0 0.2 1 0.7 re W n /Im0 Do Q\nQ\n"},
        {"crop NaN", paragraph::PictureCrop{{std::nan(""), 0, 1, std::nan("")}},
         "q\n200 0 0 100 50 600 cm\nq 0 0 1 1 re W n /Im0 Do Q\nQ\n"},
        {"delete", paragraph::PictureDelete{}, "q\n200 0 0 100 50 600 cm\nQ\n"},
        {"replace", paragraph::PictureReplace{QPDFObjGen(4, 0)}, "q\n200 0 0 100 50 600 cm\n/Im0 Do\nQ\n"},
    };
    for (const auto& test_case : cases) {
        // Parsed afresh for every case, because an edit changes the document in place.
        auto doc = test::parse(picture_pdf({kPicture}));
        ASSERT_TRUE(paragraph::edit_picture(doc, 0, 2, test_case.edit)) << test_case.name;
        EXPECT_EQ(content_of(doc), test_case.content + "\n") << test_case.name;  // the stream's own line feed
    }
    // After the move the listing shows the new matrix at its new position.
    auto doc = test::parse(picture_pdf({kPicture}));
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, 2, paragraph::PictureTransform{{1, 0, 0, 1, 10, -20}}));
    auto images = core::content::page_images(doc, 0);
    ASSERT_EQ(images->size(), 1u);
    // The operators are now q, cm, q, cm, Do, so the drawing has moved from number 2 to number 4.
    // An edit thus makes earlier numbers stale, and callers must list the pictures again.
    EXPECT_EQ(images->front().op_index, 4u);
    const core::pdf::Matrix& placed = images->front().matrix;
    const double got[] = {placed.a, placed.b, placed.c, placed.d, placed.e, placed.f};
    // The written matrix times the old one: 0.05 × 200 + 50 = 60 and -0.2 × 100 + 600 = 580.
    const double want[] = {200, 0, 0, 100, 60, 580};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-9);
    // X·P = [0 −200 100 0 100 750] after the right turn: the centre (150, 650) stays (checked by
    // hand); after the move the listing shows the new matrix at its new position.
    // The old identifier now names a "cm": no image stands there any more.
    auto stale = paragraph::edit_picture(doc, 0, 2, paragraph::PictureDelete{});
    // The old number must be refused and not resolved to some nearby drawing, or a stale request
    // could change the wrong picture.
    ASSERT_FALSE(stale);
    EXPECT_EQ(core::pdf::core_error_text(stale.error()), "that image is no longer on the page");
}

TEST(EditPicture, RefusalsChangeNothing) {
    struct Case {
        std::string content;
        std::uint64_t placement;
        paragraph::PictureEdit edit;
        const char* message;
    };
    // Placement 1 is the cm and 9 lies past the last operator. The crop from 1.2 to 1.5 is empty
    // once both edges are clamped to 1, and an upside-down one is refused, not swapped. A
    // transform must be carried into the picture's own space, which takes the inverse of its
    // matrix, and a matrix with no area has none.
    const std::vector<Case> cases = {
        {kPicture, 1, paragraph::PictureDelete{}, "that image is no longer on the page"},
        {kPicture, 9, paragraph::PictureDelete{}, "that image is no longer on the page"},
        {kPicture, 2, paragraph::PictureCrop{{0.6, 0, 0.6, 1}}, "the crop area is empty"},
        {kPicture, 2, paragraph::PictureCrop{{1.2, 0, 1.5, 1}}, "the crop area is empty"},
        {kPicture, 2, paragraph::PictureCrop{{0, 0.8, 1, 0.3}}, "the crop area is empty"},
        {"q 0 0 0 100 50 600 cm /Im0 Do Q", 2, paragraph::PictureTransform{{1, 0, 0, 1, 5, 5}},
         "the image has a degenerate placement"},
    };
    for (const auto& c : cases) {
        const std::string bytes = picture_pdf({c.content});
        auto doc = test::parse(bytes);
        // The whole file is compared, so a refused edit may not leave behind even an unused object
        // or a rewritten stream.
        auto before = core::pdf::serialize_pdf(doc).value();
        auto result = paragraph::edit_picture(doc, 0, c.placement, c.edit);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(core::pdf::core_error_text(result.error()), c.message);
        EXPECT_EQ(core::pdf::serialize_pdf(doc).value(), before) << c.message;
    }
    // A singular placement can still be cropped and deleted.
    auto singular = test::parse(picture_pdf({"q 0 0 0 100 50 600 cm /Im0 Do Q"}));
    // A crop is written in unit-square coordinates and needs no inverse, so the flat matrix does
    // not stand in its way.
    EXPECT_TRUE(paragraph::edit_picture(singular, 0, 2, paragraph::PictureCrop{{0, 0, 0.5, 1}}));
    // Page 3, counted from 0, does not exist in this one-page document, and the edit must report
    // that as an error.
    auto missing_page = test::parse(picture_pdf({kPicture}));
    EXPECT_FALSE(paragraph::edit_picture(missing_page, 3, 2, paragraph::PictureDelete{}));
}

// After an edit, an image name leaves the page's resources only if nothing can still draw it.
TEST(EditPicture, ResourcesAndStreams) {
    // Deleting the only drawing of Im0 takes the name out; Im1 stays.
    auto doc = test::parse(picture_pdf({kPicture, "q 10 0 0 10 0 0 cm /Im1 Do Q"}));
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, 2, paragraph::PictureDelete{}));
    EXPECT_EQ(xobject_names(doc), (std::vector<std::string>{"/Im1"}));
    EXPECT_EQ(core::content::page_content_ids(doc, *core::pdf::page_id(doc, 0)).size(), 1u);  // one stream now

    // Another Do of Im0 keeps it.
    auto twice = test::parse(picture_pdf({kPicture + " " + kPicture}));
    ASSERT_TRUE(paragraph::edit_picture(twice, 0, 2, paragraph::PictureDelete{}));
    // Both names stay, because the second copy of the picture still refers to Im0.
    EXPECT_EQ(xobject_names(twice), (std::vector<std::string>{"/Im0", "/Im1"}));

    // A form without resources of its own may draw Im0 with the page's: it stays.
    auto form = test::parse(picture_pdf({kPicture}, "/Fm0 6 0 R",
                                        {test::stream_object("/Im0 Do", "/Type /XObject /Subtype /Form /BBox [0 0 1 1]")}));
    EXPECT_TRUE(paragraph::has_form_without_resources(form, *core::pdf::page_id(form, 0)));
    ASSERT_TRUE(paragraph::edit_picture(form, 0, 2, paragraph::PictureDelete{}));
    // Fm0, Im0 and Im1 are all still there.
    EXPECT_EQ(xobject_names(form).size(), 3u);
    // An empty resource dictionary still counts as the form's own, so names inside it are not
    // looked up on the page.
    auto own = test::parse(picture_pdf({kPicture}, "/Fm0 6 0 R",
                                       {test::stream_object("", "/Subtype /Form /BBox [0 0 1 1] /Resources << >>")}));
    EXPECT_FALSE(paragraph::has_form_without_resources(own, *core::pdf::page_id(own, 0)));

    // Replace draws the new image under a fresh name and lets Im0 go.
    auto swapped = test::parse(picture_pdf({kPicture}));
    // The replacement is named by object number, so the new stream has to be an indirect object of
    // the same document.
    auto fresh = swapped.qpdf().makeIndirectObject(QPDFObjectHandle::newStream(&swapped.qpdf(), std::string(4, '\x40')));
    auto dict = fresh.getDict();
    // The handle shares the stream's dictionary, so this marks the stored object itself as an
    // image.
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    ASSERT_TRUE(paragraph::edit_picture(swapped, 0, 2,
                                        paragraph::PictureReplace{fresh.getObjGen()}));
    const std::string text = content_of(swapped);
    // A new name starting with MX is drawn in place of the old one, at the start of a line.
    EXPECT_NE(text.find("\n/MX"), std::string::npos) << text;
    EXPECT_EQ(text.find("Im0"), std::string::npos);
    auto names = xobject_names(swapped);
    EXPECT_EQ(std::count(names.begin(), names.end(), "/Im0"), 0);
    // Im1 and the new name remain, so the swap added one entry and removed one.
    EXPECT_EQ(names.size(), 2u);
}

TEST(EditPicture, RefusesAPageWhoseContentDoesNotDecode) {
    // The second stream claims Flate but holds garbage: rewriting from what parsed would drop it.
    const std::string bytes = picture_pdf({kPicture});
    // The null keeps object 5 taken, so that the two content streams get the numbers 6 and 7 named
    // in /Contents.
    auto broken = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents [6 0 R 7 0 R] /Resources << /XObject << /Im0 4 0 "
         "R >> >> >>",
         test::stream_object(std::string(16, '\0'),
                             "/Type /XObject /Subtype /Image /Width 4 /Height 4 /ColorSpace /DeviceGray /BitsPerComponent 8"),
         "null", test::stream_object(kPicture), test::stream_object("not deflate data at all", "/Filter /FlateDecode")},
        "/Root 1 0 R");
    auto doc = test::parse(broken);
    // Taken before the edit to show that the refusal leaves the document byte for byte the same,
    // although the first stream and its picture are readable.
    auto before = core::pdf::serialize_pdf(doc).value();
    auto result = paragraph::edit_picture(doc, 0, 2, paragraph::PictureDelete{});
    ASSERT_FALSE(result);
    EXPECT_NE(core::pdf::core_error_text(result.error()).find("cannot be read"), std::string::npos);
    EXPECT_EQ(core::pdf::serialize_pdf(doc).value(), before);
}

// Follows one picture through the probe: list it, move it, render the result, then try a refused
// crop and a deletion.
TEST(EditPicture, ProbeWritesAFileThatDrawsThePictureWhereAsked) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", picture_pdf({"q 100 0 0 100 100 100 cm /Im0 Do Q"}));
    const auto probe = test::probe_path().string();
    auto images = test::run({probe, "images", (dir / "in.pdf").string()});
    // The printed id is the operator number, and the commands below pass it back as the placement.
    EXPECT_NE(images.out.find("page 1: 4 x 4 at [100 0 0 100 100 100] id 2\n"), std::string::npos) << images.out;
    // After the two files come the page, counted from 1, then the placement id, the action and its
    // arguments in page points.
    auto moved = test::run({probe, "picture-edit", (dir / "in.pdf").string(), (dir / "out.pdf").string(), "1", "2", "move",
                            "300", "400"});
    ASSERT_EQ(moved.exit_code, 0) << moved.out;
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "out.pdf").string()}).exit_code, 0);
    // At 72 dpi one pixel is one point; rows count from the top of the 792-point page.
    auto raster = test::mutool_render(dir / "out.pdf", 1, 72);
    ASSERT_GT(raster.width, 0);
    // The square has moved from 100 to 200 on both axes to x 400 to 500 and y 500 to 600, so (450,
    // 550) is its middle.
    EXPECT_EQ(raster.pixel(450, 792 - 550), 0x000000u);  // inside the moved square
    EXPECT_EQ(raster.pixel(150, 792 - 150), 0xFFFFFFu);  // where it was
    auto content = test::run({probe, "content", (dir / "out.pdf").string(), "1"});
    // The shift is written in units of the 100-point picture: 300 / 100 = 3 and 400 / 100 = 4.
    EXPECT_NE(content.out.find("\n1 0 0 1 3 4 cm\n/Im0 Do\n"), std::string::npos) << content.out;

    // Left and right are both 0.5, so the crop has no width. The probe must stop before it writes
    // the output file.
    auto refused = test::run({probe, "picture-edit", (dir / "in.pdf").string(), (dir / "no.pdf").string(), "1", "2",
                              "crop", "0.5", "0", "0.5", "1"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("error: the crop area is empty"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "no.pdf"));
    auto deleted = test::run({probe, "picture-edit", (dir / "in.pdf").string(), (dir / "gone.pdf").string(), "1", "2", "delete"});
    ASSERT_EQ(deleted.exit_code, 0) << deleted.out;
    EXPECT_EQ(test::mutool_render(dir / "gone.pdf", 1, 72).pixel(150, 792 - 150), 0xFFFFFFu);
}

// Covers two readers that skip what they cannot use: one takes a number from a property list by a
// one-letter key, the other takes the numbers out of an array.
TEST(NumberReaders, PropertiesAndArrays) {
    using core::content::ContentOperand;
    const core::content::OperandDictionary props = {
        {"L", ContentOperand::make_name("x")}, {"L", ContentOperand::make_number(3)}, {"LX", ContentOperand::make_number(4)},
        {"W", ContentOperand::make_number(12.5)}, {"S", ContentOperand::make_number(INFINITY)}};
    // The first L holds a name, and the number under the second L is not used in its place.
    EXPECT_EQ(paragraph::property_number(props, 'L'), std::nullopt);  // the first entry decides
    EXPECT_EQ(paragraph::property_number(props, 'W'), 12.5);
    // An infinite value counts as no number.
    EXPECT_EQ(paragraph::property_number(props, 'S'), std::nullopt);
    // The whole key must match: LX answers neither to L nor to X.
    EXPECT_EQ(paragraph::property_number(props, 'X'), std::nullopt);
    EXPECT_EQ(paragraph::property_number({}, 'L'), std::nullopt);

    // Object 3 is the number 2 and object 4 the array. The reference 3 0 R is followed and gives
    // 2. The name, the missing object 99, the string, the boolean and the nested array are left
    // out without ending the read.
    auto doc = test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>", "2",
                                           "[1 0.5 3 0 R /N 99 0 R 0.1 (s) true [1]]"},
                                          "/Root 1 0 R"));
    auto array = doc.qpdf().getObject(4, 0);
    EXPECT_EQ(paragraph::number_array(array.getArrayAsVector(), doc),
              (std::vector<double>{1, 0.5, 2, static_cast<double>(0.1f)}));
    // Shows that the check above can fail: values are read in single precision, and 0.1 does not
    // survive that unchanged in double.
    EXPECT_NE(static_cast<double>(0.1f), 0.1);
    EXPECT_TRUE(paragraph::number_array({}, doc).empty());
}

TEST(EditPicture, ProbeActionsDrawWhereExpected) {
    // A black picture 200 wide and 100 high with its centre at (200, 150).
    test::TempDir dir;
    test::write_file(dir / "in.pdf", picture_pdf({"q 200 0 0 100 100 100 cm /Im0 Do Q"}));
    // A 1 × 1 red PNG.
    const char png[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00"
        "\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01\x00\xc9\xfe\x92"
        "\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The bytes contain zeros, so the length is given explicitly; subtracting 1 drops the
    // terminator of the string literal.
    test::write_file(dir / "red.png", std::string(png, sizeof png - 1));
    struct Case {
        std::vector<std::string> action;
        std::vector<std::pair<int, int>> dark, white;  // page points
        unsigned colour = 0x000000;
    };
    // Scaling by 2 about (100, 100) gives 100 to 500 by 100 to 300, so (450, 310) is just above
    // it. Either quarter turn covers x 150 to 250 and y 50 to 250; as the picture is plain black,
    // left and right look alike. Mirroring keeps the box, the crop keeps its left half, and the
    // red image fills the same box as the black one.
    const std::vector<Case> cases = {
        {{"scale", "2", "100", "100"}, {{450, 250}}, {{450, 310}}},
        {{"rotate", "left"}, {{200, 60}, {200, 240}}, {{120, 150}, {280, 150}}},
        {{"rotate", "right"}, {{200, 60}, {200, 240}}, {{120, 150}, {280, 150}}},
        {{"mirror", "lr"}, {{120, 150}, {280, 150}}, {{200, 60}}},
        {{"mirror", "tb"}, {{120, 150}, {280, 190}}, {{200, 60}}},
        {{"crop", "0", "0", "0.5", "1"}, {{120, 150}}, {{280, 150}}},
        {{"replace", (dir / "red.png").string()}, {{120, 150}, {280, 190}}, {{200, 60}}, 0xFF0000},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {test::probe_path().string(), "picture-edit", (dir / "in.pdf").string(),
                                         (dir / "out.pdf").string(), "1", "2"};
        argv.insert(argv.end(), c.action.begin(), c.action.end());
        auto run = test::run(argv);
        ASSERT_EQ(run.exit_code, 0) << c.action[0] << ": " << run.out;
        EXPECT_EQ(test::run({"qpdf", "--check", (dir / "out.pdf").string()}).exit_code, 0) << c.action[0];
        auto raster = test::mutool_render(dir / "out.pdf", 1, 72);
        ASSERT_GT(raster.width, 0);
        // Page y grows upwards and raster rows grow downwards, hence 792 - y.
        for (auto [x, y] : c.dark) EXPECT_EQ(raster.pixel(x, 792 - y), c.colour) << c.action[0] << " " << x << "," << y;
        for (auto [x, y] : c.white) EXPECT_EQ(raster.pixel(x, 792 - y), 0xFFFFFFu) << c.action[0] << " " << x << "," << y;
        // Removed so that no case can pass on the file of the one before, and so that the check at
        // the end means something.
        std::filesystem::remove(dir / "out.pdf");
    }
    // An argument the probe does not understand ends with code 2, while an edit refused by the
    // document ends with code 1.
    auto bad = test::run({test::probe_path().string(), "picture-edit", (dir / "in.pdf").string(),
                          (dir / "out.pdf").string(), "1", "2", "rotate", "upside"});
    EXPECT_EQ(bad.exit_code, 2);
    // Placement 3 is the closing Q, not a drawing.
    auto stale = test::run({test::probe_path().string(), "picture-edit", (dir / "in.pdf").string(),
                            (dir / "out.pdf").string(), "1", "3", "delete"});
    EXPECT_EQ(stale.exit_code, 1);
    EXPECT_NE(stale.out.find("error: that image is no longer on the page"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}

namespace {

// Pixels of exactly `colour` in the raster.
int count_colour(const test::Raster& raster, unsigned colour) {
    int n = 0;
    for (int y = 0; y < raster.height; ++y)
        for (int x = 0; x < raster.width; ++x) n += raster.pixel(x, y) == colour;
    return n;
}

// One stroke through three points, 200 units wide and 50 high, whose peak is in the middle.
core::annots::DrawnLook drawn_look() { return {{{{0, 0}, {100, 50}, {200, 0}}}}; }

core::pdf::Point quad_centre_of(const paragraph::PlacedPicture& p) {
    return core::content::quad_centre(p.quad);
}

}  // namespace

// If a picture's own clip stayed behind when the picture moves, part or all of it would vanish.
// The test therefore counts black pixels after each edit, and counts blue ones to see that nothing
// else on the page changed.
TEST(EditPicture, APictureKeepsItsOwnClipWhenMovedTurnedMirroredOrCropped) {
    // The black 200 × 100 picture at (50, 600) as different makers place it; a blue square
    // elsewhere shares the outer clip where there is one and must stay as it was.
    const std::string blue = "0 0 1 rg 400 50 20 20 re f\n";
    struct Placement {
        const char* maker;
        std::string content;
    };
    // Every variant puts the picture at the same place in page points. In the scaled one, 2 × 25 =
    // 50, 2 × 300 = 600, and the size 100 by 50 doubles to 200 by 100.
    const std::vector<Placement> placements = {
        {"clip, then the picture in a block of its own",
         blue + "q 50 600 200 100 re\nW* n\nq 200 0 0 100 50 600 cm\n/Im0 Do Q\nQ"},
        {"the same inside an outer clip",
         "q 0 0 612 792 re W* n\n" + blue + "q 50 600 200 100 re\nW* n\nq 200 0 0 100 50 600 cm\n/Im0 Do Q\nQ Q"},
        {"clip and picture in one block, in a scaled matrix",
         blue + "q 2 0 0 2 0 0 cm 25 300 100 50 re W n 100 0 0 50 25 300 cm /Im0 Do Q"},
        {"a moved origin, no clip", blue + "q 1 0 0 1 50 600 cm q 200 0 0 100 0 0 cm /Im0 Do Q Q"},
        {"an outer clip only", "q 0 0 612 792 re W n q 200 0 0 100 50 600 cm /Im0 Do Q " + blue + "Q"},
        {"a clip in a closed block first, the picture's own, then a stray Q",
         "q 0 0 10 10 re W n Q " + blue + "q 50 600 200 100 re\nW* n\nq 200 0 0 100 50 600 cm\n/Im0 Do Q\nQ Q"},
    };
    struct Edit {
        const char* name;
        paragraph::PictureEdit edit;
        double area;  // of the picture after the edit, as a share of before
    };
    // The resize by 1.5 in both directions multiplies the area by 2.25. The move goes clear of the
    // old box, so a clip left in place would hide the picture completely. The 30° turn uses
    // rounded values whose squares add up to 0.99996, near enough to keep the area.
    const std::vector<Edit> edits = {
        {"move", paragraph::PictureTransform{{1, 0, 0, 1, 250, -300}}, 1},
        {"resize", paragraph::PictureTransform{paragraph::matrix_about_point(50, 600, {1.5, 0, 0, 1.5, 0, 0})}, 2.25},
        {"turn", paragraph::PictureTransform{paragraph::matrix_about_point(150, 650, {0, 1, -1, 0, 0, 0})}, 1},
        {"turn 30°",
         paragraph::PictureTransform{paragraph::matrix_about_point(150, 650, {0.866, 0.5, -0.5, 0.866, 0, 0})}, 1},
        {"mirror", paragraph::PictureTransform{paragraph::matrix_about_point(150, 650, {-1, 0, 0, 1, 0, 0})}, 1},
        {"crop", paragraph::PictureCrop{{0, 0, 0.5, 1}}, 0.5},
    };
    test::TempDir dir;
    for (const auto& placement : placements) {
        const auto before_file = dir / "before.pdf";
        test::write_file(before_file, picture_pdf({placement.content}));
        const auto before_mu = test::mutool_render(before_file, 1, 72);
        const auto before_pop = test::poppler_render(before_file, 1, 72);
        ASSERT_GT(before_mu.width, 0);
        ASSERT_GT(before_pop.width, 0);
        // The counts before the edit serve as the reference, so rounding at the edges affects both
        // sides of the comparison alike.
        const int picture = count_colour(before_mu, 0x000000), square = count_colour(before_mu, 0x0000FF);
        // At 72 dpi a point is a pixel, so 200 × 100 points should give about 20000. This confirms
        // that the variant draws fully before any edit is judged.
        ASSERT_NEAR(picture, 20000, 600) << placement.maker;
        ASSERT_NEAR(count_colour(before_pop, 0x000000), 20000, 600) << placement.maker;
        for (const auto& edit : edits) {
            auto doc = test::parse(picture_pdf({placement.content}));
            auto images = core::content::page_images(doc, 0);
            ASSERT_TRUE(images && images->size() == 1) << placement.maker;
            // The operator number differs between the variants, so it is taken from the listing
            // and not written out here.
            ASSERT_TRUE(paragraph::edit_picture(doc, 0, (*images)[0].op_index, edit.edit)) << placement.maker;
            const auto after_file = dir / "after.pdf";
            test::write_file(after_file, core::pdf::serialize_pdf(doc).value());
            // Two independent renderers must agree, so the result does not rest on how one of them
            // treats clips.
            for (const auto& raster : {test::mutool_render(after_file, 1, 72), test::poppler_render(after_file, 1, 72)}) {
                ASSERT_GT(raster.width, 0);
                const double expected = picture * edit.area;
                EXPECT_NEAR(count_colour(raster, 0x000000), expected, 0.04 * expected)
                    << placement.maker << ", " << edit.name;
                EXPECT_NEAR(count_colour(raster, 0x0000FF), square, 4) << placement.maker << ", " << edit.name;
            }
        }
    }
}

// Placed drawn and typed signatures are listed among the page's pictures, in content order,
// with the box of their ink; moving, resizing, cropping, swapping and deleting one changes it
// alone, and moving it again folds into one transform.
TEST(SignaturePictures, PlacedLooksAreFoundAndEditedLikePictures) {
    // The document starts with an ordinary picture, so the listing has to mix both kinds in
    // content order.
    auto doc = test::parse(picture_pdf({kPicture}));
    const auto face =
        core::fonts::load_family_font(core::fonts::FamilyKind::SansSerif, false, core::fonts::FaceStyle::Normal);
    // View (100, 100)-(200, 150) is page (100, 642)-(200, 692): 200 × 50 units at 0.5, 1.7857 wide.
    ASSERT_TRUE(core::annots::place_signature(doc, 0, drawn_look(), {100, 100, 200, 150}, {0, 0, 1}));
    ASSERT_TRUE(core::annots::place_signature(doc, 0, core::annots::TypedLook{"Ann Jansen", face}, {300, 400, 516, 448},
                                              {0, 0, 1}));
    auto pictures = paragraph::page_pictures(doc, 0);
    ASSERT_TRUE(pictures);
    ASSERT_EQ(pictures->size(), 3u);
    EXPECT_FALSE((*pictures)[0].signature);
    ASSERT_TRUE((*pictures)[1].signature);
    ASSERT_TRUE((*pictures)[2].signature);
    // The drawing is fitted into 100 by 50 points at scale 0.5, and 50 / 28 is the width of its
    // line.
    const double line = 50.0 / 28;
    const auto& strokes = (*pictures)[1];
    // The fitted strokes are 100 by 25 points around (150, 667). The box of the ink grows by half
    // a line width on each side, so its left edge is 150 - 101.7857 / 2, about 99.107.
    EXPECT_NEAR(strokes.quad[0].x, 150 - (100 + line) / 2, 1e-3);
    EXPECT_NEAR(strokes.quad[0].y, 792 - 125 - (25 + line) / 2, 1e-3);
    EXPECT_NEAR(strokes.quad[2].x, 150 + (100 + line) / 2, 1e-3);
    EXPECT_NEAR(strokes.quad[2].y, 792 - 125 + (25 + line) / 2, 1e-3);
    const auto name_centre = quad_centre_of((*pictures)[2]);
    // The middle of the view box is (408, 424), and view y counts from the top, so the page height
    // is subtracted.
    EXPECT_NEAR(name_centre.x, 408, 1e-3);
    EXPECT_NEAR(name_centre.y, 792 - 424, 1e-3);
    // The name's box is as high as the face's ascender to descender at the fitted size.
    EXPECT_GT((*pictures)[2].quad[2].y - (*pictures)[2].quad[0].y, 20);

    // Moved twice: the strokes go with their box, the other placements stay, one "cm" does it.
    const std::uint64_t op = strokes.op_index;
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, op, paragraph::PictureTransform{{1, 0, 0, 1, 10, -20}}));
    pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 3u);
    // The number is read from the new listing, since the first move has rewritten the content.
    // This transform doubles everything and then shifts by (-150, -600).
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, (*pictures)[1].op_index,
                                        paragraph::PictureTransform{{2, 0, 0, 2, -150, -600}}));
    pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 3u);
    const auto moved = quad_centre_of((*pictures)[1]);
    // The first move brought the centre to (160, 647); doubled and shifted it lands on (170, 694).
    EXPECT_NEAR(moved.x, 2 * 160 - 150, 1e-3);
    EXPECT_NEAR(moved.y, 2 * (792 - 125 - 20) - 600, 1e-3);
    EXPECT_NEAR((*pictures)[1].quad[1].x - (*pictures)[1].quad[0].x, 2 * (100 + line), 1e-3);
    EXPECT_NEAR(quad_centre_of((*pictures)[2]).x, 408, 1e-3);
    std::string content = content_of(doc);
    // Both transforms are folded into one: the first shift (10, -20) is doubled to (20, -40), and
    // adding (-150, -600) gives (-130, -640).
    EXPECT_NE(content.find("q\n2 0 0 2 -130 -640 cm\nq\n0 0 1 RG\n1.7857 w\n"), std::string::npos) << content;
    // The strokes themselves are as written: the transform moves them.
    EXPECT_NE(content.find("100 679.5 m"), std::string::npos) << content;

    // Cropped to its left half: clipped in its own box, which stays as it was.
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, (*pictures)[2].op_index, paragraph::PictureCrop{{0, 0, 0.5, 1}}));
    content = content_of(doc);
    // The clip of a signature is written as a closed path of lines, unlike the rectangle used for
    // an image.
    EXPECT_NE(content.find(" l\nh W n\n"), std::string::npos) << content;
    pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 3u);
    // Half of the name is hidden, but its centre has not moved, so the listed box is still that of
    // the whole name.
    EXPECT_NEAR(quad_centre_of((*pictures)[2]).x, 408, 1e-3);

    // Deleted: the name's span goes, the strokes and the picture stay.
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, (*pictures)[2].op_index, paragraph::PictureDelete{}));
    pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 2u);
    // The name was the only text on the page, so no text object may remain.
    EXPECT_EQ(content_of(doc).find("BT"), std::string::npos) << content_of(doc);
    // Swapped for an image on the strokes' box: a picture like any other.
    const auto box = (*pictures)[1].quad;
    // Object 4 is Im0, which the page already draws, so one image can stand in two places.
    auto image = doc.qpdf().getObject(4, 0).getObjGen();
    ASSERT_TRUE(paragraph::edit_picture(doc, 0, (*pictures)[1].op_index, paragraph::PictureReplace{image}));
    pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 2u);
    EXPECT_FALSE((*pictures)[1].signature);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR((*pictures)[1].quad[i].x, box[i].x, 1e-3);
        EXPECT_NEAR((*pictures)[1].quad[i].y, box[i].y, 1e-3);
    }
    // The stroke colour operator came with the drawn signature, so its absence shows that the
    // strokes are gone and not just covered.
    EXPECT_EQ(content_of(doc).find("RG"), std::string::npos) << content_of(doc);

    test::TempDir dir;
    ASSERT_TRUE(core::pdf::save_pdf_file(doc, dir / "edited.pdf", std::nullopt));
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "edited.pdf").string()}).exit_code, 0);
}

// A span that is not closed, or whose property list has no matrix, is not a placement.
TEST(SignaturePictures, OnlyClosedSpansWithAMatrixCount) {
    // In turn: a span without its EMC, one whose list has Box but no Matrix, and one whose Matrix
    // has three numbers and not six. Each still draws a line, so the missing entry is what keeps
    // it off the list.
    for (const std::string& content :
         {std::string("/HandwrittenSignature <</Matrix [10 0 0 10 5 5]>> BDC q 0 0 m 1 1 l S Q"),
          std::string("/HandwrittenSignature <</Box [10 0 0 10 5 5]>> BDC q 0 0 m 1 1 l S Q EMC"),
          std::string("/HandwrittenSignature <</Matrix [10 0 0]>> BDC q 0 0 m 1 1 l S Q EMC")}) {
        auto doc = test::parse(picture_pdf({content}));
        auto pictures = paragraph::page_pictures(doc, 0);
        ASSERT_TRUE(pictures);
        EXPECT_TRUE(pictures->empty()) << content;
    }
    // Inside a turned space the box is that space's.
    auto doc = test::parse(picture_pdf({"q 0 1 -1 0 300 0 cm /HandwrittenSignature <</Matrix [10 0 0 20 5 5]>> BDC "
                                        "q 5 5 m 15 25 l S Q EMC Q"}));
    auto pictures = paragraph::page_pictures(doc, 0);
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_NEAR((*pictures)[0].quad[0].x, 295, 1e-9);
    EXPECT_NEAR((*pictures)[0].quad[0].y, 5, 1e-9);
    EXPECT_NEAR((*pictures)[0].quad[2].x, 275, 1e-9);
    EXPECT_NEAR((*pictures)[0].quad[2].y, 15, 1e-9);
}
