/*
 * Checks the JPEG functions encode_jpeg, read_jpeg_info and decode_jpeg against synthetic pictures
 * built in memory, so no image files are needed. Samples from gradient or noise are encoded, then
 * the bytes are read back and compared with the samples, with expected_rgba, or with the output of
 * libjpeg called directly. The later tests feed in damaged streams and impossible requests and
 * check the kind of error returned. Results are tested before they are dereferenced in most
 * places, since each one holds either a value or an error.
 */
#include "core/content/codec.hpp"

#include "support/jpeg.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace core;
using namespace core::content;

namespace {

// A smooth picture whose every sample differs from its neighbours', colours included.
std::vector<uint8_t> gradient(uint32_t width, uint32_t height, int components) {
    // Samples are interleaved, row by row. The largest use here, 33 by 17 with four components,
    // peaks at 30 + 32*3 + 16*2 + 3*25 = 233, so the cast to a byte never wraps. A much larger
    // picture would wrap and gain sharp edges that JPEG reproduces badly.
    std::vector<uint8_t> out;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                out.push_back(static_cast<uint8_t>(30 + x * 3 + y * 2 + c * 25));
    return out;
}

// Detail a JPEG cannot keep exactly: sizes and errors then follow the quality closely.
std::vector<uint8_t> noise(uint32_t count) {
    std::vector<uint8_t> out(count);
    // The fixed seed gives the same samples on every run, so size and error comparisons are
    // repeatable.
    uint32_t state = 12345;
    for (auto& v : out) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The top byte is taken because the
        // low bits of such a generator repeat after short periods.
        state = state * 1103515245u + 12345u;
        v = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

// libjpeg called directly, with the settings a caller names: what the codec must give.
std::string reference_jpeg(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height, int components,
                           int quality, bool optimize) {
    // Any count other than 1 or 3 is treated as CMYK, so callers pass only 1, 3 or 4.
    const J_COLOR_SPACE space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    return test::libjpeg_bytes(samples, width, height, components, space, quality, optimize);
}

int largest_difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int most = 0;
    // Stops at the end of the shorter vector, so a missing tail goes unnoticed: compare the sizes
    // first.
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// What an RGBA decode must show for samples written as `components` a pixel. CMYK is
// written as given with an Adobe marker, so it reads as inverted ink: each colour times black.
std::vector<uint8_t> expected_rgba(const std::vector<uint8_t>& samples, int components) {
    std::vector<uint8_t> out;
    // The sample count must be a multiple of components, or the last pixel would read past the
    // end.
    for (size_t i = 0; i < samples.size(); i += components) {
        const uint8_t* p = &samples[i];
        if (components == 1) out.insert(out.end(), {p[0], p[0], p[0], 255});
        if (components == 3) out.insert(out.end(), {p[0], p[1], p[2], 255});
        // The division truncates. The first CMYK pixel of gradient is 30, 55, 80, 105, which gives
        // 30*105/255 = 12, then 22 and 32, with alpha 255.
        if (components == 4)
            out.insert(out.end(),
                       {uint8_t(p[0] * p[3] / 255), uint8_t(p[1] * p[3] / 255), uint8_t(p[2] * p[3] / 255), 255});
    }
    return out;
}

}  // namespace

TEST(JpegCodec, RoundTripsEachColourForm) {
    using Output = JpegDecoding::Output;
    struct Case {
        const char* name;
        int components;
        Output output;
        JpegColour colour;
        int decoded_components;
    };
    // Three-component input is expected to be reported as ycbcr, the form it has inside the file,
    // although both outputs give RGB back. Output::rgba yields four components whatever the source
    // had.
    const Case cases[] = {
        {"gray stored", 1, Output::stored, JpegColour::gray, 1},
        {"rgb stored", 3, Output::stored, JpegColour::ycbcr, 3},
        {"gray as rgba", 1, Output::rgba, JpegColour::gray, 4},
        {"rgb as rgba", 3, Output::rgba, JpegColour::ycbcr, 4},
        {"cmyk as rgba", 4, Output::rgba, JpegColour::cmyk, 4},
    };
    constexpr uint32_t w = 24, h = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = gradient(w, h, c.components);
        auto bytes = encode_jpeg(samples, w, h, c.components, JpegEncoding{95, false});
        // An assertion, not an expectation, because the next lines dereference the result; a
        // failure ends the whole test, skipping the remaining cases.
        ASSERT_TRUE(bytes) << bytes.error().text;

        auto info = read_jpeg_info(*bytes);
        ASSERT_TRUE(info) << info.error().text;
        EXPECT_EQ(info->width, w);
        EXPECT_EQ(info->height, h);
        EXPECT_EQ(info->components, c.components);
        EXPECT_EQ(info->colour, c.colour);
        EXPECT_EQ(info->precision, 8);
        EXPECT_EQ(info->orientation, 1);

        auto decoded = decode_jpeg(*bytes, JpegDecoding{c.output});
        ASSERT_TRUE(decoded) << decoded.error().text;
        EXPECT_EQ(decoded->width, w);
        EXPECT_EQ(decoded->height, h);
        EXPECT_EQ(decoded->components, c.decoded_components);
        const auto want = c.output == Output::stored ? samples : expected_rgba(samples, c.components);
        // Has to come before largest_difference, which ignores any extra bytes.
        ASSERT_EQ(decoded->bytes.size(), want.size());
        // JPEG is lossy even at quality 95, so samples may drift by up to 12 levels.
        EXPECT_LE(largest_difference(decoded->bytes, want), 12);
        if (c.output == Output::rgba) {
            // Alpha is the fourth byte of each pixel and is filled in, not decoded, so it must be
            // exactly 255 with no tolerance.
            for (size_t i = 3; i < decoded->bytes.size(); i += 4)
                ASSERT_EQ(decoded->bytes[i], 255) << "pixel " << i / 4;
        }
    }
}

TEST(JpegCodec, EncodesExactlyAsLibjpegWithTheCallersSettings) {
    // The settings of the compression pass (its quality, fitted tables) and of redaction
    // (quality 90, standard tables): their pictures must not change by a byte.
    struct Case {
        int components;
        int quality;
        bool optimize;
    };
    const Case cases[] = {{1, 75, true}, {3, 75, true}, {3, 40, true}, {1, 90, false}, {3, 90, false}, {4, 85, false}};
    // Both sides are one more than a multiple of 8 (4*8 + 1 and 2*8 + 1), so the partial blocks at
    // the right and bottom edges are compared too.
    constexpr uint32_t w = 33, h = 17;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.components << " components, quality " << c.quality
                                        << (c.optimize ? ", fitted tables" : ""));
        const auto samples = gradient(w, h, c.components);
        auto bytes = encode_jpeg(samples, w, h, c.components, JpegEncoding{c.quality, c.optimize});
        ASSERT_TRUE(bytes) << bytes.error().text;
        EXPECT_EQ(*bytes, reference_jpeg(samples, w, h, c.components, c.quality, c.optimize));
    }
}

// As quality rises, the file must grow and the mean error must fall, strictly at each step. An
// encoder that ignored the setting would give equal values and fail at the second one.
TEST(JpegCodec, QualityIsHonoured) {
    constexpr uint32_t w = 32, h = 32;
    const auto samples = noise(w * h * 3);
    size_t previous_size = 0;
    // One more than the largest possible difference of 255, so the first quality passes whatever
    // its error.
    int previous_error = 256;
    for (int quality : {10, 40, 75, 98}) {
        SCOPED_TRACE(quality);
        auto bytes = encode_jpeg(samples, w, h, 3, JpegEncoding{quality, true});
        ASSERT_TRUE(bytes) << bytes.error().text;
        auto decoded = decode_jpeg(*bytes, JpegDecoding{JpegDecoding::Output::stored});
        ASSERT_TRUE(decoded) << decoded.error().text;
        long total_error = 0;
        for (size_t i = 0; i < samples.size(); ++i) total_error += std::abs(int(samples[i]) - int(decoded->bytes[i]));
        // Whole-number division: neighbouring qualities must differ enough for the truncated mean
        // to drop by at least one level.
        const int mean_error = static_cast<int>(total_error / long(samples.size()));
        EXPECT_GT(bytes->size(), previous_size);
        EXPECT_LT(mean_error, previous_error);
        previous_size = bytes->size();
        previous_error = mean_error;
    }
}

TEST(JpegCodec, DamagedJpegIsAnErrorNotACrash) {
    const auto good = *encode_jpeg(gradient(16, 16, 3), 16, 16, 3, JpegEncoding{80, false});
    std::string zero_width = good;
    // The frame header's width, after FF C0, length (2), precision (1) and height (2).
    const size_t sof = zero_width.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // Counting from FF, 2 + 2 + 1 + 2 = 7 bytes precede the width, a big-endian pair; both halves
    // are cleared to make it zero.
    zero_width[sof + 7] = 0;
    zero_width[sof + 8] = 0;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Forty bytes cannot hold even one full 64-entry quantisation table, so that case ends before
    // the frame header.
    const Case cases[] = {
        {"empty", ""},
        {"not a JPEG", "\x89PNG\r\n\x1A\n0000000000000000"},
        {"start marker only", "\xFF\xD8"},
        {"header cut short", good.substr(0, 40)},
        {"zero width", zero_width},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto info = read_jpeg_info(c.bytes);
        ASSERT_FALSE(info);
        EXPECT_EQ(info.error().kind, pdf::CoreErrorKind::Damaged);
        const std::string shown = pdf::core_error_text(info.error());
        EXPECT_TRUE(shown.starts_with("cannot read JPEG: ")) << shown;
        // Some reason must follow the prefix.
        EXPECT_GT(shown.size(), std::string("cannot read JPEG: ").size());
        for (auto output : {JpegDecoding::Output::rgba, JpegDecoding::Output::stored}) {
            auto decoded = decode_jpeg(c.bytes, JpegDecoding{output});
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().kind, pdf::CoreErrorKind::Damaged);
            EXPECT_TRUE(pdf::core_error_text(decoded.error()).starts_with("cannot decode JPEG: "))
                << pdf::core_error_text(decoded.error());
        }
    }
    // The codec still works after every one of those failures.
    EXPECT_TRUE(decode_jpeg(good, JpegDecoding{}));
}

// A valid picture that cannot be delivered as asked is Unsupported, as distinct from Damaged.
// Four-component data is refused only for stored output; RoundTripsEachColourForm decodes it as
// rgba.
TEST(JpegCodec, StoredOutputRefusesWhatItCannotKeep) {
    const auto cmyk = *encode_jpeg(gradient(8, 8, 4), 8, 8, 4, JpegEncoding{});
    auto refused = decode_jpeg(cmyk, JpegDecoding{JpegDecoding::Output::stored});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, pdf::CoreErrorKind::Unsupported);

    const auto rgb = *encode_jpeg(gradient(20, 10, 3), 20, 10, 3, JpegEncoding{});
    struct Case {
        uint64_t max_pixels;
        bool decodes;
    };
    // The picture has 20*10 = 200 pixels: a limit of 199 refuses it, 200 is inclusive, and 0 means
    // no limit.
    for (const Case& c : {Case{199, false}, Case{200, true}, Case{0, true}}) {
        SCOPED_TRACE(c.max_pixels);
        auto decoded = decode_jpeg(rgb, JpegDecoding{JpegDecoding::Output::stored, 0, c.max_pixels});
        EXPECT_EQ(bool(decoded), c.decodes);
        if (!decoded) {
            EXPECT_EQ(decoded.error().kind, pdf::CoreErrorKind::Unsupported);
        }
    }
}

TEST(JpegCodec, EncoderRefusesWhatItCannotWrite) {
    struct Case {
        const char* name;
        size_t sample_count;
        uint32_t width, height;
        int components;
    };
    // Only the second case has a wrong sample count, 47 instead of 48. In the others the count
    // equals width * height * components, so the refusal must come from the component count or the
    // dimensions themselves.
    const Case cases[] = {
        {"two samples a pixel", 4 * 4 * 2, 4, 4, 2},
        {"fewer samples than pixels", 4 * 4 * 3 - 1, 4, 4, 3},
        {"no pixels", 0, 0, 4, 1},
        {"wider than libjpeg allows", 70000, 70000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> samples(c.sample_count, 128);
        auto bytes = encode_jpeg(samples, c.width, c.height, c.components, JpegEncoding{});
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().kind, pdf::CoreErrorKind::Invalid);
    }
}
