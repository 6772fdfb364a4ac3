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

}  // namespace flow_test
