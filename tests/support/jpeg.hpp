#pragma once
// JPEG bytes made by libjpeg itself, for the tests of what reads or writes pictures: apart
// from the program's own codec, so a test may hold that codec to it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace test {

// `samples` holds `components` bytes a pixel in `space`, top row first; a negative quality
// keeps libjpeg's default.
inline std::string libjpeg_bytes(const std::vector<uint8_t>& samples, uint32_t width, uint32_t height,
                                 int components, J_COLOR_SPACE space, int quality = -1, bool optimize = false) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = space;
    jpeg_set_defaults(&cinfo);
    if (quality >= 0) jpeg_set_quality(&cinfo, quality, TRUE);
    if (optimize) cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < height) {
        JSAMPROW row = const_cast<uint8_t*>(&samples[std::size_t(cinfo.next_scanline) * width * components]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string out(reinterpret_cast<char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

}  // namespace test
