#include "core/pages/pages.hpp"

#include "core/pdf/rect.hpp"
#include "core/pdf/objects.hpp"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace core::pages {

std::optional<QPDFObjectHandle> inherited_attribute(pdf::PdfDocument& doc, pdf::ObjectId page, std::string_view key) {
    constexpr int max_levels = 64;
    const std::string name = pdf::pdf_key(key);
    try {
        pdf::ObjectId id = page;
        for (int level = 0; level < max_levels; ++level) {
            auto dict = doc.qpdf().getObject(id);
            if (!dict.isDictionary()) return std::nullopt;
            if (dict.hasKey(name)) return pdf::follow_references(dict.getKey(name));
            auto parent = dict.getKey("/Parent");
            if (!parent.isIndirect()) return std::nullopt;
            id = parent.getObjGen();
        }
    } catch (const std::exception&) {
        // Unreadable counts as not inherited.
    }
    return std::nullopt;
}

std::optional<std::vector<PageGeometry>> provisional_pages(pdf::PdfDocument& doc) {
    constexpr int max_levels = 64;
    try {
        QPDFObjectHandle node = doc.qpdf().getRoot().getKey("/Pages");
        if (!node.isDictionary()) return std::nullopt;
        QPDFObjectHandle count = node.getKey("/Count");
        if (!count.isInteger()) return std::nullopt;
        const long long pages = count.getIntValue();
        // Every page is an object of its own: a larger count is a lie, and would be a huge list.
        // (The cross-reference table, not the object count, which reads every object.)
        if (pages < 1 || static_cast<unsigned long long>(pages) > doc.qpdf().getXRefTable().size()) return std::nullopt;
        for (int level = 0; level < max_levels; ++level) {
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (!kids.isArray()) {
                if (!node.isIndirect()) return std::nullopt;
                return std::vector<PageGeometry>(static_cast<std::size_t>(pages), page_geometry(doc, node.getObjGen()));
            }
            if (kids.getArrayNItems() < 1) return std::nullopt;
            node = kids.getArrayItem(0);
            if (!node.isDictionary()) return std::nullopt;
        }
    } catch (const std::exception&) {
        // No shared geometry: each page is then read on its own.
    }
    return std::nullopt;
}

namespace {

int rotation_of(const std::optional<QPDFObjectHandle>& rotate) {
    if (!rotate) return 0;
    auto value = pdf::number_value(*rotate);
    if (!value || std::isnan(*value)) return 0;
    constexpr double lo = std::numeric_limits<int>::min();
    constexpr double hi = std::numeric_limits<int>::max();
    int r = static_cast<int>(std::clamp(std::trunc(*value), lo, hi));
    r = (r % 360 + 360) % 360;
    return r - r % 90;
}

}  // namespace

PageGeometry page_geometry(pdf::PdfDocument& doc, pdf::ObjectId page) {
    PageGeometry geometry;
    if (auto attr = inherited_attribute(doc, page, "/MediaBox")) {
        if (auto box = pdf::read_rect(*attr); box && (*box)[2] > (*box)[0] && (*box)[3] > (*box)[1])
            std::copy(box->begin(), box->end(), geometry.media_box);
    }
    std::copy(std::begin(geometry.media_box), std::end(geometry.media_box), geometry.crop_box);
    if (auto attr = inherited_attribute(doc, page, "/CropBox")) {
        if (auto box = pdf::read_rect(*attr)) {
            const double* m = geometry.media_box;
            double clipped[4] = {std::max((*box)[0], m[0]), std::max((*box)[1], m[1]), std::min((*box)[2], m[2]),
                                 std::min((*box)[3], m[3])};
            if (clipped[2] > clipped[0] && clipped[3] > clipped[1])
                std::copy(std::begin(clipped), std::end(clipped), geometry.crop_box);
        }
    }
    geometry.rotation = rotation_of(inherited_attribute(doc, page, "/Rotate"));
    return geometry;
}

std::array<double, 6> upright_to_page_matrix(const PageGeometry& geometry) {
    const double* c = geometry.crop_box;
    switch (geometry.rotation) {
    case 90:
        return {0, 1, 1, 0, c[0], c[1]};
    case 180:
        return {-1, 0, 0, 1, c[2], c[1]};
    case 270:
        return {0, -1, -1, 0, c[2], c[3]};
    default:
        return {1, 0, 0, -1, c[0], c[3]};
    }
}

namespace {

struct Corner {
    double x, y;
};

// The point under the matrix, as a content stream applies one.
Corner apply(const std::array<double, 6>& m, double x, double y) {
    return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

}  // namespace

pdf::Rect page_box(const PageGeometry& geometry, const pdf::Rect& view) {
    const auto m = upright_to_page_matrix(geometry);
    double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
    for (auto [x, y] : {Corner{view[0], view[1]}, {view[2], view[1]}, {view[0], view[3]}, {view[2], view[3]}}) {
        auto p = apply(m, x, y);
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    }
    return {x0, y0, x1, y1};
}

pdf::Rect view_box(const PageGeometry& geometry, const pdf::Rect& rect) {
    const auto m = upright_to_page_matrix(geometry);
    // The inverse of a quarter-turn matrix with unit entries.
    const double det = m[0] * m[3] - m[1] * m[2];
    const std::array<double, 6> inverse = {m[3] / det,  -m[1] / det, -m[2] / det, m[0] / det,
                                           (m[2] * m[5] - m[3] * m[4]) / det, (m[1] * m[4] - m[0] * m[5]) / det};
    auto a = apply(inverse, rect[0], rect[1]);
    auto b = apply(inverse, rect[2], rect[3]);
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

// ---- Pictures ---------------------------------------------------------------------------

namespace {

// libjpeg reports errors by calling error_exit, which must not return: it jumps back to the
// setjmp of the C-style wrapper that made the call. Nothing with a destructor lives in those
// wrappers, and their results leave through plain structs.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

void jpeg_silent(j_common_ptr) {}

jpeg_error_mgr* jpeg_errors(JpegErrors* errors) {
    jpeg_std_error(&errors->manager);
    errors->manager.error_exit = jpeg_error_exit;
    errors->manager.output_message = jpeg_silent;
    errors->message[0] = 0;
    return &errors->manager;
}

struct JpegHeader {
    unsigned width;
    unsigned height;
    int components;
    int colour_space;  // J_COLOR_SPACE
    int precision;
    int orientation;  // EXIF, 1 (as stored) to 8
};

unsigned read_u16(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}

unsigned read_u32(const unsigned char* p, bool little) {
    return little ? p[0] | (p[1] << 8) | (p[2] << 16) | (unsigned(p[3]) << 24)
                  : (unsigned(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}

// The Orientation entry of the first IFD of an APP1 "Exif" segment; 1 when there is none
// or the segment cannot be read.
int exif_orientation(const unsigned char* data, size_t size) {
    if (size < 14 || std::memcmp(data, "Exif\0\0", 6) != 0) return 1;
    const unsigned char* tiff = data + 6;
    const size_t length = size - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I') little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M') little = false;
    else return 1;
    const size_t ifd = read_u32(tiff + 4, little);
    if (ifd > length - 2 || ifd < 8) return 1;
    const size_t entries = read_u16(tiff + ifd, little);
    for (size_t i = 0; i < entries; ++i) {
        const size_t at = ifd + 2 + i * 12;
        if (at + 12 > length) return 1;
        if (read_u16(tiff + at, little) != 0x0112) continue;
        const unsigned value = read_u16(tiff + at + 8, little);
        return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
    return 1;
}

// 0 on success; otherwise the decoder's text is in `message`.
int read_jpeg_header(const unsigned char* data, size_t size, JpegHeader* header, char* message) {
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
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    header->width = cinfo.image_width;
    header->height = cinfo.image_height;
    header->components = cinfo.num_components;
    header->colour_space = cinfo.jpeg_color_space;
    header->precision = cinfo.data_precision;
    header->orientation = 1;
    for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker != JPEG_APP0 + 1) continue;
        header->orientation = exif_orientation(marker->data, marker->data_length);
        break;
    }
    jpeg_destroy_decompress(&cinfo);
    return 0;
}

// Decodes into a malloc'd RGBA buffer that the caller frees. 0 on success.
int decode_jpeg_rgba(const unsigned char* data, size_t size, unsigned char** out, unsigned* width,
                     unsigned* height, char* message) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    unsigned char* volatile pixels = nullptr;
    unsigned char* volatile row = nullptr;
    cinfo.err = jpeg_errors(&errors);
    if (setjmp(errors.jump)) {
        std::memcpy(message, errors.message, JMSG_LENGTH_MAX);
        std::free(pixels);
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t w = cinfo.output_width;
    const size_t h = cinfo.output_height;
    pixels = static_cast<unsigned char*>(std::malloc(w * h * 4 + 1));
    row = static_cast<unsigned char*>(std::malloc(w * 4 + 1));
    if (!pixels || !row) {
        std::snprintf(message, JMSG_LENGTH_MAX, "not enough memory for %zu x %zu pixels", w, h);
        std::free(pixels);
        std::free(row);
        jpeg_destroy_decompress(&cinfo);
        return 1;
    }
    // Photoshop's CMYK JPEGs (those with an Adobe marker) store inverted samples.
    const bool inverted = cinfo.saw_Adobe_marker;
    while (cinfo.output_scanline < h) {
        unsigned char* target = pixels + cinfo.output_scanline * w * 4;
        JSAMPROW rows[1] = {cmyk ? row : target};
        jpeg_read_scanlines(&cinfo, rows, 1);
        if (!cmyk) continue;
        for (size_t x = 0; x < w; ++x) {
            unsigned c = row[x * 4], m = row[x * 4 + 1], y = row[x * 4 + 2], k = row[x * 4 + 3];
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
    *out = pixels;
    *width = static_cast<unsigned>(w);
    *height = static_cast<unsigned>(h);
    return 0;
}

// Refused before anything is allocated for the pixels: a header can declare any size.
std::optional<pdf::CoreError> too_large(std::string_view prefix, uint64_t width, uint64_t height) {
    if (width * height <= kMaxPicturePixels) return std::nullopt;
    return pdf::CoreError::too_large(fmt::format("{}the picture is too large ({} x {} pixels; at most {} million)", prefix,
                                               width, height, kMaxPicturePixels / 1000000));
}

// The picture turned as its EXIF orientation says, so that it shows upright.
PicturePixels apply_orientation(PicturePixels in, int orientation) {
    if (orientation <= 1 || orientation > 8) return in;
    const size_t w = in.width, h = in.height;
    const bool swap = orientation >= 5;
    PicturePixels out;
    out.width = static_cast<uint32_t>(swap ? h : w);
    out.height = static_cast<uint32_t>(swap ? w : h);
    out.rgba.resize(in.rgba.size());
    for (size_t y = 0; y < out.height; ++y) {
        for (size_t x = 0; x < out.width; ++x) {
            size_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = y, sy = h - 1 - x; break;
                case 7: sx = w - 1 - y, sy = h - 1 - x; break;
                case 8: sx = w - 1 - y, sy = x; break;
            }
            std::memcpy(&out.rgba[(y * out.width + x) * 4], &in.rgba[(sy * w + sx) * 4], 4);
        }
    }
    return out;
}

namespace {

// The whole picture as RGBA, as stored (no orientation applied).
pdf::CoreResult<PicturePixels> jpeg_rgba(const unsigned char* data, std::size_t size) {
    char message[JMSG_LENGTH_MAX] = {};
    unsigned char* pixels = nullptr;
    unsigned width = 0, height = 0;
    if (decode_jpeg_rgba(data, size, &pixels, &width, &height, message) != 0)
        return std::unexpected(pdf::CoreError::damaged(std::string("cannot decode JPEG: ") + message));
    PicturePixels picture;
    picture.width = width;
    picture.height = height;
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
    std::free(pixels);
    return picture;
}

}  // namespace

pdf::CoreResult<DecodedPicture> decode_jpeg(std::string_view bytes) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    char message[JMSG_LENGTH_MAX] = {};
    JpegHeader header{};
    if (read_jpeg_header(data, bytes.size(), &header, message) != 0)
        return std::unexpected(pdf::CoreError::damaged(std::string("cannot read JPEG: ") + message));
    if (auto refused = too_large("cannot read JPEG: ", header.width, header.height))
        return std::unexpected(*refused);
    const bool gray = header.colour_space == JCS_GRAYSCALE && header.components == 1;
    const bool colour = (header.colour_space == JCS_YCbCr || header.colour_space == JCS_RGB) && header.components == 3;
    if (header.precision == 8 && (gray || colour) && header.orientation == 1)
        return KeptJpeg{std::string(bytes), header.width, header.height, gray};

    auto picture = jpeg_rgba(data, bytes.size());
    if (!picture) return std::unexpected(picture.error());
    return apply_orientation(std::move(*picture), header.orientation);
}

pdf::CoreResult<PicturePixels> read_jpeg_pixels(std::string_view bytes) {
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    char message[JMSG_LENGTH_MAX] = {};
    JpegHeader header{};
    if (read_jpeg_header(data, bytes.size(), &header, message) != 0)
        return std::unexpected(pdf::CoreError::damaged(std::string("cannot read JPEG: ") + message));
    if (auto refused = too_large("cannot read JPEG: ", header.width, header.height))
        return std::unexpected(*refused);
    return jpeg_rgba(data, bytes.size());
}

// libpng's simplified interface keeps its own setjmp inside and reports through `message`.
pdf::CoreResult<DecodedPicture> decode_png(std::string_view bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&image]() {
        std::string text = image.message;
        png_image_free(&image);
        return std::unexpected(pdf::CoreError::damaged("cannot decode image: " + text));
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail();
    if (auto refused = too_large("cannot decode image: ", image.width, image.height)) {
        png_image_free(&image);
        return std::unexpected(*refused);
    }
    image.format = PNG_FORMAT_RGBA;
    PicturePixels picture;
    picture.width = image.width;
    picture.height = image.height;
    try {
        picture.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    } catch (const std::exception&) {
        png_image_free(&image);
        return std::unexpected(pdf::CoreError::too_large("cannot decode image: the picture is too large"));
    }
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return fail();
    return picture;
}

// Signatures of picture formats other than PNG and JPEG: those are named as pictures that
// cannot be read rather than as unknown data.
bool other_picture_format(std::string_view b) {
    using namespace std::literals;
    static constexpr std::string_view signatures[] = {"GIF87a"sv, "GIF89a"sv, "II*\0"sv, "MM\0*"sv, "DDS "sv, "BM"sv,
                                                      "\0\0\1\0"sv, "#?RADIANCE"sv, "v/1\1"sv, "qoif"sv, "farbfeld"sv};
    for (auto sig : signatures)
        if (b.starts_with(sig)) return true;
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return true;
    if (b.size() >= 12 && b.substr(4, 8) == "ftypavif") return true;
    return b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}

}  // namespace

pdf::CoreResult<PicturePixels> jpeg_pixels(std::string_view bytes) { return read_jpeg_pixels(bytes); }

pdf::CoreResult<DecodedPicture> decode_picture(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1A\n") || other_picture_format(bytes)) return decode_png(bytes);
    if (bytes.starts_with("\xFF\xD8\xFF")) {
        try {
            return decode_jpeg(bytes);
        } catch (const std::bad_alloc&) {
            return std::unexpected(pdf::CoreError::too_large("cannot decode JPEG: the picture is too large"));
        }
    }
    return std::unexpected(pdf::CoreError::unsupported("unsupported image format (use PNG or JPEG)"));
}

void remove_objects(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& ids) {
    if (ids.empty()) return;
    QPDF& qpdf = doc.qpdf();
    auto removed = [&](QPDFObjectHandle& value) { return value.isIndirect() && ids.contains(value.getObjGen()); };
    // Direct objects are walked with a stack: nesting depth is the file's to choose.
    std::vector<QPDFObjectHandle> stack{qpdf.getTrailer()};
    for (auto& object : qpdf.getAllObjects())
        if (!ids.contains(object.getObjGen())) stack.push_back(object);
    while (!stack.empty()) {
        QPDFObjectHandle object = stack.back();
        stack.pop_back();
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
            int n = object.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                auto item = object.getArrayItem(i);
                if (removed(item))
                    object.setArrayItem(i, QPDFObjectHandle::newNull());
                else if (!item.isIndirect())
                    stack.push_back(item);
            }
        } else if (object.isDictionary()) {
            for (const auto& key : object.getKeys()) {
                auto value = object.getKey(key);
                if (removed(value))
                    object.replaceKey(key, QPDFObjectHandle::newNull());
                else if (!value.isIndirect())
                    stack.push_back(value);
            }
        }
    }
    for (const auto& id : ids)
        if (!qpdf.getObject(id).isNull()) qpdf.replaceObject(id, QPDFObjectHandle::newNull());
}

}  // namespace core::pages
