// What reading a font costs, cut where MuPDF's and FreeType's answers need not be worked out
// again; the link routes their calls here (--wrap): pdf_load_font, pdf_load_to_unicode and
// FT_Get_Advance.
//
// The shared context's font loads: a font is known by everything its loading reads, the font
// dictionary and every object it reaches, streams with their bytes as stored. Two documents
// whose font reads alike get one font, whatever its object number: MuPDF's own store knows a
// font only by its object, so each document would read it again.
#include "core/render/fonts.hpp"

#include "core/render/internal.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

extern "C" pdf_font_desc* __real_pdf_load_font(fz_context* ctx, pdf_document* doc, pdf_obj* rdb, pdf_obj* dict);

namespace core::render {

struct FontShare {
    ContextPtr ctx;
    // Each entry holds a reference of its own.
    std::map<std::string, pdf_font_desc*, std::less<>> by_content;
    std::map<std::tuple<const pdf_document*, int, int>, pdf_font_desc*> by_object;
    std::size_t shared = 0;

    FontShare() = default;
    FontShare(const FontShare&) = delete;
    FontShare& operator=(const FontShare&) = delete;
    ~FontShare() {
        for (auto& [key, desc] : by_object) pdf_drop_font(ctx.get(), desc);
        for (auto& [key, desc] : by_content) pdf_drop_font(ctx.get(), desc);
        by_object.clear();
        by_content.clear();
    }
};

namespace {

thread_local std::shared_ptr<FontShare> g_current;

// What one font's loading reads, written out; bounded so that a dictionary reaching half the
// file is simply not shared.
constexpr int kMostObjects = 64;
constexpr std::size_t kMostBytes = std::size_t{64} << 20;

struct Walk {
    int seen[kMostObjects];
    int count = 0;
    bool too_much = false;
};

void put_number(fz_context* ctx, fz_buffer* out, long long v) { fz_append_data(ctx, out, &v, sizeof v); }

void put_bytes(fz_context* ctx, fz_buffer* out, char tag, const void* data, std::size_t n) {
    fz_append_byte(ctx, out, tag);
    put_number(ctx, out, static_cast<long long>(n));
    fz_append_data(ctx, out, data, n);
}

// Each object reached by reference is written where it is first met and by its place in that
// order after, so two graphs of the same shape write alike under other object numbers. Throws
// through MuPDF.
void write_object(fz_context* ctx, pdf_document* doc, pdf_obj* obj, fz_buffer* out, Walk& walk, int depth) {
    unsigned char* written = nullptr;
    if (walk.too_much || depth > 32 || fz_buffer_storage(ctx, out, &written) > kMostBytes) {
        walk.too_much = true;
        return;
    }
    if (pdf_is_indirect(ctx, obj)) {
        const int num = pdf_to_num(ctx, obj);
        for (int i = 0; i < walk.count; ++i)
            if (walk.seen[i] == num) {
                fz_append_byte(ctx, out, '@');
                put_number(ctx, out, i);
                return;
            }
        if (walk.count == kMostObjects) {
            walk.too_much = true;
            return;
        }
        walk.seen[walk.count++] = num;
        fz_append_byte(ctx, out, '{');
        if (pdf_obj_num_is_stream(ctx, doc, num)) {
            fz_buffer* raw = pdf_load_raw_stream_number(ctx, doc, num);
            unsigned char* data = nullptr;
            const std::size_t n = fz_buffer_storage(ctx, raw, &data);
            fz_try(ctx) put_bytes(ctx, out, 's', data, n);
            fz_always(ctx) fz_drop_buffer(ctx, raw);
            fz_catch(ctx) fz_rethrow(ctx);
        }
        write_object(ctx, doc, pdf_resolve_indirect(ctx, obj), out, walk, depth + 1);
        fz_append_byte(ctx, out, '}');
        return;
    }
    if (pdf_is_dict(ctx, obj)) {
        const int n = pdf_dict_len(ctx, obj);
        fz_append_byte(ctx, out, 'd');
        put_number(ctx, out, n);
        for (int i = 0; i < n; ++i) {
            write_object(ctx, doc, pdf_dict_get_key(ctx, obj, i), out, walk, depth + 1);
            write_object(ctx, doc, pdf_dict_get_val(ctx, obj, i), out, walk, depth + 1);
        }
    } else if (pdf_is_array(ctx, obj)) {
        const int n = pdf_array_len(ctx, obj);
        fz_append_byte(ctx, out, 'a');
        put_number(ctx, out, n);
        for (int i = 0; i < n; ++i) write_object(ctx, doc, pdf_array_get(ctx, obj, i), out, walk, depth + 1);
    } else if (pdf_is_name(ctx, obj)) {
        const char* name = pdf_to_name(ctx, obj);
        put_bytes(ctx, out, 'n', name, std::strlen(name));
    } else if (pdf_is_string(ctx, obj)) {
        put_bytes(ctx, out, 't', pdf_to_str_buf(ctx, obj), pdf_to_str_len(ctx, obj));
    } else if (pdf_is_int(ctx, obj)) {
        fz_append_byte(ctx, out, 'i');
        put_number(ctx, out, pdf_to_int64(ctx, obj));
    } else if (pdf_is_real(ctx, obj)) {
        const float v = pdf_to_real(ctx, obj);
        fz_append_byte(ctx, out, 'r');
        fz_append_data(ctx, out, &v, sizeof v);
    } else if (pdf_is_bool(ctx, obj)) {
        fz_append_byte(ctx, out, pdf_to_bool(ctx, obj) ? 'T' : 'F');
    } else {
        fz_append_byte(ctx, out, '0');
    }
}

// The font as its loading reads it, or null when it is not shared: a Type 3 font (drawn with
// its document's own resources), one of an encrypted file, one that reaches too much or cannot
// be read. Never throws.
fz_buffer* font_content(fz_context* ctx, pdf_document* doc, pdf_obj* dict) {
    fz_buffer* volatile out = nullptr;
    Walk walk;
    fz_try(ctx) {
        if (!pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Encrypt)) &&
            !pdf_name_eq(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)), PDF_NAME(Type3)) &&
            !pdf_dict_get(ctx, dict, PDF_NAME(CharProcs))) {
            out = fz_new_buffer(ctx, 1024);
            write_object(ctx, doc, dict, out, walk, 0);
        }
    }
    fz_catch(ctx) {
        walk.too_much = true;
    }
    if (walk.too_much) {
        fz_drop_buffer(ctx, out);
        return nullptr;
    }
    return out;
}

// MuPDF's own load; on failure, `content` is dropped and the error goes on to the caller.
pdf_font_desc* load_c(fz_context* ctx, pdf_document* doc, pdf_obj* rdb, pdf_obj* dict, fz_buffer* content) {
    pdf_font_desc* volatile desc = nullptr;
    fz_try(ctx) desc = __real_pdf_load_font(ctx, doc, rdb, dict);
    fz_catch(ctx) {
        fz_drop_buffer(ctx, content);
        fz_rethrow(ctx);
    }
    return desc;
}

// Called inside MuPDF, which may throw past it: nothing with a destructor is alive across
// the load.
pdf_font_desc* shared_load(FontShare& share, fz_context* ctx, pdf_document* doc, pdf_obj* rdb, pdf_obj* dict) {
    const auto id = std::make_tuple(static_cast<const pdf_document*>(doc), pdf_to_num(ctx, dict), pdf_to_gen(ctx, dict));
    if (auto known = share.by_object.find(id); known != share.by_object.end()) return pdf_keep_font(ctx, known->second);
    fz_buffer* content = font_content(ctx, doc, dict);
    if (!content) return __real_pdf_load_font(ctx, doc, rdb, dict);
    unsigned char* data = nullptr;
    const std::size_t size = fz_buffer_storage(ctx, content, &data);
    const std::string_view key(reinterpret_cast<const char*>(data), size);
    pdf_font_desc* desc = nullptr;
    if (auto same = share.by_content.find(key); same != share.by_content.end()) {
        desc = pdf_keep_font(ctx, same->second);
        ++share.shared;
    } else {
        desc = load_c(ctx, doc, rdb, dict, content);
        share.by_content.emplace(std::string(key), pdf_keep_font(ctx, desc));
    }
    fz_drop_buffer(ctx, content);
    share.by_object.emplace(id, pdf_keep_font(ctx, desc));
    return desc;
}

}  // namespace

std::shared_ptr<fz_context> context_for_document() {
    if (g_current) return std::shared_ptr<fz_context>(g_current, g_current->ctx.get());
    fz_context* ctx = new_context();
    if (!ctx) return nullptr;
    return std::shared_ptr<fz_context>(ctx, ContextDeleter{});
}

void forget_document_fonts(fz_context* ctx, pdf_document* doc) {
    auto* share = static_cast<FontShare*>(fz_user_context(ctx));
    if (!share) return;
    for (auto it = share->by_object.begin(); it != share->by_object.end();) {
        if (std::get<0>(it->first) != doc) {
            ++it;
            continue;
        }
        pdf_drop_font(ctx, it->second);
        it = share->by_object.erase(it);
    }
}

SharedFonts::SharedFonts() = default;

SharedFonts::~SharedFonts() = default;

std::size_t SharedFonts::fonts_shared() const { return share_ ? share_->shared : 0; }

// The context is made at the first use: a check whose areas show nothing never needs it.
SharedFonts::Scope::Scope(SharedFonts& fonts) : previous_(g_current) {
    if (!fonts.share_) {
        auto share = std::make_shared<FontShare>();
        share->ctx.reset(new_context());
        if (!share->ctx) return;
        fz_set_user_context(share->ctx.get(), share.get());
        fonts.share_ = std::move(share);
    }
    g_current = fonts.share_;
}

SharedFonts::Scope::~Scope() { g_current = std::move(previous_); }

}  // namespace core::render

// Only the shared context's loads are looked up; every other context loads as MuPDF does.
extern "C" pdf_font_desc* __wrap_pdf_load_font(fz_context* ctx, pdf_document* doc, pdf_obj* rdb, pdf_obj* dict) {
    auto* share = static_cast<core::render::FontShare*>(fz_user_context(ctx));
    if (!share || !doc || !pdf_is_indirect(ctx, dict)) return __real_pdf_load_font(ctx, doc, rdb, dict);
    return core::render::shared_load(*share, ctx, doc, rdb, dict);
}

extern "C" void __real_pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                                           char* collection, pdf_obj* cmapstm);

namespace core::render {

namespace {

// The two-byte identity encoding of most embedded CID fonts, all 65,536 codes in one range.
bool whole_identity(const pdf_cmap* cmap) {
    return cmap && !cmap->usecmap && cmap->rlen == 1 && cmap->xlen == 0 && cmap->mlen == 0 &&
           cmap->ranges[0].low == 0 && cmap->ranges[0].high == 0xffff && cmap->ranges[0].out == 0;
}

// The codes a character map maps, its base map's too: false when it maps none.
bool mapped_codes(const pdf_cmap* cmap, unsigned& low, unsigned& high) {
    bool any = false;
    for (int depth = 0; cmap && depth < 8; ++depth, cmap = cmap->usecmap) {
        auto take = [&](unsigned lo, unsigned hi) {
            low = any ? std::min(low, lo) : lo;
            high = any ? std::max(high, hi) : hi;
            any = true;
        };
        for (int i = 0; i < cmap->rlen; ++i) take(cmap->ranges[i].low, cmap->ranges[i].high);
        for (int i = 0; i < cmap->xlen; ++i) take(cmap->xranges[i].low, cmap->xranges[i].high);
        for (int i = 0; i < cmap->mlen; ++i) take(cmap->mranges[i].low, cmap->mranges[i].low);
    }
    return any;
}

// The identity encoding cut down to the codes the font's ToUnicode map maps, or null when
// there is nothing to cut. Never throws.
pdf_cmap* narrowed_identity(fz_context* ctx, pdf_document* doc, const pdf_cmap* whole, pdf_obj* cmapstm) {
    pdf_cmap* volatile to_unicode = nullptr;
    pdf_cmap* volatile narrowed = nullptr;
    fz_try(ctx) {
        to_unicode = pdf_load_embedded_cmap(ctx, doc, cmapstm);
        unsigned low = 0, high = 0;
        if (!mapped_codes(to_unicode, low, high)) {
            low = 0;
            high = 0;
        }
        high = std::min(high, 0xffffu);
        if (low > 0 || high < 0xffff) {
            narrowed = pdf_new_cmap(ctx);
            std::memcpy(narrowed->cmap_name, whole->cmap_name, sizeof whole->cmap_name);
            narrowed->wmode = whole->wmode;
            for (int i = 0; i < whole->codespace_len; ++i)
                pdf_add_codespace(ctx, narrowed, whole->codespace[i].low, whole->codespace[i].high, whole->codespace[i].n);
            if (low <= high) pdf_map_range_to_range(ctx, narrowed, low, high, static_cast<int>(low));
            pdf_sort_cmap(ctx, narrowed);
        }
    }
    fz_always(ctx) pdf_drop_cmap(ctx, to_unicode);
    fz_catch(ctx) {
        pdf_drop_cmap(ctx, narrowed);
        narrowed = nullptr;
    }
    return narrowed;
}

}  // namespace

}  // namespace core::render

// A font's ToUnicode map is read code by code of its encoding: for the identity encoding, all
// 65,536 codes, most of them mapped to nothing in a subset. Codes the map leaves out add
// nothing, so the encoding is cut to those it maps while the map is read; the font keeps its own.
extern "C" void __wrap_pdf_load_to_unicode(fz_context* ctx, pdf_document* doc, pdf_font_desc* font, const char** strings,
                                           char* collection, pdf_obj* cmapstm) {
    pdf_cmap* whole = font ? font->encoding : nullptr;
    pdf_cmap* narrowed = core::render::whole_identity(whole) && pdf_is_stream(ctx, cmapstm)
                             ? core::render::narrowed_identity(ctx, doc, whole, cmapstm)
                             : nullptr;
    if (!narrowed) return __real_pdf_load_to_unicode(ctx, doc, font, strings, collection, cmapstm);
    font->encoding = narrowed;
    fz_try(ctx) __real_pdf_load_to_unicode(ctx, doc, font, strings, collection, cmapstm);
    fz_always(ctx) {
        font->encoding = whole;
        pdf_drop_cmap(ctx, narrowed);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

// A font's advances in its own units, asked of FreeType for each code when a simple font
// without widths is read and again for each glyph when its text is read: for a font of
// Type 2 charstrings each answer decodes the whole glyph. Unscaled and untransformed, they
// depend on nothing but the glyph (fonts with variations aside), so each face keeps those it
// gave, in its client slot, freed with it.
extern "C" FT_Error __real_FT_Get_Advance(FT_Face face, FT_UInt gindex, FT_Int32 flags, FT_Fixed* padvance);

namespace core::render {

namespace {

struct KnownAdvances {
    std::unordered_map<std::uint64_t, FT_Fixed> by_glyph;  // flags << 32 | glyph
};

void forget_advances(void* object) {
    auto* face = static_cast<FT_Face>(object);
    delete static_cast<KnownAdvances*>(face->generic.data);
    face->generic.data = nullptr;
    face->generic.finalizer = nullptr;
}

// The face's answers, or null when its client slot is someone else's or its advances may vary.
KnownAdvances* known_advances(FT_Face face) {
    if (face->generic.finalizer == forget_advances) return static_cast<KnownAdvances*>(face->generic.data);
    if (face->generic.data || face->generic.finalizer || FT_HAS_MULTIPLE_MASTERS(face)) return nullptr;
    auto* known = new (std::nothrow) KnownAdvances;
    if (!known) return nullptr;
    face->generic.data = known;
    face->generic.finalizer = forget_advances;
    return known;
}

}  // namespace

}  // namespace core::render

extern "C" FT_Error __wrap_FT_Get_Advance(FT_Face face, FT_UInt gindex, FT_Int32 flags, FT_Fixed* padvance) {
    // Unscaled, the glyph is neither hinted nor taken from a bitmap, with or without those flags;
    // a transform set on the face would apply unless ignored.
    constexpr FT_Int32 kUnscaled = FT_LOAD_NO_SCALE | FT_LOAD_IGNORE_TRANSFORM;
    auto* known = face && padvance && (flags & kUnscaled) == kUnscaled ? core::render::known_advances(face) : nullptr;
    if (!known) return __real_FT_Get_Advance(face, gindex, flags, padvance);
    const FT_Int32 asked = flags & ~(FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
    const std::uint64_t key = static_cast<std::uint64_t>(static_cast<std::uint32_t>(asked)) << 32 | gindex;
    if (auto it = known->by_glyph.find(key); it != known->by_glyph.end()) {
        *padvance = it->second;
        return 0;
    }
    const FT_Error error = __real_FT_Get_Advance(face, gindex, flags, padvance);
    if (error == 0) known->by_glyph.emplace(key, *padvance);
    return error;
}
