/*
 * Turns encoded pictures into image objects of the output PDF and works out how large each is
 * drawn. place_picture looks the bytes up in the layout's cache and calls picture_xobject on a
 * miss. That tries the cheapest route first: a PNG's own compressed data, then a decoder chosen by
 * the leading bytes. Failure on any route comes back as an empty optional, and place_picture
 * caches it as well, so a broken picture is tried once per cache. Its result holds an index into
 * layout.pictures, not an object id.
 */
#include "core/flow/picture.hpp"
#include "core/content/picture.hpp"
#include "core/pages/pages.hpp"
#include "core/render/picture.hpp"

#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace core::flow {

namespace {

uint32_t be16(const unsigned char* p) { return (uint32_t(p[0]) << 8) | p[1]; }
// The casts come before the shifts because a byte promoted to int could be shifted into the sign
// bit.
uint32_t be32(const unsigned char* p) { return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]; }

// After the 8-byte signature come the chunk length at 8, its type at 12, the width at 16 and the
// height at 20, hence the 24 bytes required.
std::optional<PictureSize> png_size(std::string_view bytes) {
    if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    return PictureSize{be32(p + 16), be32(p + 20)};
}

// Walked here rather than read by content::read_jpeg_info: libjpeg reads past stray bytes
// and segment lengths below 2 before the frame header, pictures the importer refuses.
std::optional<PictureSize> jpeg_size(std::string_view bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    // Starts after the two-byte start-of-image marker, which the caller has already matched.
    size_t i = 2;
    while (i + 1 < bytes.size()) {
        if (p[i] != 0xFF) return std::nullopt;
        unsigned char marker = p[i + 1];
        if (marker == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        i += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        // End of image or start of scan before a frame header means that no size will follow.
        if (marker == 0xD9 || marker == 0xDA || i + 2 > bytes.size()) return std::nullopt;
        // The length counts its own two bytes, so adding it to i lands on the next marker. A value
        // below 2 would leave i inside the length field.
        uint32_t length = be16(p + i);
        if (length < 2) return std::nullopt;
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions).
        bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || i + 7 > bytes.size()) return std::nullopt;
            // The frame stores length, one byte of precision, then height before width, so the
            // height is at 3 and the width at 5.
            return PictureSize{be16(p + i + 5), be16(p + i + 3)};
        }
        i += length;
    }
    return std::nullopt;
}

// b must lie within 1..63: a shift by 64 would be undefined.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash state with one round per block and three at the end. The start values are fixed, so
// equal bytes hash alike in every run.
struct SipState {
    uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
             v3 = 0x7465646279746573ull;
    void round() {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    }
    void block(uint64_t m) {
        v3 ^= m;
        round();
        v0 ^= m;
    }
};

// Assembled byte by byte, so neither the machine's byte order nor the alignment of p matters.
uint64_t le64(const char* p) {
    uint64_t x = 0;
    for (int i = 7; i >= 0; --i) x = (x << 8) | static_cast<unsigned char>(p[i]);
    return x;
}

}  // namespace

// The size is what the header claims, and it can be zero; picture_xobject checks it before use.
std::optional<PictureSize> picture_header_size(std::string_view bytes) {
    if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return png_size(bytes);
    if (bytes.starts_with("\xFF\xD8\xFF")) return jpeg_size(bytes);
    return std::nullopt;
}

namespace {

// Decoded samples are deflated at zlib's fastest level: a book stores hundreds of pictures
// once, and the best level cost several times the decoding.
constexpr int picture_deflate_level = 1;

// Pictures in the other formats MuPDF decodes are stored as samples.
std::optional<PictureObject> decoded_picture_xobject(pdf::PdfDocument& doc, std::string_view bytes) {
    auto pixels = render::decode_picture_pixels(bytes, max_picture_pixels);
    if (!pixels) return std::nullopt;
    PictureObject out;
    out.width = pixels->width;
    out.height = pixels->height;
    try {
        content::PicturePixels picture;
        picture.rgba = std::move(pixels->rgba);
        picture.width = out.width;
        picture.height = out.height;
        out.id = content::image_xobject_from_picture(doc, content::DecodedPicture(std::move(picture)), picture_deflate_level);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// A PNG without transparency whose rows PDF's Flate predictors read as PNG stores them: its
// compressed data goes into the document as it is, with neither decoding nor a second
// deflate (the best-level deflate of a re-encode cost most of a picture-heavy book's time).
std::optional<PictureObject> kept_png_xobject(pdf::PdfDocument& doc, std::string_view bytes) {
    // 33 bytes are the signature (8) and a whole IHDR chunk: length, type, 13 bytes of body and
    // checksum.
    if (bytes.size() < 33 || bytes.substr(12, 4) != "IHDR" || be32(reinterpret_cast<const unsigned char*>(bytes.data()) + 8) != 13)
        return std::nullopt;
    const auto* head = reinterpret_cast<const unsigned char*>(bytes.data()) + 16;
    const uint32_t width = be32(head), height = be32(head + 4);
    const unsigned depth = head[8], type = head[9];
    if (head[10] != 0 || head[11] != 0 || head[12] != 0) return std::nullopt;  // interlaced or unknown methods
    // Stays 0 for the types with an alpha channel (4 and 6) and for invalid depths, which sends
    // those pictures to the decoder.
    unsigned colours = 0;
    if (type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) colours = 1;
    else if (type == 2 && (depth == 8 || depth == 16)) colours = 3;
    else if (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) colours = 1;
    if (colours == 0 || width == 0 || height == 0 || uint64_t{width} * height > max_picture_pixels) return std::nullopt;

    // IDAT chunks are consecutive pieces of one zlib stream, so their bodies are joined in file
    // order.
    std::string data;
    std::string_view palette;
    bool ended = false;
    for (size_t at = 8; at + 12 <= bytes.size() && !ended;) {
        const uint32_t length = be32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
        // The loop condition guarantees at + 12 <= size, so this subtraction cannot wrap, and a
        // chunk claiming more than is left is refused.
        if (length > bytes.size() - at - 12) return std::nullopt;
        const std::string_view kind = bytes.substr(at + 4, 4), body = bytes.substr(at + 8, length);
        if (kind == "tRNS") return std::nullopt;  // transparency needs a mask of decoded samples
        if (kind == "PLTE") palette = body;
        else if (kind == "IDAT") data.append(body);
        else if (kind == "IEND") ended = true;
        at += 12 + size_t{length};
    }
    if (!ended || data.empty()) return std::nullopt;
    // An entry is three bytes and a pixel can address 2^depth of them: depth 4 allows 16 entries,
    // 48 bytes.
    if (type == 3 && (palette.empty() || palette.size() % 3 != 0 || palette.size() / 3 > (size_t{1} << depth)))
        return std::nullopt;

    // The rows are inflated once to check them: damaged data is refused here, as the decoder would.
    const uint64_t row = (uint64_t{width} * colours * depth + 7) / 8;
    // Each row is rounded up to whole bytes and preceded by its filter byte: 10 pixels at depth 1
    // take 2 + 1 bytes, so 5 such rows give 15.
    const uint64_t expected = (row + 1) * height;
    if (expected > uint64_t{1} << 31) return std::nullopt;
    // The spare byte exposes data that inflates to more than expected: it would fill the buffer or
    // fail to reach the stream's end.
    std::string rows(static_cast<size_t>(expected) + 1, '\0');
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(rows.data());
    z.avail_out = static_cast<uInt>(rows.size());
    const int status = inflate(&z, Z_FINISH);
    const uint64_t produced = z.total_out;
    inflateEnd(&z);
    if (status != Z_STREAM_END || produced != expected) return std::nullopt;
    // PNG defines filters 0 to 4; the first byte of every row must be one of them.
    for (uint64_t y = 0; y < height; ++y)
        if (static_cast<unsigned char>(rows[y * (row + 1)]) > 4) return std::nullopt;

    try {
        QPDFObjectHandle space = QPDFObjectHandle::newName(colours == 1 ? "/DeviceGray" : "/DeviceRGB");
        if (type == 3) {
            space = QPDFObjectHandle::newArray();
            space.appendItem(QPDFObjectHandle::newName("/Indexed"));
            space.appendItem(QPDFObjectHandle::newName("/DeviceRGB"));
            // Indexed takes the highest index, not the number of entries: 16 colours give 15.
            space.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(palette.size() / 3) - 1));
            space.appendItem(QPDFObjectHandle::newString(std::string(palette)));
        }
        auto stream = content::new_image_stream(doc, std::move(data), width, height, space, static_cast<int>(depth));
        auto dict = stream.getDict();
        dict.replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        auto parms = QPDFObjectHandle::newDictionary();
        // Predictor 15 means that each row names its own PNG filter. Colors, BitsPerComponent and
        // Columns must match the values the row length was computed from, or a reader would split
        // the rows wrongly.
        parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
        parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(colours));
        parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(depth));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(width));
        dict.replaceKey("/DecodeParms", parms);
        return PictureObject{stream.getObjGen(), width, height};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<PictureObject> picture_xobject(pdf::PdfDocument& doc, std::string_view bytes) {
    // A refusal here is not final: a transparent or interlaced PNG goes on to the decoder below.
    if (bytes.starts_with("\x89PNG\r\n\x1A\n"))
        if (auto kept = kept_png_xobject(doc, bytes)) return kept;
    // Four bytes are compared here but eight above, so a PNG with a damaged signature is not
    // handed to this decoder; picture_header_size then refuses it.
    if (!bytes.starts_with("\x89PNG") && !bytes.starts_with("\xFF\xD8\xFF") && render::is_decodable_picture(bytes))
        return decoded_picture_xobject(doc, bytes);
    auto size = picture_header_size(bytes);
    if (!size || size->width == 0 || size->height == 0) return std::nullopt;
    // Checked on the header first, so that a huge claimed size costs no decoding. The product is
    // taken in 64 bits, where two 32-bit sides cannot overflow.
    if (uint64_t{size->width} * size->height > max_picture_pixels) return std::nullopt;
    auto decoded = content::decode_picture(bytes);
    if (!decoded) return std::nullopt;
    PictureObject out;
    std::visit([&](const auto& picture) { out.width = picture.width, out.height = picture.height; }, *decoded);
    // The decoder reads the header itself; a picture whose pixels disagree with it is damaged.
    if (out.width == 0 || out.height == 0 || uint64_t{out.width} * out.height > max_picture_pixels) return std::nullopt;
    try {
        out.id = content::image_xobject_from_picture(doc, *decoded, picture_deflate_level);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return out;
}

// A 10-byte picture is hashed as three blocks: the length 10, the first 8 bytes, then the last 2
// bytes with 18 (10 + 8) in the top byte.
uint64_t picture_hash(std::string_view bytes) {
    SipState s;
    // The length goes first, as one whole block.
    s.block(static_cast<uint64_t>(bytes.size()));
    const uint64_t total = bytes.size() + 8;
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) s.block(le64(bytes.data() + i));
    uint64_t last = (total & 0xFF) << 56;
    // At most 7 bytes are left, so they fill bits 0 to 55 and never touch the count above them.
    for (size_t k = 0; i + k < bytes.size(); ++k) last |= uint64_t(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    s.block(last);
    s.v2 ^= 0xFF;
    for (int r = 0; r < 3; ++r) s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::optional<PlacedPicture> place_picture(FlowLayout& layout, const FlowPicture& picture, double max_width,
                                           double max_height) {
    // The hash only selects a bucket; the full bytes are compared, so two pictures with the same
    // hash stay apart.
    auto& bucket = layout.picture_cache[picture_hash(picture.data)];
    auto hit = std::find_if(bucket.begin(), bucket.end(), [&](const PictureCacheEntry& entry) {
        return entry.bytes.size() == picture.data.size() && entry.bytes == picture.data;
    });
    if (hit == bucket.end()) {
        PictureCacheEntry entry;
        entry.bytes = picture.data;
        if (auto object = picture_xobject(layout.output.document(), picture.data)) {
            layout.pictures.push_back(object->id);
            entry.placed = true;
            entry.picture = layout.pictures.size() - 1;
            entry.pixel_width = object->width;
            entry.pixel_height = object->height;
        }
        // Added even when no object was made: placed then stays false, and the next use of the
        // same bytes returns early.
        bucket.push_back(std::move(entry));
        // push_back may have moved the bucket's entries, so the iterator is taken anew.
        hit = std::prev(bucket.end());
    }
    if (!hit->placed) return std::nullopt;

    const double natural_w = hit->pixel_width * 0.75;
    const double natural_h = hit->pixel_height * 0.75;
    // A zero, negative or non-finite size counts as not given.
    auto counts = [](const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; };
    double w = natural_w, h = natural_h;
    if (counts(picture.width) && counts(picture.height)) {
        w = *picture.width;
        h = *picture.height;
    } else if (counts(picture.width)) {
        // With one side given, the other follows the picture's proportions: 800 x 400 pixels are
        // 600 x 300 pt, and a width of 300 gives a height of 150.
        w = *picture.width;
        h = natural_h * w / natural_w;
    } else if (counts(picture.height)) {
        h = *picture.height;
        w = natural_w * h / natural_h;
    }
    double by_width = std::max(max_width, 1.0) / w;
    double by_height = std::max(max_height, 1.0) / h;
    // Pictures are only ever shrunk, both sides alike: 600 x 300 pt within 450 x 700 has ratios
    // 0.75 and 2.33 and becomes 450 x 225.
    double scale = 1;
    // std::max keeps a NaN passed as its first argument, so a limit that is not a number reaches
    // this point; the other side then decides.
    if (std::isnan(by_width))
        scale = std::min(by_height, 1.0);
    else if (std::isnan(by_height))
        scale = std::min(by_width, 1.0);
    else
        scale = std::min({by_width, by_height, 1.0});
    return PlacedPicture{hit->picture, w * scale, h * scale};
}

}  // namespace core::flow
