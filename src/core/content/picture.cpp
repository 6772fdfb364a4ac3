/*
 * Turns PNG and JPEG bytes into pictures, stores pictures as PDF image objects, and builds the
 * matrices and boxes used to place them. decode_picture picks the decoder by the leading bytes and
 * gives either a JPEG kept byte for byte or RGBA pixels, and image_xobject_from_picture handles
 * both forms. The size a header declares is held against kMaxPicturePixels before memory for the
 * pixels is requested. No state is kept between calls; what lasts is the stream objects added to
 * the document.
 */
#include "core/content/picture.hpp"

#include "core/content/codec.hpp"
#include "core/pdf/objects.hpp"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

namespace core::content {

namespace {

// Without a level the data is stored as given and the caller must name its filter, as is done for
// a kept JPEG. With a level, /FlateDecode is named only if the deflated bytes are the ones stored:
// naming it over plain samples would make the image unreadable.
QPDFObjectHandle image_stream(pdf::PdfDocument& doc, std::string data, uint32_t width, uint32_t height,
                              const char* colour_space, std::optional<int> deflate_level) {
    std::optional<std::string> packed;
    if (deflate_level) packed = pdf::deflate_if_smaller(data, *deflate_level);
    auto stream = new_image_stream(doc, packed ? std::move(*packed) : std::move(data), width, height,
                                   QPDFObjectHandle::newName(colour_space), 8);
    if (packed) stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stream;
}

}  // namespace

QPDFObjectHandle new_image_stream(pdf::PdfDocument& doc, std::string data, uint32_t width, uint32_t height,
                                  QPDFObjectHandle colour_space, int bits) {
    auto stream = doc.qpdf().newStream(std::move(data));
    // The handle shares the stream's own dictionary, so keys set here, or by a caller through
    // getDict() later, change the object in the document.
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", colour_space);
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    return stream;
}

pdf::ObjectId image_xobject_from_picture(pdf::PdfDocument& doc, const DecodedPicture& picture, int level) {
    if (auto* jpeg = std::get_if<KeptJpeg>(&picture)) {
        // The JPEG data is already compressed, so no deflate level is passed and the only filter
        // is the one named below.
        auto stream = image_stream(doc, jpeg->bytes, jpeg->width, jpeg->height,
                                   jpeg->grayscale ? "/DeviceGray" : "/DeviceRGB", std::nullopt);
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        return stream.getObjGen();
    }
    const auto& pixels = std::get<PicturePixels>(picture);
    const size_t count = pixels.rgba.size() / 4;
    bool gray = true;
    bool opaque = true;
    // Both flags must be settled before any sample is written, because one pixel can change the
    // layout of the whole image. Pixels (10,10,10,255) and (20,20,20,128) are gray but not opaque:
    // they become colour bytes 10, 20 and mask bytes 255, 128.
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &pixels.rgba[i * 4];
        gray = gray && p[0] == p[1] && p[1] == p[2];
        opaque = opaque && p[3] == 255;
    }
    std::string colour;
    std::string alpha;
    colour.reserve(count * (gray ? 1 : 3));
    if (!opaque) alpha.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &pixels.rgba[i * 4];
        colour += static_cast<char>(p[0]);
        if (!gray) {
            colour += static_cast<char>(p[1]);
            colour += static_cast<char>(p[2]);
        }
        if (!opaque) alpha += static_cast<char>(p[3]);
    }
    std::optional<QPDFObjectHandle> mask;
    // PDF keeps transparency apart from colour, so the alpha samples become a second gray image of
    // the same size, tied to the first by /SMask. An opaque picture gets no such key.
    if (!opaque) mask = image_stream(doc, std::move(alpha), pixels.width, pixels.height, "/DeviceGray", level);
    auto stream =
        image_stream(doc, std::move(colour), pixels.width, pixels.height, gray ? "/DeviceGray" : "/DeviceRGB", level);
    if (mask) stream.getDict().replaceKey("/SMask", *mask);
    return stream.getObjGen();
}

pdf::CoreResult<DecodedPicture> read_picture_file(const std::filesystem::path& path) {
    auto bytes = pdf::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return decode_picture(*bytes);
}

pdf::Matrix view_to_page_matrix(const pdf::PageGeometry& geometry, double x, double y, double angle) {
    // The factor is pi / 180, as the sine and cosine take radians.
    const double t = angle * 0.017453292519943295;
    // The object's y axis points up and the upright view's points down, hence the negated second
    // row. At angle 0 the point (0, 1) lands on (x, y - 1), above the anchor; at 90 degrees (1, 0)
    // lands there, which is a counter-clockwise turn as seen.
    const pdf::Matrix placement = {std::cos(t), -std::sin(t), -std::sin(t), -std::cos(t), x, y};
    return pdf::concat(placement, upright_to_page_matrix(geometry));
}

pdf::Rect transformed_bbox(const pdf::Matrix& m, const pdf::Rect& r) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    // The box starts inside out so that the first real corner replaces every bound. If all the x
    // values are NaN, x0 stays +infinity and x1 -infinity, and likewise for y.
    pdf::Rect box = {inf, inf, -inf, -inf};
    // All four corners are needed: under a rotation or skew the extremes can come from any of
    // them, not just from two opposite ones.
    const pdf::Point corners[4] = {{r.x0, r.y0}, {r.x1, r.y0}, {r.x1, r.y1}, {r.x0, r.y1}};
    for (const auto& corner : corners) {
        auto p = pdf::transform_point(m, corner);
        // fmin and fmax pass over a NaN operand.
        box.x0 = std::fmin(box.x0, p.x);
        box.y0 = std::fmin(box.y0, p.y);
        box.x1 = std::fmax(box.x1, p.x);
        box.y1 = std::fmax(box.y1, p.y);
    }
    return box;
}

pdf::Point quad_centre(const Quad& q) {
    return {(q[0].x + q[1].x + q[2].x + q[3].x) * 0.25, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25};
}

// ---- Pictures ---------------------------------------------------------------------------

pdf::CoreError undecodable_image(const pdf::CoreError& cause) {
    return pdf::CoreError::failed_step("cannot decode image", cause);
}

namespace {

// The cause when the pixels cannot be held; the size, when a header declared it, follows.
pdf::CoreError picture_too_large(std::string_view size = {}) {
    return pdf::CoreError::too_large(fmt::format("the picture is too large{}", size));
}

// Refused before anything is allocated for the pixels: a header can declare any size.
std::optional<pdf::CoreError> too_large(uint64_t width, uint64_t height) {
    // Sizes of up to 32 bits a side cannot overflow this 64-bit product. 10000 x 10000 is exactly
    // the limit and passes; 10001 x 10000 is refused.
    if (width * height <= kMaxPicturePixels) return std::nullopt;
    return picture_too_large(
        fmt::format(" ({} x {} pixels; at most {} million)", width, height, kMaxPicturePixels / 1000000));
}

// The picture turned as its EXIF orientation says, so that it shows upright.
PicturePixels apply_orientation(PicturePixels in, int orientation) {
    // Orientation 1 means upright already, and values outside 1 to 8 have no meaning in EXIF, so
    // the pixels pass through untouched.
    if (orientation <= 1 || orientation > 8) return in;
    const size_t w = in.width, h = in.height;
    // Orientations 5 to 8 exchange rows and columns, so the result's width is the stored height.
    const bool swap = orientation >= 5;
    PicturePixels out;
    out.width = static_cast<uint32_t>(swap ? h : w);
    out.height = static_cast<uint32_t>(swap ? w : h);
    out.rgba.resize(in.rgba.size());
    // The loop runs over the result and looks up the stored pixel for each place, so every output
    // pixel is written exactly once. Source and result are both in memory meanwhile.
    for (size_t y = 0; y < out.height; ++y) {
        for (size_t x = 0; x < out.width; ++x) {
            size_t sx = x, sy = y;
            switch (orientation) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y, sy = x; break;
                // A quarter turn clockwise. With 3 x 2 stored pixels the result is 2 x 3, and its
                // top left pixel (0, 0) comes from sx = 0, sy = 1, the stored bottom left.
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
pdf::CoreResult<PicturePixels> jpeg_rgba(std::string_view bytes) {
    auto decoded = content::decode_jpeg(bytes, JpegDecoding{});
    if (!decoded) return std::unexpected(decoded.error());
    PicturePixels picture;
    picture.width = decoded->width;
    picture.height = decoded->height;
    picture.rgba = std::move(decoded->bytes);
    return picture;
}

// The header of a JPEG that may be decoded: readable, and not too large.
pdf::CoreResult<JpegInfo> decodable_jpeg_header(std::string_view bytes) {
    auto header = read_jpeg_info(bytes);
    if (!header) return std::unexpected(header.error());
    if (auto refused = too_large(header->width, header->height)) return std::unexpected(unreadable_jpeg(*refused));
    return header;
}

}  // namespace

pdf::CoreResult<DecodedPicture> jpeg_picture(std::string_view bytes) {
    auto read = decodable_jpeg_header(bytes);
    if (!read) return std::unexpected(read.error());
    const JpegInfo& header = *read;
    const bool gray = header.colour == JpegColour::gray && header.components == 1;
    const bool colour =
        (header.colour == JpegColour::ycbcr || header.colour == JpegColour::rgb) && header.components == 3;
    // A PDF viewer does not apply the EXIF orientation of a DCTDecode stream, so only a JPEG
    // already upright can keep its bytes. Other depths, component counts, colour kinds or
    // orientations go through pixels, and the picture is then stored as samples.
    if (header.precision == 8 && (gray || colour) && header.orientation == 1)
        return KeptJpeg{std::string(bytes), header.width, header.height, gray};

    auto picture = jpeg_rgba(bytes);
    if (!picture) return std::unexpected(picture.error());
    return apply_orientation(std::move(*picture), header.orientation);
}

pdf::CoreResult<PicturePixels> read_jpeg_pixels(std::string_view bytes) {
    // The header is read only for its checks here, so that an oversized JPEG is refused before
    // decoding starts.
    if (auto header = decodable_jpeg_header(bytes); !header) return std::unexpected(header.error());
    return jpeg_rgba(bytes);
}

// libpng's simplified interface keeps its own setjmp inside and reports through `message`.
pdf::CoreResult<DecodedPicture> decode_png(std::string_view bytes) {
    png_image image;
    // libpng expects a zeroed structure with its version set, and png_image_free may then be
    // called on it at any later point.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    auto fail = [&image]() {
        std::string text = image.message;
        png_image_free(&image);
        return std::unexpected(undecodable_image(pdf::CoreError::damaged(text)));
    };
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return fail();
    if (auto refused = too_large(image.width, image.height)) {
        png_image_free(&image);
        return std::unexpected(undecodable_image(*refused));
    }
    // Set after the header is read, since reading it fills in the file's own format. libpng then
    // converts palette, gray and 16-bit pictures to four 8-bit channels.
    image.format = PNG_FORMAT_RGBA;
    PicturePixels picture;
    picture.width = image.width;
    picture.height = image.height;
    try {
        picture.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    } catch (const std::exception&) {
        // The read has begun but will not be finished, so libpng's own memory has to be released
        // by hand on this path.
        png_image_free(&image);
        return std::unexpected(undecodable_image(picture_too_large()));
    }
    // A row stride of 0 means tightly packed rows, which matches the buffer of width * height * 4
    // bytes. The finishing call releases libpng's memory itself on success.
    if (!png_image_finish_read(&image, nullptr, picture.rgba.data(), 0, nullptr)) return fail();
    return picture;
}

// Signatures of picture formats other than PNG and JPEG: those are named as pictures that
// cannot be read rather than as unknown data.
bool other_picture_format(std::string_view b) {
    using namespace std::literals;
    // The sv suffix keeps the zero bytes inside the signatures. As plain C strings they would end
    // at the first zero, and the one that starts with a zero would be empty and match any data.
    static constexpr std::string_view signatures[] = {"GIF87a"sv, "GIF89a"sv, "II*\0"sv, "MM\0*"sv, "DDS "sv, "BM"sv,
                                                      "\0\0\1\0"sv, "#?RADIANCE"sv, "v/1\1"sv, "qoif"sv, "farbfeld"sv};
    for (auto sig : signatures)
        if (b.starts_with(sig)) return true;
    // Bytes 4 to 7 of a RIFF file hold its length, so the kind is looked for after them, at byte
    // 8.
    if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return true;
    if (b.size() >= 12 && b.substr(4, 8) == "ftypavif") return true;
    return b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7';
}

}  // namespace

pdf::CoreResult<PicturePixels> jpeg_pixels(std::string_view bytes) { return read_jpeg_pixels(bytes); }

pdf::CoreResult<DecodedPicture> decode_picture(std::string_view bytes) {
    // The other formats are sent to the PNG decoder on purpose: libpng rejects them, and the
    // caller gets a "cannot decode image" error instead of the "unsupported image format" one
    // below.
    if (bytes.starts_with("\x89PNG\r\n\x1A\n") || other_picture_format(bytes)) return decode_png(bytes);
    if (bytes.starts_with("\xFF\xD8\xFF")) {
        // A header within the pixel limit can still ask for much memory: 100 million pixels take
        // 400 MB as RGBA. Running out is reported as a picture that is too large.
        try {
            return jpeg_picture(bytes);
        } catch (const std::bad_alloc&) {
            return std::unexpected(undecodable_jpeg(picture_too_large()));
        }
    }
    return std::unexpected(pdf::CoreError::unsupported("unsupported image format (use PNG or JPEG)"));
}

}  // namespace core::content
