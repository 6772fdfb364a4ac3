/*
 * Turns the bytes of a picture into straight-alpha RGBA rows, refusing too many pixels before any
 * are decoded. WebP goes through libwebp, which writes into the result's buffer; everything else
 * goes through MuPDF, whose RGB pixmap is then copied out and unpremultiplied. The MuPDF part is
 * split in two: decode_c keeps to plain pointers inside MuPDF's exception macros, and its caller
 * takes over the pixmap and builds the C++ result. The signature test looks at leading bytes only,
 * so a picture it accepts can still fail to decode.
 */
#include "core/render/picture.hpp"

#include "core/render/internal.hpp"
#include "platform/util/util.hpp"

#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace core::render {

namespace {

enum class DecodeOutcome { Ok, Damaged, TooLarge };

// Nothing with a destructor lives across the jump: the pixmap comes back through `out`.
DecodeOutcome decode_c(fz_context* ctx, const unsigned char* data, size_t size, uint64_t max_pixels, fz_pixmap** out) {
    // fz_try is built on setjmp: a local changed inside it has an indeterminate value after the
    // jump unless it is volatile. All start as null, which the drop functions accept, so cleanup
    // works wherever the throw came from.
    fz_buffer* volatile buffer = nullptr;
    fz_image* volatile image = nullptr;
    fz_pixmap* volatile decoded = nullptr;
    fz_pixmap* volatile rgb = nullptr;
    volatile DecodeOutcome outcome = DecodeOutcome::Ok;
    *out = nullptr;
    fz_try(ctx) {
        // The buffer borrows `data` without copying, so the caller's bytes must outlive it; it is
        // dropped before this function returns.
        buffer = fz_new_buffer_from_shared_data(ctx, data, size);
        image = fz_new_image_from_buffer(ctx, buffer);
        if (image->w <= 0 || image->h <= 0) {
            outcome = DecodeOutcome::Damaged;
        } else if (uint64_t(image->w) * uint64_t(image->h) > max_pixels) {
            // Leaves `rgb` null, so the caller gets no pixmap with this outcome. The sides are
            // widened first: 70000 by 70000 would overflow a 32-bit product.
            outcome = DecodeOutcome::TooLarge;
        } else {
            decoded = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
            // The last argument keeps an alpha channel if the source has one, so the result has
            // three or four components whatever the picture's colour space.
            rgb = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, decoded);
        fz_drop_image(ctx, image);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, rgb);
        return DecodeOutcome::Damaged;
    }
    *out = rgb;
    return outcome;
}

// The WebP decoder, opened at the first WebP picture rather than at every start.
#define PELAGRIN_WEBP_CALLS(X) X(WebPGetInfo) X(WebPDecodeRGBAInto)
PELAGRIN_CALL_TABLE(WebpCalls, PELAGRIN_WEBP_CALLS)
PELAGRIN_OPEN_CALLS(WebpCalls, libwebp_calls, "libwebp.so.7", PELAGRIN_WEBP_CALLS)

bool is_webp(std::string_view bytes) { return bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP"; }

// MuPDF as Debian builds it reads no WebP: libwebp decodes it, unpremultiplied RGBA as the
// other decoders give.
pdf::CoreResult<PicturePixels> decode_webp(std::string_view bytes, uint64_t max_pixels) {
    const WebpCalls* webp = libwebp_calls();
    if (!webp) {
        return std::unexpected(pdf::CoreError::unsupported(
            "WebP pictures cannot be shown here: the WebP library (libwebp) is not installed."));
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    int w = 0, h = 0;
    if (!webp->WebPGetInfo(data, bytes.size(), &w, &h) || w <= 0 || h <= 0)
        return std::unexpected(pdf::CoreError::damaged_part("picture"));
    // Checked on the header's size, before the resize below allocates four bytes a pixel.
    if (uint64_t(w) * uint64_t(h) > max_pixels) return std::unexpected(pdf::CoreError::too_large());
    PicturePixels out;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    if (!webp->WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), w * 4))
        return std::unexpected(pdf::CoreError::damaged_part("picture"));
    return out;
}

// Carries the context because dropping a pixmap needs it; the context must therefore outlive the
// pointer.
struct PixmapDeleter {
    fz_context* ctx;
    void operator()(fz_pixmap* pixmap) const { fz_drop_pixmap(ctx, pixmap); }
};

}  // namespace

bool is_decodable_picture(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The sv literals keep the zero bytes. As C strings, "II*\0" would lose its last byte, and the
    // JPEG 2000 signature would be empty and match every input.
    static constexpr std::array signatures = {
        "\x89PNG"sv, "\xFF\xD8\xFF"sv, "GIF8"sv, "BM"sv, "II*\0"sv, "MM\0*"sv,
        "\0\0\0\x0CjP  "sv,        // JPEG 2000 file
        "\xFF\x4F\xFF\x51"sv,      // JPEG 2000 code stream
        "8BPS"sv, "\x97JB2"sv,
    };
    for (const auto signature : signatures)
        if (bytes.starts_with(signature)) return true;
    if (is_webp(bytes)) return true;
    // PNM: "P1" to "P7" and a blank.
    return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
           (bytes[2] == '\n' || bytes[2] == '\r' || bytes[2] == ' ' || bytes[2] == '\t');
}

pdf::CoreResult<PicturePixels> decode_picture_pixels(std::string_view bytes, uint64_t max_pixels) {
    if (is_webp(bytes)) return decode_webp(bytes, max_pixels);
    // A context of its own: the importers run on the conversion thread.
    ContextPtr ctx(new_context());
    if (!ctx) return std::unexpected(pdf::CoreError::internal("The picture decoder could not start."));
    fz_pixmap* raw = nullptr;
    const auto outcome = decode_c(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), max_pixels, &raw);
    // Declared after `ctx`, so it is destroyed first, on each return below, while its context
    // still exists.
    std::unique_ptr<fz_pixmap, PixmapDeleter> pixmap(raw, PixmapDeleter{ctx.get()});
    if (outcome == DecodeOutcome::TooLarge) return std::unexpected(pdf::CoreError::too_large());
    if (outcome != DecodeOutcome::Ok || !pixmap) return std::unexpected(pdf::CoreError::damaged_part("picture"));

    const int w = fz_pixmap_width(ctx.get(), pixmap.get()), h = fz_pixmap_height(ctx.get(), pixmap.get());
    const int n = fz_pixmap_components(ctx.get(), pixmap.get());
    const bool alpha = fz_pixmap_alpha(ctx.get(), pixmap.get()) != 0;
    const ptrdiff_t stride = fz_pixmap_stride(ctx.get(), pixmap.get());
    const unsigned char* samples = fz_pixmap_samples(ctx.get(), pixmap.get());
    // The component count includes alpha. The copy below relies on this: it reads p[3] only with
    // alpha and steps n bytes a pixel.
    if (w <= 0 || h <= 0 || n != (alpha ? 4 : 3)) return std::unexpected(pdf::CoreError::damaged_part("picture"));
    PicturePixels out;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.rgba.resize(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        // Source rows are a stride apart, which need not be w * n; the destination is packed at
        // four bytes a pixel.
        const unsigned char* row = samples + ptrdiff_t(y) * stride;
        uint8_t* to = out.rgba.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = row + ptrdiff_t(x) * n;
            // With alpha 128, a stored 64 becomes 64 * 255 / 128 = 127; a sample above its alpha
            // is capped at 255. Alpha 0 is copied as it is, which avoids dividing by zero.
            const uint8_t a = alpha ? p[3] : 255;
            // MuPDF's samples with alpha are premultiplied; the picture's own colours are not.
            for (int k = 0; k < 3; ++k) to[x * 4 + k] = alpha && a > 0 && a < 255 ? uint8_t(std::min(255, p[k] * 255 / a)) : p[k];
            to[x * 4 + 3] = a;
        }
    }
    return out;
}

}  // namespace core::render
