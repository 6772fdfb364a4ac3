// Probe command of the comments: makes one annotation of any kind on a page, so that each
// can be checked with independent tools.
#include "core/annots/comments.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "tools/probe.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using probe::Args;
namespace annots = core::annots;
using core::content::Colour;

// Accepts the text only when all of it is one finite number. Empty text leaves `end` at the start,
// "12x" leaves it at the x, and "inf", "nan" or a value too large for a double fails the finite
// test.
std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The length and digit tests come before strtoul because strtoul by itself would take a sign,
// leading blanks or a "0x" prefix. For "ff8000" the shifts give 255, 128 and 0, so the colour is
// 1, about 0.502, and 0.
std::optional<Colour> parse_colour(const std::string& hex) {
    if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return std::nullopt;
    unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
    return Colour{float((v >> 16) & 255) / 255.0f, float((v >> 8) & 255) / 255.0f, float(v & 255) / 255.0f};
}

// The tools' default colours.
Colour default_colour(const std::string& kind) {
    // Kinds not named here, unknown ones included, fall through to the last colour; make() is what
    // rejects an unknown kind.
    if (kind == "highlight" || kind == "note") return {1, 221 / 255.0f, 51 / 255.0f};
    if (kind == "textbox") return {0, 0, 0};
    if (kind == "ink") return {26 / 255.0f, 64 / 255.0f, 200 / 255.0f};
    return {220 / 255.0f, 38 / 255.0f, 38 / 255.0f};
}

// The glyphs whose centres lie in the area, as the runs a drag across them selects.
core::pdf::CoreResult<std::vector<annots::Quad>> selected_runs(const std::string& bytes, std::size_t page,
                                                               const core::pdf::Rect& area) {
    // The renderer loads its own document from the file's bytes, apart from the one being edited,
    // so it sees the page as it was before the annotation.
    auto display = core::render::load_for_display(std::make_shared<const std::string>(bytes));
    if (!display) return std::unexpected(display.error());
    auto text = core::render::page_text(*display, page);
    if (!text) return std::unexpected(text.error());
    std::vector<std::size_t> chosen;
    for (std::size_t k = 0; k < text->glyphs.size(); ++k) {
        // Corners 0 and 2 are taken as opposite, so their midpoint is the centre: (10, 20) and
        // (18, 32) give (14, 26). A glyph that is partly inside but has its centre outside is left
        // out. The edges count as inside, and the test can hold only when x0 <= x1 and y0 <= y1.
        const auto& q = text->glyphs[k].quad;
        const double cx = (q[0].x + q[2].x) / 2, cy = (q[0].y + q[2].y) / 2;
        if (cx >= area.x0 && cx <= area.x1 && cy >= area.y0 && cy <= area.y1) chosen.push_back(k);
    }
    return core::render::selection_rects(*text, chosen);
}

// Tries the kind against each group of names in turn and returns the id of the new annotation.
// `page` counts from zero. `bytes` must be the file `doc` was opened from, since markup looks up
// its glyphs there and then adds the annotation to `doc`. The change is in memory; saving is left
// to the caller.
core::pdf::CoreResult<core::pdf::ObjectId> make(core::pdf::PdfDocument& doc, const std::string& bytes,
                                                const std::string& kind, std::size_t page, const core::pdf::Rect& b,
                                                const std::string& text, const Colour& colour) {
    const std::string author = "Probe";
    annots::ShapeStyle style{std::nullopt, 2, 1, colour};
    const annots::MarkupKind markups[] = {annots::MarkupKind::Highlight, annots::MarkupKind::Underline,
                                          annots::MarkupKind::StrikeOut, annots::MarkupKind::Squiggly};
    // Paired with `markups` by index: a name and its kind must stand at the same position, and the
    // loop bound must match both arrays.
    const char* markup_names[] = {"highlight", "underline", "strikeout", "squiggly"};
    for (int i = 0; i < 4; ++i) {
        if (kind != markup_names[i]) continue;
        auto quads = selected_runs(bytes, page, b);
        if (!quads) return std::unexpected(quads.error());
        // One line per run, with the four corners in the order they are handed to the annotation,
        // so the output can be compared with what the file ends up holding.
        for (const auto& q : *quads)
            std::printf("quad: %g %g %g %g %g %g %g %g\n", q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x,
                        q[3].y);
        return annots::add_text_markup(doc, page, markups[i], *quads, colour, author);
    }
    // The index is cast straight to ShapeKind, so these names must follow the order of that enum's
    // values. Reordering either one would draw a different shape without any error.
    const char* shape_names[] = {"rectangle", "ellipse", "line", "arrow"};
    for (int i = 0; i < 4; ++i)
        if (kind == shape_names[i])
            return annots::add_shape(doc, page, static_cast<annots::ShapeKind>(i), {b.x0, b.y0}, {b.x1, b.y1}, style,
                                     author);
    if (kind == "ink") {
        // A zigzag across the area.
        std::vector<annots::PathPoint> stroke;
        // Seven points, evenly spaced in x, with even ones at y0 and odd ones at y1. An area from
        // (0, 10) to (60, 30) gives (0, 10), (10, 30), (20, 10) and so on to (60, 10).
        for (int k = 0; k <= 6; ++k)
            stroke.emplace_back(b.x0 + (b.x1 - b.x0) * k / 6, k % 2 ? b.y1 : b.y0);
        return annots::add_ink(doc, page, {stroke}, style, author);
    }
    // A note is placed by one point, (x0, y1); the other two coordinates are not used.
    if (kind == "note") return annots::add_note(doc, page, b.x0, b.y1, text, colour, author);
    if (kind == "textbox") {
        auto id = core::pdf::page_id(doc, page);
        if (!id) return std::unexpected(id.error());
        // The area arrives in page space, while the text box is given in view space, so it is
        // converted with the page's own geometry first.
        auto box = core::pdf::view_box(core::pdf::page_geometry(doc, *id), b);
        return annots::add_text_box(doc, page, box, text, 11, colour, author);
    }
    if (kind == "link") {
        // The target holds either the text itself or a page index. "page:3" becomes index 2, while
        // "page:" and "page:x" are refused because number() finds no number in them.
        annots::LinkTarget target = text;
        if (text.starts_with("page:")) {
            auto n = number(text.substr(5));
            if (!n || *n < 1) return std::unexpected(core::pdf::CoreError::invalid("no such page: " + text));
            target = static_cast<std::uint64_t>(*n - 1);
        }
        return annots::add_link(doc, page, b, target);
    }
    return std::unexpected(core::pdf::CoreError::invalid("unknown kind: " + kind));
}

// Checks the arguments before any file is read, and writes OUT as the last step, so a failure
// before that leaves OUT untouched.
int cmd_annotate(const Args& args) {
    if (args.positional.size() != 8) return probe::usage();
    const std::string& kind = args.positional[2];
    auto page_number = number(args.positional[3]);
    // Pages are counted from one on the command line; one is taken off when make() is called.
    if (!page_number || *page_number < 1) return probe::fail("no such page: " + args.positional[3]);
    double corners[4] = {};
    for (int i = 0; i < 4; ++i) {
        auto v = number(args.positional[4 + i]);
        if (!v) return probe::fail("not a number: " + args.positional[4 + i]);
        corners[i] = *v;
    }
    const core::pdf::Rect box{corners[0], corners[1], corners[2], corners[3]};
    Colour colour = default_colour(kind);
    if (auto hex = args.option("colour")) {
        auto parsed = parse_colour(*hex);
        if (!parsed) return probe::fail("a colour is six hex digits: " + *hex);
        colour = *parsed;
    }
    auto bytes = core::pdf::read_file_bytes(args.positional[0]);
    if (!bytes) return probe::fail(bytes.error());
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    // A link needs somewhere to point, so it gets a default address; the other kinds start with
    // empty text.
    std::string text = args.option("text").value_or(kind == "link" ? "example.com" : "");
    auto made = make(doc, *bytes, kind, static_cast<std::size_t>(*page_number - 1), box, text, colour);
    if (!made) return probe::fail(made.error());
    // The rectangle is read back from the annotation itself, not from the arguments, so the output
    // shows what was really stored. /Rect may be an indirect reference, hence the lookup before
    // printing.
    auto rect = core::pdf::follow_references(doc.qpdf().getObject(*made).getKey("/Rect"));
    std::printf("object: %d %d\nrect: %s\n", made->getObj(), made->getGen(), rect.unparse().c_str());
    auto out = core::pdf::serialize_pdf(doc);
    if (!out) return probe::fail(out.error());
    if (auto written = core::pdf::write_file_atomically(args.positional[1], *out); !written)
        return probe::fail(written.error());
    return 0;
}

// Constructing this object at start-up is what adds the command; nothing else refers to it.
probe::Registration annotate_command(
    {"annotate",
     "IN OUT KIND PAGE x0 y0 x1 y1 [--text T] [--colour RRGGBB]  (KIND: highlight underline strikeout squiggly "
     "rectangle ellipse line arrow ink note textbox link; page space; markup takes the glyphs in the area; a link's "
     "--text is an address or page:N)",
     cmd_annotate});

}  // namespace
