// Probe commands of paragraph finding.
#include "core/paragraph/paragraph.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;
namespace render = core::render;
namespace paragraph = core::paragraph;

const char* align_name(paragraph::ParagraphAlign align) {
    switch (align) {
        case paragraph::ParagraphAlign::Centre: return "centre";
        case paragraph::ParagraphAlign::Right: return "right";
        default: return "left";
    }
}

int cmd_paragraphs(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto doc = render::load_for_display(std::make_shared<const std::string>(std::move(*bytes)));
    if (!doc) return probe::fail(doc.error());
    char* end = nullptr;
    const long n = std::strtol(args.positional[1].c_str(), &end, 10);
    if (end == args.positional[1].c_str() || *end != '\0' || n < 1 || static_cast<std::size_t>(n) > doc->page_count())
        return probe::fail("no such page: " + args.positional[1]);
    const std::size_t page = static_cast<std::size_t>(n - 1);
    auto geometry = render::display_geometry(*doc, page);
    if (!geometry) return probe::fail(geometry.error());
    auto text = render::page_text(*doc, page);
    if (!text) return probe::fail(text.error());
    const auto found = paragraph::find_paragraphs(*text, paragraph::display_rotation_tenths(geometry->rotation));
    for (const auto& p : found)
        std::printf("%.2f %.2f %.2f %.2f size=%g spacing=%g align=%s justified=%d turned=%d | %s\n", p.bbox[0],
                    p.bbox[1], p.bbox[2], p.bbox[3], p.font_size, p.line_spacing, align_name(p.align),
                    p.justified ? 1 : 0, p.turned ? 1 : 0, p.text.c_str());
    return 0;
}

probe::Registration paragraphs_command({"paragraphs", "FILE PAGE", cmd_paragraphs});

}  // namespace
