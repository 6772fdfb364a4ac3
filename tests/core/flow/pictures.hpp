// Small PNG and JPEG files made in the tests.
#pragma once

#include "support/jpeg.hpp"

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace flow_test {

// A PNG of one colour; `alpha` below 255 makes it translucent.
inline std::string make_png(uint32_t width, uint32_t height, uint8_t alpha = 255, uint8_t red = 200) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(size_t(width) * height * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = red;
        pixels[i + 1] = uint8_t(i / 4 % 251);
        pixels[i + 2] = 40;
        pixels[i + 3] = alpha;
    }
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// A PNG in libpng's own layout for `format` (PNG_FORMAT_GRAY, _RGB, or _RGB_COLORMAP with a
// four-colour palette), its samples a pattern that differs from row to row.
inline std::string make_png_as(uint32_t width, uint32_t height, uint32_t format, std::vector<uint8_t>* samples = nullptr) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    const bool mapped = format & PNG_FORMAT_FLAG_COLORMAP;
    const size_t channels = mapped ? 1 : PNG_IMAGE_PIXEL_CHANNELS(format);
    std::vector<uint8_t> pixels(size_t(width) * height * channels);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = mapped ? uint8_t(i * 7 / 5 % 4) : uint8_t(i * 37 / 3 + i / width);
    const uint8_t palette[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 250, 250, 20};
    image.colormap_entries = mapped ? 4 : 0;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, mapped ? palette : nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, mapped ? palette : nullptr);
    out.resize(size);
    if (samples) *samples = std::move(pixels);
    return out;
}

// A lossless WebP of one colour.
inline std::string make_webp(uint32_t width, uint32_t height, uint8_t red = 210) {
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) pixels[i] = red, pixels[i + 1] = 60, pixels[i + 2] = 30;
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeLosslessRGB(pixels.data(), int(width), int(height), int(width * 3), &out);
    std::string bytes(reinterpret_cast<const char*>(out), size);
    WebPFree(out);
    return bytes;
}

inline std::string make_jpeg(uint32_t width, uint32_t height) {
    std::vector<uint8_t> samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        const uint32_t x = uint32_t(i / 3 % width);
        samples[i] = 30, samples[i + 1] = uint8_t(x), samples[i + 2] = 90;
    }
    return test::libjpeg_bytes(samples, width, height, 3, JCS_RGB);
}

// Only a PNG signature and a header declaring the size: no pixel data at all.
inline std::string png_header_only(uint32_t width, uint32_t height) {
    std::string out = "\x89PNG\r\n\x1A\n";
    out += std::string("\0\0\0\x0D", 4) + "IHDR";
    for (uint32_t v : {width, height})
        for (int s = 24; s >= 0; s -= 8) out += char((v >> s) & 0xFF);
    out += std::string("\x08\x06\0\0\0", 5);
    out += std::string(4, '\0');  // CRC, not checked by the header reader
    return out;
}

// A 24-bit BMP, rows bottom-up and padded to four bytes, in one colour.
inline std::string make_bmp(uint32_t width, uint32_t height) {
    const uint32_t row = (width * 3 + 3) / 4 * 4;
    auto le = [](std::string& out, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) out += static_cast<char>((v >> (8 * k)) & 0xFF);
    };
    std::string out = "BM";
    le(out, 54 + row * height, 4);
    le(out, 0, 4);
    le(out, 54, 4);
    le(out, 40, 4);
    le(out, width, 4);
    le(out, height, 4);
    le(out, 1, 2);
    le(out, 24, 2);
    le(out, 0, 4);
    le(out, row * height, 4);
    for (int k = 0; k < 4; ++k) le(out, 0, 4);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) out += "\x20\x40\xC0";
        out += std::string(row - width * 3, '\0');
    }
    return out;
}

// One red pixel: a two-colour table and the LZW codes clear, 0, end.
inline const std::string one_pixel_gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xFF\x00\x00\x00\x00\x00"
                                       ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                                       35);

// An uncompressed RGB TIFF in one strip, in either byte order, stating its resolution
// (unit 2: inch, 3: centimetre) when `resolution` is positive.
inline std::string make_tiff(uint32_t width, uint32_t height, bool little_endian, uint32_t resolution = 0, uint16_t unit = 2) {
    std::string out = little_endian ? std::string("II*\0", 4) : std::string("MM\0*", 4);
    auto put = [&](std::string& to, uint32_t v, int bytes) {
        for (int k = 0; k < bytes; ++k) to += static_cast<char>((v >> (8 * (little_endian ? k : bytes - 1 - k))) & 0xFF);
    };
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    const uint32_t pixels = width * height * 3;
    std::vector<Entry> entries = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, 1},
                                  {262, 3, 1, 2},     {273, 4, 1, 0},      {277, 3, 1, 3}, {278, 4, 1, height},
                                  {279, 4, 1, pixels}};
    if (resolution > 0) {
        entries.push_back({282, 5, 1, 0});
        entries.push_back({283, 5, 1, 0});
        entries.push_back({296, 3, 1, unit});
    }
    // Header, directory, then the two rationals and the samples.
    const uint32_t directory = 8, after = directory + 2 + uint32_t(entries.size()) * 12 + 4;
    const uint32_t rationals = after, samples = after + (resolution > 0 ? 16 : 0);
    put(out, directory, 4);
    put(out, uint32_t(entries.size()), 2);
    for (auto e : entries) {
        if (e.tag == 273) e.value = samples;
        if (e.tag == 282) e.value = rationals;
        if (e.tag == 283) e.value = rationals + 8;
        put(out, e.tag, 2);
        put(out, e.type, 2);
        put(out, e.count, 4);
        if (e.type == 3) {
            put(out, e.value, 2);
            put(out, 0, 2);
        } else {
            put(out, e.value, 4);
        }
    }
    put(out, 0, 4);
    if (resolution > 0) {
        for (int k = 0; k < 2; ++k) {
            put(out, resolution, 4);
            put(out, 1, 4);
        }
    }
    for (uint32_t i = 0; i < width * height; ++i) out += "\x10\x80\xF0";
    return out;
}

}  // namespace flow_test
