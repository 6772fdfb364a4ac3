// Probe commands of page rendering and the text layer.
#include "core/forms/shown.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "tools/probe.hpp"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using probe::Args;
namespace render = core::render;

// As the window draws a file: its fields as shown, and one the renderer cannot read, or
// finds no page in, drawn from the repair that opening it gives, when there is one. The file
// is mapped, as the window reads it: a page costs what it reads of the file.
core::pdf::CoreResult<render::DisplayDocument> load(const std::string& path) {
    auto bytes = core::pdf::read_shared_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    core::pdf::SharedBytes shared = std::move(*bytes);
    auto doc = core::forms::load_shown(shared);
    if (doc && doc->document.page_count() > 0) return std::move(doc->document);
    auto got = render::open_or_repair(shared);
    if (!got || !got->repaired) {
        if (!doc) return std::unexpected(doc.error());
        return std::move(doc->document);
    }
    auto repaired = core::forms::load_shown(got->repaired);
    if (!repaired) return std::unexpected(repaired.error());
    return std::move(repaired->document);
}

// Page numbers on the command line count from 1.
std::optional<std::size_t> page_index(const std::string& text, const render::DisplayDocument& doc) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || n < 1 || static_cast<std::size_t>(n) > doc.page_count())
        return std::nullopt;
    return static_cast<std::size_t>(n - 1);
}

// libpng reports a failure by jumping back here, so nothing is kept across the jump.
bool write_rows(png_structp png, png_infop info, std::FILE* file, const render::RenderedPage& page) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, file);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, page.width, page.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const bool rgba = page.format == render::PixelFormat::rgba;
    if (rgba) png_set_filler(png, 0, PNG_FILLER_AFTER);  // the alpha byte is left out
    const std::size_t stride = std::size_t{page.width} * (rgba ? 4 : 3);
    for (std::uint32_t y = 0; y < page.height; ++y)
        png_write_row(png, const_cast<png_bytep>(page.pixels.data() + y * stride));
    png_write_end(png, nullptr);
    return true;
}

// The page is opaque, so the file is RGB; zlib's fastest level with the Sub filter writes it
// in a fraction of the default level's time for a file a little larger.
// Written as the program's saves are: into a new temporary file, then renamed over the name.
bool write_png(const std::string& path, const render::RenderedPage& page) {
    auto replaced = core::pdf::replace_file(
        path,
        [&](int fd) -> core::pdf::CoreResult<void> {
            auto stream = probe::own_stream(fd);
            if (!stream) return std::unexpected(stream.error());
            std::FILE* file = *stream;
            png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
            png_infop info = png ? png_create_info_struct(png) : nullptr;
            const bool written = info && write_rows(png, info, file, page);
            png_destroy_write_struct(&png, info ? &info : nullptr);
            const bool closed = std::fclose(file) == 0;
            if (!written || !closed) return std::unexpected(core::pdf::CoreError::io_error({EIO, std::generic_category()}));
            return {};
        },
        [] { return false; });
    return replaced.has_value();
}

int cmd_render(const Args& args) {
    if (args.positional.size() != 4) return probe::usage();
    auto doc = load(args.positional[0]);
    if (!doc) return probe::fail(doc.error());
    auto page = page_index(args.positional[1], *doc);
    if (!page) return probe::fail("no such page: " + args.positional[1]);
    float scale = std::strtof(args.positional[2].c_str(), nullptr);
    auto rendered = render::render_page(*doc, *page, scale, {}, render::PixelFormat::rgb);
    if (!rendered) return probe::fail(rendered.error());
    std::printf("width: %u\nheight: %u\n", rendered->width, rendered->height);
    if (rendered->width == 0 || rendered->height == 0) return probe::fail("the picture is empty");
    if (!write_png(args.positional[3], *rendered)) return probe::fail("cannot write " + args.positional[3]);
    return 0;
}

// PAGE "all": every page's lines, a form feed after each page, and the glyphs of all.
int cmd_text(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto doc = load(args.positional[0]);
    if (!doc) return probe::fail(doc.error());
    const bool all = args.positional[1] == "all";
    auto page = all ? std::optional<std::size_t>(0) : page_index(args.positional[1], *doc);
    if (!page) return probe::fail("no such page: " + args.positional[1]);
    const std::size_t end = all ? doc->page_count() : *page + 1;
    std::size_t glyphs = 0;
    render::PageText previous;  // its memory serves the next page
    for (std::size_t p = *page; p < end; ++p) {
        auto text = render::page_text(*doc, p, std::move(previous));
        if (!text) return probe::fail(text.error());
        std::string out = render::plain_text(*text, 0, text->glyphs.size());
        if (!out.empty()) out += '\n';
        if (all) out += '\f';
        std::fwrite(out.data(), 1, out.size(), stdout);
        glyphs += text->glyphs.size();
        previous = std::move(*text);
    }
    std::printf("glyphs: %zu\n", glyphs);
    return 0;
}

int cmd_find(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto doc = load(args.positional[0]);
    if (!doc) return probe::fail(doc.error());
    render::PageText previous;
    for (std::size_t p = 0; p < doc->page_count(); ++p) {
        auto text = render::page_text(*doc, p, std::move(previous));
        if (!text) return probe::fail(text.error());
        for (const auto& match : render::find_text(*text, args.positional[1], 0)) {
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (std::size_t k : match)
                for (const auto& pt : text->glyphs[k].quad) {
                    x0 = std::fmin(x0, pt.x);
                    y0 = std::fmin(y0, pt.y);
                    x1 = std::fmax(x1, pt.x);
                    y1 = std::fmax(y1, pt.y);
                }
            std::printf("page %zu: %.2f %.2f %.2f %.2f\n", p + 1, x0, y0, x1, y1);
        }
        previous = std::move(*text);
    }
    return 0;
}

probe::Registration render_command({"render", "FILE PAGE SCALE OUT.png", cmd_render});
probe::Registration text_command({"text", "FILE PAGE|all", cmd_text});
probe::Registration find_command({"find", "FILE TEXT", cmd_find});

}  // namespace
