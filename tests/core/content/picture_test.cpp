/*
 * Follows a picture from encoded bytes to a drawn page: PNG or JPEG bytes decode to RGBA pixels or
 * to a JPEG kept whole, that result becomes an image XObject, and a matrix places it on the page.
 * Inputs are encoded in memory, and small helpers then patch header bytes to reach sizes and
 * orientations the encoders were not asked for. Most tests look at one stage by itself. The last
 * one chains the stages in order, saves the document and renders it, so a mistake in any step
 * shows up as a wrong pixel. The tests share no state.
 */
#include "core/content/picture.hpp"

#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"
#include "support/jpeg.hpp"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>

using namespace core;
using namespace core::pdf;
using namespace core::content;
using pdf::Matrix;
using pdf::Point;

namespace {

// Test pictures made with the same codec libraries, from RGBA samples.
std::string encode_png(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height) {
    // The first write has no buffer and just sets `size`; the second fills a string of that
    // length, and the final resize trims it to what was written. A row stride of 0 tells libpng
    // that rows are packed, here width * 4 bytes each. If the second write fails the result is an
    // empty string, which a decoding test would then see as an unsupported format.
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr);
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr)) return {};
    out.resize(size);
    return out;
}

// `samples` holds `components` bytes per pixel in `space`.
std::string encode_jpeg(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, int components,
                        J_COLOR_SPACE space) {
    return test::libjpeg_bytes(samples, width, height, components, space, 95);
}

// `count` is in pixels, not bytes: 5 * 3 pixels of {200, 10, 10} give 45 bytes. The length of
// `pixel` sets the number of components, so the same helper serves RGB, RGBA and CMYK.
std::vector<uint8_t> solid(uint32_t count, std::vector<uint8_t> pixel) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

// Objects take their numbers from their place in the list, so the page is object 3, a number the
// rendering test uses directly. `page_entries` is pasted into the page dictionary and replaces the
// default, so a caller that passes it must bring its own MediaBox.
PdfDocument blank_document(const std::string& page_entries = "/MediaBox [0 0 200 100]") {
    return test::parse(test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                       "<< /Type /Page /Parent 2 0 R " + page_entries + " >>"},
                                      "/Root 1 0 R"));
}

// The tolerance absorbs floating-point rounding from matrix products, where an exact comparison
// could fail.
void expect_near(pdf::Point p, pdf::Point q) {
    EXPECT_NEAR(p.x, q.x, 1e-9);
    EXPECT_NEAR(p.y, q.y, 1e-9);
}

}  // namespace

TEST(DecodePicture, PngBecomesRgbaPixels) {
    // Six pixels, 3 x 2, with alpha values from 0 to 255. The third is blue with alpha 0 and must
    // come back blue, so the decoder may neither multiply colour by alpha nor clear hidden pixels.
    std::vector<uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255, 1, 2, 3, 4, 5, 6, 7, 8};
    auto decoded = content::decode_picture(encode_png(rgba, 3, 2));
    ASSERT_TRUE(decoded) << core_error_text(decoded.error());
    auto& pixels = std::get<content::PicturePixels>(*decoded);
    EXPECT_EQ(pixels.width, 3u);
    EXPECT_EQ(pixels.height, 2u);
    EXPECT_EQ(pixels.rgba, rgba);
}

// Both kept cases compare the whole byte string, so re-encoding at the same size and colours would
// still fail. The one-component file must be flagged as grayscale and the three-component one must
// not, since the XObject's colour space depends on that flag.
TEST(DecodePicture, JpegIsKeptWhenPdfCanStoreIt) {
    std::string gray = encode_jpeg(std::vector<uint8_t>(8 * 4, 90), 8, 4, 1, JCS_GRAYSCALE);
    auto decoded = content::decode_picture(gray);
    ASSERT_TRUE(decoded);
    auto& kept = std::get<content::KeptJpeg>(*decoded);
    EXPECT_EQ(kept.bytes, gray);
    EXPECT_EQ(kept.width, 8u);
    EXPECT_EQ(kept.height, 4u);
    EXPECT_TRUE(kept.grayscale);

    std::string rgb = encode_jpeg(solid(5 * 3, {200, 10, 10}), 5, 3, 3, JCS_RGB);
    auto colour = content::decode_picture(rgb);
    ASSERT_TRUE(colour);
    EXPECT_FALSE(std::get<content::KeptJpeg>(*colour).grayscale);
    EXPECT_EQ(std::get<content::KeptJpeg>(*colour).bytes, rgb);
}

TEST(DecodePicture, CmykJpegIsDecoded) {
    // libjpeg writes an Adobe marker with CMYK, so readers take the samples as inverted:
    // stored (255, 0, 0, 255) is cyan 0, magenta 1, yellow 1, black 0, which is red.
    std::string cmyk = encode_jpeg(solid(16 * 16, {255, 0, 0, 255}), 16, 16, 4, JCS_CMYK);
    auto decoded = content::decode_picture(cmyk);
    ASSERT_TRUE(decoded) << core_error_text(decoded.error());
    auto& pixels = std::get<content::PicturePixels>(*decoded);
    // Stops here on a wrong size, because the checks below index the first pixel.
    ASSERT_EQ(pixels.rgba.size(), 16u * 16 * 4);
    // JPEG is lossy, so the colours are compared with margins. Alpha has no source in the JPEG and
    // must be exactly opaque.
    EXPECT_GT(pixels.rgba[0], 240);
    EXPECT_LT(pixels.rgba[1], 15);
    EXPECT_LT(pixels.rgba[2], 15);
    EXPECT_EQ(pixels.rgba[3], 255);
}

namespace {

// An APP1 "Exif" segment (big-endian TIFF) with one Orientation entry, put after SOI.
std::string with_exif_orientation(const std::string& jpeg, int orientation) {
    // The TIFF part is an 8-byte header whose offset 8 points just past itself, an entry count of
    // 1, one 12-byte entry (tag 0x0112, type SHORT, count 1) and a zero offset for no further
    // directory. A big-endian SHORT sits in the first two bytes of the 4-byte value field, hence a
    // 0, the orientation, then two bytes of padding. The lengths passed to std::string keep the
    // embedded zeros, which a plain literal would lose.
    std::string tiff = std::string("MM\0*\0\0\0\x08", 8) + std::string("\0\x01", 2) +
                       std::string("\x01\x12\0\x03\0\0\0\x01\0", 9) + static_cast<char>(orientation) +
                       std::string("\0\0", 2) + std::string(4, '\0');
    std::string body = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker. Here the body is 6 + 26 =
    // 32 bytes, so 34 is stored.
    const std::size_t length = body.size() + 2;
    std::string segment = std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xff) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

// Changes the frame size a JPEG's SOF0 marker declares.
std::string with_jpeg_size(std::string jpeg, uint16_t width, uint16_t height) {
    // After the two marker bytes come a two-byte length and one byte of precision, so height
    // starts at offset 5 and width at 7, height first. The input must be a baseline JPEG, which is
    // what has an SOF0 marker.
    const auto sof = jpeg.find("\xFF\xC0");
    jpeg[sof + 5] = static_cast<char>(height >> 8);
    jpeg[sof + 6] = static_cast<char>(height & 0xff);
    jpeg[sof + 7] = static_cast<char>(width >> 8);
    jpeg[sof + 8] = static_cast<char>(width & 0xff);
    return jpeg;
}

// Changes a PNG's IHDR size and mends its checksum, so only the size is wrong.
std::string with_png_size(std::string png, uint32_t width, uint32_t height) {
    // The PNG signature takes 8 bytes and the chunk's length and type another 8, so width starts
    // at byte 16 and height at 20, both big-endian.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // A chunk checksum covers the type and the data but not the length: 4 + 13 = 17 bytes from
    // offset 12, with the result stored at 29. With a stale checksum the file could be refused as
    // damaged before its size is looked at.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

}  // namespace

TEST(DecodePicture, ExifOrientationTurnsThePictureUpright) {
    // 32 wide, 16 high: the left half red, the right half blue (whole blocks, so the codec
    // keeps the colours apart).
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool red = x < 16;
            rgb.insert(rgb.end(), {static_cast<uint8_t>(red ? 255 : 0), 0, static_cast<uint8_t>(red ? 0 : 255)});
        }
    const std::string plain = encode_jpeg(rgb, 32, 16, 3, JCS_RGB);
    struct Case {
        int orientation;
        uint32_t width, height;
        uint32_t red_x, red_y;  // where the stored pixel (4, 4) ends up
    };
    // For a stored 32 x 16 picture, orientation 6 sends (x, y) to (15 - y, x), so (4, 4) lands on
    // (11, 4) and the sides swap. Orientation 8 gives (y, 31 - x), or (4, 27); 3 gives (31 - x, 15
    // - y), or (27, 11); 2 mirrors x alone, giving (27, 4).
    for (const auto& c : std::vector<Case>{{6, 16, 32, 11, 4}, {8, 16, 32, 4, 27}, {3, 32, 16, 27, 11}, {2, 32, 16, 27, 4}}) {
        auto decoded = content::decode_picture(with_exif_orientation(plain, c.orientation));
        ASSERT_TRUE(decoded) << core_error_text(decoded.error());
        // A turned picture can no longer be the original JPEG, so pixels are expected. Using
        // get_if lets a kept JPEG fail with the orientation in the message instead of throwing.
        auto* pixels = std::get_if<content::PicturePixels>(&*decoded);
        ASSERT_TRUE(pixels) << c.orientation;
        EXPECT_EQ(pixels->width, c.width);
        EXPECT_EQ(pixels->height, c.height);
        // Byte offset of the pixel, four bytes each: for orientation 6 it is (4 * 16 + 11) * 4 =
        // 300. Offset + 2 is its blue sample.
        const auto at = (c.red_y * pixels->width + c.red_x) * 4;
        EXPECT_GT(pixels->rgba[at], 200) << "orientation " << c.orientation;
        EXPECT_LT(pixels->rgba[at + 2], 60) << "orientation " << c.orientation;
        // The mirror image of that pixel is blue.
        const auto across = ((pixels->height - 1 - c.red_y) * pixels->width + (pixels->width - 1 - c.red_x)) * 4;
        EXPECT_GT(pixels->rgba[across + 2], 200) << "orientation " << c.orientation;
    }
    // Orientation 1 asks for nothing: the file is kept as it is.
    EXPECT_TRUE(std::holds_alternative<content::KeptJpeg>(*content::decode_picture(with_exif_orientation(plain, 1))));
}

TEST(DecodePicture, HugeDeclaredSizesAreRefusedBeforeDecoding) {
    // 60000 fits the 16-bit size fields of a JPEG, yet the picture would need 60000 * 60000 * 4
    // bytes, about 14 GB, as RGBA. The data behind both headers still describes 2 x 2 pixels, so
    // TooLarge has to come from the declared size.
    const std::string jpeg = with_jpeg_size(encode_jpeg(solid(4, {1, 2, 3}), 2, 2, 3, JCS_RGB), 60000, 60000);
    const std::string png = with_png_size(encode_png(solid(4, {1, 2, 3, 4}), 2, 2), 1000000, 1000000);
    for (const auto& bytes : {jpeg, png}) {
        auto decoded = content::decode_picture(bytes);
        ASSERT_FALSE(decoded);
        const std::string shown = core::pdf::core_error_text(decoded.error());
        EXPECT_EQ(decoded.error().kind, CoreErrorKind::TooLarge) << shown;
        EXPECT_NE(shown.find("the picture is too large"), std::string::npos) << shown;
    }
}

// The start of the message tells which step failed: recognising the format, reading the JPEG
// header or decoding. Data of no known format, empty input included, is Unsupported; a recognised
// format that cannot be read is Damaged, the default kind of a case.
TEST(DecodePicture, ErrorsNameTheStage) {
    struct Case {
        std::string bytes;
        std::string prefix;
        CoreErrorKind kind = CoreErrorKind::Damaged;
    } cases[] = {
        // A known picture format that is not read: named as such, not as unknown data.
        {"GIF89a\x01\x00\x01\x00", "cannot decode image: "},
        {"Hello, world", "unsupported image format (use PNG or JPEG)", CoreErrorKind::Unsupported},
        {"", "unsupported image format (use PNG or JPEG)", CoreErrorKind::Unsupported},
        {"\x89PNG\r\n\x1A\n\x00\x00", "cannot decode image: "},
        {encode_png(solid(64, {1, 2, 3, 4}), 8, 8).substr(0, 60), "cannot decode image: "},
        {"\xFF\xD8\xFF\xE0 junk", "cannot read JPEG: "},
        // Two components: no colour conversion to RGBA exists.
        {encode_jpeg(std::vector<uint8_t>(4 * 4 * 2, 7), 4, 4, 2, JCS_UNKNOWN), "cannot decode JPEG: "},
    };
    for (const auto& c : cases) {
        auto decoded = content::decode_picture(c.bytes);
        ASSERT_FALSE(decoded) << c.prefix;
        EXPECT_EQ(decoded.error().kind, c.kind) << c.prefix;
        const std::string shown = core::pdf::core_error_text(decoded.error());
        EXPECT_TRUE(shown.starts_with(c.prefix)) << shown;
        // A prefix ending in a colon introduces a reason, so some text must follow it. The
        // unsupported-format message is complete by itself.
        if (c.prefix.ends_with(": ")) {
            EXPECT_GT(shown.size(), c.prefix.size());
        }
    }
}

// The missing file must give an Io error rather than a decoding one, and the valid PNG written
// next shows that the same directory can be read from.
TEST(ReadPictureFile, FileErrorsAreIoErrors) {
    test::TempDir dir;
    auto missing = read_picture_file(dir / "none.png");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, CoreErrorKind::Io);
    test::write_file(dir / "p.png", encode_png(solid(4, {9, 9, 9, 255}), 2, 2));
    EXPECT_TRUE(read_picture_file(dir / "p.png"));
}

TEST(ImageXObject, SamplesColourSpaceMaskAndCompression) {
    auto doc = blank_document();
    // Both helpers look the object up again by its id, so the checks see what the document holds.
    // `data_of` undoes the stream filters, which lets one comparison serve compressed and plain
    // streams; the /Filter key is checked separately.
    auto dict_of = [&doc](ObjectId id) { return doc.qpdf().getObject(id).getDict(); };
    auto data_of = [&doc](ObjectId id) { return buffer_string(doc.qpdf().getObject(id).getStreamData(qpdf_dl_all)); };

    // Opaque colour: RGB samples, no mask; 4 x 4 varied samples gain nothing from Deflate.
    std::vector<uint8_t> varied;
    std::string rgb;
    for (uint8_t i = 0; i < 16; ++i) {
        // The casts wrap at 256, for example 7 * 37 = 259 becomes 3, which spreads the samples.
        // `rgb` collects the same values without alpha, 48 bytes for 16 pixels, as the stream
        // should hold them.
        varied.insert(varied.end(), {i, uint8_t(i * 37), uint8_t(i * 91), 255});
        rgb += {char(i), char(i * 37), char(i * 91)};
    }
    auto opaque = image_xobject_from_picture(doc, content::PicturePixels{varied, 4, 4});
    EXPECT_TRUE(dict_of(opaque).getKey("/ColorSpace").isNameAndEquals("/DeviceRGB"));
    EXPECT_FALSE(dict_of(opaque).hasKey("/SMask"));
    EXPECT_FALSE(dict_of(opaque).hasKey("/Filter"));
    EXPECT_EQ(data_of(opaque), rgb);
    EXPECT_EQ(dict_of(opaque).getKey("/BitsPerComponent").getIntValue(), 8);
    EXPECT_EQ(dict_of(opaque).getKey("/Width").getIntValue(), 4);
    EXPECT_TRUE(dict_of(opaque).getKey("/Subtype").isNameAndEquals("/Image"));

    // Gray pixels from colour data and one transparent pixel: gray samples, SMask made first.
    auto pixels = solid(64 * 64, {77, 77, 77, 255});
    // Clears the alpha byte of pixel 100 and leaves its colour at 77. The gray samples checked
    // below are therefore 77 throughout, and the transparency shows in the mask alone, at index
    // 100.
    pixels[4 * 100 + 3] = 0;
    auto masked = image_xobject_from_picture(doc, content::PicturePixels{pixels, 64, 64});
    auto mask = dict_of(masked).getKey("/SMask");
    ASSERT_TRUE(mask.isStream());
    EXPECT_LT(mask.getObjGen().getObj(), masked.getObj());
    EXPECT_TRUE(dict_of(masked).getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
    EXPECT_TRUE(dict_of(masked).getKey("/Filter").isNameAndEquals("/FlateDecode"));
    EXPECT_EQ(data_of(masked), std::string(64 * 64, 77));
    std::string alpha(64 * 64, '\xFF');
    alpha[100] = 0;
    EXPECT_EQ(buffer_string(mask.getStreamData(qpdf_dl_all)), alpha);
    EXPECT_TRUE(mask.getDict().getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));

    // A kept JPEG goes in unchanged.
    std::string jpeg = encode_jpeg(std::vector<uint8_t>(16, 30), 4, 4, 1, JCS_GRAYSCALE);
    auto kept = image_xobject_from_picture(doc, content::KeptJpeg{jpeg, 4, 4, true});
    EXPECT_TRUE(dict_of(kept).getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_TRUE(dict_of(kept).getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
    // Raw data is read without undoing DCTDecode, so this compares the stored JPEG itself and not
    // its pixels.
    EXPECT_EQ(buffer_string(doc.qpdf().getObject(kept).getRawStreamData()), jpeg);
    EXPECT_FALSE(dict_of(kept).hasKey("/SMask"));

    // No pixels at all: an empty gray image without a mask.
    auto empty = image_xobject_from_picture(doc, content::PicturePixels{{}, 0, 0});
    EXPECT_TRUE(dict_of(empty).getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
    EXPECT_FALSE(dict_of(empty).hasKey("/SMask"));
}

TEST(PageMatrices, Placement) {
    pdf::PageGeometry g;
    g.crop_box = {10, 20, 622, 812};
    g.rotation = 90;
    g.rotation = 0;
    // View coordinates run from the top-left corner of the crop box with y down. The point (30,
    // 40) is therefore x = 10 + 30 = 40 and y = 812 - 40 = 772 on the page.
    pdf::Matrix place = view_to_page_matrix(g, 30, 40, 0);
    expect_near(pdf::transform_point(place, {0, 0}), {40, 772});
    expect_near(pdf::transform_point(place, {0, 1}), {40, 773});  // y up on the page
    pdf::Matrix turned = view_to_page_matrix(g, 0, 0, 90);
    expect_near(pdf::transform_point(turned, {1, 0}), {10, 813});  // turned counter-clockwise

    // This matrix sends (x, y) to (-y, x), a quarter turn, so a box 10 wide and 20 high becomes 20
    // wide and 10 high.
    auto box = transformed_bbox({0, 1, -1, 0, 0, 0}, {0, 0, 10, 20});
    EXPECT_DOUBLE_EQ(box.x1 - box.x0, 20);
    EXPECT_DOUBLE_EQ(box.y1 - box.y0, 10);
    // The two left corners turn into NaN in both coordinates, since 0 times NaN is NaN too. The
    // box is built from the right corners (10, 0) and (10, 20), which leaves it with no width.
    auto with_nan = transformed_bbox({1, 0, 0, 1, 0, 0}, {std::nan(""), 0, 10, 20});
    EXPECT_EQ(with_nan, (pdf::Rect{10, 0, 10, 20}));

    expect_near(quad_centre({pdf::Point{0, 0}, pdf::Point{4, 0}, pdf::Point{4, 2}, pdf::Point{0, 2}}), {2, 1});
    // Each list is filtered by itself and keeps its original indices in order; the two results may
    // differ in length.
    auto [first, second] = nonempty_indices_pair(std::vector<std::string>{"a", "", "b"},
                                                 std::vector<std::vector<int>>{{}, {}, {1}});
    EXPECT_EQ(first, (std::vector<size_t>{0, 2}));
    EXPECT_EQ(second, (std::vector<size_t>{2}));
}

// A four-colour picture placed on rotated pages with a crop box off the origin shows up
// upright where it was put, as the independent renderer draws the page.
TEST(PageMatrices, PictureLandsUprightOnRotatedPages) {
    const std::vector<uint8_t> quadrants = {255, 0, 0, 255, 0, 255, 0, 255,  // red, green
                                            0, 0, 255, 255, 255, 255, 0, 255};  // blue, yellow
    for (int rotation : {0, 90, 180, 270}) {
        auto doc = blank_document("/MediaBox [0 0 220 120] /CropBox [10 10 210 110] /Rotate " +
                                  std::to_string(rotation));
        ObjectId page(3, 0);
        auto picture = content::decode_picture(encode_png(quadrants, 2, 2));
        ASSERT_TRUE(picture);
        ObjectId image = image_xobject_from_picture(doc, *picture);
        auto name = content::add_page_resource(doc, page, "XObject", image);
        ASSERT_TRUE(name);
        // 60 x 40 points with its top-left corner at the upright point (40, 20).
        pdf::Matrix image_space = {60, 0, 0, 40, 0, -40};
        pdf::Matrix m = pdf::concat(image_space, view_to_page_matrix(pdf::page_geometry(doc, page), 40, 20, 0));
        ASSERT_TRUE(content::append_page_content(doc, page, "q " + content::matrix_operator(m) + "/" + *name + " Do Q",
                                                 false));
        test::TempDir dir;
        test::write_file(dir / "p.pdf", *serialize_pdf(doc));
        // At 72 dots per inch one pixel is one point, so the upright coordinates can be used as
        // pixel positions. The crop box is 200 x 100, and a quarter turn swaps the sides.
        auto raster = test::mutool_render(dir / "p.pdf", 1, 72);
        bool sideways = rotation % 180 != 0;
        ASSERT_EQ(raster.width, sideways ? 100 : 200) << rotation;
        // The picture covers x 40 to 100 and y 20 to 60, so each colour fills 30 x 20 pixels and
        // these four points are their centres. The last two points lie just outside, above left
        // and below, and must stay white.
        EXPECT_EQ(raster.pixel(55, 30), 0xFF0000u) << rotation;
        EXPECT_EQ(raster.pixel(85, 30), 0x00FF00u) << rotation;
        EXPECT_EQ(raster.pixel(55, 50), 0x0000FFu) << rotation;
        EXPECT_EQ(raster.pixel(85, 50), 0xFFFF00u) << rotation;
        EXPECT_EQ(raster.pixel(35, 15), 0xFFFFFFu) << rotation;
        EXPECT_EQ(raster.pixel(55, 70), 0xFFFFFFu) << rotation;
    }
}
