// Probe commands of paragraph finding.
#include "core/content/page_scan.hpp"
#include "core/content/picture.hpp"
#include "core/paragraph/paragraph.hpp"
#include "core/paragraph/placement.hpp"
#include "core/paragraph/reread.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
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
        // Takes left and any value not named above.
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
    // Refuses text with no digits, text with something after them such as "3x", and pages outside
    // 1 to the page count. The test for n < 1 comes before the cast, which would turn a negative
    // number into a huge one.
    if (end == args.positional[1].c_str() || *end != '\0' || n < 1 || static_cast<std::size_t>(n) > doc->page_count())
        return probe::fail("no such page: " + args.positional[1]);
    const std::size_t page = static_cast<std::size_t>(n - 1);
    auto geometry = render::display_geometry(*doc, page);
    if (!geometry) return probe::fail(geometry.error());
    auto text = render::page_text(*doc, page);
    if (!text) return probe::fail(text.error());
    // The page's display rotation goes in with the text, converted to the unit that the finder
    // takes.
    const auto found = paragraph::find_paragraphs(*text, paragraph::display_rotation_tenths(geometry->rotation));
    for (const auto& p : found)
        std::printf("%.2f %.2f %.2f %.2f size=%g spacing=%g align=%s justified=%d turned=%d | %s\n", p.bbox.x0,
                    p.bbox.y0, p.bbox.x1, p.bbox.y1, p.font_size, p.line_spacing, align_name(p.align),
                    p.justified ? 1 : 0, p.turned ? 1 : 0, p.text.c_str());
    return 0;
}

// Gives a value only if the whole text is a number: "1e2" is 100, while "2x" and an empty text
// give nothing. That is stricter than a bare strtod, which would read "2x" as 2.
std::optional<double> number(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0') return std::nullopt;
    return value;
}

// picture-edit IN OUT PAGE ID ACTION ARGS...: one edit, then a full save to OUT. A refused
// edit writes nothing.
int cmd_picture_edit(const Args& args) {
    const auto& a = args.positional;
    if (a.size() < 5) return probe::usage();
    const auto page = number(a[2]);
    const auto id = number(a[3]);
    // Testing the lower bounds before the casts matters: page 0 would wrap round to the largest
    // index when 1 is taken off, and a negative ID has no unsigned value.
    if (!page || *page < 1 || !id || *id < 0) return probe::usage();
    auto opened = core::pdf::open_pdf_file(a[0]);
    if (!opened) return probe::fail(opened.error());
    auto& doc = opened->document;
    const std::size_t index = static_cast<std::size_t>(*page) - 1;
    const auto placement = static_cast<std::uint64_t>(*id);

    // Turns and mirrors go about the centre of the picture's corners.
    auto centre = [&]() -> std::optional<core::pdf::Point> {
        auto images = core::content::page_images(doc, index);
        if (!images) return std::nullopt;
        for (const auto& image : *images)
            if (image.op_index == placement) return core::content::quad_centre(image.quad);
        return core::pdf::Point{0, 0};  // the edit itself reports the missing placement
    };
    // Texts that are not numbers are dropped here, so the branches check both counts. "move 5 x"
    // has seven arguments but one value, and "move 1 2 x" has two values but eight arguments; both
    // end in the usage.
    std::vector<double> values;
    for (std::size_t i = 5; i < a.size(); ++i)
        if (auto v = number(a[i])) values.push_back(*v);
    const std::string& action = a[4];
    const double c = 6.123233995736766e-17;  // cos 90° in doubles; written as 0
    paragraph::PictureEdit edit;
    if (action == "move" && values.size() == 2 && a.size() == 7) {
        // A matrix {a, b, c, d, e, f} sends x to ax + cy + e and y to bx + dy + f, so this one
        // only adds DX and DY.
        edit = paragraph::PictureTransform{{1, 0, 0, 1, values[0], values[1]}};
    } else if (action == "scale" && values.size() == 3 && a.size() == 8) {
        // The first value is the factor, the same for both directions, and the other two are the
        // point that stays put. Scaling by 2 about (100, 50) moves a corner at (110, 50) to (120,
        // 50).
        edit = paragraph::PictureTransform{paragraph::matrix_about_point(values[1], values[2], {values[0], 0, 0, values[0], 0, 0})};
    } else if ((action == "rotate" || action == "mirror") && a.size() == 6) {
        core::pdf::Matrix m;
        // With y pointing up, this sends (1, 0) to (0, 1), a quarter turn to the left; the next
        // matrix sends it to (0, -1). The mirrors change the sign of x for "lr" and of y for "tb".
        if (action == "rotate" && a[5] == "left") m = {c, 1, -1, c, 0, 0};
        else if (action == "rotate" && a[5] == "right") m = {c, -1, 1, c, 0, 0};
        else if (action == "mirror" && a[5] == "lr") m = {-1, 0, 0, 1, 0, 0};
        else if (action == "mirror" && a[5] == "tb") m = {1, 0, 0, -1, 0, 0};
        else return probe::usage();
        auto at = centre();
        if (!at) return probe::fail(core::pdf::page_id(doc, index).error());
        edit = paragraph::PictureTransform{paragraph::matrix_about_point(at->x, at->y, m)};
    } else if (action == "crop" && values.size() == 4 && a.size() == 9) {
        edit = paragraph::PictureCrop{{values[0], values[1], values[2], values[3]}};
    } else if (action == "replace" && a.size() == 6) {
        auto picture = core::content::read_picture_file(a[5]);
        if (!picture) return probe::fail(picture.error());
        // The new image is put into the document before the edit that refers to it. If the edit is
        // then refused, nothing is saved, so the image does not reach OUT.
        edit = paragraph::PictureReplace{core::content::image_xobject_from_picture(doc, *picture)};
    } else if (action == "delete" && a.size() == 5) {
        edit = paragraph::PictureDelete{};
    } else {
        return probe::usage();
    }
    // All actions meet here with one edit value, and the save comes only after the edit has
    // succeeded.
    if (auto done = paragraph::edit_picture(doc, index, placement, edit); !done) return probe::fail(done.error());
    if (auto saved = core::pdf::save_pdf_file(doc, a[1], std::nullopt); !saved) return probe::fail(saved.error());
    return 0;
}

// The boxes of the page's re-read (page numbers from 1), one "x0 y0 x1 y1" line each.
int cmd_painted_boxes(const Args& args) {
    if (args.positional.size() != 2) return probe::usage();
    const auto page = number(args.positional[1]);
    // As above, page 0 has to be refused before 1 is taken off.
    if (!page || *page < 1) return probe::usage();
    auto opened = core::pdf::open_pdf_file(args.positional[0]);
    if (!opened) return probe::fail(opened.error());
    auto reread = paragraph::reread_page(opened->document, static_cast<std::size_t>(*page) - 1);
    if (!reread) return probe::fail(reread.error());
    for (const auto& b : reread->painted_boxes)
        std::printf("%s %s %s %s\n", core::pdf::write_number(b.x0).c_str(), core::pdf::write_number(b.y0).c_str(),
                    core::pdf::write_number(b.x1).c_str(), core::pdf::write_number(b.y1).c_str());
    return 0;
}

probe::Registration painted_boxes_command({"painted-boxes", "FILE PAGE", cmd_painted_boxes});
probe::Registration paragraphs_command({"paragraphs", "FILE PAGE", cmd_paragraphs});
// The words listed for each action must agree with the argument counts tested in cmd_picture_edit,
// which include the five before them: 7 for move, 8 for scale, 6 for rotate, mirror and replace, 9
// for crop, 5 for delete.
probe::Registration picture_edit_command(
    {"picture-edit",
     "IN OUT PAGE ID move DX DY | scale S AX AY | rotate left|right | mirror lr|tb | crop X0 Y0 X1 Y1 | replace "
     "PICTURE | delete",
     cmd_picture_edit});

}  // namespace
