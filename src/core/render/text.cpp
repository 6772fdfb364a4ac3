// The text layer: our own collecting fz_device, the style of a font, and line building.
#include "core/base/utf.hpp"
#include "core/render/internal.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fmt/format.h>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace core::render {

namespace {

[[noreturn]] void throw_out_of_memory(fz_context* ctx) { fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory collecting text"); }
[[noreturn]] void throw_too_much_text(fz_context* ctx) { fz_throw(ctx, FZ_ERROR_ABORT, "too much text on this page"); }

enum class FontKind { Other, Type1, TrueType, Type0, Type3 };
enum class Program { None, Type1, TrueTypeOrOpenType, BareCff };

// What the PDF says about one font, read before interpretation.
struct FontFacts {
    FontKind kind = FontKind::Other;
    Program program = Program::None;
    char name[128] = {0};  // BaseFont without a subset prefix
    bool has_flags = false;
    int flags = 0;
    int weight = 0;        // OS/2 weight class of an embedded TrueType or OpenType program
    bool italic_style = false;
    bool fixed_pitch = false;
};

bool name_has(std::string_view name, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return name.find(w) != name.npos; });
}

GlyphStyle style_of(const FontFacts& f) {
    GlyphStyle style;
    bool qualifies = (f.kind == FontKind::TrueType && f.program != Program::None) ||
                     (f.kind == FontKind::Type0 && f.program != Program::BareCff);
    if (!qualifies) return style;
    std::string name(f.name);
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool sfnt = f.program == Program::TrueTypeOrOpenType;
    style.mono = (f.has_flags && (f.flags & 1)) || (sfnt && f.fixed_pitch) ||
                 name_has(name, {"mono", "courier", "consol", "typewriter"});
    bool sans = name_has(name, {"sans", "arial", "helvet", "calibri", "verdana", "tahoma", "segoe", "roboto",
                                "gothic", "grotesk"});
    bool serif_word = name_has(name, {"serif", "times", "roman", "georgia", "garamond", "cambria", "palatino",
                                      "minion", "century", "bookman", "baskerville", "didot", "caslon", "mincho"});
    style.serif = !style.mono && !sans && (serif_word || (f.has_flags && (f.flags & 2)));
    style.bold = (sfnt && f.weight >= 600) || name_has(name, {"bold", "black", "heavy"});
    style.italic = (f.has_flags && (f.flags & 64)) || (sfnt && f.italic_style) ||
                   name_has(name, {"italic", "oblique"});
    return style;
}

// One collected glyph, compact: its em box as a corner and two sides (the box is always a
// parallelogram), its text as a range of the page's one character buffer. A page of millions
// of glyphs holds a record of 40 bytes for each instead of a Glyph with its own string.
struct GlyphRecord {
    float x, y;      // lower start corner
    float ax, ay;    // lower start to lower end (the advance)
    float ux, uy;    // lower start to upper start
    float size;
    std::uint32_t text_at;
    std::uint16_t text_len;
    std::uint8_t style;  // GlyphStyle's four flags as bits
    std::uint8_t invisible;
    std::uint8_t rgb[3];

    bool same_place(const GlyphRecord& o) const {
        return x == o.x && y == o.y && ax == o.ax && ay == o.ay && ux == o.ux && uy == o.uy && size == o.size;
    }
};

std::uint8_t style_bits(const GlyphStyle& s) {
    return static_cast<std::uint8_t>((s.serif ? 1 : 0) | (s.mono ? 2 : 0) | (s.bold ? 4 : 0) | (s.italic ? 8 : 0));
}

GlyphStyle style_from_bits(std::uint8_t b) { return GlyphStyle{(b & 1) != 0, (b & 2) != 0, (b & 4) != 0, (b & 8) != 0}; }

enum class Paint { Fill, Stroke, Clip, ClipStroke, Ignore };

// The collector's state. Its methods never throw (MuPDF's frames lie between the device
// callbacks and the caller) and report running out of memory as false. Each batch (one text
// object's paint) is appended to the records at once; a batch that repeats the one before
// (the stroke of fill-and-stroke text, the clip of modes 4 to 6) is cut off again.
class TextCollector {
public:
    std::vector<GlyphRecord> records;
    std::string chars;  // the text of every record, UTF-8
    bool over_budget = false;
    std::vector<pdf_font_desc*> held_fonts;  // kept loaded so the interpreter meets the same fonts

    bool reserve(std::size_t glyphs) noexcept {
        try {
            records.reserve(std::min(glyphs, kMaxPageGlyphs));
            chars.reserve(std::min(glyphs, kMaxPageGlyphs));
        } catch (...) {
            return false;
        }
        return true;
    }

    bool first_visit(int num) noexcept {
        try {
            return visited_.insert(num).second;
        } catch (...) {
            return false;
        }
    }

    bool add_font(pdf_font_desc* desc, const FontFacts& facts) noexcept {
        try {
            styles_[desc->font] = style_bits(style_of(facts));
            styled_font_ = nullptr;
            held_fonts.push_back(desc);
        } catch (...) {
            return false;
        }
        return true;
    }

    void begin(Paint paint, const std::uint8_t* rgb) noexcept {
        paint_ = paint;
        std::memcpy(rgb_, rgb, 3);
        batch_from_ = records.size();
        batch_chars_ = chars.size();
        last_kept_ = false;
    }

    // `t` is the glyph's text matrix on the page.
    bool item(fz_font* font, fz_matrix t, int gid, int ucs, float advance_em, bool vertical) noexcept {
        try {
            if (gid < 0) {
                // One glyph mapped to several characters (a ligature) comes as extra items.
                if (last_kept_ && records.size() > batch_from_) {
                    std::size_t before = chars.size();
                    append_text(chars, ucs);
                    records.back().text_len = static_cast<std::uint16_t>(
                        std::min<std::size_t>(records.back().text_len + (chars.size() - before), 0xFFFF));
                }
                return true;
            }
            double w = std::max(static_cast<double>(advance_em) * 1000.0, 1.0) / 1000.0;
            auto map = [&](double gx, double gy) {
                return pdf::Point{gx * t.a + gy * t.c + t.e, gx * t.b + gy * t.d + t.f};
            };
            GlyphRecord r{};
            pdf::Point o, end, up;
            if (vertical) {
                // The glyph hangs below its pen position, which lies half an em right of and
                // 0.88 em above the origin the interpreter moved it to (the default vertical
                // metrics); the line runs down it, so its "upper" side is the right one.
                o = map(0, 0.88), end = map(0, 0.88 - w), up = map(1, 0.88);
            } else {
                o = map(0, -0.22), end = map(w, -0.22), up = map(0, 0.78);
            }
            const double size = std::sqrt(static_cast<double>(t.c) * t.c + static_cast<double>(t.d) * t.d);
            r.x = static_cast<float>(o.x);
            r.y = static_cast<float>(o.y);
            r.ax = static_cast<float>(end.x - o.x);
            r.ay = static_cast<float>(end.y - o.y);
            r.ux = static_cast<float>(up.x - o.x);
            r.uy = static_cast<float>(up.y - o.y);
            r.size = static_cast<float>(size);
            bool finite = std::isfinite(r.size);
            for (float v : {r.x, r.y, r.ax, r.ay, r.ux, r.uy}) finite = finite && std::isfinite(v);
            last_kept_ = finite;
            if (!finite) return true;
            r.text_at = static_cast<std::uint32_t>(chars.size());
            append_text(chars, ucs);
            r.text_len = static_cast<std::uint16_t>(chars.size() - r.text_at);
            // A text object's glyphs mostly share one font: its style is looked up once.
            if (font != styled_font_) {
                auto found = styles_.find(font);
                styled_font_ = font;
                font_style_ = found != styles_.end() ? found->second : 0;
            }
            r.style = font_style_;
            r.invisible = paint_ == Paint::Clip || paint_ == Paint::Ignore;
            std::memcpy(r.rgb, rgb_, 3);
            records.push_back(r);
            return true;
        } catch (...) {
            return false;
        }
    }

    std::size_t size() const noexcept { return records.size(); }

    // Decides whether the batch is new text or a further paint of the text just collected.
    void end() noexcept {
        bool same = last_valid_ && repeats_last();
        bool repeat = false;
        switch (paint_) {
        case Paint::Stroke:
        case Paint::ClipStroke: repeat = same && last_paint_ == Paint::Fill; break;
        case Paint::Clip: repeat = same; break;  // the clip of render modes 4 to 6
        default: break;
        }
        pending_clip_ = false;
        if (repeat) {
            records.resize(batch_from_);
            chars.resize(batch_chars_);
            if (paint_ == Paint::Clip) last_valid_ = false;
            return;
        }
        last_from_ = batch_from_;
        last_valid_ = true;
        last_paint_ = paint_;
        if (paint_ == Paint::Clip) {
            pending_clip_ = true;
            pending_from_ = batch_from_;
        }
    }

    // Text used as a clip and at once filled with a tile or a shading is text painted with a
    // pattern: visible, in black; otherwise a clip is render mode 7 and stays invisible.
    void painted_through_clip() noexcept {
        if (pending_clip_) {
            for (std::size_t i = pending_from_; i < records.size(); ++i) {
                records[i].invisible = 0;
                std::memset(records[i].rgb, 0, 3);
            }
            last_paint_ = Paint::Fill;
        }
        pending_clip_ = false;
    }

    // Any other drawing ends the chance that the next text is a repaint of the last.
    void other_drawing() noexcept {
        pending_clip_ = false;
        last_valid_ = false;
    }

    int hidden_depth = 0;  // inside a tile or a soft mask: not page text

private:
    // The batch just appended draws the same characters in the same places as the one before.
    bool repeats_last() const {
        std::size_t n = records.size() - batch_from_;
        if (batch_from_ - last_from_ != n) return false;
        for (std::size_t i = 0; i < n; ++i) {
            const GlyphRecord& a = records[last_from_ + i];
            const GlyphRecord& b = records[batch_from_ + i];
            if (!a.same_place(b) || a.text_len != b.text_len ||
                chars.compare(a.text_at, a.text_len, chars, b.text_at, b.text_len) != 0)
                return false;
        }
        return true;
    }

    static void append_text(std::string& text, int ucs) {
        // Glyph names such as "fi" give the presentation forms U+FB00 to U+FB06; spelt out, the
        // words they stand in can be found and copied like any other.
        static constexpr const char* kLatinLigatures[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
        if (ucs >= 0xFB00 && ucs <= 0xFB06) {
            text += kLatinLigatures[ucs - 0xFB00];
            return;
        }
        if (ucs > 0 && ucs < 0x80) {
            text += static_cast<char>(ucs);
            return;
        }
        base::append_utf8(text, ucs > 0 ? static_cast<char32_t>(ucs) : base::replacement_character);
    }

    std::unordered_set<int> visited_;
    std::unordered_map<fz_font*, std::uint8_t> styles_;
    fz_font* styled_font_ = nullptr;
    std::uint8_t font_style_ = 0;
    Paint paint_ = Paint::Fill;
    std::uint8_t rgb_[3] = {0, 0, 0};
    std::size_t batch_from_ = 0, batch_chars_ = 0, last_from_ = 0;
    bool last_kept_ = false;
    bool last_valid_ = false;
    Paint last_paint_ = Paint::Fill;
    bool pending_clip_ = false;
    std::size_t pending_from_ = 0;
};

// ---- The device: C-style callbacks, nothing with a destructor in their frames ----------

struct CollectorDevice {
    fz_device super;
    TextCollector* collector;
};

TextCollector* collector_of(fz_device* dev) { return reinterpret_cast<CollectorDevice*>(dev)->collector; }

void to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, std::uint8_t* out) {
    float rgb[3] = {0, 0, 0};
    if (cs && color) fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, fz_default_color_params);
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<std::uint8_t>(std::trunc(std::min(255.0f, std::max(0.0f, rgb[i] * 255.0f + 0.5f))));
}

void collect(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, Paint paint, const std::uint8_t* rgb) {
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth > 0) return;
    if (c->over_budget) throw_too_much_text(ctx);
    c->begin(paint, rgb);
    for (fz_text_span* span = text->head; span; span = span->next) {
        fz_matrix trm = span->trm;
        const float em = std::sqrt(trm.c * trm.c + trm.d * trm.d);
        float last_step = 0;
        float column_x = 0, column_y = 0;  // where the last glyph of a vertical column stood
        bool have_column = false;
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& it = span->items[i];
            float advance = it.gid >= 0 ? std::fabs(fz_advance_glyph(ctx, span->font, it.gid, span->wmode)) : 0.0f;
            // Down a vertical line the pen moves as the file's vertical metrics say, which the
            // font's own may not: each glyph reaches to the next one's place, so the glyphs
            // of a word stand side by side and read as one.
            if (span->wmode != 0 && it.gid >= 0 && em > 0) {
                int next = i + 1;
                while (next < span->len && span->items[next].gid < 0) ++next;
                float step = last_step;
                if (next < span->len)
                    step = std::fabs((span->items[next].x - it.x) * trm.c + (span->items[next].y - it.y) * trm.d) / (em * em);
                if (step > 0.05f && step < 4.0f) {
                    advance = step;
                    last_step = step;
                }
            }
            trm.e = it.x;
            trm.f = it.y;
            // Glyphs of one vertical column stand at origins shifted across it by their own
            // metrics (W2): the column's boxes are lined up on the glyph before, unless the
            // pen moved across by half an em or more (a new column).
            if (span->wmode != 0 && it.gid >= 0 && em > 0) {
                const float ux = trm.a, uy = trm.b, across_len = std::sqrt(ux * ux + uy * uy);
                if (have_column && across_len > 0) {
                    const float shift = ((it.x - column_x) * ux + (it.y - column_y) * uy) / across_len;
                    if (std::fabs(shift) < 0.5f * em) {
                        trm.e -= shift * ux / across_len;
                        trm.f -= shift * uy / across_len;
                    }
                }
                column_x = trm.e;
                column_y = trm.f;
                have_column = true;
            }
            if (!c->item(span->font, fz_concat(trm, ctm), it.gid, it.ucs, advance, span->wmode != 0))
                throw_out_of_memory(ctx);
            // One text object can hold all of a page's millions of glyphs.
            if (c->size() > kMaxPageGlyphs) {
                c->over_budget = true;
                throw_too_much_text(ctx);
            }
        }
    }
    c->end();
}

void dev_fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace* cs,
                   const float* color, float, fz_color_params) {
    std::uint8_t rgb[3];
    to_rgb(ctx, cs, color, rgb);
    collect(ctx, dev, text, ctm, Paint::Fill, rgb);
}

void dev_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                     fz_colorspace* cs, const float* color, float, fz_color_params) {
    std::uint8_t rgb[3];
    to_rgb(ctx, cs, color, rgb);
    collect(ctx, dev, text, ctm, Paint::Stroke, rgb);
}

const std::uint8_t kBlack[3] = {0, 0, 0};

void dev_clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    collect(ctx, dev, text, ctm, Paint::Clip, kBlack);
}

void dev_clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                          fz_rect) {
    collect(ctx, dev, text, ctm, Paint::ClipStroke, kBlack);
}

void dev_ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    collect(ctx, dev, text, ctm, Paint::Ignore, kBlack);
}

void other(fz_device* dev) {
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth == 0) c->other_drawing();
}

void dev_fill_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*, const float*, float,
                   fz_color_params) {
    other(dev);
}
void dev_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                     const float*, float, fz_color_params) {
    other(dev);
}
void dev_clip_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_rect) { other(dev); }
void dev_clip_stroke_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix, fz_rect) {
    other(dev);
}
void dev_fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix, float, fz_color_params) { other(dev); }
void dev_fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*, const float*, float,
                         fz_color_params) {
    other(dev);
}
void dev_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) { other(dev); }

void dev_fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth == 0) c->painted_through_clip();
}

int dev_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth == 0) c->painted_through_clip();
    c->hidden_depth++;
    return 0;
}
void dev_end_tile(fz_context*, fz_device* dev) {
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth > 0) c->hidden_depth--;
}
void dev_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*, fz_color_params) {
    collector_of(dev)->hidden_depth++;
}
void dev_end_mask(fz_context*, fz_device* dev) {
    // The mask's content is done; what follows is masked page content again.
    TextCollector* c = collector_of(dev);
    if (c->hidden_depth > 0) c->hidden_depth--;
}

fz_device* new_collector_device(fz_context* ctx, TextCollector* collector) {
    auto* dev = static_cast<CollectorDevice*>(static_cast<void*>(fz_new_device_of_size(ctx, sizeof(CollectorDevice))));
    dev->collector = collector;
    dev->super.fill_text = dev_fill_text;
    dev->super.stroke_text = dev_stroke_text;
    dev->super.clip_text = dev_clip_text;
    dev->super.clip_stroke_text = dev_clip_stroke_text;
    dev->super.ignore_text = dev_ignore_text;
    dev->super.fill_path = dev_fill_path;
    dev->super.stroke_path = dev_stroke_path;
    dev->super.clip_path = dev_clip_path;
    dev->super.clip_stroke_path = dev_clip_stroke_path;
    dev->super.fill_image = dev_fill_image;
    dev->super.fill_image_mask = dev_fill_image_mask;
    dev->super.clip_image_mask = dev_clip_image_mask;
    dev->super.fill_shade = dev_fill_shade;
    dev->super.begin_tile = dev_begin_tile;
    dev->super.end_tile = dev_end_tile;
    dev->super.begin_mask = dev_begin_mask;
    dev->super.end_mask = dev_end_mask;
    return &dev->super;
}

// ---- Font facts, read from the PDF before interpretation ---------------------------------

void read_font_facts(fz_context* ctx, pdf_obj* font, pdf_font_desc* desc, FontFacts* f) {
    pdf_obj* subtype = pdf_dict_get(ctx, font, PDF_NAME(Subtype));
    pdf_obj* descriptor = pdf_dict_get(ctx, font, PDF_NAME(FontDescriptor));
    if (pdf_name_eq(ctx, subtype, PDF_NAME(Type1)) || pdf_name_eq(ctx, subtype, PDF_NAME(MMType1))) {
        f->kind = FontKind::Type1;
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(TrueType))) {
        f->kind = FontKind::TrueType;
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type3))) {
        f->kind = FontKind::Type3;
    } else if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0))) {
        f->kind = FontKind::Type0;
        pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, font, PDF_NAME(DescendantFonts)), 0);
        descriptor = pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
    }
    const char* base = pdf_to_name(ctx, pdf_dict_get(ctx, font, PDF_NAME(BaseFont)));
    std::size_t len = std::strlen(base);
    bool subset = len > 7 && base[6] == '+' &&
                  std::all_of(base, base + 6, [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    std::snprintf(f->name, sizeof f->name, "%s", subset ? base + 7 : base);
    pdf_obj* flags = pdf_dict_get(ctx, descriptor, PDF_NAME(Flags));
    if (pdf_is_number(ctx, flags)) {
        f->has_flags = true;
        f->flags = pdf_to_int(ctx, flags);
    }
    if (pdf_is_stream(ctx, pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile)))) {
        f->program = Program::Type1;
    } else if (pdf_is_stream(ctx, pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile2)))) {
        f->program = Program::TrueTypeOrOpenType;
    } else if (pdf_obj* file3 = pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3)); pdf_is_stream(ctx, file3)) {
        bool open_type = pdf_name_eq(ctx, pdf_dict_get(ctx, file3, PDF_NAME(Subtype)), PDF_NAME(OpenType));
        f->program = open_type ? Program::TrueTypeOrOpenType : Program::BareCff;
    }
    if (f->program == Program::TrueTypeOrOpenType && desc && desc->font) {
        auto face = static_cast<FT_Face>(fz_font_ft_face(ctx, desc->font));
        if (face) {
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            if (os2 && os2->version != 0xFFFF) {
                f->weight = os2->usWeightClass;
                f->italic_style = (os2->fsSelection & ((1 << 0) | (1 << 9))) != 0;
            }
            if (face->style_flags & FT_STYLE_FLAG_ITALIC) f->italic_style = true;
            f->fixed_pitch = FT_IS_FIXED_WIDTH(face);
        }
    }
}

void load_font(fz_context* ctx, pdf_document* doc, pdf_obj* resources, pdf_obj* font, TextCollector* c) {
    int num = pdf_to_num(ctx, font);
    if (num > 0 && !c->first_visit(num)) return;
    pdf_font_desc* volatile desc = nullptr;
    FontFacts facts;
    fz_try(ctx) {
        desc = pdf_load_font(ctx, doc, resources, font);
        read_font_facts(ctx, font, desc, &facts);
    }
    fz_catch(ctx) {
        // A font the interpreter cannot load draws no text, so it needs no style.
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) fz_rethrow(ctx);
    }
    if (desc && !c->add_font(desc, facts)) {
        pdf_drop_font(ctx, desc);
        throw_out_of_memory(ctx);
    }
}

void walk_resources(fz_context* ctx, pdf_document* doc, pdf_obj* resources, TextCollector* c, int depth) {
    if (!pdf_is_dict(ctx, resources) || depth > 32) return;
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i) {
        pdf_obj* font = pdf_dict_get_val(ctx, fonts, i);
        if (pdf_is_dict(ctx, font)) load_font(ctx, doc, resources, font, c);
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_is_stream(ctx, xobject) || !pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form)))
            continue;
        if (!c->first_visit(-pdf_to_num(ctx, xobject) - 1)) continue;
        walk_resources(ctx, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), c, depth + 1);
    }
}

void walk_appearance(fz_context* ctx, pdf_document* doc, pdf_obj* stream, TextCollector* c) {
    if (pdf_is_stream(ctx, stream)) walk_resources(ctx, doc, pdf_dict_get(ctx, stream, PDF_NAME(Resources)), c, 1);
}

// Loads every font the page's content and annotation appearances can use, so that each font
// the interpreter draws with is known by its fz_font.
void gather_fonts(fz_context* ctx, pdf_document* doc, pdf_page* page, TextCollector* c, const fz_rect* reach) {
    walk_resources(ctx, doc, pdf_page_resources(ctx, page), c, 0);
    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    for (int i = 0, n = pdf_array_len(ctx, annots); i < n; ++i) {
        pdf_obj* annot = pdf_array_get(ctx, annots, i);
        if (!annotation_may_reach(ctx, annot, fz_identity, reach)) continue;
        pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AP)), PDF_NAME(N));
        if (pdf_is_stream(ctx, normal)) {
            walk_appearance(ctx, doc, normal, c);
        } else {
            for (int k = 0, m = pdf_dict_len(ctx, normal); k < m; ++k)
                walk_appearance(ctx, doc, pdf_dict_get_val(ctx, normal, k), c);
        }
    }
}

// The stored length of the page's content streams: about four bytes of them show a glyph
// on a page of text, compressed or not, so a page's records are reserved once.
std::size_t content_size(fz_context* ctx, pdf_obj* page) {
    pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
    std::size_t total = 0;
    auto add = [&](pdf_obj* stream) {
        int length = pdf_to_int(ctx, pdf_dict_get(ctx, stream, PDF_NAME(Length)));
        if (length > 0) total += static_cast<std::size_t>(length);
    };
    if (pdf_is_array(ctx, contents)) {
        for (int i = 0, n = pdf_array_len(ctx, contents); i < n; ++i) add(pdf_array_get(ctx, contents, i));
    } else {
        add(contents);
    }
    return total;
}

int collect_page_text_c(fz_context* ctx, pdf_document* doc, int number, const fz_rect* reach, TextCollector* c,
                        FzMessage* message) {
    pdf_page* volatile page = nullptr;
    fz_device* volatile dev = nullptr;
    int ok = 1;
    fz_try(ctx) {
        page = load_walked_page(ctx, doc, number);
        if (!c->reserve(content_size(ctx, page->obj) / 4)) throw_out_of_memory(ctx);
        gather_fonts(ctx, doc, page, c, reach);
        dev = new_collector_device(ctx, c);
        run_page_for_device(ctx, doc, page, dev, fz_identity, reach);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        for (std::size_t i = 0; i < c->held_fonts.size(); ++i) pdf_drop_font(ctx, c->held_fonts[i]);
        drop_walked_page(ctx, doc, page);
    }
    fz_catch(ctx) {
        message->set(fz_caught_message(ctx));
        ok = 0;
    }
    return ok;
}

void load_page_map_c(fz_context* ctx, pdf_document* doc, bool* loaded) {
    fz_try(ctx) {
        pdf_load_page_tree(ctx, doc);
        *loaded = true;
    }
    fz_catch(ctx) {
        // Without the map each page is found by walking the tree, as before.
    }
}

// Finding page n walks the tree's kids up to it, and a long file's tree is often one flat
// list: text read through every page in turn would cost the square of the page count. Once a
// walk is seen going page after page, the tree is mapped for the rest of the document's life
// (a few bytes a page); a viewer asking for a few pages here and there never pays for it.
constexpr int kPagesInOrderForMap = 16;

void walk_in_order(DisplayDocument::State& state, std::size_t page) {
    const int number = static_cast<int>(page);
    state.pages_in_order = number == state.last_text_page + 1 ? state.pages_in_order + 1 : 0;
    state.last_text_page = number;
    if (state.page_map || state.pages_in_order < kPagesInOrderForMap || state.pages < 4 * kPagesInOrderForMap) return;
    bool loaded = false;
    load_page_map_c(state.ctx.get(), state.doc, &loaded);
    state.page_map = loaded;
    state.pages_in_order = loaded ? state.pages_in_order : -state.pages;  // not tried again soon
}

}  // namespace

std::vector<TextLine> build_lines(const std::vector<Glyph>& glyphs) {
    std::vector<TextLine> lines;
    if (glyphs.empty()) return lines;
    auto close = [&](std::size_t start, std::size_t end) {
        TextLine line;
        line.start = start;
        line.end = end;
        line.box = pdf::kNoBounds;
        // A coordinate that is not a number compares false: it is passed over.
        for (std::size_t i = start; i < end; ++i)
            for (const auto& p : glyphs[i].quad) line.box = pdf::unite(line.box, p);
        lines.push_back(line);
    };
    std::size_t start = 0;
    for (std::size_t j = 1; j < glyphs.size(); ++j) {
        const Glyph& p = glyphs[j - 1];
        const Glyph& g = glyphs[j];
        double dx = p.quad[1].x - p.quad[0].x, dy = p.quad[1].y - p.quad[0].y;
        double length = std::max(std::sqrt(dx * dx + dy * dy), 1e-6);
        double ux = dx / length, uy = dy / length;
        double gx = g.quad[0].x - p.quad[1].x, gy = g.quad[0].y - p.quad[1].y;
        double across = std::fabs(gy * ux - gx * uy);
        double along = gx * ux + gy * uy;
        double m = std::max(std::isnan(g.size) ? p.size : std::max(p.size, g.size), 1.0);
        // A comparison with a value that is not a number is false: the glyph stays on the line.
        bool breaks = across > 0.5 * m || along < -1.5 * m || along > 4 * m || std::fabs(p.size - g.size) > 0.6 * m;
        if (breaks) {
            close(start, j);
            start = j;
        }
    }
    close(start, glyphs.size());
    return lines;
}

namespace {

// The collector's buffers, kept by each thread for its next page: page after page of text,
// buffers made and freed each time would have the allocator hand their pages back to the system
// and take them again, which cost as much as reading the text. A page of very much text keeps
// nothing.
constexpr std::size_t kKeptRecords = 64 * 1024;
constexpr int kTextPagesPerFileRest = 32;
thread_local std::vector<GlyphRecord> spare_records;
thread_local std::string spare_chars;

struct SpareBuffers {
    TextCollector& collector;
    explicit SpareBuffers(TextCollector& c) : collector(c) {
        collector.records = std::move(spare_records);
        collector.chars = std::move(spare_chars);
        collector.records.clear();
        collector.chars.clear();
    }
    ~SpareBuffers() {
        if (collector.records.capacity() > kKeptRecords) return;
        spare_records = std::move(collector.records);
        spare_chars = std::move(collector.chars);
    }
};

}  // namespace

pdf::CoreResult<PageText> page_text(DisplayDocument& doc, std::size_t page, PageText reuse,
                                    std::optional<pdf::Rect> near) {
    if (page >= doc.page_count())
        return std::unexpected(pdf::CoreError::no_such_page(page));
    walk_in_order(doc.state(), page);
    TextCollector collector;
    SpareBuffers spares(collector);
    FzMessage message;
    fz_rect area;
    bool read = collect_page_text_c(doc.state().ctx.get(), doc.state().doc, static_cast<int>(page), reach_of(near, area),
                                    &collector, &message);
    if (collector.over_budget)
        return std::unexpected(pdf::CoreError::too_large(
            fmt::format("cannot read the text of this page: it draws more than {},{:03} characters",
                        kMaxPageGlyphs / 1000, kMaxPageGlyphs % 1000)));
    // Reading on through a mapped file would leave every page of it resident: the text of
    // a whole long document would cost the file's size.
    if (++doc.state().text_pages % kTextPagesPerFileRest == 0) doc.state().bytes.let_pages_go();
    if (!read)
        return std::unexpected(pdf::CoreError::damaged(fmt::format("cannot read the text of this page: {}", message.text)));
    PageText out = std::move(reuse);
    try {
        out.glyphs.resize(collector.records.size());
        for (std::size_t i = 0; i < collector.records.size(); ++i) {
            const GlyphRecord& r = collector.records[i];
            Glyph& g = out.glyphs[i];
            g.text.assign(collector.chars, r.text_at, r.text_len);
            const pdf::Point o{r.x, r.y};
            const pdf::Point end{o.x + r.ax, o.y + r.ay};
            g.quad = {o, end, pdf::Point{end.x + r.ux, end.y + r.uy}, pdf::Point{o.x + r.ux, o.y + r.uy}};
            g.size = r.size;
            g.style = style_from_bits(r.style);
            g.invisible = r.invisible != 0;
            g.recognised = false;
            std::memcpy(g.rgb.data(), r.rgb, 3);
        }
        out.lines = build_lines(out.glyphs);
    } catch (const std::bad_alloc&) {
        return std::unexpected(pdf::CoreError::too_large("cannot read the text of this page: not enough memory"));
    }
    return out;
}

}  // namespace core::render
