/*
 * Paints over the pixels of a picture that lie under given page areas and can store the result as
 * a new image object. Two routes share the geometry in for_covered_pixels. On the first,
 * decode_image unpacks a stream through qpdf and paint_covered_pixels then changes the samples in
 * memory. On the second, blank_image takes ready pixels from the decoder it is given, paints them
 * and their mask, and writes a fresh stream. For a picture they cannot handle, decode_image and
 * blank_image yield nothing, not a partly painted one.
 */
#include "core/redact/blank.hpp"

#include "core/content/codec.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cmath>

namespace core::redact {

namespace {

// Components of a colour space this program repaints: 1 gray, 3 RGB, 0 any other.
int components_of(QPDFObjectHandle space) {
    space = pdf::follow_references(space);
    if (space.isName()) {
        const std::string n = space.getName();
        if (n == "/DeviceGray" || n == "/G" || n == "/CalGray") return 1;
        if (n == "/DeviceRGB" || n == "/RGB" || n == "/CalRGB") return 3;
        return 0;
    }
    // Array forms put the family name first, and an ICC profile is judged by its channel count /N.
    // Indexed, Separation and other families fall through to 0, which makes decode_image refuse
    // them unless the data is JPEG.
    if (space.isArray() && space.getArrayNItems() >= 1 && space.getArrayItem(0).isName()) {
        const std::string family = space.getArrayItem(0).getName();
        if (family == "/CalGray") return 1;
        if (family == "/CalRGB") return 3;
        if (family == "/ICCBased" && space.getArrayNItems() >= 2) {
            auto profile = pdf::follow_references(space.getArrayItem(1));
            if (!profile.isStream()) return 0;
            auto n = profile.getDict().getKey("/N");
            if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3)) return static_cast<int>(n.getIntValue());
        }
    }
    return 0;
}

// Names lose their leading slash, so /DCTDecode becomes DCTDecode. A missing /Filter gives an
// empty list, and so does an array with an entry that is not a name: a partly read chain is not
// returned.
std::vector<std::string> filter_names(QPDFObjectHandle dict) {
    std::vector<std::string> names;
    auto filter = dict.getKey("/Filter");
    if (filter.isName()) {
        names.push_back(filter.getName().substr(1));
    } else if (filter.isArray()) {
        for (auto item : filter.getArrayAsVector()) {
            if (!item.isName()) return {};
            names.push_back(item.getName().substr(1));
        }
    }
    return names;
}

// The decoded bytes of the stream, lossy filters included; nothing when a filter is one qpdf
// cannot undo (JBIG2, JPX, CCITT and the like).
std::optional<std::string> decoded_bytes(QPDFObjectHandle stream) {
    try {
        auto data = stream.getStreamData(qpdf_dl_all);
        return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// `bits` must be 8, or 1 with a single component, as decode_image checks before the call. The
// result has one byte per sample with no row padding.
std::optional<std::vector<std::uint8_t>> unpack(const std::string& bytes, std::uint32_t w, std::uint32_t h, int bits,
                                                int components) {
    // At 1 bit a row fills whole bytes: width 10 takes (10 + 7) / 8 = 2. The 64-bit arithmetic
    // keeps large widths from wrapping.
    const std::uint64_t per_row = bits == 8 ? std::uint64_t(w) * components : (std::uint64_t(w) + 7) / 8;
    // The loop below reads per_row bytes for each row, so short data has to be refused here. Extra
    // bytes at the end are ignored.
    if (bytes.size() < per_row * h) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(std::size_t(w) * h * components);
    for (std::uint32_t r = 0; r < h; ++r) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(bytes.data()) + r * per_row;
        if (bits == 8) {
            out.insert(out.end(), row, row + per_row);
        } else {
            // The leftmost pixel is the highest bit: column 9 is in byte 1, shifted down by 6. A
            // set bit becomes 255, which puts 1-bit and 8-bit gray on one scale.
            for (std::uint32_t c = 0; c < w; ++c) out.push_back((row[c / 8] >> (7 - c % 8)) & 1 ? 255 : 0);
        }
    }
    return out;
}

// JPEG stores each dimension in 16 bits, hence the 65535 limit. When this yields nothing,
// blank_image stores the samples deflated.
std::optional<std::string> encode_jpeg(const std::vector<std::uint8_t>& samples, std::uint32_t w, std::uint32_t h,
                                       int components) {
    if (w == 0 || h == 0 || w > 65535 || h > 65535) return std::nullopt;
    auto bytes = content::encode_jpeg(samples, w, h, components, content::JpegEncoding{90, false});
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// Rounds to the nearest level, so 0.5 gives 127.5 and then 128. Clamping comes before the cast,
// which could not hold a value outside 0 to 255.
std::uint8_t colour_byte(float c) {
    return static_cast<std::uint8_t>(std::clamp(std::round(double(c) * 255.0), 0.0, 255.0));
}

// With `flate` set, `data` is raw and is compressed here. Without it, `data` must already be
// encoded and `dict` must name the matching /Filter.
QPDFObjectHandle image_stream(pdf::PdfDocument& doc, QPDFObjectHandle dict, const std::string& data, bool flate) {
    auto stream = doc.qpdf().newStream();
    auto target = stream.getDict();
    for (const auto& key : dict.getKeys()) target.replaceKey(key, dict.getKey(key));
    if (flate) {
        if (auto packed = pdf::flate_compress(data)) {
            stream.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
            return stream;
        }
    }
    // replaceStreamData overwrites /Filter, so an encoded stream has to pass its own filter back
    // in. If compression failed, the raw bytes are stored with no filter, which still describes
    // them correctly.
    stream.replaceStreamData(data, flate ? QPDFObjectHandle::newNull() : target.getKey("/Filter"),
                             QPDFObjectHandle::newNull());
    return stream;
}

}  // namespace

// JPX counts as well, so blank_image re-encodes such a picture as JPEG. In decode_image it makes
// no difference, since decoding has already failed there.
bool has_jpeg_filter(const std::vector<std::string>& filters) {
    return std::any_of(filters.begin(), filters.end(),
                       [](const std::string& f) { return f == "DCTDecode" || f == "DCT" || f == "JPXDecode"; });
}

// Reverses the 1-bit branch of unpack, with `test` choosing which samples set their bit. Unused
// bits at a row's end stay 0. At width 10, column 9 sets 0x80 >> 1 = 0x40 in the row's second
// byte.
std::string pack_bits(std::span<const std::uint8_t> samples, std::uint32_t width, std::uint32_t height,
                      bool (*test)(std::uint8_t)) {
    const std::size_t per_row = (std::size_t(width) + 7) / 8;
    std::string out(per_row * height, '\0');
    for (std::uint32_t r = 0; r < height; ++r)
        for (std::uint32_t c = 0; c < width; ++c)
            if (test(samples[std::size_t(r) * width + c])) out[r * per_row + c / 8] |= static_cast<char>(0x80 >> (c % 8));
    return out;
}

// The size, /Decode and /Mask checks run before any data is decompressed. A stencil comes out as
// 255 where it paints, and a soft mask as `alpha`, one byte per pixel.
std::optional<DecodedImage> decode_image(QPDFObjectHandle image) {
    if (!image.isStream()) return std::nullopt;
    auto dict = image.getDict();
    auto w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0) return std::nullopt;
    DecodedImage out;
    // Clamped before the narrowing cast, so a huge /Width cannot wrap round to a small one and
    // pass the pixel limit.
    out.width = static_cast<std::uint32_t>(std::min<long long>(w.getIntValue(), UINT32_MAX));
    out.height = static_cast<std::uint32_t>(std::min<long long>(h.getIntValue(), UINT32_MAX));
    if (std::uint64_t(out.width) * out.height > kMaxBlankedPixels) return std::nullopt;
    auto image_mask = dict.getKey("/ImageMask");
    out.mask = image_mask.isBool() && image_mask.getBoolValue();
    auto bpc = dict.getKey("/BitsPerComponent");
    // A stencil has one bit and one component whatever its dictionary says. For other pictures a
    // missing depth becomes 0, which is refused below unless JPEG data sets it to 8.
    int bits = out.mask ? 1 : bpc.isInteger() ? static_cast<int>(bpc.getIntValue()) : 0;
    int components = out.mask ? 1 : components_of(dict.getKey("/ColorSpace"));
    auto decode = dict.getKey("/Decode");
    bool inverted = false;
    if (out.mask && decode.isArray()) {
        auto first = decode.getArrayItem(0);
        inverted = first.isNumber() && first.getNumericValue() == 1;
    } else if (decode.isArray()) {
        return std::nullopt;  // remapped samples are not repainted
    }
    if (dict.hasKey("/Mask")) return std::nullopt;
    auto data = decoded_bytes(image);
    if (!data) return std::nullopt;
    // DCT data decoded by qpdf comes out as the JPEG's own components.
    if (has_jpeg_filter(filter_names(dict))) {
        // The length gives the component count, whatever /ColorSpace says. At 100 × 50 pixels,
        // 5000 bytes are gray and 15000 are RGB, while the 20000 of a four-channel JPEG are
        // refused.
        bits = 8;
        const std::uint64_t pixels = std::uint64_t(out.width) * out.height;
        if (pixels && data->size() == pixels) components = 1;
        else if (pixels && data->size() == pixels * 3) components = 3;
        else return std::nullopt;
    }
    if (components == 0 || !(bits == 8 || (bits == 1 && components == 1))) return std::nullopt;
    auto samples = unpack(*data, out.width, out.height, bits, components);
    if (!samples) return std::nullopt;
    out.samples = std::move(*samples);
    out.gray = components == 1;
    if (out.mask)  // 255 where the mask paints: a 0 bit under the default decoding
        for (auto& s : out.samples) s = (s == 0) != inverted ? 255 : 0;
    auto smask = dict.getKey("/SMask");
    if (!out.mask && smask.isStream()) {
        auto alpha = decode_image(smask);
        // Sizes must agree because paint_covered_pixels uses one pixel index for both the samples
        // and the alpha.
        if (!alpha || !alpha->gray || alpha->mask || alpha->width != out.width || alpha->height != out.height)
            return std::nullopt;
        out.alpha = std::move(alpha->samples);
    }
    return out;
}

namespace {

// Calls `paint` with the index of every pixel of a width × height grid, placed by `m`, that
// lies under an area (each grown half a unit); false when the placement is degenerate.
template <typename Paint>
bool for_covered_pixels(std::uint32_t width, std::uint32_t height, std::span<const pdf::Rect> areas,
                        const pdf::Matrix& m, Paint&& paint) {
    const double W = width, H = height;
    // One column step, one row step and the top-left corner, in page units. A 100 × 50 picture
    // placed by [200 0 0 100 10 20] has l = (2, 0), r = (0, -2) and o = (10, 120).
    const pdf::Point l{m.a / W, m.b / W}, r{-m.c / H, -m.d / H}, o{m.c + m.e, m.d + m.f};
    // Pixel (column, row) → page; its rows run down from the picture's top edge.
    const pdf::Matrix grid{l.x, l.y, r.x, r.y, o.x, o.y};
    if (!pdf::invert(grid)) return false;
    auto to_page = [&](double u, double v) { return pdf::Point{o.x + u * l.x + v * r.x, o.y + u * l.y + v * r.y}; };
    for (const pdf::Rect& a : areas) {
        const double lx = std::min(a.x0 - 0.5, a.x1 + 0.5), hx = std::max(a.x0 - 0.5, a.x1 + 0.5);
        const double ly = std::min(a.y0 - 0.5, a.y1 + 0.5), hy = std::max(a.y0 - 0.5, a.y1 + 0.5);
        // All four corners are mapped back, since under rotation any of them can be outermost. In
        // the example above, an area with x from 50 to 60 grows to 49.5 to 60.5, which gives u
        // from 19.75 to 25.25 and so columns 19 to 25.
        double u0 = 1e300, u1 = -1e300, v0 = 1e300, v1 = -1e300;
        for (double x : {lx, hx}) {
            for (double y : {ly, hy}) {
                const auto [u, v] = *pdf::untransform_point(grid, {x, y});
                u0 = std::min(u0, u);
                u1 = std::max(u1, u);
                v0 = std::min(v0, v);
                v1 = std::max(v1, v);
            }
        }
        // Clamping to the grid keeps the casts below from seeing negative numbers. An area wholly
        // outside the picture ends up with an empty range and is skipped.
        const double c_lo = std::max(0.0, std::floor(u0)), c_hi = std::min(W, std::max(0.0, std::ceil(u1)));
        const double r_lo = std::max(0.0, std::floor(v0)), r_hi = std::min(H, std::max(0.0, std::ceil(v1)));
        if (!(c_lo < c_hi) || !(r_lo < r_hi)) continue;
        auto inside = [&](pdf::Point p) { return p.x >= lx && p.x <= hx && p.y >= ly && p.y <= hy; };
        for (auto i = static_cast<std::size_t>(r_lo); i < static_cast<std::size_t>(r_hi); ++i) {
            for (auto j = static_cast<std::size_t>(c_lo); j < static_cast<std::size_t>(c_hi); ++j) {
                // On a rotated placement the box also holds pixels away from the area, so each one
                // is tested on the page by its centre and four corners.
                const double u = double(j), v = double(i);
                const bool covered = inside(to_page(u + 0.5, v + 0.5)) || inside(to_page(u, v)) ||
                                     inside(to_page(u + 1, v)) || inside(to_page(u, v + 1)) ||
                                     inside(to_page(u + 1, v + 1));
                // Overlapping areas reach the same pixel more than once, so `paint` must give the
                // same result when repeated.
                if (covered) paint(i * width + j);
            }
        }
    }
    // Also true when no area met the picture: the result speaks of the placement, not of whether
    // anything was painted.
    return true;
}

// The cover colour in a picture's own components (1 gray, 3 RGB, 4 CMYK).
std::vector<std::uint8_t> cover_in(int components, std::optional<content::Colour> cover) {
    // Without a cover colour the fill is white.
    const std::uint8_t R = cover ? colour_byte(cover->red) : 255, G = cover ? colour_byte(cover->green) : 255,
                       B = cover ? colour_byte(cover->blue) : 255;
    // The weights add up to 1000, so white stays 255, while pure red gives 299 * 255 / 1000 = 76.
    if (components == 1) return {static_cast<std::uint8_t>((299 * R + 587 * G + 114 * B) / 1000)};
    if (components == 3) return {R, G, B};
    // Black takes the share common to all three inks. Pure red gives {0, 255, 255, 0}. For black,
    // K is 255 and the divisor 255 - K would be 0, which `part` avoids.
    const std::uint8_t K = static_cast<std::uint8_t>(255 - std::max({R, G, B}));
    auto part = [&](std::uint8_t c) {
        return static_cast<std::uint8_t>(K == 255 ? 0 : (255 - c - K) * 255 / (255 - K));
    };
    return {part(R), part(G), part(B), K};
}

// A colour no shown pixel has, for a colour key that hides exactly the pixels it hid before;
// nothing when every colour is taken (only gray pictures can run out).
std::optional<std::vector<std::uint8_t>> free_key(const PicturePixels& pixels) {
    // Expects 1, 3 or 4 components and one `keyed` entry per pixel; callers check that `keyed` is
    // not empty.
    const int n = pixels.components;
    const std::size_t count = std::size_t(pixels.width) * pixels.height;
    std::vector<bool> used(n == 1 ? 256 : 1u << 24, false);
    for (std::size_t k = 0; k < count; ++k) {
        if (pixels.keyed[k]) continue;
        const std::uint8_t* p = &pixels.samples[k * n];
        // CMYK keys are looked for among the colours with no black.
        const std::uint32_t code = n == 1 ? p[0] : (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
        // A pixel with some black cannot equal a key whose fourth component is 0, so it uses up no
        // colour.
        if (n == 4 && p[3] != 0) continue;
        used[code] = true;
    }
    // The lowest free code wins: with gray levels 0, 1 and 3 shown, the key is 2.
    for (std::uint32_t code = 0; code < used.size(); ++code) {
        if (used[code]) continue;
        if (n == 1) return std::vector<std::uint8_t>{static_cast<std::uint8_t>(code)};
        std::vector<std::uint8_t> key = {static_cast<std::uint8_t>(code >> 16), static_cast<std::uint8_t>(code >> 8),
                                         static_cast<std::uint8_t>(code)};
        if (n == 4) key.push_back(0);
        return key;
    }
    return std::nullopt;
}

QPDFObjectHandle image_dict(std::uint32_t width, std::uint32_t height) {
    auto dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    return dict;
}

}  // namespace

// Changes `image` in place, and leaves it untouched when the placement is degenerate and the
// result is false.
bool paint_covered_pixels(DecodedImage& image, std::span<const pdf::Rect> areas, const pdf::Matrix& m,
                          std::optional<content::Colour> cover) {
    const auto fill = cover_in(image.gray || image.mask ? 1 : 3, cover);
    return for_covered_pixels(image.width, image.height, areas, m, [&](std::size_t k) {
        if (image.mask) {
            // 0 means the stencil paints nothing at that pixel.
            image.samples[k] = 0;
        } else if (image.gray) {
            image.samples[k] = fill[0];
        } else {
            std::copy(fill.begin(), fill.end(), image.samples.begin() + static_cast<std::ptrdiff_t>(3 * k));
        }
        // Full opacity, or a transparent spot would let the page show through the cover colour.
        if (image.alpha) (*image.alpha)[k] = 255;
    });
}

// `image` itself is not changed. The result is the identity of a new object, which the caller has
// to put in the picture's place. `ctm` maps the unit square of the picture to the page.
std::optional<QPDFObjGen> blank_image(pdf::PdfDocument& doc, QPDFObjectHandle image, std::span<const pdf::Rect> areas,
                                      const pdf::Matrix& ctm, std::optional<content::Colour> cover,
                                      FontMeasurer& decoder) {
    // The decoder looks pictures up by object number, which a direct object does not have.
    if (!image.isStream() || !image.isIndirect()) return std::nullopt;
    auto decoded = decoder.picture(image.getObjectID());
    if (!decoded) return std::nullopt;
    PicturePixels& colour = decoded->colour;
    const int n = colour.components;
    const auto fill = cover_in(n ? n : 1, cover);
    const bool placed = for_covered_pixels(colour.width, colour.height, areas, ctm, [&](std::size_t k) {
        if (n == 0) {
            colour.samples[k] = 0;  // a stencil paints nothing there; the cover box does
            return;
        }
        std::copy(fill.begin(), fill.end(), colour.samples.begin() + static_cast<std::ptrdiff_t>(k * n));
        // A pixel the colour key used to hide must now show the cover colour.
        if (!colour.keyed.empty()) colour.keyed[k] = false;
    });
    if (!placed) return std::nullopt;
    // The masks keep their own sizes; under the areas they let the blanked pixels show.
    if (decoded->mask)
        for_covered_pixels(decoded->mask->width, decoded->mask->height, areas, ctm,
                           [&](std::size_t k) { decoded->mask->samples[k] = 255; });

    auto source = image.getDict();
    // Built from scratch, because old entries such as /Decode or /DecodeParms would misread the
    // new samples. Just the few keys below, which do not describe the sample data, are carried
    // over.
    auto dict = image_dict(colour.width, colour.height);
    for (const char* key : {"/Interpolate", "/Intent", "/OC", "/StructParent"})
        if (source.hasKey(key)) dict.replaceKey(key, source.getKey(key));
    std::string data;
    bool flate = true;
    if (n == 0) {
        dict.replaceKey("/ImageMask", QPDFObjectHandle::newBool(true));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
        // No /Decode is written, so the default holds and a 0 bit is one that paints.
        data = pack_bits(colour.samples, colour.width, colour.height, clear_bit);
    } else {
        dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(n == 1 ? "/DeviceGray" : n == 3 ? "/DeviceRGB" : "/DeviceCMYK"));
        dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        std::optional<PicturePixels> key_mask;
        if (!colour.keyed.empty()) {
            if (auto key = free_key(colour)) {
                // A colour key is a low and high bound per component. Equal bounds match one
                // colour exactly: the key {0, 0, 1} becomes [0 0 0 0 1 1].
                auto ranges = QPDFObjectHandle::newArray();
                for (std::uint8_t v : *key) {
                    ranges.appendItem(QPDFObjectHandle::newInteger(v));
                    ranges.appendItem(QPDFObjectHandle::newInteger(v));
                }
                // Hidden pixels may have held various colours, and the new key matches just one,
                // so they are all set to it.
                for (std::size_t k = 0; k < colour.keyed.size(); ++k)
                    if (colour.keyed[k])
                        std::copy(key->begin(), key->end(), colour.samples.begin() + static_cast<std::ptrdiff_t>(k * n));
                dict.replaceKey("/Mask", ranges);
            } else if (!decoded->mask) {
                // Every level is shown somewhere: the key becomes a soft mask of the same size.
                key_mask = PicturePixels{{}, colour.width, colour.height, 1, {}};
                for (bool hidden : colour.keyed) key_mask->samples.push_back(hidden ? 0 : 255);
                // From here on it is treated like a mask the picture came with, and is written as
                // /SMask below.
                decoded->mask = std::move(key_mask);
            }
        }
        auto bpc = source.getKey("/BitsPerComponent");
        // A cover of middling gray, such as the 76 that red turns into, breaks this, and the
        // picture then goes out at 8 bits.
        const bool two_levels = std::all_of(colour.samples.begin(), colour.samples.end(),
                                            [](std::uint8_t v) { return v == 0 || v == 255; });
        // JPEG is tried just for pictures without a colour key: lossy coding would move samples
        // off the exact key colour, and hidden pixels would appear.
        std::optional<std::string> jpeg;
        if (n == 1 && colour.keyed.empty() && bpc.isInteger() && bpc.getIntValue() == 1 && two_levels) {
            // A black-and-white picture stays one bit deep.
            dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(1));
            data = pack_bits(colour.samples, colour.width, colour.height, light_bit);
        } else if (colour.keyed.empty() && n != 4 && has_jpeg_filter(filter_names(source)))
            jpeg = encode_jpeg(colour.samples, colour.width, colour.height, n);
        if (jpeg) {
            // Set before image_stream runs, which reads the filter from this dictionary when
            // `flate` is false.
            dict.replaceKey("/Filter", QPDFObjectHandle::newName("/DCTDecode"));
            data = std::move(*jpeg);
            flate = false;
        } else if (data.empty()) {
            // Neither one-bit packing nor JPEG produced data, so the plain 8-bit samples are
            // stored and deflated.
            data.assign(colour.samples.begin(), colour.samples.end());
        }
        // The mask is written at its own size, since a viewer stretches both to the same unit
        // square. Stencils do not get here.
        if (decoded->mask) {
            const PicturePixels& mask = *decoded->mask;
            auto mask_dict = image_dict(mask.width, mask.height);
            mask_dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
            mask_dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
            dict.replaceKey("/SMask",
                            image_stream(doc, mask_dict, std::string(mask.samples.begin(), mask.samples.end()), true));
        }
    }
    auto stream = image_stream(doc, dict, data, flate);
    return stream.getObjGen();
}

}  // namespace core::redact
