// Loading for display and page rasterisation: sizes, rotation, annotation selection, errors,
// and every corpus page against `mutool draw` at the same resolution.
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/internal.hpp"
#include "core/render/render.hpp"
#include "support/test_support.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace fs = std::filesystem;
namespace render = core::render;

namespace {

// Takes the string by value and moves it in, so a caller passing a temporary hands over its buffer
// without another copy of the file.
std::shared_ptr<const std::string> shared(std::string bytes) {
    return std::make_shared<const std::string>(std::move(bytes));
}

// Throws the error's text when the bytes do not load, which ends the test with the reason. Tests
// that expect a load to fail call `load_for_display` themselves instead.
render::DisplayDocument load(std::string bytes) {
    auto doc = render::load_for_display(shared(std::move(bytes)));
    if (!doc) throw std::runtime_error(core::pdf::core_error_text(doc.error()));
    return std::move(*doc);
}

// A one-page document with the given page entries and content.
std::string page_pdf(const std::string& page_entries, const std::string& content,
                     const std::vector<std::string>& extra_objects = {}) {
    // Objects are numbered by their place in this list: catalog 1, page tree 2, page 3, content 4.
    // The stream's Length is taken from the content, so the two agree whatever a test passes in.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R " + page_entries + " /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    // Extra objects follow the four fixed ones, so the first of them is object 5, the second
    // object 6. The references written in the tests' page entries rely on this order.
    objects.insert(objects.end(), extra_objects.begin(), extra_objects.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

// Reads a picture of four bytes a pixel and drops the alpha; it must not be used on the RGB or
// grey formats, whose pixels are narrower. Rows count from the top, so page heights have to be
// turned over first. Pixel (10, 90) of a picture 100 wide starts at byte (90 × 100 + 10) × 4 =
// 36040.
std::array<std::uint8_t, 3> pixel(const render::RenderedPage& page, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = page.pixels.data() + (std::size_t{y} * page.width + x) * 4;
    return {p[0], p[1], p[2]};
}

using Rgb = std::array<std::uint8_t, 3>;
const Rgb kWhite{255, 255, 255};
const Rgb kBlack{0, 0, 0};

// A decoded picture with four bytes a pixel and no padding between rows, the same layout as an
// RGBA page, so both can be indexed in the same way.
struct Png {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};

std::optional<Png> read_png(const fs::path& path) {
    // libpng's simplified reader wants the structure zeroed and its version set before the first
    // call; otherwise that call refuses it.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
    // Set between the two read calls: the header has been read by now, and the format chosen here
    // makes libpng convert whatever the file holds to RGBA. The buffer size below is worked out
    // from it, so it has to come first.
    image.format = PNG_FORMAT_RGBA;
    Png out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps. No background colour is needed since alpha
    // is kept, and no colour map since the format is not an indexed one.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) return std::nullopt;
    return out;
}

// Two forms of error text: an ordinary failure is its kind behind a fixed prefix, while a file
// that needs a password gives the plain text of that kind with no prefix, so a caller can tell the
// two apart by kind.
TEST(RenderLoad, ErrorsNameTheLoadFailure) {
    auto not_pdf = render::load_for_display(shared("this is not a PDF at all"));
    ASSERT_FALSE(not_pdf);
    EXPECT_EQ(core::pdf::core_error_text(not_pdf.error()), "cannot display this document: Invalid");

    auto encrypted = core::pdf::read_file_bytes(test::corpus_dir() / "pdf" /
                                           "005-libreoffice-writer-password_libreoffice-writer-password.pdf");
    ASSERT_TRUE(encrypted);
    auto locked = render::load_for_display(shared(*encrypted));
    ASSERT_FALSE(locked);
    EXPECT_EQ(locked.error().kind, core::pdf::CoreErrorKind::PasswordRequired);
    EXPECT_EQ(core::pdf::core_error_text(locked.error()), core::pdf::core_error_kind_text(core::pdf::CoreErrorKind::PasswordRequired));
}

TEST(RenderLoad, BrokenEncryptionIsNamed) {
    struct Case {
        const char* encrypt;
        const char* expected;
    };
    // An unknown handler, the standard handler with a version and revision it does not have, and a
    // standard dictionary whose O entry is absent. The first two are reported as an unsupported
    // algorithm, the third as an invalid dictionary.
    const Case cases[] = {
        {"/Filter /Foo", "Decryption(UnsupportedAlgorithm)"},
        {"/Filter /Standard /V 9 /R 9 /O (x) /U (y) /P -4", "Decryption(UnsupportedAlgorithm)"},
        {"/Filter /Standard /V 2 /R 3 /Length 128 /U (y) /P -4", "Decryption(InvalidEncryption)"},
    };
    for (const auto& c : cases) {
        // Built by hand rather than with `page_pdf`, because the trailer needs Encrypt and ID
        // entries. With no content stream the encryption dictionary is object 4.
        std::string pdf = test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                          std::string("<< ") + c.encrypt + " >>"},
                                         "/Root 1 0 R /Encrypt 4 0 R /ID [(a) (a)]");
        auto doc = render::load_for_display(shared(pdf));
        ASSERT_FALSE(doc) << c.encrypt;
        EXPECT_EQ(core::pdf::core_error_text(doc.error()), std::string("cannot display this document: ") + c.expected);
    }
}

TEST(RenderLoad, OwnerPasswordOnlyFileDisplays) {
    test::TempDir dir;
    test::write_file(dir / "in.pdf", page_pdf("/MediaBox [0 0 100 100]", "0 0 1 rg 0 0 50 50 re f"));
    // qpdf takes the user password first and the owner password second. The user password is
    // empty, so the file is encrypted with a 256-bit key and yet opens without asking.
    auto r = test::run({"qpdf", "--encrypt", "", "owner", "256", "--", (dir / "in.pdf").string(), (dir / "out.pdf").string()});
    ASSERT_EQ(r.exit_code, 0) << r.out;
    auto doc = load(test::read_file(dir / "out.pdf"));
    auto page = render::render_page(doc, 0, 1);
    ASSERT_TRUE(page);
    // The square fills the lower left 50 units of a 100-unit page. Image row 90 is about 10 units
    // above the page's bottom edge, inside the square, so a blue pixel shows that the content was
    // decrypted and not just the page tree.
    EXPECT_EQ(pixel(*page, 10, 90), (Rgb{0, 0, 255}));
}

TEST(RenderLoad, LoadingDoesNotCopyTheBytes) {
    auto bytes = shared(page_pdf("/MediaBox [0 0 10 10]", ""));
    auto doc = render::load_for_display(bytes);
    ASSERT_TRUE(doc);
    // One owner is the local pointer and the other the document, which shares the buffer. A
    // private copy of the string would leave the count at 1.
    EXPECT_EQ(bytes.use_count(), 2);
    EXPECT_EQ(doc->page_count(), 1u);
}

// A page drawn again after the caches were let go is drawn the same: its font and picture are
// read again, not used from what was freed.
TEST(RenderLoad, APageDrawnAgainAfterTheCachesGoIsTheSame) {
    // The page uses one font and one picture two pixels wide, so both kinds of cached resource are
    // in play. The picture is stretched over x 150 to 190 and y 10 to 30 of the page.
    auto doc = load(page_pdf("/MediaBox [0 0 200 100] /Resources << /Font << /F1 5 0 R >> /XObject << /Im 6 0 R >> >>",
                             "BT /F1 24 Tf 10 60 Td (Cached) Tj ET q 40 0 0 20 150 10 cm /Im Do Q",
                             {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                              "<< /Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceRGB "
                              "/BitsPerComponent 8 /Filter /ASCIIHexDecode /Length 13 >>\nstream\nff00000000ff>\nendstream"}));
    auto before = render::render_page(doc, 0, 2);
    ASSERT_TRUE(before);
    // Comes between two drawings by the same document object: the second one has to rebuild what
    // it needs from the file's bytes.
    doc.let_caches_go();
    auto after = render::render_page(doc, 0, 2);
    ASSERT_TRUE(after);
    bool text_drawn = false;
    // The baseline at 60 on a page 100 high lands on image row 80 at scale 2, so the rows
    // searched, 40 to 79, are the 20 units above it. One fully black pixel is enough to prove that
    // text was set.
    for (std::uint32_t x = 20; x < 200 && !text_drawn; ++x)
        for (std::uint32_t y = 40; y < 80 && !text_drawn; ++y) text_drawn = pixel(*before, x, y) == kBlack;
    EXPECT_TRUE(text_drawn);
    // At scale 2 the picture covers columns 300 to 380 and rows 140 to 180. Column 310 lies in its
    // left, red half and column 370 in its right, blue half.
    EXPECT_EQ(pixel(*before, 310, 160), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(*before, 370, 160), (Rgb{0, 0, 255}));
    // Comparing the two buffers proves something only because the checks above found both the text
    // and the picture in the first; two blank pages would be equal as well.
    EXPECT_EQ(before->pixels, after->pixels);
}

// One page dictionary and scale with the picture size they must give. Width and height are those
// of the finished picture, after rotation, rounding and the limit on the longer side.
struct SizeCase {
    const char* name;
    std::string entries;
    float scale;
    std::uint32_t width, height;
};

TEST(RenderPage, PictureSizesFollowTheRendererPageModel) {
    // Part pixels round up: 595.28 × 2 = 1190.56 gives 1191, but 100.0004 stays 100, being within
    // the tolerance. The cap keeps the proportions: the longer side, 792, becomes 12000, and 612 ×
    // 12000 / 792 = 9272.7 gives 9273. A box that is empty or leaves no usable area falls back to
    // 612 by 792.
    const SizeCase cases[] = {
        {"letter", "/MediaBox [0 0 612 792]", 1, 612, 792},
        {"letter without media box", "", 1, 612, 792},
        {"letter for an empty media box", "/MediaBox [0 0 0 0]", 2, 1224, 1584},
        {"a4, its part pixels rounded up", "/MediaBox [0 0 595.28 841.89]", 1, 596, 842},
        {"a4 at scale 2", "/MediaBox [0 0 595.28 841.89]", 2, 1191, 1684},
        {"a side within a thousandth of a pixel", "/MediaBox [0 0 100.0004 50]", 1, 100, 50},
        {"crop box outside media box", "/MediaBox [0 0 100 100] /CropBox [200 200 300 300]", 1, 612, 792},
        {"page 1/8000 wide", "/MediaBox [0 0 0.000125 500]", 1, 612, 792},
        {"half-unit page counts as one unit", "/MediaBox [0 0 0.5 0.5]", 10, 10, 10},
        {"scale raised to 0.01", "/MediaBox [0 0 1000 1000]", 0.001f, 10, 10},
        {"scale capped at 12000 pixels", "/MediaBox [0 0 612 792]", 100, 9273, 12000},
        {"scale that is not a number", "/MediaBox [0 0 612 792]", NAN, 9273, 12000},
        {"crop box inside media box", "/MediaBox [0 0 612 792] /CropBox [100 100 300 400]", 1, 200, 300},
        {"rotated 90", "/MediaBox [0 0 612 792] /Rotate 90", 1, 792, 612},
        {"rotated -90", "/MediaBox [0 0 612 792] /Rotate -90", 1, 792, 612},
        {"rotated 45 counts as 0", "/MediaBox [0 0 612 792] /Rotate 45", 1, 612, 792},
        {"rotated 100 counts as 0", "/MediaBox [0 0 612 792] /Rotate 100", 1, 612, 792},
        {"tiny page at tiny scale: a part pixel each way", "/MediaBox [0 0 50 2]", 0.01f, 1, 1},
    };
    for (const auto& c : cases) {
        auto doc = load(page_pdf(c.entries, ""));
        auto g = render::display_geometry(doc, 0);
        ASSERT_TRUE(g) << c.name;
        // The size is computed from the geometry alone, with nothing drawn. The drawn picture
        // below must agree with it, so that a caller may lay out a page before rendering it.
        auto size = render::image_size(*g, c.scale);
        EXPECT_EQ(size[0], c.width) << c.name;
        EXPECT_EQ(size[1], c.height) << c.name;
        EXPECT_LE(std::max(size[0], size[1]), 12000u) << c.name;
        // The capped cases come to over 111 million pixels, so they are checked by their computed
        // size alone. Letter at scale 2 is still drawn (1224 × 1584 = 1,938,816), while A4 at
        // scale 2 falls just past the limit (1191 × 1684 = 2,005,644).
        if (std::size_t{c.width} * c.height < 2'000'000) {
            auto page = render::render_page(doc, 0, c.scale);
            ASSERT_TRUE(page) << c.name;
            EXPECT_EQ(page->width, c.width) << c.name;
            EXPECT_EQ(page->height, c.height) << c.name;
            EXPECT_EQ(page->pixels.size(), std::size_t{c.width} * c.height * 4) << c.name;
        }
    }
}

TEST(RenderPage, RotationTurnsThePageClockwise) {
    // A black square at the page's bottom-left corner, a red one at its top-left.
    const char* content = "0 g 0 0 20 20 re f 1 0 0 rg 0 772 20 20 re f";
    // Where the two squares must be found for one Rotate value. Two colours are needed: a single
    // square could not tell a turn from a mirror image in each case.
    struct Case {
        int rotate;
        std::uint32_t black_x, black_y, red_x, red_y;
    };
    // Image corners, 5 pixels in: where each square lands after turning.
    const Case cases[] = {
        {0, 5, 786, 5, 5},
        {90, 5, 5, 786, 5},
        {180, 606, 5, 606, 786},
        {270, 786, 606, 5, 606},
        {-90, 786, 606, 5, 606},
        {45, 5, 786, 5, 5},
    };
    // For 90 degrees the bottom-left corner moves to the top left, so black is found at (5, 5) and
    // red at the top right, (786, 5), of a picture now 792 wide. A value of -90 gives what 270
    // gives, and 45, no multiple of 90, leaves the page upright.
    for (const auto& c : cases) {
        auto doc = load(page_pdf("/MediaBox [0 0 612 792] /Rotate " + std::to_string(c.rotate), content));
        auto page = render::render_page(doc, 0, 1);
        ASSERT_TRUE(page);
        EXPECT_EQ(pixel(*page, c.black_x, c.black_y), kBlack) << "Rotate " << c.rotate;
        EXPECT_EQ(pixel(*page, c.red_x, c.red_y), (Rgb{255, 0, 0})) << "Rotate " << c.rotate;
        // Starts at the fourth byte and steps by four, so it visits the alpha bytes alone. An
        // assertion stops at the first that is not opaque instead of reporting up to half a
        // million.
        for (std::size_t i = 3; i < page->pixels.size(); i += 4) ASSERT_EQ(page->pixels[i], 255);
    }
}

TEST(RenderPage, CropBoxAndTinyPagesAreClipped) {
    // Content outside the crop box never shows, and on a page narrower than one unit only the
    // visible half-unit is drawn.
    auto doc = load(page_pdf("/MediaBox [0 0 200 200] /CropBox [50 50 150 150]", "0 g 0 0 200 200 re f"));
    // The crop box, 50 to 150 both ways, becomes the whole picture of 100 by 100. The fill reaches
    // past it on all sides, so the two opposite corner pixels must be ink: a wrong origin would
    // leave paper at one of them.
    auto page = render::render_page(doc, 0, 1);
    ASSERT_TRUE(page);
    ASSERT_EQ(page->width, 100u);
    EXPECT_EQ(pixel(*page, 0, 0), kBlack);
    EXPECT_EQ(pixel(*page, 99, 99), kBlack);

    // A width of 0.5 counts as one unit, so at scale 100 the picture is 100 pixels wide, yet the
    // page itself fills columns 0 to 49. The fill reaches far beyond it: column 10 must be black
    // and column 90 must stay white.
    auto narrow = load(page_pdf("/MediaBox [0 0 0.5 1]", "0 g -10 -10 20 20 re f"));
    auto small = render::render_page(narrow, 0, 100);
    ASSERT_TRUE(small);
    ASSERT_EQ(small->width, 100u);
    EXPECT_EQ(pixel(*small, 10, 50), kBlack);
    EXPECT_EQ(pixel(*small, 90, 50), kWhite);
}

// Annotations, each a coloured square from its appearance, placed in its own 20-unit cell.
TEST(RenderPage, AnnotationsDrawTheirNormalAppearanceUnlessHidden) {
    // Builds a form 10 units square, filled with the colour operands passed in. Its Length is
    // counted from the content, so any colour string fits.
    auto square = [](const char* colour) {
        std::string content = std::string(colour) + " rg 0 0 10 10 re f";
        return "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + std::to_string(content.size()) +
               " >>\nstream\n" + content + "\nendstream";
    };
    // Objects 5.. : appearances red (5), green (6), blue (7), a flat one (8); annotations from 9.
    std::string flat = "0 0 0 rg 0 0 10 10 re f";
    std::vector<std::string> objects = {square("1 0 0"), square("0 1 0"), square("0 0 1"),
                                        "<< /Type /XObject /Subtype /Form /BBox [0 0 0 10] /Length " +
                                            std::to_string(flat.size()) + " >>\nstream\n" + flat + "\nendstream"};
    // The entries that decide whether and how one annotation shows, the colour its cell must then
    // have, and a name for the failure message. White means that nothing was drawn.
    struct Annot {
        std::string entries;
        Rgb expected;
        const char* name;
    };
    // F is a set of bits: 2 hides, 4 prints, 32 keeps off the screen, so 6 is hidden and printable
    // at once and hidden wins. Where N is a dictionary of states, AS picks one; without a match
    // the Off state is used, and without an Off nothing is drawn.
    const Annot annots[] = {
        {"/F 4 /AP << /N 5 0 R >>", {255, 0, 0}, "print flag"},
        {"/F 2 /AP << /N 5 0 R >>", kWhite, "hidden"},
        {"/F 32 /AP << /N 5 0 R >>", kWhite, "no view"},
        {"/F 6 /AP << /N 5 0 R >>", kWhite, "hidden and print"},
        {"/AS /Yes /AP << /N << /Yes 6 0 R /Off 7 0 R >> >>", {0, 255, 0}, "state named by AS"},
        {"/AP << /N << /Yes 6 0 R /Off 7 0 R >> >>", {0, 0, 255}, "no AS: Off"},
        {"/AS /Maybe /AP << /N << /Yes 6 0 R /Off 7 0 R >> >>", {0, 0, 255}, "AS names no state: Off"},
        {"/AS /Maybe /AP << /N << /Yes 6 0 R >> >>", kWhite, "no Off state"},
        {"/Subtype /Link /AP << /N 6 0 R >>", {0, 255, 0}, "link with an appearance"},
        {"", kWhite, "no appearance"},
        {"/AP << /N 8 0 R >>", kWhite, "appearance box without width"},
    };
    std::string refs;
    for (std::size_t i = 0; i < std::size(annots); ++i) {
        // Cells are 20 units wide and begin 30 units apart, which leaves 10 units of paper between
        // them. The eleventh runs from 310 to 330, inside the 360-unit page.
        double x = 10 + 30.0 * i;
        // Widget is the default subtype. A case that names its own must not get a second Subtype
        // key, whose effect in a dictionary would be undefined.
        std::string subtype = annots[i].entries.find("/Subtype") == std::string::npos ? "/Subtype /Widget " : "";
        objects.push_back("<< /Type /Annot " + subtype + "/Rect [" + std::to_string(x) + " 10 " + std::to_string(x + 20) +
                          " 30] " + annots[i].entries + " >>");
        // Four objects are the page's own and four are appearances, so annotation `i` is object 9
        // + i. Adding an appearance to the list would move this number.
        refs += std::to_string(9 + i) + " 0 R ";
    }
    auto doc = load(page_pdf("/MediaBox [0 0 360 40] /Annots [" + refs + "]", "", objects));
    auto page = render::render_page(doc, 0, 1);
    ASSERT_TRUE(page);
    for (std::size_t i = 0; i < std::size(annots); ++i) {
        // The 10-unit appearance is scaled onto the 20-unit Rect: its centre and corners are filled.
        auto x = static_cast<std::uint32_t>(10 + 30 * i);
        EXPECT_EQ(pixel(*page, x + 10, 20), annots[i].expected) << annots[i].name;
        // The point lies 18 units into the cell and 2 units below its top edge. An appearance
        // drawn at its own 10-unit size would not reach it, so this checks the scaling where the
        // centre alone could not.
        EXPECT_EQ(pixel(*page, x + 18, 12), annots[i].expected) << annots[i].name;
    }
}

// Each appearance uses one kind of resource and is followed by a plain blue square: both
// draw, whatever the first one's resources hold.
TEST(RenderPage, AppearancesDrawWithResourcesOfEveryKind) {
    // Wraps dictionary entries and data into a stream object with a matching Length. The entries
    // are passed without their angle brackets, which are added here.
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    // Each form carries the resource dictionary it is given, so a name such as CS0 can mean
    // different things in two forms of the same page, and a mix-up between them would show as a
    // wrong colour.
    auto form = [&](const std::string& resources, const std::string& content) {
        return stream("/Type /XObject /Subtype /Form /BBox [0 0 10 10] /Resources << " + resources + " >>", content);
    };
    // Both ends of the gradient are the same red and it is extended past its ends, so any point of
    // the square has one known colour and no interpolation has to be allowed for.
    const std::string red_shading =
        "<< /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 10 0] /Extend [true true] "
        "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [1 0 0] /N 1 >> >>";
    const std::string square = " 0 0 10 10 re f";
    // Objects 5 and 6 are shared: an ICC profile that cannot be read (its alternate is used)
    // and a form that paints through a colour space resource of its own.
    std::vector<std::string> objects = {
        stream("/N 3 /Alternate /DeviceRGB", "not a profile"),
        form("/ColorSpace << /CS0 /DeviceRGB >>", "/CS0 cs 1 0 0 sc" + square),
    };
    struct Kind {
        const char* name;
        std::string resources, content;
        Rgb expected;
    };
    // The indexed case picks entry 1 of its palette, the green one. The font case sets its text in
    // rendering mode 3, invisible, so the font is used but only the square leaves ink. Half-opaque
    // red over white paper gives 255, 128, 128.
    const Kind kinds[] = {
        {"named device colour space", "/ColorSpace << /CS0 /DeviceRGB >>", "/CS0 cs 1 0 0 sc" + square, {255, 0, 0}},
        {"ICC colour space", "/ColorSpace << /Cs1 [/ICCBased 5 0 R] >>", "/Cs1 cs 1 0 0 sc" + square, {255, 0, 0}},
        {"indexed colour space", "/ColorSpace << /CS0 [/Indexed /DeviceRGB 1 <FF000000FF00>] >>",
         "/CS0 cs 1 sc" + square, {0, 255, 0}},
        {"shading pattern", "/Pattern << /P0 << /PatternType 2 /Shading " + red_shading + " >> >>",
         "/Pattern cs /P0 scn" + square, {255, 0, 0}},
        {"shading", "/Shading << /Sh0 " + red_shading + " >>", "0 0 10 10 re W n /Sh0 sh", {255, 0, 0}},
        {"font", "/Font << /F0 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >>",
         "BT /F0 8 Tf 3 Tr 1 1 Td (x) Tj ET 1 0 0 rg" + square, {255, 0, 0}},
        {"form with its own colour space", "/XObject << /X0 6 0 R >>", "/X0 Do", {255, 0, 0}},
        {"graphics state", "/ExtGState << /G0 << /ca 0.5 >> >>", "/G0 gs 1 0 0 rg" + square, {255, 128, 128}},
    };
    // Two shared objects are already in the list, so the first kind's form is object 7. The eight
    // kinds take 7 to 14 and the blue form after them is 15.
    const std::size_t first = 5 + objects.size();
    for (const auto& kind : kinds) objects.push_back(form(kind.resources, kind.content));
    const std::size_t blue = 5 + objects.size();
    objects.push_back(form("", "0 0 1 rg" + square));
    std::string refs;
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        double x = 10 + 30.0 * i;
        // Annotations are listed in pairs, the kind's form and directly after it the blue one.
        // State left behind by the first, or an error that ended the drawing early, would
        // therefore show in the blue square.
        for (auto [y, ap] : {std::pair{10, first + i}, std::pair{40, blue}}) {
            // The number is worked out before the annotation is appended, when the list's size
            // still points at the place it will take: the first annotation is object 16.
            refs += std::to_string(5 + objects.size()) + " 0 R ";
            objects.push_back(fmt::format(
                "<< /Type /Annot /Subtype /Square /F 4 /Rect [{} {} {} {}] /AP << /N {} 0 R >> >>", x, y, x + 20,
                y + 20, ap));
        }
    }
    auto doc = load(page_pdf(fmt::format("/MediaBox [0 0 {} 70] /Annots [{}]", 10 + 30 * std::size(kinds), refs), "",
                             objects));
    auto page = render::render_page(doc, 0, 1);
    ASSERT_TRUE(page);
    // Allows each channel a difference of 3, since conversion through a profile's alternate space
    // or through half opacity may round differently from the exact colour. The blue squares are
    // compared exactly.
    auto near = [](Rgb a, Rgb b) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(a[c] - b[c]) > 3) return false;
        return true;
    };
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        auto x = static_cast<std::uint32_t>(20 + 30 * i);
        // Rows from the top: the resource's square at y 10..30 of the page, the plain one at 40..60.
        EXPECT_TRUE(near(pixel(*page, x, 50), kinds[i].expected)) << kinds[i].name;
        // The page is 70 units high, so image row 20 is at 50 units, in the upper square from 40
        // to 60, and row 50 is at 20 units, in the lower one.
        EXPECT_EQ(pixel(*page, x, 20), (Rgb{0, 0, 255})) << "the square after: " << kinds[i].name;
    }
}

// Comments without an appearance get the drawing this program gives them from their entries;
// what has neither an appearance nor such a drawing, or is hidden, stays undrawn. Each is alone
// on a 40 by 60 page; `at` is a point of it in page space.
TEST(RenderPage, CommentsWithoutAppearanceAreDrawnFromTheirEntries) {
    // The subtype is kept apart from the other entries, and `at` has its origin at the page's
    // bottom left, so a point can be compared directly with the Rect and the coordinates beside
    // it.
    struct Case {
        const char* name;
        std::string subtype, entries;
        std::pair<double, double> at;
        Rgb expected;
    };
    const Rgb red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
    // Colours follow from white paper: a blue highlight multiplied onto it gives 0, 0, 255 and at
    // half opacity 128, 128, 255. The underline of a quad from 10 to 50 lies at 10 + 40 / 7 =
    // 15.7, hence the point at 15.8. The polyline shows despite its empty Rect because its
    // vertices place it, while a square, stamp or text box without width has nothing to fill.
    const Case cases[] = {
        {"square's border", "Square", "/Rect [5 10 35 50] /C [1 0 0] /BS << /W 4 >>", {7, 30}, red},
        {"square's inside without IC", "Square", "/Rect [5 10 35 50] /C [1 0 0] /BS << /W 4 >>", {20, 30}, kWhite},
        {"square's fill", "Square", "/Rect [5 10 35 50] /C [1 0 0] /IC [0 1 0]", {20, 30}, green},
        {"circle's fill", "Circle", "/Rect [5 10 35 50] /C [0 0 1] /IC [0 0 1]", {20, 30}, blue},
        {"line", "Line", "/Rect [0 0 40 60] /L [5 30 35 30] /C [1 0 0] /Border [0 0 4]", {20, 30}, red},
        {"ink", "Ink", "/Rect [0 0 40 60] /InkList [[5 30 20 30 35 30]] /C [0 0 1] /BS << /W 4 >>", {20, 30},
         blue},
        {"polygon", "Polygon", "/Rect [0 0 40 60] /Vertices [5 10 35 10 20 50] /IC [0 1 0]", {20, 22}, green},
        {"polyline", "PolyLine", "/Rect [0 0 0 0] /Vertices [5 30 35 30] /C [1 0 0] /BS << /W 4 >>", {20, 30}, red},
        {"highlight, multiplied at full strength", "Highlight",
         "/Rect [0 0 40 60] /QuadPoints [5 50 35 50 5 10 35 10] /C [0 0 1]", {20, 30}, blue},
        {"highlight at its CA", "Highlight", "/Rect [0 0 40 60] /QuadPoints [5 50 35 50 5 10 35 10] /C [0 0 1] /CA 0.5",
         {20, 30}, {128, 128, 255}},
        {"highlight without C: black", "Highlight", "/Rect [0 0 40 60] /QuadPoints [5 50 35 50 5 10 35 10]", {20, 30},
         kBlack},
        {"highlight's rounded end", "Highlight", "/Rect [0 0 40 60] /QuadPoints [5 50 35 50 5 10 35 10] /C [0 0 1]",
         {2, 30}, blue},
        {"underline, a seventh up", "Underline", "/Rect [0 0 40 60] /QuadPoints [5 50 35 50 5 10 35 10] /C [1 0 0]",
         {20, 15.8}, red},
        {"square without C: not stroked", "Square", "/Rect [5 10 35 50] /BS << /W 4 >>", {7, 30}, kWhite},
        {"note's icon", "Text", "/Rect [5 30 25 50] /C [1 0 0]", {15, 46}, red},
        {"caret, 20 by 14 in the middle", "Caret", "/Rect [5 10 35 50] /C [0 0 1]", {20, 25}, blue},
        {"caret's notch", "Caret", "/Rect [5 10 35 50] /C [0 0 1]", {20, 12}, kWhite},
        {"caret beyond its size", "Caret", "/Rect [5 10 35 50] /C [0 0 1]", {7, 11}, kWhite},
        {"stamp's frame", "Stamp", "/Rect [2 10 38 50] /Name /Draft /C [0 0 1]", {2.5, 30}, blue},
        {"stamp's corner inside the frame", "Stamp", "/Rect [2 10 38 50] /Name /Draft /C [0 0 1]", {6, 46}, kWhite},
        {"stamp of no size", "Stamp", "/Rect [2 10 2 50] /Name /Draft", {2, 30}, kWhite},
        {"stamp without a name: a draft", "Stamp", "/Rect [2 10 38 50] /C [0 0 1]", {2.5, 30}, blue},
        {"text box without C: not filled", "FreeText", "/Rect [2 10 38 50] /Contents (a)", {30, 14}, kWhite},
        {"text box filled with C", "FreeText", "/Rect [2 10 38 50] /Contents (a) /C [0 1 0]", {30, 14}, green},
        {"text box's frame", "FreeText", "/Rect [2 10 38 50] /Contents (a)", {2.5, 30}, {0, 0, 0}},
        {"text box's frame in its text colour", "FreeText", "/Rect [2 10 38 50] /Contents (a) /DA (/Helv 9 Tf 1 0 0 rg)",
         {2.5, 30}, red},
        {"text box of no size", "FreeText", "/Rect [2 10 2 50] /Contents (a)", {2, 30}, kWhite},
        {"link", "Link", "/Rect [5 10 35 50] /C [1 0 0] /Border [0 0 4]", {7, 30}, kWhite},
        {"hidden square", "Square", "/F 2 /Rect [5 10 35 50] /IC [0 1 0]", {20, 30}, kWhite},
        {"popup", "Popup", "/Rect [5 10 35 50] /C [1 0 0]", {20, 30}, kWhite},
        {"square with no size", "Square", "/Rect [5 10 5 10] /IC [0 1 0]", {5, 10}, kWhite},
    };
    for (const auto& c : cases) {
        // The comment is object 5, alone on its page, so whatever ink the probe point shows can
        // come from nothing else.
        auto doc = load(page_pdf("/MediaBox [0 0 40 60] /Annots [5 0 R]", "",
                                 {"<< /Type /Annot /Subtype /" + c.subtype + " " + c.entries + " >>"}));
        auto page = render::render_page(doc, 0, 1);
        ASSERT_TRUE(page) << c.name;
        // Page heights count from the bottom and image rows from the top, so the row is 60 less
        // the height, cut to a whole pixel: 60 - 15.8 = 44.2 reads row 44, which covers the page
        // from 15 to 16.
        Rgb got = pixel(*page, static_cast<std::uint32_t>(c.at.first), static_cast<std::uint32_t>(60 - c.at.second));
        bool near = true;
        for (int k = 0; k < 3; ++k) near = near && std::abs(got[k] - c.expected[k]) <= 4;
        EXPECT_TRUE(near) << c.name << ": " << int(got[0]) << " " << int(got[1]) << " " << int(got[2]);
    }
}

// Comments without an appearance look as mutool draws them, over text so that opacity and
// blending show: each kind within 1 % of the pixels. (Stamps are left out: the readers draw
// them each in their own style, mutool's a framed Times word, Poppler's a picture.)
TEST(RenderPage, CommentsWithoutAppearanceLookAsMutoolDrawsThem) {
    // Any exit code but 127 counts as mutool being there, 127 being the shell's convention for a
    // command that was not found.
    TEST_NEEDS(test::run({"mutool", "-v"}).exit_code != 127, "mutool");
    test::TempDir dir;
    // Many cases leave out a colour, a width or a quad's usual corner order on purpose: the
    // defaults chosen for absent entries have to agree with mutool too, not just the shapes.
    const char* cases[] = {
        "/Subtype /Highlight /Rect [18 95 160 118] /QuadPoints [20 116 158 116 20 96 158 96] /C [1 1 0]",
        "/Subtype /Highlight /Rect [18 95 160 118] /QuadPoints [20 116 158 116 20 96 158 96]",
        "/Subtype /Highlight /Rect [18 60 160 118] /QuadPoints [20 116 158 116 20 96 158 96 20 86 100 86 20 66 100 66] "
        "/C [0 1 0] /CA 0.5",
        "/Subtype /Highlight /Rect [18 18 160 160] /QuadPoints [40 20 60 40 20 40 40 60] /C [1 0 1]",
        "/Subtype /Underline /Rect [18 95 160 118] /QuadPoints [20 116 158 116 20 96 158 96] /C [1 0 0]",
        "/Subtype /StrikeOut /Rect [18 95 160 118] /QuadPoints [20 116 158 116 20 96 158 96] /C [0 0 1] /CA 0.5",
        "/Subtype /Squiggly /Rect [18 95 160 118] /QuadPoints [20 116 158 116 20 96 158 96] /C [1 0 0]",
        "/Subtype /Caret /Rect [0 0 200 200]",
        "/Subtype /Caret /Rect [60 60 140 140] /C [1 0 0] /CA 0.5",
        "/Subtype /FreeText /Rect [0 0 200 200]",
        "/Subtype /FreeText /Rect [40 120 160 170] /C [1 0 0] /Contents (Hello there)",
        "/Subtype /FreeText /Rect [40 120 160 170] /DA (/Helv 9 Tf 0 0 1 rg) /Border [0 0 3] /Contents (Blue small text)",
        "/Subtype /FreeText /Rect [20 60 180 170] /Q 2 /DA (0 0.5 0 rg /Helv 14 Tf) /C [0.9 0.9 0.9] /CA 0.5 "
        "/Contents (Right aligned words that wrap over lines)",
        "/Subtype /Square /Rect [30 30 170 90] /C [0 0 1] /IC [1 1 0] /BS << /W 3 >>",
        "/Subtype /Square /Rect [30 30 170 90] /IC [0 0 1] /CA 0.5",
        "/Subtype /Circle /Rect [30 30 170 90] /C [1 0 0] /BS << /W 2 >>",
        "/Subtype /Line /Rect [10 10 190 190] /L [20 20 180 180] /LE [/None /ClosedArrow] /C [1 0 0] /IC [1 0 0]",
        "/Subtype /Line /Rect [10 10 190 190] /L [20 20 180 180]",
        "/Subtype /Ink /Rect [10 10 190 190] /InkList [[20 20 60 100 100 40 180 180]] /C [0 0 1] /CA 0.4 /BS << /W 6 >>",
        "/Subtype /Polygon /Rect [10 10 190 190] /Vertices [20 20 180 20 100 180] /C [0 0 1] /IC [0 1 0]",
        "/Subtype /PolyLine /Rect [10 10 190 190] /Vertices [20 20 180 20 100 180] /C [0 0 1] /BS << /W 4 >>",
        "/Subtype /Text /Rect [50 150 70 170] /C [1 1 0]",
    };
    for (const char* annot : cases) {
        const std::string bytes =
            page_pdf("/MediaBox [0 0 200 200] /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R]",
                     "BT /F1 14 Tf 20 100 Td (Some text under it) Tj ET",
                     {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", std::string("<< /Type /Annot ") + annot + " >>"});
        test::write_file(dir / "comment.pdf", bytes);
        // 72 dots an inch is one pixel a unit, the same as scale 1 for our own picture, so the two
        // are compared pixel by pixel without resampling.
        auto theirs = test::mutool_render(dir / "comment.pdf", 1, 72);
        ASSERT_EQ(theirs.width, 200) << annot;
        auto doc = load(bytes);
        auto ours = render::render_page(doc, 0, 1);
        ASSERT_TRUE(ours) << annot;
        ASSERT_EQ(ours->width, 200u) << annot;
        std::size_t differing = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 200; ++x) {
                // The helper's pixel is one number with red in bits 16 to 23, green in 8 to 15 and
                // blue in 0 to 7, so it is taken apart before it is compared with our three bytes.
                const unsigned t = theirs.pixel(x, y);
                const Rgb o = pixel(*ours, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
                const int d = std::max({std::abs(int(t >> 16) - o[0]), std::abs(int((t >> 8) & 255) - o[1]),
                                        std::abs(int(t & 255) - o[2])});
                // A pixel counts as different when its worst channel is off by more than 24 of
                // 255. Small differences in edge smoothing stay below that, while a shifted line
                // or a wrong colour does not.
                if (d > 24) ++differing;
            }
        EXPECT_LE(differing, 400u) << annot;  // 1 % of 200 × 200
    }
}

// Loading a page makes the renderer library synthesise appearances for comments that have
// none, and a later load wrote them (and a new Rect) into annotation dictionaries held
// directly in Annots: the second picture of the same page differed from the first.
TEST(RenderPage, APageDrawsAndReadsAlikeEveryTimeItIsLoaded) {
    // None of these has an AP entry, and each is written straight into the page's Annots array
    // below rather than as an object of its own, which is the arrangement where a changed
    // dictionary would stay with the page.
    const char* annots[] = {
        "<< /Type /Annot /Subtype /Ink /C [1 1 0] /Border [0 0 1] /Rect [70 40 90 20] "
        "/InkList [[5 30 20 50 35 30]] >>",
        "<< /Type /Annot /Subtype /Highlight /C [1 1 0] /Rect [60 60 80 70] "
        "/QuadPoints [5 50 35 50 5 40 35 40] >>",
        "<< /Type /Annot /Subtype /Text /Contents (note) /Rect [20 58 23 55] >>",
        "<< /Type /Annot /Subtype /FreeText /Contents (words) /DA (/Helv 8 Tf 0 g) /Rect [2 2 38 20] >>",
    };
    for (const char* annot : annots) {
        auto bytes = page_pdf(std::string("/MediaBox [0 0 40 60] /Resources << /Font << /F1 5 0 R >> >> /Annots [") +
                                  annot + "]",
                              "BT /F1 10 Tf 5 42 Td (Line) Tj ET",
                              {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
        auto doc = load(bytes);
        // A second document from the same bytes supplies the reference, so what its page loads may
        // do cannot touch the document that is loaded over and over.
        auto fresh = load(bytes);
        auto first = render::render_page(fresh, 0, 2, {}, render::PixelFormat::rgb);
        auto first_text = render::page_text(fresh, 0);
        auto first_boxes = render::painted_boxes(fresh, 0);
        ASSERT_TRUE(first && first_text && first_boxes) << annot;
        // Each round calls for the picture, the text and the painted boxes in turn, so a change
        // made by one of the three would reach the other two in the same round or the next.
        for (int round = 0; round < 3; ++round) {
            auto page = render::render_page(doc, 0, 2, {}, render::PixelFormat::rgb);
            auto text = render::page_text(doc, 0);
            auto boxes = render::painted_boxes(doc, 0);
            ASSERT_TRUE(page && text && boxes) << annot;
            // Compared inside EXPECT_TRUE so that a mismatch prints the annotation and the round,
            // not two whole pixel buffers.
            EXPECT_TRUE(page->pixels == first->pixels) << annot << ", load " << round + 1;
            EXPECT_EQ(text->glyphs.size(), first_text->glyphs.size()) << annot << ", load " << round + 1;
            EXPECT_TRUE(*boxes == *first_boxes) << annot << ", load " << round + 1;
        }
    }
}

// A text box without an appearance shows its Contents, wrapped inside its frame, at DA's size
// or 12 points without a DA; its text is found like any page text.
TEST(RenderPage, TextBoxesWithoutAppearanceShowTheirText) {
    // `dark_inside` serves for both checks of a case: whether ink is found within the frame, and
    // whether the word is found in the text layer.
    struct Case {
        const char* name;
        std::string entries;
        bool dark_inside;
    };
    const Case cases[] = {
        {"no DA", "/Contents (Mmm mmm mmm mmm)", true},
        {"DA with a size", "/Contents <FEFF004D006D006D> /DA (/Helv 20 Tf 0 g)", true},
        {"no text", "/Contents ()", false},
    };
    for (const auto& c : cases) {
        auto doc = load(page_pdf("/MediaBox [0 0 100 60] /Annots [5 0 R]", "",
                                 {"<< /Type /Annot /Subtype /FreeText /Rect [2 2 98 58] " + c.entries + " >>"}));
        auto page = render::render_page(doc, 0, 1);
        ASSERT_TRUE(page) << c.name;
        int dark = 0;
        // The Rect runs from 2 to 98 and from 2 to 58. Starting 4 units further in on each side
        // leaves the frame out of the count, so the dark pixels must come from letters.
        for (std::uint32_t y = 6; y < 54; ++y)
            for (std::uint32_t x = 6; x < 94; ++x) dark += pixel(*page, x, y)[0] < 100 ? 1 : 0;
        // More than 20 dark pixels stand for text. The case with empty Contents must stay at or
        // below that, which also shows that the frame does not reach into the counted area.
        EXPECT_EQ(dark > 20, c.dark_inside) << c.name << ": " << dark;
        auto text = render::page_text(doc, 0);
        ASSERT_TRUE(text) << c.name;
        // The same word is looked for in the text layer, so a box that paints its letters without
        // entering them as text would fail here.
        EXPECT_EQ(!render::find_text(*text, "Mmm", 0).empty(), c.dark_inside) << c.name;
    }
}

// Characters Helvetica lacks are set in a face that has them, and read back as written.
TEST(RenderPage, TextBoxesShowCharactersBeyondLatin1) {
    // The Contents string begins with a UTF-16 byte order mark, which is how a PDF text string
    // carries characters that a one-byte encoding has no place for.
    auto doc = load(page_pdf("/MediaBox [0 0 200 60] /Annots [5 0 R]", "",
                             {"<< /Type /Annot /Subtype /FreeText /Rect [2 2 198 58] /Contents "
                              "<FEFF005A0061014201050063007A006E0069006B0020041604100020039A00204E2D6587> >>"}));
    auto text = render::page_text(doc, 0);
    ASSERT_TRUE(text);
    // The expected literal is split after an escape because a hexadecimal escape takes in as many
    // hex digits as follow it: written in one piece, the letter c would become part of the escape.
    EXPECT_EQ(render::plain_text(*text, 0, text->glyphs.size()), "Za\xC5\x82\xC4\x85" "cznik \xD0\x96\xD0\x90 \xCE\x9A "
                                                                  "\xE4\xB8\xAD\xE6\x96\x87");
    auto page = render::render_page(doc, 0, 2);
    ASSERT_TRUE(page);
    // Each character is drawn: ink in the place of the last one, the second Han character.
    const double x = text->glyphs.back().quad[0].x, y = text->glyphs.back().quad[0].y;
    int dark = 0;
    // `x` and `y` are the lower left corner of the last glyph. At scale 2 on a page 60 units high,
    // the loops cover the 9 units above that corner and 12 units to its right. The text layer
    // alone could name the character even if the face had no shape for it, hence the count of ink.
    for (std::uint32_t py = static_cast<std::uint32_t>(2 * (60 - y - 9)); py < 2 * (60 - y); ++py)
        for (std::uint32_t px = static_cast<std::uint32_t>(2 * x); px < 2 * (x + 12); ++px) dark += pixel(*page, px, py)[0] < 100;
    EXPECT_GT(dark, 20);
}

TEST(RenderPage, MissingPageIsAnErrorOfThatCall) {
    // The document has one page. Index 3 is refused with a message that counts from one, page 4,
    // and the last line draws page 0 with the same document to show that the failed call left it
    // usable.
    auto doc = load(page_pdf("/MediaBox [0 0 10 10]", ""));
    auto page = render::render_page(doc, 3, 1);
    ASSERT_FALSE(page);
    EXPECT_EQ(page.error().kind, core::pdf::CoreErrorKind::Invalid);
    EXPECT_EQ(core::pdf::core_error_text(page.error()), "page 4 does not exist");
    EXPECT_TRUE(render::render_page(doc, 0, 1));
}

// A buffer handed in for reuse never shows through: whatever it held and whatever its size,
// the picture equals one drawn into fresh memory, and memory of the exact size is kept.
// MuPDF's own page loader builds appearance streams for the page's annotations, always for an
// unsigned signature field; a page loaded for one of the walks builds none.
TEST(RenderPage, APageLoadedForAWalkBuildsNoAppearances) {
    // The form is empty and the widget is a signature field without a value. It already has a
    // normal appearance, so a page loader that builds one here does so in spite of it.
    auto doc = load(page_pdf("/MediaBox [0 0 100 60] /Annots [6 0 R]", "",
                             {"<< /Type /XObject /Subtype /Form /BBox [0 0 40 20] /Length 0 >>\nstream\n\nendstream",
                              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Sign here) /Rect [10 10 50 30] "
                              "/AP << /N 5 0 R >> >>"}));
    // Goes below the display interface to the MuPDF context and document it holds, since whether
    // appearances were built cannot be read from a rendered picture.
    fz_context* ctx = doc.state().ctx.get();
    pdf_document* pdf = doc.state().doc;
    // Loads page 0 in one of the two ways and tells whether the document then has a local
    // cross-reference table, the place where MuPDF keeps objects it synthesises apart from those
    // of the file.
    auto loads_aside = [&](bool walked) {
        // MuPDF's try and catch are built on setjmp and longjmp. A local that is changed inside
        // the try block and read after a jump has an indeterminate value unless it is volatile.
        pdf_page* volatile page = nullptr;
        volatile bool aside = false;
        fz_try(ctx) {
            page = walked ? render::load_walked_page(ctx, pdf, 0) : pdf_load_page(ctx, pdf, 0);
            aside = pdf->local_xref != nullptr;
        }
        // Runs whether or not the load threw. The page pointer starts as null, so after a failed
        // load it is null that is handed to the drop.
        fz_always(ctx) {
            render::drop_walked_page(ctx, pdf, page);
        }
        // A caught error is recorded as a test failure instead of leaving the function. `aside`
        // then keeps its false, so the failure has to be added here or the second expectation
        // could pass because of it.
        fz_catch(ctx) {
            ADD_FAILURE() << fz_caught_message(ctx);
        }
        return aside;
    };
    // The ordinary load comes first and must build something: that proves the fixture provokes it,
    // without which the second check would mean nothing. The walked load then runs on the same
    // document, so it also needs the first load's table to be gone by then.
    EXPECT_TRUE(loads_aside(false));
    EXPECT_FALSE(loads_aside(true));
}

// A part of the picture is those pixels of the whole one, on a turned page too: annotations
// inside it, across its edges, just beside it (their anti-aliased edge) and drawn from their
// entries all show as they do there, and those elsewhere are left out.
TEST(RenderPage, APartIsThosePixelsOfTheWholePicture) {
    // Blue with a red border inside it, so that a part whose contents are shifted by a pixel
    // differs at the border and not just at the outer edge.
    const std::string square = "0 0 1 rg 0 0 10 10 re f 1 0 0 RG 2 w 1 1 8 8 re S";
    std::vector<std::string> objects = {
        "<< /Type /XObject /Subtype /Form /BBox [0 0 10 10] /Length " + std::to_string(square.size()) +
            " >>\nstream\n" + square + "\nendstream",
        "<< /Type /Annot /Subtype /Widget /Rect [10.3 10.3 30.6 30.6] /AP << /N 5 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /Rect [45 5 85 25] /AP << /N 5 0 R >> >>",
        "<< /Type /Annot /Subtype /Widget /Rect [5 40 95 55] /AP << /N 5 0 R >> >>",
        "<< /Type /Annot /Subtype /Square /C [0 1 0] /Border [0 0 3] /Rect [60 30 90 50] >>",
    };
    for (const char* turn : {"", "/Rotate 90"}) {
        auto doc = load(page_pdf(std::string("/MediaBox [0 0 100 60] ") + turn + " /Annots [6 0 R 7 0 R 8 0 R 9 0 R]",
                                 "0.5 g 0 0 100 3 re f", objects));
        auto whole = render::render_page(doc, 0, 2, {}, render::PixelFormat::rgb);
        ASSERT_TRUE(whole) << turn;
        // On the turned page the first widget covers pixels 20.6 to 61.2 both ways. The part from
        // 21 to 61 cuts through its soft edges, and the one from 62 to 64 begins just beyond them.
        // No part reaches past 120 except the whole picture, so each fits both the 200 by 120 and
        // the 120 by 200 picture.
        const render::PicturePart parts[] = {
            {0, 0, whole->width, whole->height}, {0, 0, 40, 40},  {21, 21, 61, 61}, {61, 0, 90, 30},
            {90, 30, 120, 90},                   {62, 62, 64, 64}, {90, 90, 120, 120}};
        for (const auto& part : parts) {
            auto drawn = render::render_page(doc, 0, 2, {}, render::PixelFormat::rgb, render::Usage::view, part);
            ASSERT_TRUE(drawn) << turn;
            // The far edges are exclusive, so a part from 21 to 61 is 40 pixels wide. They are
            // held to the picture's own size before the expected size is worked out.
            const auto x1 = std::min(part.x1, whole->width), y1 = std::min(part.y1, whole->height);
            ASSERT_EQ(drawn->width, x1 - part.x0);
            ASSERT_EQ(drawn->height, y1 - part.y0);
            std::size_t differing = 0;
            // Walks the part in the whole picture's coordinates. The drawn part has its own origin
            // and row length, so its index subtracts `x0` and `y0` and multiplies by its own
            // width; both buffers have three bytes a pixel.
            for (std::uint32_t y = part.y0; y < y1; ++y)
                for (std::uint32_t x = part.x0; x < x1; ++x)
                    differing += std::memcmp(whole->pixels.data() + (std::size_t{y} * whole->width + x) * 3,
                                             drawn->pixels.data() + (std::size_t{y - part.y0} * drawn->width + x - part.x0) * 3,
                                             3) != 0;
            EXPECT_EQ(differing, 0u) << turn << " part " << part.x0 << "," << part.y0 << " to " << part.x1 << "," << part.y1;
        }
    }
}

TEST(RenderPage, AReusedBufferGivesTheSamePictureAsAFreshOne) {
    auto doc = load(page_pdf("/MediaBox [0 0 40 30]", "0 0 0 rg 5 5 10 10 re f 1 0 0 rg 25 15 10 10 re f"));
    auto fresh = render::render_page(doc, 0, 2);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->width, 80u);
    ASSERT_EQ(fresh->height, 60u);
    const std::size_t bytes = fresh->pixels.size();
    // `stale` fills the buffer that is handed in, and `kept` says whether its memory must come
    // back as the picture's. `size` is in bytes and is measured against the 19,200 that a picture
    // of 80 by 60 needs.
    struct Case {
        const char* name;
        std::size_t size;
        std::uint8_t stale;
        bool kept;
    };
    const Case cases[] = {
        {"exact size, an earlier picture's dark pixels", bytes, 0x20, true},
        {"exact size, transparent zeros", bytes, 0x00, true},
        {"too small", bytes / 3 + 1, 0x00, false},
        {"empty", 0, 0x00, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> reuse(c.size, c.stale);
        // The address is noted before the vector is moved into the call, as the vector is not to
        // be read afterwards. If the picture's data has this address, the memory was used again
        // and not copied.
        const std::uint8_t* memory = reuse.data();
        auto again = render::render_page(doc, 0, 2, std::move(reuse));
        ASSERT_TRUE(again) << c.name;
        EXPECT_EQ(again->width, fresh->width) << c.name;
        EXPECT_EQ(again->height, fresh->height) << c.name;
        EXPECT_EQ(again->pixels.size(), bytes) << c.name;
        EXPECT_TRUE(again->pixels == fresh->pixels) << c.name;
        // Checked for buffers of the exact size alone. For the others a new allocation is allowed
        // to land anywhere, so nothing is said about their address.
        if (c.kept) { EXPECT_EQ(again->pixels.data(), memory) << c.name; }
    }
    // The fixture has both paper and ink for stale pixels to show on.
    EXPECT_EQ(pixel(*fresh, 1, 1), kWhite);
    // At scale 2 this pixel is the page point 10 from the left and 30 - 20 = 10 from the bottom,
    // inside the black square from 5 to 15.
    EXPECT_EQ(pixel(*fresh, 20, 40), kBlack);
}

TEST(RenderPage, TheRgbaPictureIsTheRgbOneWithOpaqueAlpha) {
    // Ink in every corner, so the first and last pixels of the spread show; the sizes put a
    // part block at the start of the buffer (or none) and whole blocks behind it.
    auto doc = load(page_pdf("/MediaBox [0 0 97 61]",
                             "0.2 0.4 0.6 rg 0 0 3 3 re f 0.9 0.1 0.3 rg 94 0 3 3 re f 0 0.5 0 rg 0 58 3 3 re f "
                             "1 1 0 rg 40 20 30 25 re f"));
    // The sides 97 and 61 are odd, and the scales change the pixel count further, so spreading
    // three bytes into four has to work for lengths that are no multiple of a block.
    for (float scale : {0.5f, 1.0f, 2.0f, 3.7f}) {
        auto rgb = render::render_page(doc, 0, scale, {}, render::PixelFormat::rgb);
        auto rgba = render::render_page(doc, 0, scale, {}, render::PixelFormat::rgba);
        ASSERT_TRUE(rgb && rgba) << scale;
        ASSERT_EQ(rgba->width, rgb->width) << scale;
        ASSERT_EQ(rgba->height, rgb->height) << scale;
        const std::size_t count = std::size_t{rgb->width} * rgb->height;
        ASSERT_EQ(rgb->pixels.size(), count * 3) << scale;
        ASSERT_EQ(rgba->pixels.size(), count * 4) << scale;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // Pixel `i` starts at byte 3i in one buffer and 4i in the other. Its three colours
            // must be equal to the last bit and the fourth byte fully opaque.
            const bool same = rgba->pixels[i * 4] == rgb->pixels[i * 3] && rgba->pixels[i * 4 + 1] == rgb->pixels[i * 3 + 1] &&
                              rgba->pixels[i * 4 + 2] == rgb->pixels[i * 3 + 2] && rgba->pixels[i * 4 + 3] == 255;
            if (!same) ++differing;
        }
        EXPECT_EQ(differing, 0u) << scale;
        // Not a blank page: the corners carry their ink.
        EXPECT_NE(rgba->pixels[0] | (rgba->pixels[1] ^ 255), 0) << scale;
        // The last pixel carries the ink of the bottom right square, whose green is 0.1 × 255,
        // about 26. Paper would read 255, so a value below 200 shows that the ink reached the end
        // of the buffer.
        EXPECT_LT(rgba->pixels[(count - 1) * 4 + 1], 200) << scale;
    }
}

// The grey picture text recognition reads: one byte a pixel, each the luminance of the RGB
// picture's pixel (within rounding), white paper white.
TEST(RenderPage, TheGreyPictureIsTheLuminanceOfTheRgbOne) {
    // Red, green and blue bars side by side test each weight of the luminance alone, and the
    // half-grey square tests that equal channels keep their value.
    auto doc = load(page_pdf("/MediaBox [0 0 97 61]",
                             "1 0 0 rg 0 0 30 30 re f 0 1 0 rg 30 0 30 30 re f 0 0 1 rg 60 0 30 30 re f "
                             "0.5 g 0 40 20 20 re f"));
    auto rgb = render::render_page(doc, 0, 1.5f, {}, render::PixelFormat::rgb);
    auto grey = render::render_page(doc, 0, 1.5f, {}, render::PixelFormat::grey);
    ASSERT_TRUE(rgb && grey);
    EXPECT_EQ(grey->format, render::PixelFormat::grey);
    ASSERT_EQ(grey->width, rgb->width);
    ASSERT_EQ(grey->height, rgb->height);
    const std::size_t count = std::size_t{rgb->width} * rgb->height;
    ASSERT_EQ(grey->pixels.size(), count);
    int worst = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const double luminance =
            0.3 * rgb->pixels[i * 3] + 0.59 * rgb->pixels[i * 3 + 1] + 0.11 * rgb->pixels[i * 3 + 2];
        // The difference is cut to a whole number before it is compared, so the limit of 2 below
        // accepts anything under 3 grey levels.
        worst = std::max(worst, static_cast<int>(std::abs(luminance - grey->pixels[i])));
    }
    EXPECT_LE(worst, 2);
    // Red, green and blue ink come out as three different greys, the paper as white.
    const std::uint32_t w = grey->width;
    // Takes points from the left and the top and turns them into an index at 1.5 pixels a point,
    // with one byte a pixel. The point (15, 45) is 61 - 45 = 16 above the bottom, inside the bars
    // that are 30 high.
    const auto at = [&](double x, double y) { return grey->pixels[static_cast<std::size_t>(y * 1.5) * w + static_cast<std::size_t>(x * 1.5)]; };
    // The expected greys are the weights applied to pure colours: 0.3 × 255 = 76.5 for red, 0.59 ×
    // 255 = 150.5 for green and 0.11 × 255 = 28.1 for blue.
    EXPECT_NEAR(at(15, 45), 76, 3);   // red: points from the left and from the top
    EXPECT_NEAR(at(45, 45), 150, 3);  // green
    EXPECT_NEAR(at(75, 45), 28, 3);   // blue
    EXPECT_EQ(at(80, 10), 255);       // paper
}

TEST(RenderPage, EachThreadRendersWithItsOwnDocument) {
    auto bytes = core::pdf::read_file_bytes(test::corpus_dir() / "pdf" / "004-pdflatex-4-pages_pdflatex-4-pages.pdf");
    ASSERT_TRUE(bytes);
    auto buffer = shared(*bytes);
    // Both vectors have their four places before a thread starts, and thread `t` writes to place
    // `t` alone. Nothing moves or is shared for writing, so no lock is needed.
    std::vector<std::vector<std::uint8_t>> results(4);
    std::vector<std::string> texts(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The loop variable is captured by value: by reference, a thread could read it after the
        // loop had moved on. The byte buffer is shared read-only, while each thread parses it into
        // a document of its own.
        threads.emplace_back([&, t] {
            auto doc = render::load_for_display(buffer);
            // Gives up quietly, leaving this thread's places empty. The comparison after the joins
            // reports it, since an empty result differs from a filled one.
            if (!doc) return;
            for (std::size_t p = 0; p < doc->page_count(); ++p) {
                auto page = render::render_page(*doc, p, 0.5f);
                // Pixels are kept for the second page alone, but each page is rendered, and the
                // text of each is added up in page order.
                if (page && p == 1) results[t] = page->pixels;
                auto text = render::page_text(*doc, p);
                if (text) texts[t] += render::plain_text(*text, 0, text->glyphs.size());
            }
        });
    }
    // The results may be read only after the joins, which also make the threads' writes visible
    // here.
    for (auto& t : threads) t.join();
    // The first thread's results must hold something before the others are compared with them, or
    // four failed loads would count as agreement.
    ASSERT_FALSE(results[0].empty());
    ASSERT_GT(texts[0].size(), 1000u);
    for (int t = 1; t < 4; ++t) {
        EXPECT_EQ(results[t], results[0]);
        EXPECT_EQ(texts[t], texts[0]);
    }
}

// Damaged files either fail to load with the display error or render page by page; nothing
// takes the process down.
TEST(RenderCorpus, DamagedFilesFailCleanly) {
    for (const auto& file : test::damaged_files()) {
        auto bytes = core::pdf::read_file_bytes(file);
        ASSERT_TRUE(bytes);
        auto doc = render::load_for_display(shared(*bytes));
        if (!doc) {
            // Encryption the renderer cannot open without a password asks for one.
            if (doc.error().kind == core::pdf::CoreErrorKind::PasswordRequired) {
                // A request for a password is an accepted outcome, but its text must be exactly
                // that of its kind. It is handled before the prefix check because this text has no
                // prefix.
                EXPECT_EQ(core::pdf::core_error_text(doc.error()),
                          core::pdf::core_error_kind_text(core::pdf::CoreErrorKind::PasswordRequired)) << file;
                continue;
            }
            EXPECT_EQ(core::pdf::core_error_text(doc.error()).rfind("cannot display this document: ", 0), 0u) << file;
            continue;
        }
        // At most five pages of a file are tried. A page that fails is accepted; one that succeeds
        // must have a buffer that matches its stated size. The text call's result is dropped,
        // since returning at all is what it is asked to do.
        for (std::size_t p = 0; p < std::min<std::size_t>(doc->page_count(), 5); ++p) {
            auto page = render::render_page(*doc, p, 0.5f);
            if (page) {
                EXPECT_EQ(page->pixels.size(), std::size_t{page->width} * page->height * 4) << file;
            }
            (void)render::page_text(*doc, p);
        }
    }
}

// The bytes the renderer sees for a corpus file: encrypted files are shown from their
// decrypted snapshot, as the program does.
std::string display_bytes(const fs::path& file) {
    // An empty string is the sign for failure on each path: file not read, not opened or not
    // written. The caller checks for it before going on.
    auto bytes = core::pdf::read_file_bytes(file);
    if (!bytes) return {};
    // The file's name decides: one without the word "password" in it is returned unchanged, so a
    // newly added encrypted file needs that word to be decrypted here.
    if (file.filename().string().find("password") == std::string::npos) return *bytes;
    auto opened = core::pdf::open_pdf(*bytes, "openpassword");
    if (!opened) return {};
    auto snapshot = core::pdf::serialize_pdf(opened->document);
    return snapshot ? *snapshot : std::string();
}

// Annotations that carry no appearance are drawn by each program with drawings of its own
// making (ours are checked by the tests above and against the peers on their own). For the
// comparison they are flagged Hidden in the copy both programs draw, so every other pixel is
// still compared.
std::string without_made_up_appearances(const std::string& bytes) {
    // Bytes the object model cannot open are returned as they came, so the comparison still takes
    // place, just without any flags changed.
    auto opened = core::pdf::open_pdf(bytes, std::nullopt);
    if (!opened) return bytes;
    QPDF& q = opened->document.qpdf();
    bool changed = false;
    for (auto page : q.getAllPages()) {
        auto annots = QPDFObjectHandle(page).getKey("/Annots");
        if (!annots.isArray()) continue;
        for (auto& annot : annots.getArrayAsVector()) {
            if (!annot.isDictionary()) continue;
            // AP may be absent or not a dictionary. A null object stands in then, which fails both
            // type checks below and leaves the annotation marked as having no usable appearance.
            auto normal = annot.getKey("/AP").isDictionary() ? annot.getKey("/AP").getKey("/N") : QPDFObjectHandle::newNull();
            bool usable = normal.isStream();
            if (normal.isDictionary()) {
                auto state = annot.getKey("/AS");
                // The same choice the renderer makes among states: the one AS names if it is a
                // stream, otherwise Off. An annotation for which neither exists has nothing of its
                // own to show.
                usable = (state.isName() && normal.getKey(state.getName()).isStream()) || normal.getKey("/Off").isStream();
            }
            if (usable) continue;
            long long flags = annot.getKey("/F").isInteger() ? annot.getKey("/F").getIntValue() : 0;
            // Sets the Hidden bit and keeps the others: print, 4, becomes 6. Replacing the value
            // outright would also drop flags that both programs respect.
            annot.replaceKey("/F", QPDFObjectHandle::newInteger(flags | 2));
            changed = true;
        }
    }
    // With this entry a reader is asked to build form field appearances anew, even for fields that
    // have one, so it is taken out for the comparison.
    auto form = q.getRoot().getKey("/AcroForm");
    if (form.isDictionary() && form.hasKey("/NeedAppearances")) {
        form.removeKey("/NeedAppearances");
        changed = true;
    }
    // A file that needed no change keeps its original bytes and is compared as it is, not as the
    // object model would write it.
    if (!changed) return bytes;
    auto out = core::pdf::serialize_pdf(opened->document);
    return out ? *out : bytes;
}

TEST(RenderCorpus, PagesMatchMutoolDraw) {
    test::TempDir dir;
    for (const auto& file : test::corpus_pdfs()) {
        std::string bytes = display_bytes(file);
        ASSERT_FALSE(bytes.empty()) << file;
        std::string compared = without_made_up_appearances(bytes);
        // Our renderer gets the same bytes in memory that mutool reads from this file, so a
        // difference can only come from the drawing.
        test::write_file(dir / "in.pdf", compared);
        auto doc = load(compared);
        // Long files: every fifth page keeps the run short.
        std::size_t step = doc.page_count() > 20 ? 5 : 1;
        // The worst page is kept as a fraction, differing over total. The total starts at 1 so
        // that the division in the closing report is defined even if no page was drawn.
        std::size_t worst_diff = 0, worst_total = 1;
        // A file of 117 pages is drawn at indices 0, 5, 10 and so on up to 115, which makes 24
        // pages.
        for (std::size_t p = 0; p < doc.page_count(); p += step) {
            auto ours = render::render_page(doc, p, 1);
            ASSERT_TRUE(ours) << file;
            fs::path theirs_path = dir / "page.png";
            // Our page index counts from zero and mutool's from one. At 72 dots an inch its
            // picture has one pixel a unit, as ours has at scale 1.
            auto r = test::run({"mutool", "draw", "-q", "-r", "72", "-o", theirs_path.string(), (dir / "in.pdf").string(),
                                std::to_string(p + 1)});
            ASSERT_EQ(r.exit_code, 0) << r.out;
            auto theirs = read_png(theirs_path);
            ASSERT_TRUE(theirs) << file;
            // MuPDF rounds the picture's sides where we truncate: at most one pixel apart.
            EXPECT_LE(std::abs(static_cast<long>(theirs->width) - static_cast<long>(ours->width)), 1) << file;
            EXPECT_LE(std::abs(static_cast<long>(theirs->height) - static_cast<long>(ours->height)), 1) << file;
            // Only the area both pictures have is compared, so a side that is one pixel longer
            // adds nothing to the count.
            std::uint32_t w = std::min(theirs->width, ours->width), h = std::min(theirs->height, ours->height);
            std::size_t differing = 0;
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    // Each buffer is indexed with its own width. Sharing one would shift each
                    // further row by a pixel whenever the widths differ.
                    const std::uint8_t* a = ours->pixels.data() + (std::size_t{y} * ours->width + x) * 4;
                    const std::uint8_t* b = theirs->rgba.data() + (std::size_t{y} * theirs->width + x) * 4;
                    int d = std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
                    if (d > 24) ++differing;
                }
            }
            std::size_t total = std::size_t{w} * h;
            // Compares two fractions by cross-multiplying, which stays in whole numbers: 3 of 100
            // beats 5 of 200 because 3 × 200 is at least 5 × 100. With "at least", a page without
            // differences still replaces the starting value.
            if (differing * worst_total >= worst_diff * total) {
                worst_diff = differing;
                worst_total = total;
            }
            // The limit is 5 pixels in 10,000. A letter page of 612 × 792 = 484,704 pixels may
            // differ in 242 of them.
            EXPECT_LE(differing * 10000, 5 * total) << file << " page " << p + 1 << ": " << differing << " of " << total;
        }
        // Printed for passing files as well, so a file that drifts towards the limit can be seen
        // before it fails.
        std::printf("%-70s worst page: %zu differing pixels per 10,000\n", file.filename().c_str(),
                    worst_diff * 10000 / worst_total);
    }
}

}  // namespace

// Damage the object model's own repair gives up on (a trailer whose dictionary never
// closes) is read through the renderer's repair; the file's bytes stay as they were.
TEST(OpenOrRepair, AFileOnlyTheRendererCanReadOpensFromItsRepair) {
    std::string damaged = test::make_simple_pdf("Mended");
    // The search runs from the end, so it finds the trailer's closing brackets and not those of an
    // earlier object.
    const auto trailer = damaged.rfind(">>\nstartxref");
    ASSERT_NE(trailer, std::string::npos);
    // Removes the two closing brackets alone. They stand behind the objects, so the objects keep
    // their offsets and the damage is limited to the trailer.
    damaged.erase(trailer, 2);
    const std::string before = damaged;
    // A precondition: if the object model could open these bytes, `open_or_repair` would have no
    // need of the repair and the checks below would not be about it.
    ASSERT_FALSE(core::pdf::open_pdf(damaged, std::nullopt)) << "the object model reads it: no test";

    auto got = core::render::open_or_repair(damaged);
    ASSERT_TRUE(got) << core::pdf::core_error_text(got.error());
    ASSERT_TRUE(got->repaired);
    // The repair must be a buffer of its own. The caller's bytes are compared with a copy taken
    // before the call.
    EXPECT_EQ(damaged, before);
    EXPECT_EQ(core::pdf::page_ids(got->opened.document).size(), 1u);
    // The repaired bytes are loaded again from scratch, and the page's word is read from them: it
    // is not enough for the page tree to survive the repair if the content is lost.
    auto shown = core::render::load_for_display(std::make_shared<const std::string>(*got->repaired));
    ASSERT_TRUE(shown);
    auto text = core::render::page_text(*shown, 0);
    ASSERT_TRUE(text);
    EXPECT_NE(core::render::plain_text(*text, 0, text->glyphs.size()).find("Mended"), std::string::npos);
    // Goes the full way round: the repaired document is saved by the object model and qpdf has to
    // find the written file's structure in order.
    auto saved = core::pdf::save_pdf(got->opened.document, std::nullopt);
    ASSERT_TRUE(saved);
    test::TempDir dir;
    test::write_file(dir / "out.pdf", *saved);
    EXPECT_EQ(test::run({"qpdf", "--check", (dir / "out.pdf").string()}).exit_code, 0);

    // A sound file opens as it is; one nobody can read keeps the object model's error.
    auto sound = core::render::open_or_repair(test::make_simple_pdf());
    // For a file that opens directly `repaired` stays empty, which is how a caller can tell an
    // untouched file from a mended one.
    ASSERT_TRUE(sound);
    EXPECT_FALSE(sound->repaired);
    auto hopeless = core::render::open_or_repair("%PDF-1.7\nnothing of a PDF follows\n");
    ASSERT_FALSE(hopeless);
    // When neither reader succeeds, the error kind is the object model's own, not the one the
    // renderer gives for a failed load.
    EXPECT_EQ(hopeless.error().kind, core::pdf::CoreErrorKind::Pdf);
}

// A trailer that names an encryption which is none (no dictionary, or one without a /Filter)
// is a damaged plain file: it opens as one, read from its repair, with its words. A real
// encryption dictionary with a handler this program lacks is still refused.
TEST(OpenOrRepair, AnEncryptionThatIsNoEncryptionOpensAsAPlainFile) {
    const std::string content = "BT /F1 24 Tf 72 700 Td (Plain words) Tj ET";
    // `encrypt` is the value of the trailer's Encrypt entry, either written in place or as a
    // reference to object 6, whose body is `sixth`. Cases that write the value in place put a null
    // there.
    auto file_with = [&](const std::string& encrypt, const std::string& sixth) {
        return test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
                               "/Resources << /Font << /F1 5 0 R >> >> >>",
                               "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
                               "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", sixth},
                              "/Root 1 0 R /Encrypt " + encrypt);
    };
    struct Case {
        std::string name, encrypt, sixth;
        bool opens;
    };
    // The first five name something that cannot be an encryption: a number, a reference to one, a
    // name, and two dictionaries without a Filter. The last has a Filter, so its content may
    // really be encrypted and must not be passed off as plain.
    const Case cases[] = {
        {"an integer", "5", "null", true},
        {"a reference to an integer", "6 0 R", "5", true},
        {"a name", "/Standard", "null", true},
        {"a dictionary without /Filter", "6 0 R", "<< /V 1 /R 2 /O <00> /U <00> /P -4 >>", true},
        {"a direct dictionary without /Filter", "<< /V 2 /Length 128 >>", "null", true},
        {"a handler this program lacks", "6 0 R", "<< /Filter /Unknown.Handler /V 1 /R 2 /O <00> /U <00> /P -4 >>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = file_with(c.encrypt, c.sixth);
        // The object model must refuse each of these, the last included. Otherwise the result
        // below would not show how the repair path decides between them.
        ASSERT_FALSE(core::pdf::open_pdf(bytes, std::nullopt)) << "the object model reads it: no test";
        auto got = core::render::open_or_repair(bytes);
        ASSERT_EQ(got.has_value(), c.opens) << (got ? "" : core::pdf::core_error_text(got.error()));
        if (!c.opens) continue;
        ASSERT_TRUE(got->repaired) << "the damaged-file notice needs the repair";
        // Neither the opened document's flag nor its trailer may keep a trace of the entry, or a
        // later save or a prompt could treat the plain file as an encrypted one.
        EXPECT_FALSE(got->opened.was_encrypted);
        EXPECT_FALSE(got->opened.document.trailer().hasKey("/Encrypt"));
        EXPECT_EQ(core::pdf::page_ids(got->opened.document).size(), 1u);
        auto shown = core::render::load_for_display(std::make_shared<const std::string>(*got->repaired));
        ASSERT_TRUE(shown);
        auto text = core::render::page_text(*shown, 0);
        ASSERT_TRUE(text);
        // The words are the proof that the streams were read as they stand: content put through a
        // decryption it never needed would not yield them.
        EXPECT_NE(core::render::plain_text(*text, 0, text->glyphs.size()).find("Plain words"), std::string::npos);
    }
}
