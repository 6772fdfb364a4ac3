// Small PNG and JPEG files made in the tests.
#pragma once

#include <jpeglib.h>
#include <png.h>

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

inline std::string make_jpeg(uint32_t width, uint32_t height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(width * 3);
    for (uint32_t x = 0; x < width; ++x) row[x * 3] = 30, row[x * 3 + 1] = uint8_t(x), row[x * 3 + 2] = 90;
    while (cinfo.next_scanline < height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    std::free(buffer);
    return out;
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

}  // namespace flow_test
