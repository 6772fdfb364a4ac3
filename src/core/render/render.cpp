// Loading a document for display and rasterising its pages with MuPDF. Every fz_try sits in
// a small C-style function with no C++ object alive across the jump.
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/internal.hpp"
#include "core/render/look.hpp"
#include "core/render/stream.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace core::render {

namespace {

// The page a file gives no usable size: US Letter, as other readers and the object model
// take it.
constexpr double kDefaultWidth = 612;
constexpr double kDefaultHeight = 792;
constexpr float kMaxSide = 12000.0f;

void silent(void*, const char*) {}

// MuPDF prints warnings and errors to stderr by default; the renderer's problems with
// damaged content are its own and never reach the user.
// What one context may keep of decoded fonts and images between pages. MuPDF's default
// (256 MiB) suits a one-shot tool, not a viewer holding a context per open document and
// thread; the fonts a document's pages share fit in far less. A large picture or shading
// (one of the sample's is 11 MiB) is then kept only while its page is drawn, not for the
// pages after it, which seldom show it again. Less is not better: a page-sized background
// shared by every page (an A4 scan at 150 dpi decodes to 6.5 MiB) would then be decoded for
// each page again, doubling what paging through such a file costs.
constexpr std::size_t kStoreBytes = 8u << 20;

}  // namespace

fz_context* new_context() {
    fz_context* ctx = new_context_on_own_heap(kStoreBytes);
    if (!ctx) return nullptr;
    fz_set_warning_callback(ctx, silent, nullptr);
    fz_set_error_callback(ctx, silent, nullptr);
    return ctx;
}

namespace {

enum class OpenOutcome { Ok, Invalid, PasswordProtected, InvalidEncryption, UnsupportedAlgorithm };

bool contains(const char* text, const char* word) { return text && std::strstr(text, word) != nullptr; }

// Crypt errors from MuPDF's security handler are told apart by their messages.
OpenOutcome classify_open_failure(const char* message) {
    if (contains(message, "crypt") || contains(message, "security handler")) {
        if (contains(message, "unknown") || contains(message, "unsupported")) return OpenOutcome::UnsupportedAlgorithm;
        return OpenOutcome::InvalidEncryption;
    }
    return OpenOutcome::Invalid;
}

OpenOutcome open_pdf_c(fz_context* ctx, const unsigned char* data, size_t size, pdf_document** out, int* pages) {
    fz_stream* volatile stream = nullptr;
    pdf_document* volatile doc = nullptr;
    volatile OpenOutcome outcome = OpenOutcome::Ok;
    *out = nullptr;
    fz_try(ctx) {
        stream = open_memory_stream(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
        // The parser already tried the empty password; ask once more as separate statements.
        int needs = pdf_needs_password(ctx, doc);
        if (needs) {
            int authenticated = pdf_authenticate_password(ctx, doc, "");
            if (!authenticated) outcome = OpenOutcome::PasswordProtected;
        }
        if (outcome == OpenOutcome::Ok) *pages = pdf_count_pages(ctx, doc);
    }
    fz_always(ctx) { fz_drop_stream(ctx, stream); }
    fz_catch(ctx) {
        outcome = classify_open_failure(fz_caught_message(ctx));
    }
    if (outcome != OpenOutcome::Ok) {
        pdf_drop_document(ctx, doc);
        return outcome;
    }
    *out = doc;
    return OpenOutcome::Ok;
}

// Opens the bytes (MuPDF repairs what it must while opening) and writes the document whole
// into `written`; 0 on failure, with the reason in `message` (`locked` when the file wants a
// password).
int repair_pdf_c(fz_context* ctx, const unsigned char* data, size_t size, fz_buffer** written, FzMessage* message,
                 bool* locked) {
    fz_stream* volatile stream = nullptr;
    pdf_document* volatile doc = nullptr;
    fz_buffer* volatile output_buffer = nullptr;
    fz_output* volatile out = nullptr;
    volatile int ok = 1;
    *written = nullptr;
    fz_try(ctx) {
        stream = open_memory_stream(ctx, data, size);
        doc = pdf_open_document_with_stream(ctx, stream);
        if (pdf_needs_password(ctx, doc)) {
            *locked = true;
            fz_throw(ctx, FZ_ERROR_GENERIC, "the file is password-protected");
        }
        // Counting the pages makes the parser walk, and mend, the whole tree.
        pdf_count_pages(ctx, doc);
        output_buffer = fz_new_buffer(ctx, size + 1024);
        out = fz_new_output_with_buffer(ctx, output_buffer);
        pdf_write_options options = pdf_default_write_options;
        pdf_write_document(ctx, doc, out, &options);
        fz_close_output(ctx, out);
    }
    fz_always(ctx) {
        fz_drop_output(ctx, out);
        pdf_drop_document(ctx, doc);
        fz_drop_stream(ctx, stream);
    }
    fz_catch(ctx) {
        message->set(fz_caught_message(ctx));
        ok = 0;
    }
    if (!ok) {
        fz_drop_buffer(ctx, output_buffer);
        return 0;
    }
    *written = output_buffer;
    return 1;
}

std::string load_error_name(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::InvalidEncryption: return "Decryption(InvalidEncryption)";
    case OpenOutcome::UnsupportedAlgorithm: return "Decryption(UnsupportedAlgorithm)";
    default: return "Invalid";
    }
}

// Page attributes as the renderer reads them, for the geometry below.
struct RawPageBoxes {
    pdf::Rect media;
    pdf::Rect crop;
    int rotate;
};

// A box array of four numbers, normalised.
bool read_box(fz_context* ctx, pdf_obj* array, pdf::Rect* box) {
    if (!pdf_is_array(ctx, array) || pdf_array_len(ctx, array) < 4) return false;
    double v[4];
    for (int i = 0; i < 4; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        if (!pdf_is_number(ctx, item)) return false;
        v[i] = pdf_to_real(ctx, item);
    }
    *box = pdf::normalised({v[0], v[1], v[2], v[3]});
    return true;
}

int read_page_boxes_c(fz_context* ctx, pdf_document* doc, int number, RawPageBoxes* out, FzMessage* message) {
    int ok = 1;
    fz_try(ctx) {
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, number);
        if (!read_box(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(MediaBox)), &out->media) || out->media.empty())
            out->media = {0, 0, kDefaultWidth, kDefaultHeight};
        if (!read_box(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(CropBox)), &out->crop)) out->crop = out->media;
        int rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate))) % 360;
        if (rotate < 0) rotate += 360;
        out->rotate = (rotate == 90 || rotate == 180 || rotate == 270) ? rotate : 0;
    }
    fz_catch(ctx) {
        message->set(fz_caught_message(ctx));
        ok = 0;
    }
    return ok;
}

// The visible box before the A4 fallback and the floor of one unit: for the clip.
struct VisibleBox {
    double x0, y0, width, height;
};

VisibleBox visible_box(const RawPageBoxes& boxes) {
    VisibleBox v;
    const pdf::Rect common = pdf::intersect(boxes.media, boxes.crop);
    v.x0 = common.x0;
    v.y0 = common.y0;
    v.width = std::max(common.width(), 0.0);
    v.height = std::max(common.height(), 0.0);
    return v;
}

DisplayGeometry geometry_of(const RawPageBoxes& boxes) {
    VisibleBox v = visible_box(boxes);
    DisplayGeometry g;
    g.x0 = v.x0;
    g.y0 = v.y0;
    g.rotation = boxes.rotate;
    constexpr float kTiny = 1.0f / 4096.0f;
    if (std::fabs(static_cast<float>(v.width)) <= kTiny || std::fabs(static_cast<float>(v.height)) <= kTiny) {
        g.width = kDefaultWidth;
        g.height = kDefaultHeight;
    } else {
        g.width = std::max(v.width, 1.0);
        g.height = std::max(v.height, 1.0);
    }
    return g;
}

fz_matrix page_to_image(const DisplayGeometry& g, float s) {
    const pdf::Matrix m = page_to_pixels(g, s);
    return fz_make_matrix(static_cast<float>(m.a), static_cast<float>(m.b), static_cast<float>(m.c),
                          static_cast<float>(m.d), static_cast<float>(m.e), static_cast<float>(m.f));
}

struct DrawJob {
    int page_number;
    fz_matrix transform;
    int width, height;
    int grey;  // one channel of grey, else RGB
    unsigned char* samples;
    int clip;
    fz_rect clip_rect;
};

int draw_page_c(fz_context* ctx, pdf_document* doc, const DrawJob* job, FzMessage* message) {
    pdf_page* volatile page = nullptr;
    fz_pixmap* volatile pixmap = nullptr;
    fz_device* volatile device = nullptr;
    fz_path* volatile path = nullptr;
    int ok = 1;
    fz_try(ctx) {
        page = load_walked_page(ctx, doc, job->page_number);
        pixmap = fz_new_pixmap_with_data(ctx, job->grey ? fz_device_gray(ctx) : fz_device_rgb(ctx), job->width,
                                         job->height, nullptr, 0, job->width * (job->grey ? 1 : 3), job->samples);
        // No clear here: the caller hands in samples already white.
        device = fz_new_draw_device(ctx, fz_identity, pixmap);
        if (job->clip) {
            path = fz_new_path(ctx);
            fz_rectto(ctx, path, job->clip_rect.x0, job->clip_rect.y0, job->clip_rect.x1, job->clip_rect.y1);
            fz_clip_path(ctx, device, path, 0, fz_identity, job->clip_rect);
        }
        // An annotation that cannot reach the picture is not run at all: its fonts and
        // pictures are then never loaded.
        const fz_rect picture = fz_make_rect(0, 0, static_cast<float>(job->width), static_cast<float>(job->height));
        run_page_for_device(ctx, doc, page, device, job->transform, &picture);
        if (job->clip) fz_pop_clip(ctx, device);
        fz_close_device(ctx, device);
    }
    fz_always(ctx) {
        fz_drop_path(ctx, path);
        fz_drop_device(ctx, device);
        fz_drop_pixmap(ctx, pixmap);
        drop_walked_page(ctx, doc, page);
    }
    fz_catch(ctx) {
        message->set(fz_caught_message(ctx));
        ok = 0;
    }
    return ok;
}

// The annotation's normal appearance stream, or null when it has none to draw. `absent` tells
// an annotation with no normal appearance at all from one whose states name none.
pdf_obj* normal_appearance(fz_context* ctx, pdf_obj* annot, bool* absent) {
    pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(AP)), PDF_NAME(N));
    *absent = !pdf_is_stream(ctx, normal) && !pdf_is_dict(ctx, normal);
    if (pdf_is_stream(ctx, normal)) return normal;
    if (!pdf_is_dict(ctx, normal)) return nullptr;
    pdf_obj* appearance = nullptr;
    pdf_obj* state = pdf_dict_get(ctx, annot, PDF_NAME(AS));
    if (pdf_is_name(ctx, state)) appearance = pdf_dict_get(ctx, normal, state);
    if (!pdf_is_stream(ctx, appearance)) appearance = pdf_dict_get(ctx, normal, PDF_NAME(Off));
    return pdf_is_stream(ctx, appearance) ? appearance : nullptr;
}

// Set while a page is drawn as it prints rather than as it shows on screen; one walk of a
// page is on one thread from start to end.
thread_local bool drawing_for_print = false;

bool shown(fz_context* ctx, pdf_obj* annot) {
    if (!pdf_is_dict(ctx, annot)) return false;
    int flags = pdf_dict_get_int(ctx, annot, PDF_NAME(F));
    if (drawing_for_print) return (flags & PDF_ANNOT_IS_PRINT) && !(flags & PDF_ANNOT_IS_HIDDEN);
    return !(flags & (PDF_ANNOT_IS_HIDDEN | PDF_ANNOT_IS_NO_VIEW));
}

// The drawing this program gives a comment that has no appearance of its own, in page space;
// the text lives in the caller's string.
struct BuiltLook {
    const char* content;
    std::size_t size;
    fz_rect bbox;
    float opacity;
    int multiply;
    int group;
    int helvetica;
    const LookLine* lines;
    std::size_t line_count;
    float text_size;
    float text_rgb[3];
    float text_x, text_width;
    int text_align;
};

// The look's lines of text in Helvetica, each character it lacks in a face that has it. Throws
// through MuPDF.
void draw_look_text(fz_context* ctx, const BuiltLook* look, fz_device* dev, fz_matrix ctm) {
    fz_font* volatile helvetica = nullptr;
    fz_text* volatile text = nullptr;
    fz_try(ctx) {
        helvetica = fz_new_base14_font(ctx, "Helvetica");
        text = fz_new_text(ctx);
        const float size = look->text_size;
        for (std::size_t i = 0; i < look->line_count; ++i) {
            const char32_t* chars = look->lines[i].text.data();
            const std::size_t count = look->lines[i].text.size();
            float width = 0;
            for (std::size_t k = 0; k < count; ++k) {
                fz_font* face = helvetica;
                int glyph = fz_encode_character_with_fallback(ctx, helvetica, static_cast<int>(chars[k]), 0, 0, &face);
                width += fz_advance_glyph(ctx, face, glyph, 0) * size;
            }
            float x = look->text_x;
            if (look->text_align == 1) x += (look->text_width - width) / 2;
            else if (look->text_align == 2) x += look->text_width - width;
            const float y = static_cast<float>(look->lines[i].y);
            for (std::size_t k = 0; k < count; ++k) {
                fz_font* face = helvetica;
                int glyph = fz_encode_character_with_fallback(ctx, helvetica, static_cast<int>(chars[k]), 0, 0, &face);
                fz_show_glyph(ctx, text, face, fz_make_matrix(size, 0, 0, size, x, y), glyph, static_cast<int>(chars[k]),
                              0, 0, FZ_BIDI_LTR, FZ_LANG_UNSET);
                x += fz_advance_glyph(ctx, face, glyph, 0) * size;
            }
        }
        fz_fill_text(ctx, dev, text, ctm, fz_device_rgb(ctx), look->text_rgb, look->opacity, fz_default_color_params);
    }
    fz_always(ctx) {
        fz_drop_text(ctx, text);
        fz_drop_font(ctx, helvetica);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// Runs `contents` with `resources` into the device, recorded first and replayed only once it
// ran to its end: one that fails half-way would leave its clips and groups open on the
// device, and every annotation after it would draw into them. Throws through MuPDF.
// A built drawing (`built` its box, `group` whether it is a transparency group) is clipped to
// its box, as the Form it would be stored as.
void run_recorded(fz_context* ctx, pdf_document* doc, pdf_obj* resources, const char* contents, std::size_t size,
                  fz_device* dev, fz_matrix ctm, fz_default_colorspaces* default_cs, const fz_rect* built, int group,
                  const BuiltLook* text_of = nullptr) {
    fz_buffer* volatile buffer = nullptr;
    pdf_processor* volatile proc = nullptr;
    fz_display_list* volatile list = nullptr;
    fz_device* volatile recorder = nullptr;
    fz_path* volatile box = nullptr;
    fz_try(ctx) {
        buffer = fz_new_buffer_from_shared_data(ctx, reinterpret_cast<const unsigned char*>(contents), size);
        list = fz_new_display_list(ctx, fz_infinite_rect);
        recorder = fz_new_list_device(ctx, list);
        if (built) {
            fz_rect shown = fz_transform_rect(*built, ctm);
            if (group) fz_begin_group(ctx, recorder, shown, nullptr, 0, 0, FZ_BLEND_NORMAL, 1);
            box = fz_new_path(ctx);
            fz_rectto(ctx, box, built->x0, built->y0, built->x1, built->y1);
            fz_clip_path(ctx, recorder, box, 0, ctm, shown);
        }
        // Without the page's default colour spaces, a form with a ColorSpace resource sets
        // empty defaults on the device and nothing it paints can be converted.
        proc = pdf_new_run_processor(ctx, recorder, ctm, "View", nullptr, default_cs, nullptr);
        pdf_process_glyph(ctx, proc, doc, resources, buffer);
        pdf_close_processor(ctx, proc);
        if (text_of && text_of->line_count > 0) draw_look_text(ctx, text_of, recorder, ctm);
        if (built) {
            fz_pop_clip(ctx, recorder);
            if (group) fz_end_group(ctx, recorder);
        }
        fz_close_device(ctx, recorder);
        fz_run_display_list(ctx, list, dev, fz_identity, fz_infinite_rect, nullptr);
    }
    fz_always(ctx) {
        pdf_drop_processor(ctx, proc);
        fz_drop_path(ctx, box);
        fz_drop_device(ctx, recorder);
        fz_drop_display_list(ctx, list);
        fz_drop_buffer(ctx, buffer);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// A built drawing, with the one graphics state its content may select. Throws through MuPDF.
void run_built(fz_context* ctx, pdf_document* doc, const BuiltLook* look, fz_device* dev, fz_matrix ctm,
               fz_default_colorspaces* default_cs) {
    pdf_obj* volatile resources = nullptr;
    fz_try(ctx) {
        resources = pdf_new_dict(ctx, doc, 1);
        if (look->opacity < 0.999f || look->multiply) {
            pdf_obj* states = pdf_dict_put_dict(ctx, resources, PDF_NAME(ExtGState), 1);
            pdf_obj* state = pdf_dict_puts_dict(ctx, states, "G0", 3);
            pdf_dict_put_real(ctx, state, PDF_NAME(ca), look->opacity);
            pdf_dict_put_real(ctx, state, PDF_NAME(CA), look->opacity);
            if (look->multiply) pdf_dict_put(ctx, state, PDF_NAME(BM), PDF_NAME(Multiply));
        }
        if (look->helvetica) {
            pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
            pdf_obj* font = pdf_dict_puts_dict(ctx, fonts, "Helv", 4);
            pdf_dict_put(ctx, font, PDF_NAME(Type), PDF_NAME(Font));
            pdf_dict_put(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type1));
            pdf_dict_put_name(ctx, font, PDF_NAME(BaseFont), "Helvetica-Bold");
            pdf_dict_put(ctx, font, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        }
        run_recorded(ctx, doc, resources, look->content, look->size, dev, ctm, default_cs, &look->bbox, look->group, look);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// One annotation's normal appearance placed on its Rect. Throws through MuPDF.
void run_annotation(fz_context* ctx, pdf_document* doc, pdf_obj* annot, fz_device* dev, fz_matrix ctm,
                    fz_default_colorspaces* default_cs) {
    if (!shown(ctx, annot)) return;
    bool absent = false;
    pdf_obj* appearance = normal_appearance(ctx, annot, &absent);
    if (!appearance) return;
    pdf::Rect rect, bbox;
    if (!read_box(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)), &rect)) return;
    if (!read_box(ctx, pdf_dict_get(ctx, appearance, PDF_NAME(BBox)), &bbox)) return;
    fz_matrix matrix = pdf_dict_get_matrix(ctx, appearance, PDF_NAME(Matrix));
    fz_rect box = fz_transform_rect(fz_make_rect(bbox.x0, bbox.y0, bbox.x1, bbox.y1), matrix);
    float bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    // A flat appearance box cannot be scaled onto the Rect; the result would not be finite.
    if (!(bw > 0) || !(bh > 0) || !std::isfinite(bw) || !std::isfinite(bh)) return;
    float sx = static_cast<float>(rect.width()) / bw;
    float sy = static_cast<float>(rect.height()) / bh;
    fz_matrix place = fz_make_matrix(sx, 0, 0, sy, static_cast<float>(rect.x0) - box.x0 * sx,
                                     static_cast<float>(rect.y0) - box.y0 * sy);

    // The appearance is drawn as the form XObject it is, so its Matrix, BBox clip, group and
    // resources take effect exactly as for a "Do" in page content.
    static const char kDo[] = "/PelagrinAP Do";
    pdf_obj* volatile resources = nullptr;
    fz_try(ctx) {
        resources = pdf_new_dict(ctx, doc, 1);
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
        pdf_dict_puts(ctx, xobjects, "PelagrinAP", appearance);
        run_recorded(ctx, doc, resources, kDo, sizeof kDo - 1, dev, fz_concat(place, ctm), default_cs, nullptr, 0);
    }
    fz_always(ctx) {
        pdf_drop_obj(ctx, resources);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

// 1 drawn or left out, -1 out of memory. Nothing escapes by a jump.
int run_annotation_c(fz_context* ctx, pdf_document* doc, pdf_obj* annot, const BuiltLook* built, fz_device* dev,
                     fz_matrix ctm, fz_default_colorspaces* default_cs) {
    volatile int status = 1;
    fz_try(ctx) {
        if (built)
            run_built(ctx, doc, built, dev, ctm, default_cs);
        else
            run_annotation(ctx, doc, annot, dev, ctm, default_cs);
    }
    fz_catch(ctx) {
        if (fz_caught(ctx) == FZ_ERROR_MEMORY) status = -1;
    }
    return status;
}

// 1 when the annotation is shown and has no normal appearance at all, 0 otherwise.
int lacks_appearance_c(fz_context* ctx, pdf_obj* annot) {
    volatile int lacks = 0;
    fz_try(ctx) {
        bool absent = false;
        if (shown(ctx, annot)) {
            normal_appearance(ctx, annot, &absent);
            lacks = absent ? 1 : 0;
        }
    }
    fz_catch(ctx) {
        lacks = 0;
    }
    return lacks;
}

// Appends without letting an exception out into MuPDF's frames; false when out of memory.
bool push(std::vector<double>* out, double value) noexcept {
    try {
        out->push_back(value);
        return true;
    } catch (...) {
        return false;
    }
}

bool numbers_into(fz_context* ctx, pdf_obj* array, std::vector<double>* out) {
    bool ok = true;
    for (int i = 0, count = pdf_array_len(ctx, array); i < count && ok; ++i) {
        pdf_obj* item = pdf_array_get(ctx, array, i);
        double v = pdf_to_real(ctx, item);
        if (pdf_is_number(ctx, item) && std::isfinite(v)) ok = push(out, v);
    }
    return ok;
}

bool assign(std::string* out, const char* text) noexcept {
    try {
        out->assign(text);
        return true;
    } catch (...) {
        return false;
    }
}

bool add_stroke(std::vector<std::vector<double>>* out) noexcept {
    try {
        out->emplace_back();
        return true;
    } catch (...) {
        return false;
    }
}

// The comment's entries as the builders read them. 1 read, 0 unreadable, -1 out of memory.
int read_comment_c(fz_context* ctx, pdf_obj* annot, CommentEntries* e) {
    volatile int status = 1;
    fz_try(ctx) {
        bool ok = assign(&e->subtype, pdf_to_name(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Subtype))));
        pdf::Rect rect;
        if (read_box(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)), &rect)) e->rect = rect;
        ok = ok && numbers_into(ctx, pdf_dict_get(ctx, annot, PDF_NAME(QuadPoints)), &e->quad_points);
        ok = ok && numbers_into(ctx, pdf_dict_get(ctx, annot, PDF_NAME(L)), &e->line);
        ok = ok && numbers_into(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Vertices)), &e->vertices);
        pdf_obj* ink = pdf_dict_get(ctx, annot, PDF_NAME(InkList));
        for (int i = 0, count = pdf_array_len(ctx, ink); i < count && ok; ++i)
            ok = add_stroke(&e->ink_list) && numbers_into(ctx, pdf_array_get(ctx, ink, i), &e->ink_list.back());
        ok = ok && numbers_into(ctx, pdf_dict_get(ctx, annot, PDF_NAME(C)), &e->colour);
        ok = ok && numbers_into(ctx, pdf_dict_get(ctx, annot, PDF_NAME(IC)), &e->interior);
        pdf_obj* ends = pdf_dict_get(ctx, annot, PDF_NAME(LE));
        if (pdf_array_len(ctx, ends) >= 2) ok = ok && assign(&e->line_end, pdf_to_name(ctx, pdf_array_get(ctx, ends, 1)));
        pdf_obj* width = pdf_dict_get(ctx, pdf_dict_get(ctx, annot, PDF_NAME(BS)), PDF_NAME(W));
        pdf_obj* border = pdf_dict_get(ctx, annot, PDF_NAME(Border));
        if (pdf_is_number(ctx, width))
            e->border_width = pdf_to_real(ctx, width);
        else if (pdf_array_len(ctx, border) >= 3 && pdf_is_number(ctx, pdf_array_get(ctx, border, 2)))
            e->border_width = pdf_to_real(ctx, pdf_array_get(ctx, border, 2));
        pdf_obj* name = pdf_dict_get(ctx, annot, PDF_NAME(Name));
        if (pdf_is_name(ctx, name)) ok = ok && assign(&e->name, pdf_to_name(ctx, name));
        // pdf_to_text_string gives UTF-8 whether the string is UTF-16 or PDFDocEncoding.
        ok = ok && assign(&e->contents, pdf_to_text_string(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Contents))));
        pdf_obj* da = pdf_dict_get(ctx, annot, PDF_NAME(DA));
        if (pdf_is_string(ctx, da)) ok = ok && assign(&e->appearance, pdf_to_str_buf(ctx, da));
        e->quadding = pdf_to_int(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Q)));
        pdf_obj* opacity = pdf_dict_get(ctx, annot, PDF_NAME(CA));
        if (pdf_is_number(ctx, opacity)) e->opacity = pdf_to_real(ctx, opacity);
        if (!ok) status = -1;
    }
    fz_catch(ctx) {
        status = fz_caught(ctx) == FZ_ERROR_MEMORY ? -1 : 0;
    }
    return status;
}

// Draws one annotation: its appearance, or the drawing this program gives it from its entries
// when it has none. 1 drawn or left out, -1 out of memory; never jumps.
int draw_annotation(fz_context* ctx, pdf_document* doc, pdf_obj* annot, fz_device* dev, fz_matrix ctm,
                    fz_default_colorspaces* default_cs) {
    if (!lacks_appearance_c(ctx, annot)) return run_annotation_c(ctx, doc, annot, nullptr, dev, ctm, default_cs);
    std::optional<CommentLook> look;
    try {
        CommentEntries entries;
        int read = read_comment_c(ctx, annot, &entries);
        if (read <= 0) return read;
        look = comment_look(entries);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    if (!look) return 1;
    BuiltLook built{look->content.data(),
                    look->content.size(),
                    fz_make_rect(static_cast<float>(look->bbox.x0), static_cast<float>(look->bbox.y0),
                                 static_cast<float>(look->bbox.x1), static_cast<float>(look->bbox.y1)),
                    static_cast<float>(look->opacity),
                    look->multiply ? 1 : 0,
                    look->group ? 1 : 0,
                    look->helvetica ? 1 : 0,
                    look->text_lines.data(),
                    look->text_lines.size(),
                    static_cast<float>(look->text_size),
                    {look->text_colour[0], look->text_colour[1], look->text_colour[2]},
                    static_cast<float>(look->text_x),
                    static_cast<float>(look->text_width),
                    look->text_align};
    return run_annotation_c(ctx, doc, annot, &built, dev, ctm, default_cs);
}

}  // namespace

namespace {

// Set while a page is loaded for one of this program's own walks.
thread_local bool loading_walked_page = false;

}  // namespace

pdf_page* load_walked_page(fz_context* ctx, pdf_document* doc, int number) {
    pdf_page* volatile page = nullptr;
    loading_walked_page = true;
    fz_try(ctx) { page = pdf_load_page(ctx, doc, number); }
    fz_always(ctx) { loading_walked_page = false; }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return page;
}

void drop_walked_page(fz_context* ctx, pdf_document* doc, pdf_page* page) {
    fz_drop_page(ctx, reinterpret_cast<fz_page*>(page));
    if (!doc || !doc->local_xref) return;
    fz_try(ctx) { pdf_drop_local_xref_and_resources(ctx, doc); }
    fz_catch(ctx) {}
}

void FzMessage::set(const char* message) {
    std::snprintf(text, sizeof text, "%s", message ? message : "unknown failure");
}

namespace {

int may_reach_c(fz_context* ctx, pdf_obj* annot, fz_matrix page_to_device, const fz_rect* reach) {
    volatile int reaches = 1;
    fz_try(ctx) {
        bool absent = false;
        pdf::Rect rect;
        if (normal_appearance(ctx, annot, &absent) && read_box(ctx, pdf_dict_get(ctx, annot, PDF_NAME(Rect)), &rect)) {
            const fz_rect r = fz_transform_rect(fz_make_rect(static_cast<float>(rect.x0), static_cast<float>(rect.y0),
                                                             static_cast<float>(rect.x1), static_cast<float>(rect.y1)),
                                                page_to_device);
            // Edges are anti-aliased into the pixels around them.
            constexpr float kBleed = 2;
            reaches = r.x0 - kBleed < reach->x1 && reach->x0 < r.x1 + kBleed && r.y0 - kBleed < reach->y1 &&
                      reach->y0 < r.y1 + kBleed;
        }
    }
    fz_catch(ctx) {
        reaches = 1;
    }
    return reaches;
}

}  // namespace

bool annotation_may_reach(fz_context* ctx, pdf_obj* annot, fz_matrix page_to_device, const fz_rect* reach) {
    return !reach || may_reach_c(ctx, annot, page_to_device, reach) != 0;
}

void run_page_for_device(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_device* dev, fz_matrix page_to_device,
                         const fz_rect* reach) {
    // MuPDF prefixes its own page transform; undo it so the caller's matrix is the whole one.
    fz_rect mediabox;
    fz_matrix page_ctm;
    pdf_page_transform(ctx, page, &mediabox, &page_ctm);
    pdf_run_page_contents_with_usage(ctx, page, dev, fz_concat(fz_invert_matrix(page_ctm), page_to_device),
                                     drawing_for_print ? "Print" : "View", nullptr);

    pdf_obj* annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    int count = pdf_array_len(ctx, annots);
    if (count <= 0) return;
    fz_default_colorspaces* volatile default_cs = nullptr;
    fz_try(ctx) {
        default_cs = pdf_load_default_colorspaces(ctx, doc, page);
        for (int i = 0; i < count; ++i) {
            pdf_obj* annot = pdf_array_get(ctx, annots, i);
            if (!annotation_may_reach(ctx, annot, page_to_device, reach)) continue;
            // One unreadable annotation leaves out only itself.
            if (draw_annotation(ctx, doc, annot, dev, page_to_device, default_cs) < 0)
                fz_throw(ctx, FZ_ERROR_MEMORY, "out of memory drawing the annotations");
        }
    }
    fz_always(ctx) {
        fz_drop_default_colorspaces(ctx, default_cs);
    }
    fz_catch(ctx) {
        fz_rethrow(ctx);
    }
}

DisplayDocument::State::~State() {
    if (doc) forget_document_fonts(ctx.get(), doc);
    if (doc && page_map) pdf_drop_page_tree(ctx.get(), doc);
    if (doc) pdf_drop_document(ctx.get(), doc);
}

DisplayDocument::DisplayDocument(std::unique_ptr<State> state) : state_(std::move(state)) {}
DisplayDocument::DisplayDocument(DisplayDocument&&) noexcept = default;
DisplayDocument& DisplayDocument::operator=(DisplayDocument&&) noexcept = default;
DisplayDocument::~DisplayDocument() = default;

std::size_t DisplayDocument::page_count() const { return static_cast<std::size_t>(state_->pages); }

void DisplayDocument::let_caches_go() {
    fz_empty_store(state_->ctx.get());
    fz_purge_glyph_cache(state_->ctx.get());
}

pdf::CoreResult<std::string> repaired_pdf_bytes(std::string_view bytes) {
    ContextPtr ctx(new_context());
    if (!ctx) return std::unexpected(pdf::CoreError::internal("the renderer could not start: unexpected situation"));
    fz_buffer* written = nullptr;
    FzMessage message;
    bool locked = false;
    if (!repair_pdf_c(ctx.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &written,
                      &message, &locked)) {
        if (locked) return std::unexpected(pdf::CoreError::password_required());
        return std::unexpected(pdf::CoreError::pdf(message.text[0] ? message.text : "the file cannot be read"));
    }
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx.get(), written, &data);
    std::string out(reinterpret_cast<const char*>(data), size);
    fz_drop_buffer(ctx.get(), written);
    return out;
}

pdf::CoreResult<OpenedOrRepaired> open_or_repair(std::string_view bytes) {
    return open_or_repair(std::make_shared<const std::string>(bytes));
}

namespace {

// A document whose page tree leads to no page while the file holds pages is given a tree
// of those pages, and read again from its bytes written out: those bytes are then the
// repair, which the renderer draws and the window saves from, as for any repaired file.
// With no page in the file either, nothing of it can be shown: it is refused as damaged
// rather than opened empty.
pdf::CoreResult<OpenedOrRepaired> with_page_tree(pdf::OpenedPdf opened, pdf::SharedBytes repaired) {
    enum class Tree { Sound, Rebuilt, NoPages };
    auto tree = pdf::guarded([&]() -> pdf::CoreResult<Tree> {
        if (!pdf::page_tree_lost(opened.document)) return Tree::Sound;
        return pdf::rebuild_page_tree(opened.document) ? Tree::Rebuilt : Tree::NoPages;
    });
    // A tree that cannot even be judged is left to the readers that follow, as before.
    if (!tree) return OpenedOrRepaired{std::move(opened), std::move(repaired)};
    if (*tree == Tree::NoPages) return std::unexpected(pdf::CoreError::damaged());
    if (*tree == Tree::Sound) return OpenedOrRepaired{std::move(opened), std::move(repaired)};
    auto written = pdf::serialize_pdf(opened.document);
    if (!written) return std::unexpected(written.error());
    auto shared = std::make_shared<const std::string>(std::move(*written));
    auto reopened = pdf::open_pdf(shared, std::nullopt);
    if (!reopened) return std::unexpected(reopened.error());
    // The bytes written are plain; what the file's protection allowed still holds.
    reopened->permissions = opened.permissions;
    reopened->was_encrypted = opened.was_encrypted;
    reopened->encryption = std::move(opened.encryption);
    reopened->full_access = opened.full_access;
    return OpenedOrRepaired{std::move(*reopened), std::move(shared)};
}

}  // namespace

pdf::CoreResult<OpenedOrRepaired> open_or_repair(pdf::SharedBytes bytes,
                                                 const std::function<bool()>& tree_sound) {
    auto opened = pdf::open_pdf(bytes, std::nullopt);
    if (opened && tree_sound && pdf::is_its_source(opened->document) && tree_sound())
        return OpenedOrRepaired{std::move(*opened), nullptr, true};
    if (opened) return with_page_tree(std::move(*opened), nullptr);
    if (opened.error().kind != pdf::CoreErrorKind::Pdf) return std::unexpected(opened.error());
    if (auto plain = pdf::without_damaged_encryption(*bytes)) {
        auto shared = std::make_shared<const std::string>(std::move(*plain));
        if (auto reopened = pdf::open_pdf(shared, std::nullopt)) return with_page_tree(std::move(*reopened), std::move(shared));
    }
    auto repaired = repaired_pdf_bytes(*bytes);
    if (!repaired) return std::unexpected(opened.error());
    auto shared = std::make_shared<const std::string>(std::move(*repaired));
    auto reopened = pdf::open_pdf(shared, std::nullopt);
    if (!reopened) return std::unexpected(opened.error());
    return with_page_tree(std::move(*reopened), std::move(shared));
}

pdf::CoreResult<DisplayDocument> load_for_display(pdf::SharedBytes bytes) {
    auto state = std::make_unique<DisplayDocument::State>();
    state->ctx = context_for_document();
    if (!state->ctx) return std::unexpected(pdf::CoreError::internal("cannot display this document: Invalid"));
    state->bytes = bytes ? std::move(bytes) : std::make_shared<const std::string>();
    int pages = 0;
    pdf_document* doc = nullptr;
    OpenOutcome outcome = open_pdf_c(state->ctx.get(), reinterpret_cast<const unsigned char*>(state->bytes->data()),
                                     state->bytes->size(), &doc, &pages);
    if (outcome == OpenOutcome::PasswordProtected) return std::unexpected(pdf::CoreError::password_required());
    if (outcome != OpenOutcome::Ok)
        return std::unexpected(pdf::CoreError::damaged("cannot display this document: " + load_error_name(outcome)));
    state->doc = doc;
    state->pages = std::max(pages, 0);
    return DisplayDocument(std::move(state));
}

namespace {

// What `page_tree_word` reads, in plain values for the C-style reader below.
struct RawTreeWord {
    long long count;
    int number, generation;  // the first page's
    int parents_hold_geometry;
};

// Whether a node the object model's inheritance reaches from the page (its /Parent chain, as
// far as `pdf::inherited_attribute` goes) holds a box or a turn. A key present with any value
// counts: a doubt reads the parents.
int parents_hold_geometry_c(fz_context* ctx, pdf_obj* page) {
    constexpr int kAncestors = 63;  // the object model's 64 levels, the page included
    pdf_obj* node = page;
    for (int level = 0; level < kAncestors; ++level) {
        pdf_obj* parent = pdf_dict_get(ctx, node, PDF_NAME(Parent));
        if (!pdf_is_indirect(ctx, parent)) return 0;
        if (!pdf_is_dict(ctx, parent)) return 0;
        for (pdf_obj* key : {PDF_NAME(MediaBox), PDF_NAME(CropBox), PDF_NAME(Rotate)})
            if (pdf_dict_get(ctx, parent, key)) return 1;
        node = parent;
    }
    return 0;
}

// 1 with `out` filled when the tree may be trusted as `page_tree_word` says; 0 otherwise.
int page_tree_word_c(fz_context* ctx, pdf_document* doc, RawTreeWord* out) {
    volatile int ok = 0;
    fz_try(ctx) {
        pdf_obj* trailer = pdf_trailer(ctx, doc);
        pdf_obj* node = pdf_dict_get(ctx, pdf_dict_get(ctx, trailer, PDF_NAME(Root)), PDF_NAME(Pages));
        pdf_obj* count = pdf_dict_get(ctx, node, PDF_NAME(Count));
        if (!pdf_was_repaired(ctx, doc) && !pdf_dict_get(ctx, trailer, PDF_NAME(Encrypt)) && pdf_is_int(ctx, count)) {
            out->count = pdf_to_int64(ctx, count);
            // Down the first kid at each level, an object of its own, to a node without kids:
            // where both `pdf::page_tree_lost` and `pages::provisional_pages` go. Never through
            // a node twice.
            constexpr int kDeepest = 256;
            int seen[kDeepest];
            for (int depth = 0; depth < kDeepest; ++depth) {
                if (!pdf_is_indirect(ctx, node) || !pdf_is_dict(ctx, node)) break;
                const int number = pdf_to_num(ctx, node);
                if (std::find(seen, seen + depth, number) != seen + depth) break;
                seen[depth] = number;
                pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
                if (!pdf_is_array(ctx, kids)) {
                    ok = depth > 0;
                    break;
                }
                pdf_obj* kid = pdf_array_len(ctx, kids) > 0 ? pdf_array_get(ctx, kids, 0) : nullptr;
                if (!pdf_is_indirect(ctx, kid) || !pdf_is_dict(ctx, kid)) break;
                node = kid;
            }
            if (ok) {
                out->number = pdf_to_num(ctx, node);
                out->generation = pdf_to_gen(ctx, node);
                out->parents_hold_geometry = parents_hold_geometry_c(ctx, node);
                // Reading the pages may itself have made the parser repair the file.
                if (pdf_was_repaired(ctx, doc) || out->count < 1 || out->count > pdf_xref_len(ctx, doc)) ok = 0;
            }
        }
    }
    fz_catch(ctx) {
        ok = 0;
    }
    return ok;
}

}  // namespace

std::optional<PageTreeWord> page_tree_word(DisplayDocument& doc) {
    RawTreeWord raw{};
    if (!page_tree_word_c(doc.state().ctx.get(), doc.state().doc, &raw)) return std::nullopt;
    return PageTreeWord{static_cast<std::size_t>(raw.count), pdf::ObjectId(raw.number, raw.generation),
                        raw.parents_hold_geometry != 0};
}

namespace {

// How much of a field tree the look for fields without appearances reads: a damaged tree
// whose Kids name a node several times branches at every level.
constexpr int kFieldNodesRead = 20000;
constexpr int kFieldDepth = 32;

// Whether a terminal field's widget leaves its look to the reader. Signature fields show
// nothing without one, whatever reads them.
bool widget_lacks_look(fz_context* ctx, pdf_obj* widget) {
    if (!shown(ctx, widget)) return false;
    pdf_obj* type = pdf_dict_get_inheritable(ctx, widget, PDF_NAME(FT));
    if (!pdf_name_eq(ctx, type, PDF_NAME(Tx)) && !pdf_name_eq(ctx, type, PDF_NAME(Ch)) &&
        !pdf_name_eq(ctx, type, PDF_NAME(Btn)))
        return false;
    pdf_obj* normal = pdf_dict_get(ctx, pdf_dict_get(ctx, widget, PDF_NAME(AP)), PDF_NAME(N));
    return !pdf_is_stream(ctx, normal) && !pdf_is_dict(ctx, normal);
}

int form_lacks_appearances_c(fz_context* ctx, pdf_document* doc) {
    volatile int lacks = 0;
    fz_try(ctx) {
        pdf_obj* form = pdf_dict_get(ctx, pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root)), PDF_NAME(AcroForm));
        pdf_obj* fields = pdf_dict_get(ctx, form, PDF_NAME(Fields));
        if (pdf_array_len(ctx, fields) > 0 && pdf_to_bool(ctx, pdf_dict_gets(ctx, form, "NeedAppearances"))) {
            lacks = 1;
        } else {
            // Depth first, each level's array and the place reached in it.
            pdf_obj* arrays[kFieldDepth];
            int next[kFieldDepth];
            int depth = 0, budget = kFieldNodesRead;
            arrays[0] = fields;
            next[0] = 0;
            while (depth >= 0 && !lacks && budget > 0) {
                if (next[depth] >= pdf_array_len(ctx, arrays[depth])) {
                    --depth;
                    continue;
                }
                pdf_obj* node = pdf_array_get(ctx, arrays[depth], next[depth]++);
                --budget;
                if (!pdf_is_dict(ctx, node)) continue;
                pdf_obj* kids = pdf_dict_get(ctx, node, PDF_NAME(Kids));
                if (pdf_array_len(ctx, kids) > 0 && depth + 1 < kFieldDepth) {
                    arrays[++depth] = kids;
                    next[depth] = 0;
                } else if (widget_lacks_look(ctx, node)) {
                    lacks = 1;
                }
            }
        }
    }
    fz_catch(ctx) {
        lacks = 0;
    }
    return lacks;
}

}  // namespace

bool form_lacks_appearances(DisplayDocument& doc) {
    return form_lacks_appearances_c(doc.state().ctx.get(), doc.state().doc) != 0;
}

namespace {

pdf::CoreResult<RawPageBoxes> page_boxes(DisplayDocument& doc, std::size_t page, const char* what) {
    auto& state = doc.state();
    if (page >= doc.page_count())
        return std::unexpected(pdf::CoreError::no_such_page(page));
    RawPageBoxes boxes{};
    FzMessage message;
    if (!read_page_boxes_c(state.ctx.get(), state.doc, static_cast<int>(page), &boxes, &message))
        return std::unexpected(pdf::CoreError::damaged(fmt::format("{}: {}", what, message.text)));
    return boxes;
}

}  // namespace

pdf::CoreResult<DisplayGeometry> display_geometry(DisplayDocument& doc, std::size_t page) {
    auto boxes = page_boxes(doc, page, "cannot read this page");
    if (!boxes) return std::unexpected(boxes.error());
    return geometry_of(*boxes);
}

pdf::Matrix page_to_pixels(const DisplayGeometry& g, double s) {
    const double x1 = g.x0 + g.width, y1 = g.y0 + g.height;
    pdf::Matrix m;
    switch (g.rotation) {
    case 90: m.c = s; m.e = -s * g.y0; m.b = s; m.f = -s * g.x0; break;
    case 180: m.a = -s; m.e = s * x1; m.d = s; m.f = -s * g.y0; break;
    case 270: m.c = -s; m.e = s * y1; m.b = -s; m.f = s * x1; break;
    default: m.a = s; m.e = -s * g.x0; m.d = -s; m.f = s * y1; break;
    }
    return m;
}

float effective_scale(const DisplayGeometry& g, float scale) {
    float longer = std::max({static_cast<float>(g.width), static_cast<float>(g.height), 1.0f});
    // fmin and fmax pass over an operand that is not a number.
    return std::fmax(std::fmin(scale, kMaxSide / longer), 0.01f);
}

std::array<std::uint32_t, 2> image_size(const DisplayGeometry& g, float scale) {
    float s = effective_scale(g, scale);
    bool turned = g.rotation == 90 || g.rotation == 270;
    float shown_w = static_cast<float>(turned ? g.height : g.width);
    float shown_h = static_cast<float>(turned ? g.width : g.height);
    // A part pixel at the edge still shows the page, as other readers draw it; a side within a
    // thousandth of a whole number is that number.
    auto pixels = [](float side) {
        return static_cast<std::uint32_t>(std::ceil(std::clamp(side - 0.001f, 0.0f, 65535.0f)));
    };
    return {pixels(shown_w * s), pixels(shown_h * s)};
}

pdf::CoreResult<RenderedPage> render_page(DisplayDocument& doc, std::size_t page, float scale,
                                          std::vector<std::uint8_t> reuse, PixelFormat format, Usage usage,
                                          std::optional<PicturePart> part) {
    auto boxes = page_boxes(doc, page, "cannot render this page");
    if (!boxes) return std::unexpected(boxes.error());
    DisplayGeometry g = geometry_of(*boxes);
    float s = effective_scale(g, scale);
    RenderedPage out;
    out.format = format;
    const std::size_t channels = format == PixelFormat::rgba ? 4 : format == PixelFormat::grey ? 1 : 3;
    auto [width, height] = image_size(g, scale);
    if (part) {
        part->x1 = std::min(part->x1, width), part->y1 = std::min(part->y1, height);
        part->x0 = std::min(part->x0, part->x1), part->y0 = std::min(part->y0, part->y1);
        width = part->x1 - part->x0, height = part->y1 - part->y0;
    }
    out.width = width;
    out.height = height;
    if (out.width == 0 || out.height == 0) return out;
    // The one clear of the picture, white and opaque: it overwrites whatever a reused buffer
    // held, and keeps its memory when it is large enough (no fresh pages to fault in).
    out.pixels = std::move(reuse);
    try {
        out.pixels.assign(std::size_t{out.width} * out.height * channels, 255);
    } catch (const std::bad_alloc&) {
        return std::unexpected(pdf::CoreError::too_large("cannot render this page: not enough memory for the picture"));
    }

    DrawJob job{};
    job.page_number = static_cast<int>(page);
    job.transform = page_to_image(g, s);
    if (part)
        job.transform = fz_concat(job.transform, fz_translate(-static_cast<float>(part->x0), -static_cast<float>(part->y0)));
    job.width = static_cast<int>(out.width);
    job.height = static_cast<int>(out.height);
    job.grey = format == PixelFormat::grey ? 1 : 0;
    job.samples = out.pixels.data();
    VisibleBox v = visible_box(*boxes);
    fz_rect shown = fz_transform_rect(
        fz_make_rect(static_cast<float>(v.x0), static_cast<float>(v.y0), static_cast<float>(v.x0 + v.width),
                     static_cast<float>(v.y0 + v.height)),
        job.transform);
    constexpr float kSlack = 1.0f / 256.0f;
    bool covers = shown.x0 <= kSlack && shown.y0 <= kSlack && shown.x1 >= job.width - kSlack &&
                  shown.y1 >= job.height - kSlack;
    job.clip = covers ? 0 : 1;
    job.clip_rect = shown;

    FzMessage message;
    drawing_for_print = usage == Usage::print;
    const int drawn = draw_page_c(doc.state().ctx.get(), doc.state().doc, &job, &message);
    drawing_for_print = false;
    if (!drawn)
        return std::unexpected(pdf::CoreError::damaged(fmt::format("cannot render this page: {}", message.text)));
    if (format == PixelFormat::rgba) {
        // The RGB picture fills the front of the buffer; spread from the end, each pixel moves
        // to or past where it was, so nothing is overwritten before it is read. A pixel is
        // moved as one word: its three bytes and the next pixel's first, which the opaque
        // alpha then replaces (those four bytes always lie before every pixel written so far).
        std::uint8_t* p = out.pixels.data();
        constexpr std::uint32_t kOpaque = std::endian::native == std::endian::little ? 0xff000000u : 0x000000ffu;
        for (std::size_t i = std::size_t{out.width} * out.height; i-- > 0;) {
            std::uint32_t pixel;
            std::memcpy(&pixel, p + i * 3, 4);
            pixel |= kOpaque;
            std::memcpy(p + i * 4, &pixel, 4);
        }
    }
    return out;
}

}  // namespace core::render

// MuPDF's page loader ends by building appearance streams for the page's annotations, and
// builds them anew at every load for each unsigned signature field. No walk of ours draws
// them (annotations are drawn from their own entries), and building them cost more than
// reading and drawing the page, so the link routes the loader's call here (--wrap) and
// our own loads skip it.
extern "C" int __real_pdf_update_page(fz_context* ctx, pdf_page* page);
extern "C" int __wrap_pdf_update_page(fz_context* ctx, pdf_page* page) {
    if (core::render::loading_walked_page) return 0;
    return __real_pdf_update_page(ctx, page);
}
