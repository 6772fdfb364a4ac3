// Probe commands of content streams: a page's operations as written back, and the images
// each page draws with the pages that look scanned.
#include "core/content/content.hpp"
#include "core/pdf/objects.hpp"
#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/render/render.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;

core::pdf::CoreResult<core::pdf::OpenedPdf> open_input(const Args& args) {
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return std::unexpected(bytes.error());
    auto password = args.option("password");
    return core::pdf::open_pdf(*bytes, password ? std::optional<std::string_view>(*password) : std::nullopt);
}

int cmd_content(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    char* end = nullptr;
    unsigned long page = std::strtoul(args.positional[1].c_str(), &end, 10);
    if (!end || *end || page == 0) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto id = core::pdf::page_id(opened->document, page - 1);
    if (!id) return probe::fail(id.error());
    const std::string bytes = core::content::page_content_bytes(opened->document, *id);
    for (const auto& operation : core::content::parse_content(bytes)) {
        std::string line = core::content::write_operation(operation);
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}

int cmd_images(const Args& args) {
    if (args.positional.size() != 1) return probe::usage();
    auto opened = open_input(args);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    // The renderer reads the document as it stands in memory (decrypted), as the background
    // reader does. A file it cannot read still has its images listed; no page of it counts
    // as scanned, since its text cannot be looked at.
    auto snapshot = core::pdf::serialize_pdf(doc);
    if (!snapshot) return probe::fail(snapshot.error());
    auto display = core::render::load_for_display(std::make_shared<const std::string>(std::move(*snapshot)));

    std::string scanned;
    const size_t count = core::pdf::page_ids(doc).size();
    for (size_t i = 0; i < count; ++i) {
        auto images = core::content::page_images(doc, i);
        if (!images) return probe::fail(images.error());
        for (const auto& image : *images) {
            std::string matrix;
            const auto& m = image.matrix;
            for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) matrix += (matrix.empty() ? "" : " ") + core::pdf::write_number(v);
            std::printf("page %zu: %d x %d at [%s] id %zu\n", i + 1, image.width, image.height, matrix.c_str(),
                        image.op_index);
        }
        // As the background reader decides: only pages mostly covered by pictures, or
        // without text operators, have their text looked at.
        auto summary = core::content::page_scan_summary(doc, i);
        if (summary.picture_share < 0.5 && summary.text_operator_count > 0) continue;
        if (!display) continue;
        auto text = core::render::page_text(*display, i);
        if (!text) continue;
        if (core::content::page_needs_text_recognition(summary.picture_share, summary.no_content, text->glyphs))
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
