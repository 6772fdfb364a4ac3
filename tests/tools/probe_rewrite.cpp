// Probe command of the paragraph rewrite.
#include "core/fonts/fonts.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/rewrite.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/render/render.hpp"
#include "tools/probe.hpp"
#include "ui/editing/rewrite.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;
namespace paragraph = core::paragraph;

// The whole text has to be a number: "12" gives 12, while "12x" stops at the x and "" consumes
// nothing, so both give no value. The range is left to the caller.
std::optional<long> whole(const std::string& text) {
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return n;
}

// Applies the same end test as whole(): "0.8" is accepted and "0.8pt" is not.
std::optional<double> real(const std::string& text) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// rewrite IN OUT PAGE N TEXT: the N-th paragraph (from 1, in the order `paragraphs` lists
// them) rewritten with the page view's options unless others are given, then a full save.
// A refusal writes nothing.
int cmd_rewrite(const Args& args) {
    const auto& a = args.positional;
    if (a.size() != 5) return probe::usage();
    const auto page = whole(a[2]), number = whole(a[3]);
    // Page and paragraph both count from 1. Refusing smaller numbers here keeps the later minus
    // one and the cast to an unsigned index from wrapping.
    if (!page || *page < 1 || !number || *number < 1) return probe::usage();
    paragraph::RewriteOptions options;
    if (auto size = args.option("size")) {
        auto v = real(*size);
        if (!v) return probe::usage();
        options.size = *v;
    }
    // One option sets two things: its presence allows shrinking, and its value is the smallest
    // scale allowed.
    if (auto shrink = args.option("shrink")) {
        auto v = real(*shrink);
        if (!v) return probe::usage();
        options.allow_shrink = true;
        options.min_scale = *v;
    }
    // Without --align the alignment keeps its default; an unknown word is a usage error and is not
    // ignored.
    if (auto align = args.option("align")) {
        if (*align == "left") options.alignment = 0;
        else if (*align == "centre") options.alignment = 1;
        else if (*align == "right") options.alignment = 2;
        else return probe::usage();
    }
    if (auto family = args.option("font")) {
        auto face = core::fonts::find_face(*family, false, core::fonts::FaceStyle::Normal);
        // A missing family ends the command before the input is read; no other font is put in its
        // place.
        if (!face) return probe::fail("the font family " + *family + " is not installed");
        options.font = std::move(*face);
    }

    auto bytes = core::pdf::read_file_bytes(a[0]);
    if (!bytes) return probe::fail(bytes.error());
    // The bytes are read once and serve two documents: one loaded for display, in which the
    // paragraph is found, and one opened below, which is edited and saved.
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto shown = core::render::load_for_display(shared);
    if (!shown) return probe::fail(shown.error());
    const std::size_t index = static_cast<std::size_t>(*page - 1);
    if (index >= shown->page_count()) return probe::fail("no such page: " + a[2]);
    auto geometry = core::render::display_geometry(*shown, index);
    if (!geometry) return probe::fail(geometry.error());
    auto text = core::render::page_text(*shown, index);
    if (!text) return probe::fail(text.error());
    // Paragraphs are looked for with the page's display rotation taken into account, so the
    // geometry has to be fetched first.
    const auto found = paragraph::find_paragraphs(*text, paragraph::display_rotation_tenths(geometry->rotation));
    // The upper bound is known only now. With 3 paragraphs, number 3 passes and becomes index 2,
    // while 4 is refused.
    if (static_cast<std::size_t>(*number) > found.size()) return probe::fail("no such paragraph: " + a[3]);

    auto opened = core::pdf::open_pdf(*shared, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    // The text and the paragraph come from the display document but are applied to the edited one.
    // They fit because both were loaded from the same bytes and use the same page index.
    auto outcome = paragraph::rewrite_paragraph(opened->document, index, *text,
                                                found[static_cast<std::size_t>(*number - 1)], a[4], options);
    if (!outcome) return probe::fail(outcome.error());
    // The report below is printed only after the save has succeeded, so its lines also mean that
    // the output was written.
    if (auto saved = core::pdf::save_pdf_file(opened->document, a[1], std::nullopt); !saved)
        return probe::fail(saved.error());
    const auto& o = *outcome;
    std::printf("font: %s\nsize: %s\nlines: %zu\nbounds: %s %s %s %s\nunshown: %zu\nshrunk: %s\noverflows: %s\n",
                o.font_name.c_str(), core::pdf::write_number(o.size).c_str(), o.line_count,
                core::pdf::write_number(o.bounds.x0).c_str(), core::pdf::write_number(o.bounds.y0).c_str(),
                core::pdf::write_number(o.bounds.x1).c_str(), core::pdf::write_number(o.bounds.y1).c_str(), o.unshown,
                o.shrunk ? "yes" : "no", o.overflows ? "yes" : "no");
    std::printf("notice: %s\n", ui::view::rewrite_notice(ui::editing::rewrite_report(o)).first.c_str());
    return 0;
}

probe::Registration rewrite_command(
    {"rewrite", "IN OUT PAGE N TEXT [--size S] [--font FAMILY] [--shrink MIN] [--align left|centre|right]",
     cmd_rewrite});

}  // namespace
