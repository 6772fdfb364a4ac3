/*
 * Reads, decodes and encodes JPEG data through libjpeg. The public functions take C++ types and
 * hand raw pointers to an inner layer of C-style functions, each of which sets its own setjmp
 * point, runs libjpeg and returns a status, with a text on failure. The outer functions turn that
 * status into a CoreError and hold malloc'd buffers in a unique_ptr while copying them into their
 * results. No state is shared between calls.
 */
#include "core/content/codec.hpp"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace core::content {

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the C-style wrapper that made the call. Nothing with a destructor lives in those
// wrappers, and their results leave through plain structs.
struct JpegErrors {
    // Has to stay the first member: libjpeg keeps a pointer to it, and jpeg_error_exit casts that
    // pointer back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The text is formatted before the jump because the setjmp branch copies it out for the caller.
void jpeg_error_exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr. Warnings do not go through error_exit, so
// data that is merely cut short can still decode to a full-sized picture.
void jpeg_silent(j_common_ptr) {}

// jpeg_std_error fills in the whole manager, so the two handlers are set after it. The result must
// be in cinfo.err before the create call, which can itself report an error.
jpeg_error_mgr* jpeg_errors(JpegErrors* errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jpeg_error_exit;
    errors->manager.output_message = jpeg_silent;
    errors->message[0] = 0;
    return &errors->manager;
}

JpegColour colour_of(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_GRAYSCALE: return JpegColour::gray;
        case JCS_YCbCr: return JpegColour::ycbcr;
        case JCS_RGB: return JpegColour::rgb;
        case JCS_CMYK: return JpegColour::cmyk;
        case JCS_YCCK: return JpegColour::ycck;
        default: return JpegColour::other;
    }
}

// Bytes 01 12 read as 0x0112 in big-endian order and 0x1201 in little-endian.
unsigned read_u16(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

// The top byte is made unsigned before the shift, as 0x80 or more shifted by 24 does not fit a
// signed int.
unsigned read_u32(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24)
                  : (unsigned(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The Orientation entry of the first IFD of an APP1 "Exif" segment; 1 when there is none
// or the segment cannot be read.
int exif_orientation(const unsigned char* data, size_t size) {
    // 14 bytes are the 6-byte identifier and the 8-byte TIFF header. This also keeps length at 8
    // or more, so the length - 2 below cannot wrap.
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const unsigned char* tiff = data + 6;
    const size_t length = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
    else return 1;
    const size_t ifd = read_u32(tiff + 4, little);
    // The directory lies past the 8-byte header and needs room for its 2-byte entry count. The
    // offset counts from the TIFF header, not from the segment's start.
    if (ifd > length - 2 || ifd < 8) return 1;
    const size_t entries = read_u16(tiff + ifd, little);
    for (size_t i = 0; i < entries; ++i) {
        // Entries take 12 bytes each after the count: with the directory at 8, the third entry
        // starts at 8 + 2 + 24 = 34.
        const size_t at = ifd + 2 + i * 12;
        if (at + 12 > length) return 1;
        if (read_u16(tiff + at, little) != 0x0112) continue;
        // A 16-bit value fills the first two bytes of the entry's value field in either byte
        // order, so it is read as 16 bits, not 32.
        const unsigned value = read_u16(tiff + at + 8, little);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

// 0 on success; otherwise the decoder's text is in `message`.
int read_header_c(const unsigned char* data, size_t size, JpegInfo* info, char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_errors(&errors);
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    // Has to come before jpeg_read_header: libjpeg drops application markers it was not asked to
    // save, and marker_list would be empty.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    info->width = cinfo.image_width;
    info->height = cinfo.image_height;
    info->components = cinfo.num_components;
    info->colour = colour_of(cinfo.jpeg_color_space);
    info->precision = cinfo.data_precision;
    info->orientation = 1;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        info->orientation = exif_orientation(marker->data, marker->data_length);
        break;
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

struct RawPixels {
    unsigned char* pixels = nullptr;  // malloc'd, freed by the caller
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
};

// Damaged covers libjpeg's errors and failed allocations; refused means the header was read but
// the caller's settings rule the picture out, which decode_jpeg reports as unsupported.
enum DecodeOutcome { decoded = 0, damaged = 1, refused = 2 };

// The stored output: 8-bit gray or 8-bit colour (YCbCr or RGB) only; 0 for any other form.
int stored_components(const jpeg_decompress_struct& cinfo) {
    if (cinfo.data_precision != 8) return 0;
    // Count and colour space have to agree: three components in an unknown space give 0, as
    // libjpeg has no conversion from that to RGB.
    if (cinfo.num_components == 1 && cinfo.jpeg_color_space == JCS_GRAYSCALE) return 1;
    if (cinfo.num_components == 3 && (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB))
        return 3;
    return 0;
}

DecodeOutcome decode_c(const unsigned char* data, size_t size, const JpegDecoding* decoding, RawPixels* out,
                       char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    // Volatile because they change after setjmp: without it their values after a longjmp are
    // indeterminate, and the error branch frees them.
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;
    cinfo.err = jpeg_errors(&errors);
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        std::free(pixels);
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return damaged;
    }
    jpeg_create_decompress(&cinfo);
    // The memory manager exists only after the create call. The limit governs libjpeg's own
    // memory; the output buffer below comes from malloc and is not counted.
    if (decoding->max_memory > 0) cinfo.mem->max_memory_to_use = decoding->max_memory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const bool rgba = decoding->output == JpegDecoding::Output::rgba;
    // libjpeg turns YCCK into CMYK but neither into RGB, so both are decoded as CMYK and converted
    // row by row below.
    const bool cmyk = rgba && (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK);
    int components = 4;
    if (rgba) {
        cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    } else {
        components = stored_components(cinfo);
        const uint64_t pixel_count = static_cast<uint64_t>(cinfo.image_width) * cinfo.image_height;
        // Tested before decompression starts, so a refused picture costs only its header. A
        // max_pixels of 0 sets no limit; with 1000000, 1000 x 1000 pixels pass and 1001 x 1000 do
        // not.
        if (components == 0 || (decoding->max_pixels && pixel_count > decoding->max_pixels)) {
            std::snprintf(message, JMSG_LENGTH_MAX, "%s",
                          components ? "the picture is too large" : "not 8-bit gray or colour");
            jpeg_destroy_decompress(&cinfo);
            return refused;
        }
        cinfo.out_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    }
    jpeg_start_decompress(&cinfo);
    // The output size is set by jpeg_start_decompress and cannot be read earlier.
    const size_t w = cinfo.output_width;
    const size_t h = cinfo.output_height;
    const size_t stride = w * components;
    // The extra byte keeps the request above zero, so a null result means that memory ran out.
    pixels = static_cast<unsigned char*>(std::malloc(stride * h + 1));
    if (cmyk) row = static_cast<unsigned char*>(std::malloc(w * 4 + 1));
    if (!pixels || (cmyk && !row)) {
        std::snprintf(message, JMSG_LENGTH_MAX, "not enough memory for %zu x %zu pixels", w, h);
        std::free(pixels);
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return damaged;
    }
    // Photoshop's CMYK JPEGs (those with an Adobe marker) store inverted samples.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < h) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline.
        unsigned char* target = pixels + cinfo.output_scanline * stride;
        JSAMPROW rows[1] = {cmyk ? row : target};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!cmyk) continue;
        for (size_t x = 0; x < w; ++x) {
            unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
            // After this step 255 means no ink in either form, and each colour is scaled by black.
            // Plain samples 0, 255, 255, 0 become 255, 0, 0, 255, which gives red 255, green 0,
            // blue 0.
            if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
            target[x * 4] = static_cast<unsigned char>(c * k / 255);
            target[x * 4 + 1] = static_cast<unsigned char>(m * k / 255);
            target[x * 4 + 2] = static_cast<unsigned char>(y * k / 255);
            target[x * 4 + 3] = 255;
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::free(row);
    // Ownership passes to the caller only here; on the other paths out->pixels stays null.
    out->pixels = pixels;
    out->width = static_cast<unsigned>(w);
    out->height = static_cast<unsigned>(h);
    out->components = components;
    return decoded;
}

// 0 on success; `*out` is malloc'd by libjpeg's memory destination and freed by the caller.
int encode_c(const unsigned char* samples, unsigned width, unsigned height, int components,
             const JpegEncoding* encoding, unsigned char** out, unsigned long* out_size, char* message) {
    jpeg_compress_struct cinfo;
    JpegErrors errors;
    cinfo.err = jpeg_errors(&errors);
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        jpeg_destroy_compress(&cinfo);
        return 1;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, out, out_size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 4 ? JCS_CMYK : JCS_RGB;
    // Picks the file's colour space and tables from in_color_space, so that is set first. It also
    // resets quality and coding options, so those are set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, encoding->quality, TRUE);
    if (encoding->optimize_coding) cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // Rows are read as tightly packed, with no padding between them.
        JSAMPROW row = const_cast<unsigned char*>(samples) + stride * cinfo.next_scanline;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return 0;
}

}  // namespace

pdf::CoreError unreadable_jpeg(const pdf::CoreError& cause) { return pdf::CoreError::failed_step("cannot read JPEG", cause); }

pdf::CoreError undecodable_jpeg(const pdf::CoreError& cause) {
    return pdf::CoreError::failed_step("cannot decode JPEG", cause);
}

pdf::CoreResult<JpegInfo> read_jpeg_info(std::string_view bytes) {
    char message[JMSG_LENGTH_MAX] = {};
    JpegInfo info;
    if (read_header_c(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &info, message) != 0)
        return std::unexpected(unreadable_jpeg(pdf::CoreError::damaged(message)));
    return info;
}

pdf::CoreResult<Samples> decode_jpeg(std::string_view bytes, const JpegDecoding& decoding) {
    char message[JMSG_LENGTH_MAX] = {};
    RawPixels raw;
    const DecodeOutcome outcome =
        decode_c(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoding, &raw, message);
    if (outcome == refused)
        return std::unexpected(undecodable_jpeg(pdf::CoreError::unsupported(message)));
    if (outcome != decoded)
        return std::unexpected(undecodable_jpeg(pdf::CoreError::damaged(message)));
    // Takes ownership before the copy, so the buffer is freed even if the assignment throws.
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(raw.pixels, &std::free);
    Samples samples;
    samples.width = raw.width;
    samples.height = raw.height;
    samples.components = raw.components;
    samples.bytes.assign(raw.pixels, raw.pixels + static_cast<size_t>(raw.width) * raw.height * raw.components);
    return samples;
}

pdf::CoreResult<std::string> encode_jpeg(std::span<const uint8_t> samples, uint32_t width, uint32_t height,
                                         int components, const JpegEncoding& encoding) {
    if (components != 1 && components != 3 && components != 4)
        return std::unexpected(pdf::CoreError::invalid("cannot encode JPEG: 1, 3 or 4 samples a pixel"));
    // The product is formed in 64 bits: 40000 x 40000 x 4 is 6.4 billion, past 32 bits. Surplus
    // samples are accepted and ignored.
    if (samples.size() < static_cast<uint64_t>(width) * height * components)
        return std::unexpected(pdf::CoreError::invalid("cannot encode JPEG: fewer samples than pixels"));
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int failed = encode_c(samples.data(), width, height, components, &encoding, &out, &size, message);
    std::unique_ptr<unsigned char, decltype(&std::free)> owned(out, &std::free);
    if (failed || !out) return std::unexpected(pdf::CoreError::invalid(std::string("cannot encode JPEG: ") + message));
    return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace core::content
