#include "core/redact/fonts.hpp"

#include "core/render/stream.hpp"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <map>

namespace core::redact {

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
    fz_stream* volatile stream = nullptr;
    pdf_document* volatile doc = nullptr;
    fz_try(ctx) {
        stream = render::open_memory_stream(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        doc = pdf_open_document_with_stream(ctx, stream);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) { doc = nullptr; }
    return doc;
}

pdf_font_desc* load_c(fz_context* ctx, pdf_document* doc, int number) {
    pdf_obj* volatile font = nullptr;
    pdf_font_desc* volatile desc = nullptr;
    fz_try(ctx) {
        font = pdf_new_indirect(ctx, doc, number, 0);
        desc = pdf_load_font(ctx, doc, nullptr, font);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, font); }
    fz_catch(ctx) { desc = nullptr; }
    return desc;
}

}  // namespace

FontMeasurer::FontMeasurer(std::string bytes) : state_(std::make_unique<State>()) {
    state_->bytes = std::move(bytes);
    state_->ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (state_->ctx) state_->doc = open_c(state_->ctx, state_->bytes);
}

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
        if (length <= 0) length = 1;
        if (s + length > end) length = static_cast<int>(end - s);
        int cid = pdf_lookup_cmap(desc->encoding, code);
        pdf_hmtx metrics = pdf_lookup_hmtx(state_->ctx, desc, cid < 0 ? 0 : cid);
        double vertical = -1000;
        if (desc->wmode) vertical = pdf_lookup_vmtx(state_->ctx, desc, cid < 0 ? 0 : cid).w;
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
    pdf_font_desc* desc = load_c(s.ctx, s.doc, number);
    s.fonts[number] = desc;
    return desc;
}

}  // namespace core::redact
