// Probe commands of content streams: a page's operations as written back, and the images
// each page draws with the pages that look scanned.
#include "core/content.hpp"
#include "core/objects.hpp"
#include "core/page_scan.hpp"
#include "core/pages.hpp"
#include "tools/probe.hpp"

#include <mupdf/fitz.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;

core::CoreResult<core::OpenedPdf> open_input(const Args& args) {
    auto bytes = core::read_file_bytes(args.positional[0]);
    if (!bytes) return std::unexpected(bytes.error());
    auto password = args.option("password");
    return core::open_pdf(*bytes, password ? std::optional<std::string_view>(*password) : std::nullopt);
}

int cmd_content(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    char* end = nullptr;
    unsigned long page = std::strtoul(args.positional[1].c_str(), &end, 10);
    if (!end || *end || page == 0) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto id = core::page_id(opened->document, page - 1);
    if (!id) return probe::fail(id.error());
    const std::string bytes = core::content::page_content_bytes(opened->document, *id);
    for (const auto& operation : core::content::parse_content(bytes)) {
        std::string line = core::content::write_operation(operation);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

// ---- Glyph counts through the page interpreter ------------------------------------------
//
// The scanned-page test needs to know how much text a page shows. Until the program's own
// text collector is at hand here, this small device counts the glyphs the interpreter
// draws: filled or stroked ones as visible, those in an invisible render mode as invisible,
// passing over glyphs whose character is white space. Glyphs drawn in a clipping mode are
// not counted (the interpreter reports fill-and-clip glyphs twice).

struct GlyphCounts {
    size_t visible;
    size_t invisible;
};

struct CountingDevice {
    fz_device super;
    GlyphCounts* counts;
};

bool is_counted(int ucs) {
    if (ucs < 0) return true;  // no Unicode value: counted as a drawn character
    char utf8[8];
    int n = fz_runetochar(utf8, ucs);
    return core::has_non_white_space(std::string_view(utf8, static_cast<size_t>(n)));
}

void count_text(fz_device* dev, const fz_text* text, bool invisible) {
    GlyphCounts* counts = reinterpret_cast<CountingDevice*>(dev)->counts;
    for (const fz_text_span* span = text->head; span; span = span->next)
        for (int i = 0; i < span->len; ++i)
            if (is_counted(span->items[i].ucs)) ++(invisible ? counts->invisible : counts->visible);
}

void fill_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix, fz_colorspace*, const float*, float,
               fz_color_params) {
    count_text(dev, text, false);
}

void stroke_text(fz_context*, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix, fz_colorspace*,
                 const float*, float, fz_color_params) {
    count_text(dev, text, false);
}

void ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix) { count_text(dev, text, true); }

// C-style wrapper around the interpreter's longjmp: nothing with a destructor lives here.
// Returns 0 on success.
int count_page_glyphs(fz_context* ctx, fz_document* doc, int page_number, GlyphCounts* counts) {
    fz_page* page = nullptr;
    CountingDevice* dev = nullptr;
    int failed = 0;
    fz_var(page);
    fz_var(dev);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, page_number);
        dev = fz_new_derived_device(ctx, CountingDevice);
        dev->counts = counts;
        dev->super.fill_text = fill_text;
        dev->super.stroke_text = stroke_text;
        dev->super.ignore_text = ignore_text;
        fz_run_page(ctx, page, &dev->super, fz_identity, nullptr);
        fz_close_device(ctx, &dev->super);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev ? &dev->super : nullptr);
        fz_drop_page(ctx, page);
    }
    fz_catch(ctx) { failed = 1; }
    return failed;
}

// Opens the file; nullptr when it cannot be opened or the password does not fit.
fz_document* open_for_interpreter(fz_context* ctx, const char* path, const char* password) {
    fz_document* doc = nullptr;
    fz_var(doc);
    fz_try(ctx) {
        doc = fz_open_document(ctx, path);
        int needs = fz_needs_password(ctx, doc);
        if (needs) {
            int ok = fz_authenticate_password(ctx, doc, password);
            if (!ok) fz_throw(ctx, FZ_ERROR_GENERIC, "wrong password");
        }
    }
    fz_catch(ctx) {
        fz_drop_document(ctx, doc);
        doc = nullptr;
    }
    return doc;
}

void quiet(void*, const char*) {}

// A context with the document handlers registered; nullptr when that fails.
fz_context* new_interpreter_context() {
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return nullptr;
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
    int failed = 0;
    fz_try(ctx) { fz_register_document_handlers(ctx); }
    fz_catch(ctx) { failed = 1; }
    if (failed) {
        fz_drop_context(ctx);
        return nullptr;
    }
    return ctx;
}

// Owns the context and the document opened in it.
struct Interpreter {
    fz_context* ctx = nullptr;
    fz_document* doc = nullptr;

    Interpreter(const std::string& path, const std::string& password) : ctx(new_interpreter_context()) {
        if (ctx) doc = open_for_interpreter(ctx, path.c_str(), password.c_str());
    }
    ~Interpreter() {
        if (ctx) fz_drop_document(ctx, doc);
        fz_drop_context(ctx);
    }
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;
};

int cmd_images(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    // A file the interpreter cannot open still has its images listed; no page of it counts
    // as scanned, since its text cannot be looked at.
    Interpreter interpreter(args.positional[0], args.option("password").value_or(""));

    std::string scanned;
    const size_t count = core::pages::page_ids(doc).size();
    for (size_t i = 0; i < count; ++i) {
        auto images = core::page_images(doc, i);
        if (!images) return probe::fail(images.error());
        for (const auto& image : *images) {
            std::string matrix;
            for (double v : image.matrix) matrix += (matrix.empty() ? "" : " ") + core::write_number(v);
            std::printf("page %zu: %d x %d at [%s]\n", i + 1, image.width, image.height, matrix.c_str());
        }
        // As the background reader decides: only pages mostly covered by pictures, or
        // without text operators, have their text looked at.
        auto summary = core::page_scan_summary(doc, i);
        if (summary.picture_share < 0.5 && summary.text_operator_count > 0) continue;
        GlyphCounts counts{0, 0};
        if (!interpreter.doc) continue;
        if (count_page_glyphs(interpreter.ctx, interpreter.doc, static_cast<int>(i), &counts) != 0) continue;
        if (core::text_recognition_needed(summary.picture_share, summary.no_content, counts.visible, counts.invisible))
            scanned += (scanned.empty() ? "" : ",") + std::to_string(i + 1);
    }
    std::printf("scanned: %s\n", scanned.c_str());
    return 0;
}

const probe::Registration registrations[] = {
    probe::Registration({"content", "FILE PAGE [--password P]", cmd_content}),
    probe::Registration({"images", "FILE [--password P]", cmd_images}),
};

}  // namespace
