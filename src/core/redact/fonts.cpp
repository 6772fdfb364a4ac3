/*
 * Reads a serialised PDF through MuPDF and answers questions about its fonts and pictures by
 * object number. One heap-held state owns the bytes, the context, the open document and a cache of
 * loaded fonts, and the constructor fills them in that order. Font queries go through the cache; a
 * picture is loaded, copied out and released within one call. MuPDF reports errors by long jumps,
 * so opening, loading and pixel copying each catch them and turn them into a null or false result.
 * Without a context or document, queries yield nothing or false.
 */
#include "core/redact/fonts.hpp"

#include "core/render/stream.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <algorithm>
#include <map>

namespace core::redact {

// Release order matters: fonts and the document need the context to be dropped, so the context
// goes last. The destructor body runs before the members are destroyed, so bytes still exists
// while the document closes.
struct FontMeasurer::State {
    std::string bytes;
    fz_context* ctx = nullptr;
    pdf_document* doc = nullptr;
    std::map<int, pdf_font_desc*> fonts;  // nullptr: failed to load

    ~State() {
        if (!ctx) return;
        for (auto& [number, desc] : fonts)
            if (desc) pdf_drop_font(ctx, desc);
        pdf_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
};

namespace {

pdf_document* open_c(fz_context* ctx, const std::string& bytes) {
    // Volatile keeps values assigned inside fz_try intact when an error jumps to the always and
    // catch blocks.
    fz_stream* volatile stream = nullptr;
    pdf_document* volatile doc = nullptr;
    fz_try(ctx) {
        stream = render::open_memory_stream(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    // The opened document keeps its own reference to the stream, so this one is dropped on success
    // too.
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

// One indirect object loaded by `load` (a font description, an image); nullptr when the
// interpreter refuses it.
template <class T>
T* load_c(fz_context* ctx, pdf_document* doc, int number, T* (*load)(fz_context*, pdf_document*, pdf_obj*)) {
    pdf_obj* volatile object = nullptr;
    T* volatile loaded = nullptr;
    fz_try(ctx) {
        object = pdf_new_indirect(ctx, doc, number, 0);
        loaded = load(ctx, doc, object);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, object); }
    fz_catch(ctx) { loaded = nullptr; }
    return loaded;
}

pdf_font_desc* load_font(fz_context* ctx, pdf_document* doc, pdf_obj* font) {
    return pdf_load_font(ctx, doc, nullptr, font);
}

// Pixels of a pixmap without alpha in gray, RGB or CMYK (others converted to RGB); alpha
// only for a stencil mask, or where a colour key hid pixels.
bool pixels_c(fz_context* ctx, fz_image* image, PicturePixels* out) {
    fz_pixmap* volatile pix = nullptr;
    fz_pixmap* volatile converted = nullptr;
    bool ok = true;
    fz_try(ctx) {
        pix = fz_get_pixmap_from_image(ctx, image, nullptr, nullptr, nullptr, nullptr);
        fz_pixmap* use = pix;
        fz_colorspace* cs = fz_pixmap_colorspace(ctx, use);
        // Colour spaces are compared by pointer, so a profile-based gray or RGB space is not the
        // device one and is converted to RGB as well.
        if (cs && cs != fz_device_gray(ctx) && cs != fz_device_rgb(ctx) && cs != fz_device_cmyk(ctx)) {
            converted = fz_convert_pixmap(ctx, use, fz_device_rgb(ctx), nullptr, nullptr, fz_default_color_params, 1);
            use = converted;
            cs = fz_device_rgb(ctx);
        }
        const int w = fz_pixmap_width(ctx, use), h = fz_pixmap_height(ctx, use), n = fz_pixmap_components(ctx, use);
        const int alpha = fz_pixmap_alpha(ctx, use), stride = fz_pixmap_stride(ctx, use);
        const unsigned char* samples = fz_pixmap_samples(ctx, use);
        const int colours = cs ? n - alpha : 0;
        out->width = static_cast<std::uint32_t>(w);
        out->height = static_cast<std::uint32_t>(h);
        out->components = colours;
        // A stencil has no colour space, so colours is 0, yet it still needs one byte a pixel.
        const int kept = colours ? colours : 1;
        out->samples.resize(std::size_t(w) * h * kept);
        if (colours && alpha) out->keyed.assign(std::size_t(w) * h, false);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Source rows advance by stride, which may include padding; the output is packed
                // tightly.
                const unsigned char* p = samples + std::size_t(y) * stride + std::size_t(x) * n;
                const std::size_t k = std::size_t(y) * w + x;
                if (!colours) {
                    out->samples[k] = p[n - 1];
                    continue;
                }
                // Colours come premultiplied by alpha, so partial alpha is divided out: 64 at
                // alpha 128 gives 64 * 255 / 128 = 127. Alpha 0 is left alone, which avoids
                // dividing by zero, and the cap at 255 keeps the byte from wrapping.
                const int a = alpha ? p[n - 1] : 255;
                for (int c = 0; c < colours; ++c)
                    out->samples[k * colours + c] =
                        static_cast<std::uint8_t>(a == 0 || a == 255 ? p[c] : std::min(255, p[c] * 255 / a));
                // Alpha 127 counts as hidden, 128 as visible.
                if (alpha && a < 128) out->keyed[k] = true;
            }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, converted);
        fz_drop_pixmap(ctx, pix);
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}


}  // namespace

std::optional<DecodedPicture> FontMeasurer::picture(int number) {
    if (!state_->doc || number <= 0) return std::nullopt;
    fz_context* ctx = state_->ctx;
    fz_image* image = load_c<fz_image>(ctx, state_->doc, number, pdf_load_image);
    if (!image) return std::nullopt;
    DecodedPicture out;
    // The product is taken in 64 bits so it cannot wrap before the limit is tested; 8000 by 5000
    // still passes. Being tested first, the limit spares decoding the colour pixels of a larger
    // picture.
    bool ok = static_cast<std::uint64_t>(image->w) * image->h <= 40'000'000 && pixels_c(ctx, image, &out.colour);
    if (ok && image->mask) {
        out.mask.emplace();
        ok = pixels_c(ctx, image->mask, &*out.mask);
        // A mask reads as opacity: a gray soft mask's levels, a stencil's painted pixels.
        if (ok && out.mask->components > 1) ok = false;
        // A stencil arrives with 0 components; both kinds leave here as one opacity byte a pixel.
        if (ok) out.mask->components = 1;
        if (ok) out.mask->keyed.clear();
    }
    // The mask belongs to the image, so the image is dropped only after both have been read, and
    // on failure too.
    fz_drop_image(ctx, image);
    if (!ok) return std::nullopt;
    return out;
}

FontMeasurer::FontMeasurer(std::string bytes) : state_(std::make_unique<State>()) {
    // Stored before opening, so the document is opened over the copy that lives as long as the
    // state.
    state_->bytes = std::move(bytes);
    state_->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!state_->ctx) return;
    // A damaged picture or font is answered by a value, not by lines on the terminal.
    fz_set_warning_callback(state_->ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(state_->ctx, [](void*, const char*) {}, nullptr);
    state_->doc = open_c(state_->ctx, state_->bytes);
}

// Defined here, where State is complete, because unique_ptr needs the full type to delete it.
FontMeasurer::~FontMeasurer() = default;

static pdf_font_desc* font_of(FontMeasurer::State& s, int number);

bool FontMeasurer::vertical(int number) {
    pdf_font_desc* desc = font_of(*state_, number);
    return desc && desc->wmode != 0;
}

std::optional<std::vector<MeasuredCode>> FontMeasurer::measure(int number, std::string_view shown) {
    pdf_font_desc* desc = font_of(*state_, number);
    if (!desc || !desc->encoding) return std::nullopt;
    std::vector<MeasuredCode> codes;
    auto* s = reinterpret_cast<unsigned char*>(const_cast<char*>(shown.data()));
    auto* end = s + shown.size();
    while (s < end) {
        unsigned int code = 0;
        int length = pdf_decode_cmap(desc->encoding, s, end, &code);
        // Each pass must consume at least one byte or the loop would not end. Cutting the length
        // at the end of the string makes the lengths add up to its size, so a caller can slice the
        // string by them: a two-byte code with one byte left counts as 1.
        if (length <= 0) length = 1;
        if (s + length > end) length = static_cast<int>(end - s);
        int cid = pdf_lookup_cmap(desc->encoding, code);
        // A code with no character in the map takes the metrics of character 0.
        pdf_hmtx metrics = pdf_lookup_hmtx(state_->ctx, desc, cid < 0 ? 0 : cid);
        double vertical = -1000;
        if (desc->wmode) vertical = pdf_lookup_vmtx(state_->ctx, desc, cid < 0 ? 0 : cid).w;
        // A two-byte code of value 32 is not a space here, since word spacing applies to the
        // single-byte code alone.
        codes.push_back(
            {static_cast<std::size_t>(length), static_cast<double>(metrics.w), length == 1 && code == 32, vertical});
        s += length;
    }
    return codes;
}

static pdf_font_desc* font_of(FontMeasurer::State& s, int number) {
    if (!s.doc || number <= 0) return nullptr;
    auto it = s.fonts.find(number);
    if (it != s.fonts.end()) return it->second;
    pdf_font_desc* desc = load_c<pdf_font_desc>(s.ctx, s.doc, number, load_font);
    // Failures are cached as null too, so a broken font is tried once. The cache owns the
    // descriptor, and callers must not drop it.
    s.fonts[number] = desc;
    return desc;
}

}  // namespace core::redact
