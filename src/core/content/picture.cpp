#include "core/content/picture.hpp"

#include "core/pdf/objects.hpp"

#include <cmath>
#include <limits>

namespace core::content {

namespace {

QPDFObjectHandle image_stream(pdf::PdfDocument& doc, std::string data, uint32_t width, uint32_t height,
                              const char* colour_space, bool deflate) {
    std::optional<std::string> packed;
    if (deflate) packed = pdf::deflate_if_smaller(data);
    auto stream = doc.qpdf().newStream(packed ? std::move(*packed) : std::move(data));
    auto dict = stream.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    if (packed) dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
    return stream;
}

}  // namespace

pdf::ObjectId image_xobject_from_picture(pdf::PdfDocument& doc, const pages::DecodedPicture& picture) {
    if (auto* jpeg = std::get_if<pages::KeptJpeg>(&picture)) {
        auto stream = image_stream(doc, jpeg->bytes, jpeg->width, jpeg->height,
                                   jpeg->grayscale ? "/DeviceGray" : "/DeviceRGB", false);
        stream.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
        return stream.getObjGen();
    }
    const auto& pixels = std::get<pages::PicturePixels>(picture);
    const size_t count = pixels.rgba.size() / 4;
    bool gray = true;
    bool opaque = true;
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
    if (!opaque) mask = image_stream(doc, std::move(alpha), pixels.width, pixels.height, "/DeviceGray", true);
    auto stream =
        image_stream(doc, std::move(colour), pixels.width, pixels.height, gray ? "/DeviceGray" : "/DeviceRGB", true);
    if (mask) stream.getDict().replaceKey("/SMask", *mask);
    return stream.getObjGen();
}

pdf::CoreResult<pages::DecodedPicture> read_picture_file(const std::filesystem::path& path) {
    auto bytes = pdf::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return pages::decode_picture(*bytes);
}

content::Matrix view_to_page_matrix(const pages::PageGeometry& geometry, double x, double y, double angle) {
    const double t = angle * 0.017453292519943295;
    const content::Matrix placement = {std::cos(t), -std::sin(t), -std::sin(t), -std::cos(t), x, y};
    return content::concat(placement, pages::upright_to_page_matrix(geometry));
}

pdf::Rect transformed_bbox(const content::Matrix& m, const pdf::Rect& r) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    pdf::Rect box = {inf, inf, -inf, -inf};
    const content::Point corners[4] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
    for (const auto& corner : corners) {
        auto p = content::transform_point(m, corner);
        // fmin and fmax pass over a NaN operand.
        box[0] = std::fmin(box[0], p.x);
        box[1] = std::fmin(box[1], p.y);
        box[2] = std::fmax(box[2], p.x);
        box[3] = std::fmax(box[3], p.y);
    }
    return box;
}

content::Point quad_centre(const Quad& q) {
    return {(q[0].x + q[1].x + q[2].x + q[3].x) * 0.25, (q[0].y + q[1].y + q[2].y + q[3].y) * 0.25};
}

}  // namespace core::content
