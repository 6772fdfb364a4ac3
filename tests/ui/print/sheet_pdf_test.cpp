/*
 * Checks the path from raw pixels to a finished PDF: deflate_pixels turns RGBA or RGB rows into a
 * zlib stream, and SheetPdfWriter wraps such streams in objects and passes the file's bytes to a
 * callback. The pixel tests undo the compression with zlib itself and compare with values computed
 * from the input. The writer tests collect the output in a string and follow its cross-reference
 * table, or have the callback refuse bytes.
 */
#include "ui/print/sheet_pdf.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The buffer has one spare byte, so a stream holding one byte too many shows up in the returned
// size, and a longer one makes uncompress fail instead of being cut to the expected length.
std::vector<std::uint8_t> inflated(const std::string& deflated, std::size_t size) {
    std::vector<std::uint8_t> out(size + 1);
    uLongf got = static_cast<uLongf>(out.size());
    EXPECT_EQ(uncompress(out.data(), &got, reinterpret_cast<const Bytef*>(deflated.data()),
                         static_cast<uLong>(deflated.size())),
              Z_OK);
    out.resize(got);
    return out;
}

// Pictures of a few sizes, the largest spanning several conversion bands with a partial last
// one, come back pixel for pixel as RGB or as the eye-weighted grey, from RGBA and from RGB.
TEST(SheetPictures, RowsComeBackAsRgbOrGrey) {
    struct Case {
        std::uint32_t width, height;
    } cases[] = {{1, 1}, {7, 3}, {613, 509}};
    for (auto [w, h] : cases) {
        for (std::size_t step : {4, 3}) {
            std::vector<std::uint8_t> rgba(std::size_t{w} * h * step);
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                // Each channel follows its own pattern, so swapped channels or shifted pixels
                // show. The cast wraps at 256: pixel 300 gets red 2100 % 256 = 52, green 3905 %
                // 256 = 65 and blue 100.
                rgba[i * step] = static_cast<std::uint8_t>(i * 7);
                rgba[i * step + 1] = static_cast<std::uint8_t>(i * 13 + 5);
                rgba[i * step + 2] = static_cast<std::uint8_t>(i / 3);
                if (step == 4) rgba[i * 4 + 3] = 255;
            }
            auto rgb = ui::print::deflate_pixels(rgba, step, w, h, false);
            ASSERT_TRUE(rgb) << w << "x" << h << " " << step;
            auto grey = ui::print::deflate_pixels(rgba, step, w, h, true);
            ASSERT_TRUE(grey);
            auto colour_pixels = inflated(*rgb, std::size_t{w} * h * 3);
            auto grey_pixels = inflated(*grey, std::size_t{w} * h);
            // The sizes must hold before the loop below indexes both buffers.
            ASSERT_EQ(colour_pixels.size(), std::size_t{w} * h * 3);
            ASSERT_EQ(grey_pixels.size(), std::size_t{w} * h);
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
                const std::uint8_t* p = &rgba[i * step];
                ASSERT_EQ(colour_pixels[i * 3], p[0]) << i << " " << step;
                ASSERT_EQ(colour_pixels[i * 3 + 1], p[1]) << i;
                ASSERT_EQ(colour_pixels[i * 3 + 2], p[2]) << i;
                // The weights add up to 256, so white stays 255, and the division rounds down: 52,
                // 65, 100 gives 16603 / 256 = 64.
                ASSERT_EQ(grey_pixels[i], (54u * p[0] + 183u * p[1] + 19u * p[2]) / 256u) << i;
            }
        }
    }
}

TEST(SheetPictures, FewerPixelsThanTheSizeAreRefused) {
    // One byte short of the 40 that 5 x 2 RGBA pixels need; the RGB buffer below has 29 of 30.
    std::vector<std::uint8_t> rgba(4 * 10 - 1, 255);
    EXPECT_FALSE(ui::print::deflate_pixels(rgba, 4, 5, 2, false));
    std::vector<std::uint8_t> rgb(3 * 10 - 1, 255);
    EXPECT_FALSE(ui::print::deflate_pixels(rgb, 3, 5, 2, false));
    EXPECT_FALSE(ui::print::deflate_pixels(rgb, 3, 5, 2, true));
}

// The stream's length goes in the picture's dictionary and the offsets in the table match.
TEST(SheetPictures, WrittenFileIsWellFormed) {
    std::vector<std::uint8_t> rgba(20 * 10 * 4, 200);
    auto deflated = ui::print::deflate_pixels(rgba, 4, 20, 10, false);
    ASSERT_TRUE(deflated);
    std::string file;
    ui::print::SheetPdfWriter writer([&](std::string_view bytes) {
        file.append(bytes);
        return true;
    });
    ui::print::SheetPicture picture{595, 842, 10, 20, 300, 150, 20, 10, 3, *deflated};
    ASSERT_TRUE(writer.add_sheet(picture));
    ASSERT_TRUE(writer.add_sheet(picture));
    ASSERT_TRUE(writer.finish());
    EXPECT_NE(file.find("/Length " + std::to_string(deflated->size()) + " >>\nstream\n" + *deflated + "\nendstream"),
              std::string::npos);
    EXPECT_NE(file.find("/Count 2"), std::string::npos);
    // Every object's offset in the table points at its "N 0 obj".
    auto xref = file.find("xref\n0 ");
    ASSERT_NE(xref, std::string::npos);
    // The count includes the free entry 0, so the objects run from 1 to count - 1.
    std::size_t count = std::stoul(file.substr(xref + 7));
    auto line = file.find('\n', file.find('\n', xref + 5) + 1) + 1;  // past the free entry
    // Table entries are 20 bytes each, line ending included, and start with a ten-digit offset.
    for (std::size_t n = 1; n < count; ++n, line += 20) {
        std::size_t at = std::stoul(file.substr(line, 10));
        EXPECT_EQ(file.compare(at, std::to_string(n).size() + 6, std::to_string(n) + " 0 obj"), 0) << n;
    }
}

// A sink that refuses stops the writer for good.
TEST(SheetPictures, RefusingSinkFailsEveryLaterCall) {
    std::vector<std::uint8_t> rgba(4, 255);
    auto deflated = ui::print::deflate_pixels(rgba, 4, 1, 1, true);
    ASSERT_TRUE(deflated);
    int calls = 0;
    // Accepts the first piece and refuses from the second on, so the failure comes after output
    // has begun.
    ui::print::SheetPdfWriter writer([&](std::string_view) { return ++calls > 1 ? false : true; });
    ui::print::SheetPicture picture{100, 100, 0, 0, 100, 100, 1, 1, 1, *deflated};
    EXPECT_FALSE(writer.add_sheet(picture));
    EXPECT_FALSE(writer.add_sheet(picture));
    EXPECT_FALSE(writer.finish());
}

}  // namespace
