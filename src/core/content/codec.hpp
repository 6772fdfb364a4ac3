// JPEG read and written through libjpeg, whose way of failing (a jump out of the call) ends
// here: every caller gets a value, a damaged stream never exits or crashes the program.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::content {

// A JPEG's colour form as its header names it.
enum class JpegColour { gray, ycbcr, rgb, cmyk, ycck, other };

// What a JPEG's header says, read without decoding any pixel.
struct JpegInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    JpegColour colour = JpegColour::other;
    int precision = 0;    // bits per sample
    int orientation = 1;  // EXIF, 1 (as stored) to 8
};

// A JPEG's faults, each sentence written once; why it failed is the cause, whose kind it keeps.
pdf::CoreError unreadable_jpeg(const pdf::CoreError& cause);   // "cannot read JPEG: ..."
pdf::CoreError undecodable_jpeg(const pdf::CoreError& cause);  // "cannot decode JPEG: ..."

// Fails with a Damaged error (unreadable_jpeg).
pdf::CoreResult<JpegInfo> read_jpeg_info(std::string_view bytes);

// 8-bit samples row by row from the top, `components` of them per pixel.
struct Samples {
    std::vector<uint8_t> bytes;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
};

struct JpegDecoding {
    // rgba: any colour form as opaque RGBA (CMYK through its ink). stored: 8-bit gray or
    // colour as 1 or 3 samples a pixel; any other form is refused before decoding.
    enum class Output { rgba, stored } output = Output::rgba;
    long max_memory = 0;      // libjpeg's working memory; 0 leaves its own bound
    uint64_t max_pixels = 0;  // stored only: larger pictures are refused; 0 for no bound
};

// The pixels as stored (no turn by orientation). Fails with a Damaged error ("cannot
// decode JPEG: ..."), or Unsupported for a form or size `stored` refuses.
pdf::CoreResult<Samples> decode_jpeg(std::string_view bytes, const JpegDecoding& decoding);

struct JpegEncoding {
    int quality = 75;
    // Huffman tables made for the picture: a few per cent smaller, a little slower.
    bool optimize_coding = false;
};

// A baseline JPEG of `components` samples a pixel: 1 gray, 3 RGB, 4 CMYK (written as given
// with an Adobe marker, so readers take 255 as no ink). Fails with an Invalid error for
// other counts, too few samples, or a size libjpeg refuses.
pdf::CoreResult<std::string> encode_jpeg(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                                         int components, const JpegEncoding& encoding);

}  // namespace core::content
