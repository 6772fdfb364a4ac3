/*
 * Takes pictures from their raw bytes to image objects in a PDF and to sizes on a laid-out page.
 * picture_header_size reads only the declared size, picture_xobject stores the picture or refuses
 * it, and place_picture scales it and shares stored pictures through the layout's cache.
 * break_lines then uses the same pictures inside paragraphs. The helpers make valid files, and the
 * tests cut or alter their bytes to reach the refusals.
 */
#include "flow_fixture.hpp"
#include "pictures.hpp"

#include "core/content/codec.hpp"
#include "core/flow/picture.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <cmath>
#include <limits>

namespace {

using namespace core::flow;
using namespace flow_test;

TEST(FlowPicture, HeaderSizesAreReadWithoutDecoding) {
    EXPECT_EQ(picture_header_size(make_png(17, 5))->width, 17u);
    EXPECT_EQ(picture_header_size(make_png(17, 5))->height, 5u);
    auto jpeg = picture_header_size(make_jpeg(33, 21));
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->width, 33u);
    EXPECT_EQ(jpeg->height, 21u);
    // The header reader sets no pixel limit of its own here: it reports this size, while
    // picture_xobject refuses the same bytes in a later test.
    EXPECT_EQ(picture_header_size(png_header_only(30000, 10000))->width, 30000u);
    EXPECT_FALSE(picture_header_size("GIF89a\x10\0\x10\0"));
    EXPECT_FALSE(picture_header_size("\xFF\xD8\xFF\xE0"));  // cut inside the first segment
    // The signature, chunk length, chunk type and width take 8 + 4 + 4 + 4 = 20 bytes, so the cut
    // falls just before the height.
    EXPECT_FALSE(picture_header_size(make_png(4, 4).substr(0, 20)));
}

// The importer walks a JPEG's segments itself and is stricter than libjpeg before the frame
// header: stray bytes or a segment length below 2 refuse the picture that libjpeg would read.
TEST(FlowPicture, JpegSegmentsBeforeTheFrameAreWalkedStrictly) {
    using namespace std::string_literals;
    const std::string jpeg = make_jpeg(40, 30);
    // The start marker takes 2 bytes and the APP0 segment 18, so the next segment begins at 20.
    // The two assertions below confirm this for the file just made, because every insertion relies
    // on that offset being a segment boundary.
    const size_t after_app0 = 20, frame = jpeg.find("\xFF\xC0"s);
    ASSERT_EQ(jpeg.substr(2, 2), "\xFF\xE0"s);
    ASSERT_EQ(jpeg.substr(after_app0, 2), "\xFF\xDB"s);
    auto inserted = [&](std::string bytes) { return jpeg.substr(0, after_app0) + bytes + jpeg.substr(after_app0); };
    // Overwrites bytes without moving the rest, so changing the frame marker leaves its segment
    // length valid.
    auto replaced = [&](size_t at, std::string bytes) { return jpeg.substr(0, at) + bytes + jpeg.substr(at + bytes.size()); };
    struct Case {
        const char* name;
        std::string bytes;
        bool libjpeg_reads;
        bool sized;  // the header walk gives 40 by 30
        bool stored;
    };
    // A picture is stored only in the rows where libjpeg reads it and the header walk finds its
    // size. The last two rows show that a size alone is not enough. The string literals need their
    // s suffix, since several contain zero bytes at which a plain literal would end.
    const Case cases[] = {
        {"stray bytes", inserted("\0\0"s), true, false, false},
        {"APP1 of length 0", inserted("\xFF\xE1\0\0"s), true, false, false},
        {"comment of length 1", inserted("\xFF\xFE\0\x01"s), true, false, false},
        {"fill bytes", inserted("\xFF\xFF"s), true, true, true},
        {"restart marker", inserted("\xFF\xD3"s), true, true, true},
        {"progressive frame", replaced(frame + 1, "\xC2"s), true, true, true},
        {"lossless frame", replaced(frame + 1, "\xC3"s), false, true, false},
        {"second start of image", inserted("\xFF\xD8"s), false, true, false},
    };
    for (const auto& c : cases) {
        auto out = core::pdf::new_pdf();
        EXPECT_EQ(core::content::read_jpeg_info(c.bytes).has_value(), c.libjpeg_reads) << c.name;
        const auto size = picture_header_size(c.bytes);
        EXPECT_EQ(size.has_value(), c.sized) << c.name;
        if (size) EXPECT_EQ(std::pair(size->width, size->height), std::pair(40u, 30u)) << c.name;
        EXPECT_EQ(picture_xobject(out.document, c.bytes).has_value(), c.stored) << c.name;
    }
}

TEST(FlowPicture, RefusedPictures) {
    auto out = core::pdf::new_pdf();
    std::string jpeg = make_jpeg(40, 30);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The truncated PNG keeps 60 bytes, more than the 33 of its signature and header chunk, so its
    // size can still be read and the refusal has to come from the picture data.
    const Case refused[] = {
        {"GIF", "GIF89a\x01\0\x01\0\x80\0\0"},
        {"300 million pixels", png_header_only(30000, 10000)},
        {"one pixel too many", png_header_only(120'000'001, 1)},
        {"zero width", png_header_only(0, 10)},
        {"truncated PNG", make_png(64, 64).substr(0, 60)},
        {"truncated JPEG", jpeg.substr(0, jpeg.size() / 3)},
        {"empty", ""},
    };
    // The count is compared after all the refusals: a refused picture must leave no object behind
    // in the document.
    const size_t objects = out.document.qpdf().getObjectCount();
    for (const auto& c : refused) EXPECT_FALSE(picture_xobject(out.document, c.bytes)) << c.name;
    EXPECT_EQ(out.document.qpdf().getObjectCount(), objects);
    // The same document still takes a good picture after the refusals, and alpha 128 has to
    // produce a soft mask.
    auto good = picture_xobject(out.document, make_png(3, 2, 128));
    ASSERT_TRUE(good);
    EXPECT_EQ(good->width, 3u);
    EXPECT_EQ(good->height, 2u);
    QPDFObjectHandle image = out.document.qpdf().getObject(good->id);
    EXPECT_TRUE(image.getDict().getKey("/SMask").isStream());
}

TEST(FlowPicture, OtherFormatsAreDecodedToSamples) {
    auto out = core::pdf::new_pdf();
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t width, height;
    } cases[] = {
        {"GIF", one_pixel_gif, 1, 1},
        {"BMP", make_bmp(7, 3), 7, 3},
        {"WebP", make_webp(9, 4), 9, 4},
    };
    for (const auto& c : cases) {
        auto made = picture_xobject(out.document, c.bytes);
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->width, c.width) << c.name;
        EXPECT_EQ(made->height, c.height) << c.name;
        QPDFObjectHandle image = out.document.qpdf().getObject(made->id);
        EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), c.width) << c.name;
        EXPECT_FALSE(image.getDict().hasKey("/SMask")) << c.name;  // opaque
    }
    // A GIF declaring 65,535 pixels square is refused from its header.
    std::string huge = one_pixel_gif;
    // Bytes 6 to 9 of a GIF hold the screen width and height, two bytes each, so four FF bytes
    // declare 65,535 by 65,535. The frame itself still says one pixel.
    huge.replace(6, 4, "\xFF\xFF\xFF\xFF");
    EXPECT_FALSE(picture_xobject(out.document, huge));
}

// An opaque PNG goes in with its own compressed rows and PNG predictors, read back to the
// same samples; transparency and damage take the decoder's road or are refused.
TEST(FlowPicture, OpaquePngIsKeptAsItsCompressedRows) {
    auto out = core::pdf::new_pdf();
    struct Case {
        const char* name;
        uint32_t format;
        const char* colour_space;
    } cases[] = {
        {"grey", PNG_FORMAT_GRAY, "/DeviceGray"},
        {"colour", PNG_FORMAT_RGB, "/DeviceRGB"},
        {"palette", PNG_FORMAT_RGB_COLORMAP, "/Indexed"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> samples;
        // The samples come back from the helper in libpng's layout, one byte per index for the
        // palette case, to be compared with what the PDF stream decodes to.
        const std::string png = make_png_as(23, 9, c.format, &samples);
        auto made = picture_xobject(out.document, png);
        ASSERT_TRUE(made) << c.name;
        QPDFObjectHandle image = out.document.qpdf().getObject(made->id);
        auto dict = image.getDict();
        // The compressed PNG rows each begin with a filter byte. The predictor tells a reader to
        // undo those filters; without it the rows would decode to wrong samples.
        EXPECT_EQ(dict.getKey("/DecodeParms").getKey("/Predictor").getIntValue(), 15) << c.name;
        EXPECT_FALSE(dict.hasKey("/SMask")) << c.name;
        auto space = dict.getKey("/ColorSpace");
        // An indexed colour space is an array that begins with its name, while the device spaces
        // are plain names.
        EXPECT_EQ(space.isArray() ? space.getArrayItem(0).getName() : space.getName(), c.colour_space) << c.name;
        // The stored bytes are the PNG's own: its compressed data is found in the file as it is.
        const std::string raw = core::pdf::buffer_string(image.getRawStreamData());
        // Only the first 16 bytes are looked for, because a PNG may split its data over several
        // chunks and the whole stream need not stand in one piece.
        EXPECT_NE(png.find(raw.substr(0, 16)), std::string::npos) << c.name;
        const std::string decoded = core::pdf::buffer_string(image.getStreamData(qpdf_dl_all));
        const int bits = dict.getKey("/BitsPerComponent").getIntValue();
        if (bits == 8) {
            EXPECT_EQ(decoded, std::string(samples.begin(), samples.end())) << c.name;
        } else {
            // Packed indexes, most significant first, each row to a whole byte.
            ASSERT_EQ(bits, 2) << c.name;
            // A row of 23 indexes at 2 bits takes 46 bits, rounded up to 6 bytes, and there are 9
            // rows.
            ASSERT_EQ(decoded.size(), size_t(6 * 9)) << c.name;
            // For x = 5 the index is in byte 5 / 4 = 1 of the row, shifted down by 6 - 2 * 1 = 4
            // bits.
            for (uint32_t y = 0; y < 9; ++y)
                for (uint32_t x = 0; x < 23; ++x)
                    EXPECT_EQ((uint8_t(decoded[y * 6 + x / 4]) >> (6 - 2 * (x % 4))) & 3, samples[y * 23 + x]) << c.name;
        }
    }
    // Transparency needs its mask: the pixels are decoded.
    auto alpha = picture_xobject(out.document, make_png(5, 4, 100));
    ASSERT_TRUE(alpha);
    EXPECT_TRUE(out.document.qpdf().getObject(alpha->id).getDict().hasKey("/SMask"));
    // Rows that do not inflate to the picture's size are refused, as the decoder refuses them.
    std::string damaged = make_png_as(40, 40, PNG_FORMAT_RGB);
    // The first data byte follows the chunk type. The loop leaves the two-byte zlib header intact
    // and inverts the 38 bytes after it, so the damage lies in the compressed data and not in the
    // PNG's structure.
    const size_t data = damaged.find("IDAT") + 4;
    for (size_t k = data + 2; k < data + 40; ++k) damaged[k] = char(~damaged[k]);
    EXPECT_FALSE(picture_xobject(out.document, damaged));
}

TEST(FlowPicture, PlacedSizes) {
    FlowLayout layout = pinned_layout();
    const std::string big = make_png(800, 600);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> width, height;
        double max_width, max_height;
        double expect_w, expect_h;
    };
    // A pixel counts as 0.75 point, so 800 by 600 pixels give 600 by 450. A maximum width of 450
    // scales both sides by 450 / 600. One given side sets the other by the picture's proportions,
    // and two given sides are used as they are, even if that distorts it. With a NaN maximum width
    // the height decides: 300 / 450 of 600 is 400.
    const Case cases[] = {
        {{}, {}, 1000, 1000, 600, 450},
        {{}, {}, 450, 1000, 450, 337.5},
        {100.0, {}, 1000, 1000, 100, 75},
        {{}, 75.0, 1000, 1000, 100, 75},
        {100.0, 100.0, 1000, 1000, 100, 100},
        {-5.0, nan, 1000, 1000, 600, 450},  // neither counts
        {{}, {}, 0, 1000, 1, 0.75},          // a maximum of 0 counts as 1
        {{}, {}, nan, 300, 400, 300},        // the other ratio decides
    };
    for (const auto& c : cases) {
        FlowPicture picture{c.width, c.height, big};
        auto placed = place_picture(layout, picture, c.max_width, c.max_height);
        ASSERT_TRUE(placed);
        EXPECT_DOUBLE_EQ(placed->width, c.expect_w);
        EXPECT_DOUBLE_EQ(placed->height, c.expect_h);
    }
    // Never enlarged.
    auto small = place_picture(layout, FlowPicture{{}, {}, make_png(16, 16)}, 1000, 1000);
    ASSERT_TRUE(small);
    // 16 pixels at 0.75 point make 12, and the room of 1000 does not stretch them.
    EXPECT_DOUBLE_EQ(small->width, 12);
    EXPECT_DOUBLE_EQ(small->height, 12);
}

TEST(FlowPicture, EachDistinctPictureIsStoredOnce) {
    FlowLayout layout = pinned_layout();
    // Both have the same size and differ only in their red value, so it must be the bytes that
    // tell them apart.
    const std::string a = make_png(10, 10, 255, 1), b = make_png(10, 10, 255, 2);
    auto first = place_picture(layout, FlowPicture{{}, {}, a}, 100, 100);
    auto again = place_picture(layout, FlowPicture{{}, {}, a}, 100, 100);
    auto other = place_picture(layout, FlowPicture{{}, {}, b}, 100, 100);
    ASSERT_TRUE(first && again && other);
    EXPECT_EQ(first->picture, again->picture);
    EXPECT_NE(first->picture, other->picture);
    EXPECT_EQ(layout.pictures.size(), 2u);

    // A refusal is remembered: the same bytes are not decoded again.
    const std::string damaged = a.substr(0, 50);
    EXPECT_FALSE(place_picture(layout, FlowPicture{{}, {}, damaged}, 100, 100));
    EXPECT_FALSE(place_picture(layout, FlowPicture{{}, {}, damaged}, 100, 100));
    // Two refusals leave one entry, so the second call found the first one's result.
    EXPECT_EQ(layout.picture_cache[picture_hash(damaged)].size(), 1u);
}

TEST(FlowPicture, EqualHashesAloneNeverMakeTwoPicturesOne) {
    FlowLayout layout = pinned_layout();
    // The widths differ so that a mix-up shows in the placed size: a would give 7.5 points, b
    // gives 20 * 0.75 = 15.
    const std::string a = make_png(10, 10, 255, 1), b = make_png(20, 10, 255, 2);
    auto first = place_picture(layout, FlowPicture{{}, {}, a}, 100, 100);
    ASSERT_TRUE(first);
    // A collision: b's hash slot already holds a's entry.
    layout.picture_cache[picture_hash(b)] = layout.picture_cache[picture_hash(a)];
    auto second = place_picture(layout, FlowPicture{{}, {}, b}, 100, 100);
    ASSERT_TRUE(second);
    EXPECT_NE(second->picture, first->picture);
    EXPECT_DOUBLE_EQ(second->width, 15);
}

TEST(FlowPicture, HashIsSipHash13OverLengthAndBytes) {
    // From a separate implementation whose SipHash-2-4 form gives the reference vectors.
    EXPECT_EQ(picture_hash(""), 0xbd60acb658c79e45ull);
    // SipHash takes its input in 8-byte words. Inputs of 1, 8 and 19 bytes cover a partial word,
    // one full word, and two words with 3 bytes over.
    EXPECT_EQ(picture_hash("a"), 0xbeb9a6bbf61b58b4ull);
    EXPECT_EQ(picture_hash("abcdefgh"), 0xc1a21d009ceb0ef5ull);
    EXPECT_EQ(picture_hash("The quick brown fox"), 0x50832a9796bf8bc3ull);
}

TEST(FlowPicture, InlinePicturesInParagraphs) {
    FlowDocument doc;
    doc.margin_top = 100;
    doc.margin_bottom = 100;  // content height 641.89
    FlowLayout layout = pinned_layout(doc);
    FlowRun tall;
    // At 0.75 point a pixel this would be 1500 points high, well over the content height, so it
    // has to be scaled down.
    tall.picture = FlowPicture{{}, {}, make_png(100, 2000)};
    FlowRun broken;
    // A picture that cannot be read is dropped from the line, and the text after it is still set.
    broken.picture = FlowPicture{{}, {}, "not a picture"};
    auto lines = break_lines(layout, paragraph({tall, broken, run("x")}), 400);
    ASSERT_EQ(lines.size(), 1u);
    const PictureItem* picture = nullptr;
    for (const auto& item : lines[0].items)
        if ((picture = std::get_if<PictureItem>(&item))) break;
    ASSERT_TRUE(picture);
    // An inline picture may take at most 0.9 of the content height, here about 577.7 points.
    EXPECT_NEAR(picture->height, 0.9 * 641.89, 1e-9);
    EXPECT_EQ(line_text(lines[0]), "x");
}

}  // namespace
