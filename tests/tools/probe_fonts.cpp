// Probe commands of the fonts: face lookup and a one-page document with text set in an
// embedded subset font, for checking with pdffonts, pdftotext and mutool.
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"
#include "core/text/text.hpp"
#include "tools/probe.hpp"

#include <cstdio>
#include <cstdlib>

namespace {

using probe::Args;
namespace fonts = core::fonts;
namespace text = core::text;

// Without the option the style is normal. An unknown word gives an empty result, which both
// commands answer with the usage text.
std::optional<fonts::FaceStyle> style_option(const Args& args) {
    std::string style = args.option("style").value_or("normal");
    if (style == "normal") return fonts::FaceStyle::Normal;
    if (style == "italic") return fonts::FaceStyle::Italic;
    if (style == "oblique") return fonts::FaceStyle::Oblique;
    return std::nullopt;
}

std::optional<double> parse_number(const std::string& text) {
    char* end = nullptr;
    double x = std::strtod(text.c_str(), &end);
    // The whole string has to be a number: "12pt" stops at the p and is refused, and in an empty
    // string strtod does not move end at all.
    if (end == text.c_str() || *end) return std::nullopt;
    return x;
}

// The fallback stands in only for an option that is not given. One that is given but does not
// parse comes back empty, so "--width abc" leads to the usage text and not to the default width.
std::optional<double> number_option(const Args& args, const std::string& name, double fallback) {
    auto value = args.option(name);
    return value ? parse_number(*value) : fallback;
}

int cmd_find_face(const Args& args) {
    auto style = style_option(args);
    if (args.positional.size() != 1 || !style) return probe::usage();
    const fonts::InstalledFace* face =
        fonts::font_database().match(args.positional[0], args.option("bold") == "yes", *style);
    if (!face) return probe::fail("family " + args.positional[0] + " is not installed");
    std::printf("name: %s\nfile: %s\nindex: %u\n", face->postscript_name.c_str(), face->file.c_str(), face->index);
    return 0;
}

// The face named on the command line: a font file, else the family, else the sans-serif kind.
std::optional<fonts::FaceData> chosen_face(const Args& args, const std::string& family, fonts::FaceStyle style) {
    bool bold = args.option("bold") == "yes";
    // A font file that was named but cannot be read ends the search here. Falling through to the
    // family would set the text in a face the user did not ask for.
    if (auto file = args.option("font-file")) {
        auto bytes = core::pdf::read_file_bytes(*file);
        if (!bytes) return std::nullopt;
        return fonts::FaceData{args.option("font-name").value_or(family),
                               std::make_shared<const std::string>(std::move(*bytes)), 0};
    }
    if (auto face = fonts::find_face(family, bold, style)) return face;
    return fonts::load_family_font(fonts::FamilyKind::SansSerif, bold, style);
}

// Writes a page with the text, its block's top-left corner an inch from the page's.
int cmd_embed_text(const Args& args) {
    auto style = style_option(args);
    if (args.positional.size() != 4) return probe::usage();
    auto size = parse_number(args.positional[2]);
    auto width = number_option(args, "width", 0);
    auto spacing = number_option(args, "spacing", 1.2);
    std::string align_name = args.option("align").value_or("left");
    // Size has to be above zero, while a width of 0 is allowed and means that lines are not
    // wrapped.
    if (!style || !size || *size <= 0 || !width || !spacing) return probe::usage();
    // Unlike the style, an unknown alignment is not refused and becomes left.
    text::TextAlign align = align_name == "centre" ? text::TextAlign::Centre
                            : align_name == "right" ? text::TextAlign::Right
                                                    : text::TextAlign::Left;

    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    core::pdf::PdfDocument& doc = opened.document;
    auto face = chosen_face(args, args.positional[1], *style);
    if (!face) return probe::fail("cannot read the font file");
    // Kept because the face is moved away in the next statement. The last lines compare it with
    // the name of the font really used, to report a fallback.
    std::string face_name = face->name;
    auto font = fonts::font_or_fallback(doc, std::move(*face));
    if (!font) return probe::fail(font.error());

    // The width goes to both calls under the same condition: above 0 it wraps the lines and sets
    // the block's width, otherwise both work without one.
    std::vector<std::string> lines = fonts::wrap_lines(*font, args.positional[3], *size, *width > 0, *width);
    text::TextBlock block =
        text::draw_text_lines(*font, "MF1", lines, *size, core::content::Colour{0, 0, 0}, align, *spacing,
                              *width > 0 ? std::optional<double>(*width) : std::nullopt);

    // The page's own resources and a new content stream, written directly.
    QPDFObjectHandle page = doc.qpdf().getAllPages().at(0);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    QPDFObjectHandle font_resources = QPDFObjectHandle::newDictionary();
    // The name MF1 must be the one given to draw_text_lines, since the operators select the font
    // by it. The reference is made from the font's id before the font is embedded.
    core::pdf::dict_set_reference(doc, font_resources, "MF1", font->id());
    core::pdf::dict_set_dictionary(resources, "Font", font_resources);
    page.replaceKey("/Resources", resources);
    // Item 3 of the media box is its upper edge, and 72 points make an inch: an upper edge at 792
    // puts the block's top at 720.
    double top = page.getKey("/MediaBox").getArrayItem(3).getNumericValue() - 72;
    // The cm operator moves the origin to the block's corner, so the block's own operators need no
    // page position. The q and Q around them undo the shift afterwards.
    std::string content = "q\n1 0 0 1 72 " + core::pdf::write_number(top) + " cm\n" + block.ops + "Q\n";
    page.replaceKey("/Contents", doc.qpdf().newStream(content));

    // Read before embed, which is called on the moved font. Embedding has to come before save_pdf,
    // or the saved page would refer to a font that was not yet written into the document.
    std::string used_name = font->name();
    if (auto embedded = std::move(*font).embed(doc); !embedded) return probe::fail(embedded.error());
    auto bytes = core::pdf::save_pdf(doc, std::nullopt);
    if (!bytes) return probe::fail(bytes.error());
    if (auto w = core::pdf::write_file_atomically(args.positional[0], *bytes); !w) return probe::fail(w.error());
    std::printf("face: %s\nlines: %zu\nwidth: %s\nheight: %s\nbytes: %zu\n", used_name.c_str(), lines.size(),
                core::pdf::write_number(block.width).c_str(), core::pdf::write_number(block.height).c_str(), bytes->size());
    if (used_name != face_name) std::printf("fallback-from: %s\n", face_name.c_str());
    return 0;
}

// The constructors run before main, which is how the commands become known to the probe without
// being named elsewhere in the code here.
const probe::Registration registrations[] = {
    probe::Registration({"find-face", "FAMILY [--bold yes] [--style normal|italic|oblique]", cmd_find_face}),
    probe::Registration({"embed-text",
                         "OUT FAMILY SIZE TEXT [--bold yes] [--style S] [--align left|centre|right] [--width W] "
                         "[--spacing S] [--font-file PATH [--font-name NAME]]",
                         cmd_embed_text}),
};

}  // namespace
