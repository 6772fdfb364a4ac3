// File size reduction: which pictures are resampled or re-encoded at each level, the tent
// filter, the folding of identical streams, and the whole reduction checked by qpdf.
#include "core/compress/compress.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace core;
using core::pdf::ObjectId;

namespace {

std::string image_object(unsigned w, unsigned h, const std::string& colour_space, const std::string& samples,
                         const std::string& extra = "") {
    auto packed = pdf::flate_compress(samples);
    return test::stream_object(*packed, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                            std::to_string(h) + " /ColorSpace " + colour_space +
                                            " /BitsPerComponent 8 /Filter /FlateDecode " + extra);
}

// One page drawing object 5 at each of the sizes (points); objects from 5 on are `images`.
std::string page_with(const std::vector<std::pair<double, double>>& sizes, const std::vector<std::string>& images) {
    std::string content;
    for (auto [w, h] : sizes) content += "q " + std::to_string(w) + " 0 0 " + std::to_string(h) + " 10 10 cm /Im0 Do Q\n";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >>",
        test::stream_object(content),
    };
    objects.insert(objects.end(), images.begin(), images.end());
    return test::make_pdf(objects, "/Root 1 0 R");
}

struct Outcome {
    std::uint64_t seen = 0, smaller = 0;
    long long width = 0, height = 0;
    std::string filter, colour_space;
};

Outcome run_pass(const std::string& bytes, std::size_t level) {
    auto doc = test::parse(bytes);
    Outcome o;
    compress::reduce_pictures(doc, compress::kLevels[level], o.seen, o.smaller);
    auto image = doc.qpdf().getObject(5, 0).getDict();
    o.width = image.getKey("/Width").getIntValue();
    o.height = image.getKey("/Height").getIntValue();
    o.filter = image.getKey("/Filter").isName() ? image.getKey("/Filter").getName() : "";
    o.colour_space = image.getKey("/ColorSpace").isName() ? image.getKey("/ColorSpace").getName() : "";
    return o;
}

// A JPEG of w x h pixels, drawn by pdftoppm from a page with a coloured square.
std::string jpeg_of(unsigned w, unsigned h) {
    test::TempDir dir;
    test::write_file(dir / "page.pdf",
                     test::make_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
                                     test::stream_object("0.2 0.5 0.9 rg 20 20 120 60 re f 0.9 0.1 0.1 rg 60 0 40 90 re f")},
                                    "/Root 1 0 R"));
    auto made = test::run({"pdftoppm", "-jpeg", "-jpegopt", "quality=95", "-singlefile", "-scale-to-x",
                           std::to_string(w), "-scale-to-y", std::to_string(h), (dir / "page.pdf").string(),
                           (dir / "out").string()});
    EXPECT_EQ(made.exit_code, 0) << made.out;
    return test::read_file(dir / "out.jpg");
}

}  // namespace

TEST(ReducePictures, EachLevelResamplesOrReencodesAsItsTableSays) {
    // 150 x 100 points need 312.5 x 208.3 pixels at 150 dpi and 458.3 x 305.6 at 220 dpi.
    const auto bytes = test::make_picture_pdf(1500, 1000, 150, 100);
    struct Case {
        std::size_t level;
        long long width, height;
        std::string filter;
    };
    const std::vector<Case> cases = {{0, 458, 306, "/FlateDecode"}, {1, 313, 208, "/DCTDecode"}, {2, 200, 133, "/DCTDecode"}};
    for (const auto& c : cases) {
        auto o = run_pass(bytes, c.level);
        EXPECT_EQ(o.seen, 1u) << c.level;
        EXPECT_EQ(o.smaller, 1u) << c.level;
        EXPECT_EQ(o.width, c.width) << c.level;
        EXPECT_EQ(o.height, c.height) << c.level;
        EXPECT_EQ(o.filter, c.filter) << c.level;
    }
}

TEST(ReducePictures, PicturesTheLevelLeavesAlone) {
    const std::string jpeg = jpeg_of(400, 200);
    const std::string jpeg_object = test::stream_object(
        jpeg, "/Type /XObject /Subtype /Image /Width 400 /Height 200 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
              "/Filter /DCTDecode");
    struct Case {
        const char* what;
        std::string image;
        std::pair<double, double> size;
        std::size_t level;
        std::uint64_t smaller;
        long long width;
    };
    auto gray = [](unsigned w, const std::string& space, const std::string& extra = "") {
        return image_object(w, w, space, test::gradient_samples(w, w, space == "/DeviceCMYK" ? 4 : 1), extra);
    };
    const std::vector<Case> cases = {
        // A JPEG that needs all its pixels is written again only at "Strong" (and kept only
        // when that saves 10 %, which quality 95 to 60 does).
        {"jpeg light", jpeg_object, {400, 200}, 0, 0, 400},
        {"jpeg balanced", jpeg_object, {400, 200}, 1, 0, 400},
        {"jpeg strong", jpeg_object, {400, 200}, 2, 1, 400},
        // Under 16,384 pixels a lossless picture never becomes JPEG at its own size.
        {"small flate", image_object(100, 100, "/DeviceRGB", test::gradient_samples(100, 100, 3)), {100, 100}, 2, 0, 100},
        // The longer side below 65 pixels is never resampled, whatever the placement.
        {"64 wide", image_object(64, 40, "/DeviceRGB", test::gradient_samples(64, 40, 3)), {2, 2}, 2, 0, 64},
        // A soft mask keeps a picture lossless: resampled, but Flate.
        {"soft mask",
         image_object(1500, 1000, "/DeviceRGB", test::gradient_samples(1500, 1000, 3), "/SMask 6 0 R"),
         {150, 100}, 1, 1, 313},
        {"image mask", gray(300, "/DeviceGray", "/ImageMask true"), {10, 10}, 2, 0, 300},
        {"decode", gray(300, "/DeviceGray", "/Decode [1 0]"), {10, 10}, 2, 0, 300},
        {"cmyk", gray(300, "/DeviceCMYK"), {10, 10}, 2, 0, 300},
        {"indexed", gray(300, "[/Indexed /DeviceRGB 1 <000000FFFFFF>]"), {10, 10}, 2, 0, 300},
    };
    for (const auto& c : cases) {
        std::vector<std::string> images = {c.image, gray(10, "/DeviceGray")};
        auto o = run_pass(page_with({c.size}, images), c.level);
        EXPECT_EQ(o.seen, 1u) << c.what;
        EXPECT_EQ(o.smaller, c.smaller) << c.what;
        EXPECT_EQ(o.width, c.width) << c.what;
        if (std::string(c.what) == "soft mask") { EXPECT_EQ(o.filter, "/FlateDecode"); }
    }
}

TEST(ReducePictures, GrayPixelsBecomeOneComponentAndFormsCount) {
    // The picture is drawn only inside a form XObject scaled by half.
    const std::string form = test::stream_object(
        "q 300 0 0 200 0 0 cm /Im0 Do Q", "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Matrix [0.5 0 0 0.5 0 0] "
                                          "/Resources << /XObject << /Im0 5 0 R >> >>");
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Fm0 6 0 R >> >> /Contents 4 0 R >>",
            test::stream_object("/Fm0 Do"),
            image_object(1200, 800, "/DeviceRGB", test::gradient_samples(1200, 800, 3, true)),
            form,
        },
        "/Root 1 0 R"));
    std::uint64_t seen = 0, smaller = 0;
    compress::reduce_pictures(doc, compress::kLevels[1], seen, smaller);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(smaller, 1u);
    auto image = doc.qpdf().getObject(5, 0).getDict();
    // 150 x 100 points at 150 dpi: 312.5 x 208.3 pixels.
    EXPECT_EQ(image.getKey("/Width").getIntValue(), 313);
    EXPECT_EQ(image.getKey("/Height").getIntValue(), 208);
    EXPECT_TRUE(image.getKey("/ColorSpace").isNameAndEquals("/DeviceGray"));
}

TEST(NotePlacement, TheWidestAndTheTallestPlacementCount) {
    compress::NeededPixels needed;
    const double dpi = 72;  // one pixel per point
    compress::note_placement(needed, {{{0, 0}, {100, 0}, {100, 500}, {0, 500}}}, dpi);
    compress::note_placement(needed, {{{0, 0}, {400, 0}, {400, 100}, {0, 100}}}, dpi);
    EXPECT_DOUBLE_EQ(needed.width, 400);
    EXPECT_DOUBLE_EQ(needed.height, 500);
    // A turned placement measures along its own sides.
    compress::NeededPixels turned;
    compress::note_placement(turned, {{{0, 0}, {0, 300}, {-200, 300}, {-200, 0}}}, dpi);
    EXPECT_DOUBLE_EQ(turned.width, 300);
    EXPECT_DOUBLE_EQ(turned.height, 200);
}

TEST(Resample, TentFilterAndFlatAreasStayFlat) {
    // Four samples to two: weights 0.75, 0.75, 0.25 over the first three and the last three.
    const std::vector<std::uint8_t> row = {0, 100, 200, 255};
    EXPECT_EQ(compress::resample(row, 1, 4, 1, 2, 1), (std::vector<std::uint8_t>{71, 209}));
    const std::vector<std::uint8_t> flat(30 * 20 * 3, 77);
    auto smaller = compress::resample(flat, 3, 30, 20, 7, 5);
    ASSERT_EQ(smaller.size(), 7u * 5 * 3);
    for (auto v : smaller) EXPECT_EQ(v, 77);
}

TEST(FoldIdenticalStreams, TheLowestNumberStaysAndReferencesFollow) {
    const std::string data(10000, 'x');
    const std::string data63(63, 'y');
    const std::string data64(64, 'z');
    std::vector<std::string> objects(32, "null");
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
    objects[2] =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Resources << /XObject << /A 12 0 R /B 30 0 R /C 7 0 R "
        "/D 8 0 R /E 9 0 R /F 10 0 R /G 11 0 R /H 13 0 R /I 14 0 R /J 15 0 R >> >> >>";
    objects[6] = test::stream_object(data, "/K 1 /L 2");    // 7
    objects[11] = test::stream_object(data, "/L 2 /K 1");   // 12: same entries, other order
    objects[29] = test::stream_object(data, "/K 1 /L 2");   // 30
    objects[7] = test::stream_object(data, "/K 1.0 /L 2");  // 8: a real is not an integer
    objects[8] = test::stream_object(data63);               // 9
    objects[9] = test::stream_object(data63);               // 10
    objects[10] = test::stream_object(data64);              // 11
    objects[12] = test::stream_object(data64);              // 13
    objects[13] = test::stream_object(data, "/Type /ObjStm /K 1 /L 2");  // 14
    objects[14] = test::stream_object(data, "/Type /ObjStm /K 1 /L 2");  // 15
    auto doc = test::parse(test::make_pdf(objects, "/Root 1 0 R"));
    compress::fold_identical_streams(doc);
    auto& q = doc.qpdf();
    auto xobjects = q.getObject(3, 0).getKey("/Resources").getKey("/XObject");
    auto target = [&](const char* key) { return xobjects.getKey(key).getObjGen(); };
    EXPECT_EQ(target("/A"), ObjectId(7, 0));
    EXPECT_EQ(target("/B"), ObjectId(7, 0));
    EXPECT_EQ(target("/C"), ObjectId(7, 0));
    EXPECT_TRUE(q.getObject(12, 0).isNull());
    EXPECT_TRUE(q.getObject(30, 0).isNull());
    EXPECT_EQ(target("/D"), ObjectId(8, 0));
    EXPECT_EQ(target("/E"), ObjectId(9, 0));
    EXPECT_EQ(target("/F"), ObjectId(10, 0));
    EXPECT_EQ(target("/G"), ObjectId(11, 0));
    EXPECT_EQ(target("/H"), ObjectId(11, 0));
    EXPECT_EQ(target("/I"), ObjectId(14, 0));
    EXPECT_EQ(target("/J"), ObjectId(15, 0));
}

// Any gain the two sizes show is kept: 1.9 % of a 2.4 MB file, a kilobyte of a small one;
// not one too small to change the sizes as shown, nor a growth.
TEST(ReduceDocument, KeptWhenTheSizesAsShownDiffer) {
    struct Case {
        std::uint64_t old_size, new_size;
        bool kept;
    } cases[] = {
        {2'500'000, 2'452'500, true},   // 2.4 MB to 2.3 MB
        {10'000'000, 9'990'000, false},  // 9.5 MB both
        {10'000'000, 9'900'000, true},
        {500'000, 499'000, true},  // 488 KB to 487 KB
        {500'000, 499'900, false},
        {1'048'576, 1'048'000, true},  // 1.0 MB to 1023 KB
        {900, 500, false},             // 1 KB both
        {5'000, 5'100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compress::worth_keeping(c.old_size, c.new_size), c.kept) << c.old_size << " -> " << c.new_size;

    // A file that is its own save already: nothing to gain, and the old size is the file's.
    auto simple = test::parse(test::make_simple_pdf("Nothing to shrink"));
    auto compact = pdf::save_pdf(simple, std::nullopt);
    ASSERT_TRUE(compact);
    auto plain = compress::reduce_document(*compact, compress::kLevels[1]);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->bytes);
    EXPECT_EQ(plain->old_size, compact->size());
    EXPECT_FALSE(compress::worth_keeping(plain->old_size, plain->new_size));

    // Without a picture to shrink, what the save alone takes off counts: here an
    // uncompressed content stream that compresses well.
    std::string words;
    for (int i = 0; i < 400; ++i) words += "BT /F1 12 Tf 72 700 Td (Line of plain text) Tj ET\n";
    const std::string wordy_pdf = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         test::stream_object(words), "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "/Root 1 0 R");
    auto wordy = compress::reduce_document(wordy_pdf, compress::kLevels[1]);
    ASSERT_TRUE(wordy);
    EXPECT_EQ(wordy->pictures_smaller, 0u);
    ASSERT_TRUE(wordy->bytes);
    EXPECT_EQ(wordy->new_size, wordy->bytes->size());
    EXPECT_LT(wordy->new_size, wordy->old_size);

    auto reduced = compress::reduce_document(test::make_picture_pdf(1500, 1000, 150, 100), compress::kLevels[1]);
    ASSERT_TRUE(reduced);
    ASSERT_TRUE(reduced->bytes);
    EXPECT_EQ(reduced->pictures_seen, 1u);
    EXPECT_EQ(reduced->pictures_smaller, 1u);
    EXPECT_LT(reduced->new_size, reduced->old_size);
    test::TempDir dir;
    test::write_file(dir / "small.pdf", *reduced->bytes);
    auto check = test::run({"qpdf", "--check", (dir / "small.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;

    auto unreadable = compress::reduce_document("not a PDF", compress::kLevels[1]);
    EXPECT_FALSE(unreadable);
}

namespace {

// PNG "Up" rows: a filter byte of 2, then each sample less the one above it.
std::string png_up(const std::string& samples, std::size_t row) {
    std::string out;
    for (std::size_t y = 0; y * row < samples.size(); ++y) {
        out += '\2';
        for (std::size_t x = 0; x < row; ++x) {
            const auto above = y ? static_cast<unsigned char>(samples[(y - 1) * row + x]) : 0;
            out += static_cast<char>(static_cast<unsigned char>(samples[y * row + x]) - above);
        }
    }
    return out;
}

std::string flate_picture(unsigned w, unsigned h, const std::string& packed, const std::string& extra = "") {
    return test::stream_object(packed, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                           std::to_string(h) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                           "/Filter /FlateDecode " + extra);
}

}  // namespace

TEST(ReducePictures, EveryStoredFormDecodesToTheSamePixels) {
    // At "Light" the result stays lossless, so its samples are exactly the resampled original.
    // Noise keeps the predictor's stream from packing smaller than any result.
    std::string samples = test::gradient_samples(600, 400, 3);
    std::mt19937 noise(7);
    for (auto& sample : samples) sample = static_cast<char>(sample + (noise() & 15));
    const auto expected = compress::resample(std::vector<std::uint8_t>(samples.begin(), samples.end()), 3, 600, 400,
                                             183, 122);
    const std::string packed = *pdf::flate_compress(samples);
    struct Case {
        const char* what;
        std::string image;
        bool reduced;
    };
    const std::vector<Case> cases = {
        {"flate", flate_picture(600, 400, packed), true},
        {"predictor", flate_picture(600, 400, *pdf::flate_compress(png_up(samples, 600 * 3)),
                                    "/DecodeParms << /Predictor 12 /Colors 3 /Columns 600 /BitsPerComponent 8 >>"),
         true},
        {"truncated", flate_picture(600, 400, packed.substr(0, packed.size() / 2)), false},
        {"too long", flate_picture(600, 399, packed), false},
    };
    for (const auto& c : cases) {
        // 60 x 40 points need 183.3 x 122.2 pixels at 220 dpi.
        auto doc = test::parse(page_with({{60, 40}}, {c.image}));
        const std::string before = pdf::buffer_string(doc.qpdf().getObject(5, 0).getRawStreamData());
        std::uint64_t seen = 0, smaller = 0;
        std::vector<compress::UnreadablePicture> unreadable;
        compress::reduce_pictures(doc, compress::kLevels[0], seen, smaller, &unreadable);
        auto image = doc.qpdf().getObject(5, 0);
        EXPECT_EQ(seen, 1u) << c.what;
        // A picture whose samples do not come out whole is named, on the first page.
        ASSERT_EQ(unreadable.size(), c.reduced ? 0u : 1u) << c.what;
        if (!c.reduced) { EXPECT_EQ(unreadable[0].id, ObjectId(5, 0)) << c.what; }
        if (!c.reduced) { EXPECT_EQ(unreadable[0].page, 0u) << c.what; }
        EXPECT_EQ(smaller, c.reduced ? 1u : 0u) << c.what;
        if (c.reduced) {
            EXPECT_EQ(image.getDict().getKey("/Width").getIntValue(), 183) << c.what;
            EXPECT_FALSE(image.getDict().hasKey("/DecodeParms")) << c.what;
            const std::string after = pdf::buffer_string(image.getStreamData(qpdf_dl_generalized));
            EXPECT_TRUE(after == std::string(expected.begin(), expected.end())) << c.what;
        } else {
            EXPECT_EQ(pdf::buffer_string(image.getRawStreamData()), before) << c.what;
        }
    }
}

TEST(ReducePictures, ManyPicturesEachGetTheirOwnResult) {
    // Picture 7 is drawn on both pages, larger on the second; 8 only small; 9 is left alone.
    const std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /A 7 0 R "
                             "/B 8 0 R /C 9 0 R >> >> /Contents ";
    auto doc = test::parse(test::make_pdf(
        {
            "<< /Type /Catalog /Pages 2 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
            page + "5 0 R >>",
            page + "6 0 R >>",
            test::stream_object("q 150 0 0 100 0 0 cm /A Do Q q 75 0 0 50 0 0 cm /B Do Q q 100 0 0 100 0 0 cm /C Do Q"),
            test::stream_object("q 300 0 0 200 0 0 cm /A Do Q"),
            image_object(1500, 1000, "/DeviceRGB", test::gradient_samples(1500, 1000, 3)),
            image_object(1200, 800, "/DeviceRGB", test::gradient_samples(1200, 800, 3)),
            image_object(100, 100, "/DeviceRGB", test::gradient_samples(100, 100, 3)),
        },
        "/Root 1 0 R"));
    std::uint64_t seen = 0, smaller = 0;
    compress::reduce_pictures(doc, compress::kLevels[1], seen, smaller);
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(smaller, 2u);
    auto size = [&](int id) {
        auto dict = doc.qpdf().getObject(id, 0).getDict();
        return std::pair(dict.getKey("/Width").getIntValue(), dict.getKey("/Height").getIntValue());
    };
    // At 150 dpi: 300 x 200 points need 625 x 416.7 pixels, 75 x 50 points 156.3 x 104.2.
    EXPECT_EQ(size(7), std::pair(625LL, 417LL));
    EXPECT_EQ(size(8), std::pair(156LL, 104LL));
    EXPECT_EQ(size(9), std::pair(100LL, 100LL));
    EXPECT_TRUE(doc.qpdf().getObject(7, 0).getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
}

TEST(ReduceDocument, SizesAreThoseOfTheFullSave) {
    // A clean file and one whose cross-reference table is wrong.
    std::string damaged = test::make_picture_pdf(300, 200, 150, 100);
    damaged.replace(damaged.rfind("startxref\n") + 10, 1, "1");
    for (const auto& bytes : {test::make_picture_pdf(300, 200, 150, 100), damaged}) {
        auto opened = pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        auto saved = pdf::save_pdf(opened->document, std::nullopt);
        ASSERT_TRUE(saved);
        EXPECT_EQ(pdf::opened_saved_size(opened->document), saved->size());
        EXPECT_EQ(pdf::saved_size(opened->document), saved->size());
    }
}

namespace {

std::string hex_of(const std::string& data) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : data) {
        out += digits[c >> 4];
        out += digits[c & 15];
        if (out.size() % 80 == 78) out += '\n';
    }
    return out + ">";
}

// RunLength literal runs of up to 128 bytes, then the end mark.
std::string run_length_of(const std::string& data) {
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, data.size() - i);
        out += static_cast<char>(n - 1);
        out += data.substr(i, n);
    }
    return out + '\x80';
}

std::string decoded(QPDFObjectHandle stream) { return pdf::buffer_string(stream.getStreamData(qpdf_dl_all)); }

}  // namespace

TEST(RecodeStreams, TextFormsAndOldPackingsAreDeflatedWithTheSameData) {
    std::string words;
    for (int i = 0; i < 200; ++i) words += "BT /F1 12 Tf 72 " + std::to_string(700 - i) + " Td (Plain words) Tj ET\n";
    const std::string jpeg_hex = hex_of(std::string("\xff\xd8\xff\xe0", 4) + std::string(300, 'j'));
    struct Case {
        const char* what;
        std::string body;
        bool recoded;
    } cases[] = {
        {"ASCIIHex", test::stream_object(hex_of(words), "/Filter /ASCIIHexDecode"), true},
        {"ASCIIHex over Flate", test::stream_object(hex_of(*pdf::flate_compress(words)), "/Filter [/AHx /FlateDecode]"),
         true},
        {"RunLength", test::stream_object(run_length_of(words), "/Filter /RunLengthDecode"), true},
        {"a picture codec at the end", test::stream_object(jpeg_hex, "/Filter [/ASCIIHexDecode /DCTDecode]"), false},
        {"hex that does not decode", test::stream_object(std::string(200, 'Z') + ">", "/Filter /ASCIIHexDecode"), false},
        {"Flate alone", test::stream_object(*pdf::flate_compress(words), "/Filter /FlateDecode"), false},
        {"metadata", test::stream_object(hex_of(words), "/Type /Metadata /Subtype /XML /Filter /ASCIIHexDecode"), false},
        // 2 MiB of zeros in a few kilobytes, past the bound given below.
        {"a stream that decodes past the bound",
         test::stream_object(hex_of(*pdf::flate_compress(std::string(std::size_t{2} << 20, '\0'))),
                             "/Filter [/ASCIIHexDecode /FlateDecode]"),
         false},
    };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
    for (const auto& c : cases) objects.push_back(c.body);
    auto doc = test::parse(test::make_pdf(objects, "/Root 1 0 R"));
    std::vector<std::string> before_data, before_stored;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto stream = doc.qpdf().getObject(static_cast<int>(i) + 3, 0);
        before_stored.push_back(compress::stored_bytes(stream));
        before_data.push_back(cases[i].recoded ? decoded(stream) : "");
    }
    EXPECT_EQ(compress::recode_streams(doc, std::size_t{1} << 20), 3u);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        auto stream = doc.qpdf().getObject(static_cast<int>(i) + 3, 0);
        const std::string stored = compress::stored_bytes(stream);
        if (!cases[i].recoded) {
            EXPECT_EQ(stored, before_stored[i]);
            continue;
        }
        EXPECT_TRUE(stream.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
        EXPECT_FALSE(stream.getDict().hasKey("/DecodeParms"));
        EXPECT_LT(stored.size(), before_stored[i].size());
        EXPECT_EQ(decoded(stream), before_data[i]);
    }
}

TEST(ReduceDocument, OfferedWhenSmallerWithTheSavesMetadataCountedOnBothSides) {
    struct Case {
        std::uint64_t old_size, new_size;
        std::int64_t growth;
        bool offered;
    } cases[] = {
        {10'000'000, 9'700'000, 0, true},
        {10'000'000, 9'990'000, 0, false},
        // A small file the save takes 3 % off while it adds a 600-byte XMP packet.
        {13'790, 13'391, 614, true},
        {13'790, 13'391, 0, false},
        // Worth it against the metadata, but the file itself would grow.
        {1'833, 2'060, 800, false},
        {1'833, 1'833, 800, false},
        // Metadata that shrank counts too.
        {10'000, 9'400, -300, false},
        {10'000, 9'400, 0, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compress::worth_offering(c.old_size, c.new_size, c.growth), c.offered)
            << c.old_size << " -> " << c.new_size << " with " << c.growth;

    // A file without XMP whose streams are kept as hexadecimal text: recoding them is the
    // only gain, the save's new packet counts on both sides, the result draws the same data
    // and passes qpdf's check.
    std::mt19937 random(11);
    std::string words;
    for (int i = 0; i < 300; ++i)
        words += "BT /F1 12 Tf " + std::to_string(random() % 500) + " " + std::to_string(random() % 700) +
                 " Td (Line) Tj ET\n";
    const std::string hexed = test::make_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
         "/Resources << /Font << /F1 5 0 R >> >> >>",
         test::stream_object(hex_of(*pdf::flate_compress(words)), "/Filter [/ASCIIHexDecode /FlateDecode]"),
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "/Root 1 0 R");
    auto reduced = compress::reduce_document(hexed, compress::kLevels[1]);
    ASSERT_TRUE(reduced);
    EXPECT_GT(reduced->metadata_growth, 0);
    ASSERT_TRUE(reduced->bytes);
    EXPECT_LT(reduced->new_size, reduced->old_size);
    auto result = test::parse(*reduced->bytes);
    auto pages = pdf::page_ids(result);
    ASSERT_EQ(pages.size(), 1u);
    auto contents = result.qpdf().getObject(pages[0]).getKey("/Contents");
    EXPECT_TRUE(contents.getDict().getKey("/Filter").isNameAndEquals("/FlateDecode"));
    EXPECT_EQ(decoded(contents), words);
    test::TempDir dir;
    test::write_file(dir / "recoded.pdf", *reduced->bytes);
    auto check = test::run({"qpdf", "--check", (dir / "recoded.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

// Bytes whose catalog names a page tree that is not there (object 9): the reduction keeps
// the page objects the file holds, as opening them does; with none, it is refused.
TEST(ReduceDocument, ALostPageTreeKeepsThePagesTheFileHolds) {
    const std::string page = "<< /Type /Page /Parent 9 0 R /MediaBox [0 0 200 200] /Contents 2 0 R >>";
    // An unpacked content stream, so that the save makes the file smaller and it is kept.
    std::string content;
    for (int i = 0; i < 2000; ++i) content += "0 g 0 0 200 200 re f\n";
    const std::vector<std::string> objects = {"<< /Type /Catalog /Pages 9 0 R >>", test::stream_object(content),
                                              page, page};
    auto reduced = compress::reduce_document(test::make_pdf(objects, "/Root 1 0 R"), compress::kLevels[1]);
    ASSERT_TRUE(reduced) << pdf::core_error_text(reduced.error());
    ASSERT_TRUE(reduced->bytes);
    test::TempDir dir;
    test::write_file(dir / "small.pdf", *reduced->bytes);
    auto check = test::run({"qpdf", "--check", (dir / "small.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto pages = test::run({"qpdf", "--show-npages", (dir / "small.pdf").string()});
    EXPECT_EQ(pages.out, "2\n");

    auto none = compress::reduce_document(test::make_pdf({objects[0], objects[1]}, "/Root 1 0 R"), compress::kLevels[1]);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, pdf::CoreErrorKind::Damaged);
}

namespace {

// A photo-like picture: smooth ramps under fine noise, so that JPEG packs it well and stays
// close to it.
std::string photo_samples(unsigned w, unsigned h) {
    std::string out;
    std::mt19937 noise(11);
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            const unsigned grain = noise() & 15;
            out += static_cast<char>(40 + x * 160 / w + grain);
            out += static_cast<char>(60 + y * 140 / h + grain);
            out += static_cast<char>(200 - (x + y) * 120 / (w + h) + grain);
        }
    return out;
}

std::string gray_mask(unsigned w, unsigned h, const std::string& samples, const std::string& extra = "") {
    return test::stream_object(samples, "/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " +
                                            std::to_string(h) + " /ColorSpace /DeviceGray " + extra);
}

const std::string kWhiteKey = "/Mask [255 255 255 255 255 255] ";

}  // namespace

TEST(ReducePictures, ASoftMaskOverridesTheColourKeyAndAnOpaqueOneKeepsNothingLossless) {
    // 600 x 400 pixels shown at 288 x 192 points need every pixel at 150 dpi; at 60 x 40
    // points they need 125 x 83.3.
    const std::string samples = photo_samples(600, 400);
    const std::string opaque = gray_mask(10, 10, std::string(100, '\xff'), "/BitsPerComponent 8");
    const std::string see_through = gray_mask(10, 10, test::gradient_samples(10, 10, 1), "/BitsPerComponent 8");
    struct Case {
        const char* what;
        std::string masks;  // the picture's mask entries
        std::string mask;   // object 6
        std::pair<double, double> size;
        std::size_t level;
        std::uint64_t smaller;
        long long width;
        std::string filter;
        bool key_kept;
    };
    const std::vector<Case> cases = {
        // The colour key goes with the new stream; an opaque soft mask lets JPEG in.
        {"key and opaque mask", kWhiteKey + "/SMask 6 0 R", opaque, {288, 192}, 1, 1, 600, "/DCTDecode", false},
        {"key and opaque mask, light", kWhiteKey + "/SMask 6 0 R", opaque, {288, 192}, 0, 0, 600, "/FlateDecode", true},
        {"key and opaque mask, resampled", kWhiteKey + "/SMask 6 0 R", opaque, {60, 40}, 1, 1, 125, "/DCTDecode", false},
        // A soft mask that lets something through keeps the picture lossless.
        {"key and see-through mask, resampled", kWhiteKey + "/SMask 6 0 R", see_through, {60, 40}, 1, 1, 125,
         "/FlateDecode", false},
        {"key and see-through mask", kWhiteKey + "/SMask 6 0 R", see_through, {288, 192}, 1, 0, 600, "/FlateDecode", true},
        // Without a soft mask the key is what readers apply, and keeps the picture as it is.
        {"key alone", kWhiteKey, opaque, {60, 40}, 1, 0, 600, "/FlateDecode", true},
        {"key beside a soft mask that is no stream", kWhiteKey + "/SMask 9 0 R", opaque, {60, 40}, 1, 0, 600,
         "/FlateDecode", true},
        // What counts as opaque: every sample at its top, the row's padding bits aside.
        {"opaque mask turned round", "/SMask 6 0 R", gray_mask(10, 10, std::string(100, '\xff'),
                                                                "/BitsPerComponent 8 /Decode [1 0]"),
         {288, 192}, 1, 0, 600, "/FlateDecode", false},
        {"opaque 1-bit mask", "/SMask 6 0 R", gray_mask(10, 2, "\xff\xc0\xff\xc0", "/BitsPerComponent 1"), {288, 192},
         1, 1, 600, "/DCTDecode", false},
        {"1-bit mask with one clear pixel", "/SMask 6 0 R", gray_mask(10, 2, "\xff\xc0\xff\x80", "/BitsPerComponent 1"),
         {288, 192}, 1, 0, 600, "/FlateDecode", false},
        {"opaque 16-bit mask", "/SMask 6 0 R", gray_mask(3, 1, std::string(6, '\xff'), "/BitsPerComponent 16"),
         {288, 192}, 1, 1, 600, "/DCTDecode", false},
        {"mask shorter than its size", "/SMask 6 0 R", gray_mask(10, 10, std::string(99, '\xff'), "/BitsPerComponent 8"),
         {288, 192}, 1, 0, 600, "/FlateDecode", false},
    };
    for (const auto& c : cases) {
        auto doc = test::parse(page_with({c.size}, {image_object(600, 400, "/DeviceRGB", samples, c.masks), c.mask}));
        std::uint64_t seen = 0, smaller = 0;
        compress::reduce_pictures(doc, compress::kLevels[c.level], seen, smaller);
        auto image = doc.qpdf().getObject(5, 0).getDict();
        EXPECT_EQ(seen, 1u) << c.what;
        EXPECT_EQ(smaller, c.smaller) << c.what;
        EXPECT_EQ(image.getKey("/Width").getIntValue(), c.width) << c.what;
        EXPECT_TRUE(image.getKey("/Filter").isNameAndEquals(c.filter)) << c.what;
        EXPECT_EQ(image.hasKey("/Mask"), c.key_kept) << c.what;
        // The soft mask itself stays as it was (a reference to no object reads as none).
        EXPECT_EQ(image.hasKey("/SMask"), c.masks.find("/SMask 6 0 R") != std::string::npos) << c.what;
    }
}

TEST(ReduceDocument, APhotoWithBothMasksBecomesAJpegThatDrawsAlike) {
    // As a scanner's photo is often stored: a colour key for readers without transparency and
    // an opaque soft mask, placed at exactly 150 dpi, so only its coding can shrink.
    const std::string bytes = page_with(
        {{288, 192}}, {image_object(600, 400, "/DeviceRGB", photo_samples(600, 400), kWhiteKey + "/SMask 6 0 R"),
                       image_object(600, 400, "/DeviceGray", std::string(600 * 400, '\xff'))});
    auto reduced = compress::reduce_document(bytes, compress::kLevels[1]);
    ASSERT_TRUE(reduced) << pdf::core_error_text(reduced.error());
    ASSERT_TRUE(reduced->bytes);
    EXPECT_EQ(reduced->pictures_smaller, 1u);
    EXPECT_LT(reduced->new_size * 4, reduced->old_size);

    test::TempDir dir;
    test::write_file(dir / "before.pdf", bytes);
    test::write_file(dir / "after.pdf", *reduced->bytes);
    auto check = test::run({"qpdf", "--check", (dir / "after.pdf").string()});
    EXPECT_EQ(check.exit_code, 0) << check.out;
    auto after = test::parse(*reduced->bytes);
    auto page = after.qpdf().getAllPages().at(0);
    auto image = page.getKey("/Resources").getKey("/XObject").getKey("/Im0");
    EXPECT_TRUE(image.getDict().getKey("/Filter").isNameAndEquals("/DCTDecode"));
    EXPECT_FALSE(image.getDict().hasKey("/Mask"));
    EXPECT_TRUE(image.getDict().getKey("/SMask").isStream());

    const auto a = test::mutool_render(dir / "before.pdf", 1, 72);
    const auto b = test::mutool_render(dir / "after.pdf", 1, 72);
    ASSERT_GT(a.width, 0);
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 24) {
                ++differing;
                break;
            }
    EXPECT_EQ(differing, 0u);
}
