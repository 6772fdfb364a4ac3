// Probe commands of page rendering and the text layer.
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "tools/probe.hpp"

#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;
namespace render = core::render;

core::pdf::CoreResult<render::DisplayDocument> load(const std::string& path) {
    auto bytes = core::pdf::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return render::load_for_display(std::make_shared<const std::string>(std::move(*bytes)));
}

// Page numbers on the command line count from 1.
std::optional<std::size_t> page_index(const std::string& text, const render::DisplayDocument& doc) {
    char* end = nullptr;
    long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0' || n < 1 || static_cast<std::size_t>(n) > doc.page_count())
        return std::nullopt;
    return static_cast<std::size_t>(n - 1);
}

bool write_png(const std::string& path, const render::RenderedPage& page) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = page.width;
    image.height = page.height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, page.pixels.data(), 0, nullptr) != 0;
}

int cmd_render(const Args& args) {
    if (args.positional.size() != 4) return probe::usage();
    auto doc = load(args.positional[0]);
    if (!doc) return probe::fail(doc.error());
    auto page = page_index(args.positional[1], *doc);
    if (!page) return probe::fail("no such page: " + args.positional[1]);
    float scale = std::strtof(args.positional[2].c_str(), nullptr);
    auto rendered = render::render_page(*doc, *page, scale);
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
    for (std::size_t p = *page; p < end; ++p) {
        auto text = render::page_text(*doc, p);
        if (!text) return probe::fail(text.error());
        std::string out = render::plain_text(*text, 0, text->glyphs.size());
        if (!out.empty()) out += '\n';
        if (all) out += '\f';
        std::fwrite(out.data(), 1, out.size(), stdout);
        glyphs += text->glyphs.size();
    }
    std::printf("glyphs: %zu\n", glyphs);
    return 0;
}

int cmd_find(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto doc = load(args.positional[0]);
    if (!doc) return probe::fail(doc.error());
    for (std::size_t p = 0; p < doc->page_count(); ++p) {
        auto text = render::page_text(*doc, p);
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
    }
    return 0;
}

probe::Registration render_command({"render", "FILE PAGE SCALE OUT.png", cmd_render});
probe::Registration text_command({"text", "FILE PAGE|all", cmd_text});
probe::Registration find_command({"find", "FILE TEXT", cmd_find});

}  // namespace
