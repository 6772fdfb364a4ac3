/*
 * Makes PDF comment annotations (text markup, shapes, ink, notes, text boxes) and links, and later
 * changes their text or draws them again. An add function finds the page, fills in a dictionary
 * from new_annotation and ends in add_annotation, with an appearance stream for everything but
 * links. Text boxes are the one kind redrawn on a text change: redraw_text_box recovers the size
 * from DA, the border colour from the old appearance and the turn from Rotate, so it depends on
 * what add_text_box wrote. build_comment_appearance goes the other way, collecting an annotation's
 * entries, letting the renderer draw them and storing the result as AP. The address helpers
 * complete what a user typed and pick out the addresses that can be opened.
 */
#include "core/annots/comments.hpp"

#include <cctype>

#include "core/base/utf.hpp"
#include "core/content/picture.hpp"
#include "core/pdf/date.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/text/text.hpp"

#include <algorithm>
#include <cmath>

namespace core::annots {

using content::Operator;

namespace {

using content::Colour;
using pdf::Point;

// Three numbers make a C or IC array an RGB colour; an array of one or four would be read as grey
// or CMYK.
QPDFObjectHandle colour_array(const Colour& c) {
    auto array = QPDFObjectHandle::newArray();
    array.appendItem(pdf::single_real(c.red));
    array.appendItem(pdf::single_real(c.green));
    array.appendItem(pdf::single_real(c.blue));
    return array;
}

QPDFObjectHandle number_array(std::initializer_list<double> values) {
    auto array = QPDFObjectHandle::newArray();
    for (double v : values) array.appendItem(pdf::number_object(v));
    return array;
}

std::string n(double v) { return pdf::write_number(v); }


// qpdf gives object and generation numbers as int, while the annotation builders take them as
// unsigned 32-bit and 16-bit values, so the casts are kept here.
struct PageRef {
    pdf::ObjectId id;
    std::uint32_t number() const { return static_cast<std::uint32_t>(id.getObj()); }
    std::uint16_t generation() const { return static_cast<std::uint16_t>(id.getGen()); }
};

// Turns a page index into the page's object id and passes on the error when page_id finds none, so
// callers stop before they build anything.
pdf::CoreResult<PageRef> find_page(pdf::PdfDocument& doc, std::size_t page) {
    auto id = pdf::page_id(doc, page);
    if (!id) return std::unexpected(id.error());
    return PageRef{*id};
}

// The annotation made of its dictionary, appearance content and resources.
pdf::CoreResult<pdf::ObjectId> finish(pdf::PdfDocument& doc, const PageRef& page, QPDFObjectHandle annotation,
                                      const pdf::Rect& rect, std::string content, QPDFObjectHandle resources, bool group) {
    // The appearance is made first because add_annotation needs its id for AP /N. The same
    // rectangle serves as BBox here and as the annotation's Rect in the callers; with the two
    // equal and no Matrix, a viewer neither scales nor shifts the drawing.
    auto appearance = appearance_stream(doc, rect, std::move(content), resources, group);
    return add_annotation(doc, page.number(), page.generation(), annotation, appearance);
}

render::Rgb rgb(const Colour& c) { return {c.red, c.green, c.blue}; }

// A drawing in page space with the resources it needs.
struct Look {
    // Complete content, with its colour and any graphics state already selected; finish writes it
    // to the stream as it is.
    std::string content;
    QPDFObjectHandle resources;
};

// A highlight is laid over the text at 0.45 and multiplied, so the words stay legible.
Look markup_look(MarkupKind kind, const std::vector<Quad>& quads, const Colour& colour) {
    // Markup other than a highlight keeps this empty start: no graphics state, so its lines are
    // stroked opaque.
    AppearanceStart start{QPDFObjectHandle::newDictionary(), ""};
    if (kind == MarkupKind::Highlight) {
        // The prefix selects the graphics state held in the resources, so both must come from the
        // same call. The 0.45 has to match the CA entry add_text_markup writes.
        start = opacity_ext_gstate(0.45, true);
        start.prefix += render::fill_rgb_op(rgb(colour));
    } else {
        // Only the highlight is filled; the other kinds are stroked, so the colour must be set
        // with the stroking operator or their lines would come out black.
        start.prefix += render::stroke_rgb_op(rgb(colour));
    }
    std::string content = std::move(start.prefix);
    // One colour setting at the front serves all the quads, so several lines of selected text
    // become one annotation with one drawing.
    for (const auto& q : quads)
        content += render::markup_drawing(kind, {PathPoint{q[0].x, q[0].y}, PathPoint{q[1].x, q[1].y},
                                                 PathPoint{q[2].x, q[2].y}, PathPoint{q[3].x, q[3].y}});
    return {std::move(content), start.resources};
}

// The returned text must hold its own painting operators, since add_shape appends nothing to it.
// The rectangle becomes both Rect and BBox, and a BBox clips, so the line width is passed in for
// its computation.
std::pair<std::string, pdf::Rect> shape_path(ShapeKind kind, PathPoint start, PathPoint end, const ShapeStyle& style) {
    auto [path, r] = render::shape_path(kind, start, end, style.width, style.fill.has_value(), rgb(style.stroke));
    return {path, pdf::Rect{r.x0, r.y0, r.x1, r.y1}};
}

// The box in page space together with the appearance drawn for it; add_text_box uses the rectangle
// as Rect so that it equals the stream's BBox.
struct TextBoxLook {
    pdf::Rect rect;
    pdf::ObjectId appearance;
};

// The text box's appearance: background, border and the wrapped text, drawn in the box's own
// system (origin at its top-left corner as displayed, y upwards).
pdf::CoreResult<TextBoxLook> text_box_appearance(pdf::PdfDocument& doc, const pdf::PageGeometry& geometry,
                                                 const pdf::Rect& box, std::string_view text, double size,
                                                 const Colour& border) {
    auto font = fonts::font_or_fallback(doc, fonts::load_family_font(fonts::FamilyKind::SansSerif, false,
                                                                     fonts::FaceStyle::Normal));
    if (!font) return std::unexpected(font.error());
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    // The box comes in view space, as the page is displayed, while Rect and BBox are in page
    // space. On a page turned by 90 degrees the width and height change places here, but w and h
    // above stay as displayed.
    const pdf::Rect rect = pdf::page_box(geometry, box);
    // Text keeps 3 units free on each side, so a box 100 wide wraps at 94. The floor of 4 keeps
    // the wrap width positive: a box 5 wide would otherwise give -1.
    auto lines = fonts::wrap_lines(*font, text, size, true, std::max(w - 6, 4.0));
    auto block = text::draw_text_lines(*font, "F0", lines, size, Colour{0, 0, 0}, text::TextAlign::Left, 1.2,
                                       std::nullopt);
    // From here the origin is the box's top-left corner with y upwards, so the box runs from 0
    // down to -h. The q opened here is closed by the Q after the text, which also ends the clip.
    std::string content = "q\n" + content::matrix_operator(content::view_to_page_matrix(geometry, box.x0, box.y0, 0));
    content += text::fill_colour_op(Colour{1, 1, 0.86f}) + "0 " + n(-h) + " " + n(w) + " " + n(h) + " re\nf\n";
    content += text::stroke_colour_op(border) + "1 w\n0.5 " + n(0.5 - h) + " " + n(w - 1) + " " + n(h - 1) + " re\nS\n";
    // The clip is set to the full box before the move by 3 and -3, so text that is too long may
    // run into the padding but not beyond the box. It comes after the border is stroked, and "n"
    // ends the path without painting it.
    content += "0 " + n(-h) + " " + n(w) + " " + n(h) + " re\nW n\n1 0 0 1 3 -3 cm\n" + block.ops + "Q\n";
    // embed is called on the moved font and uses it up, so the id, like the wrapping and the
    // drawing above, has to be taken before that call.
    const auto font_id = font->id();
    if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
    auto fonts = QPDFObjectHandle::newDictionary();
    // The key must be the name given to draw_text_lines, "F0", or the text operators would refer
    // to a font the resources do not hold.
    fonts.replaceKey("/F0", doc.qpdf().getObject(font_id));
    auto resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    return TextBoxLook{rect, appearance_stream(doc, rect, std::move(content), resources, false)};
}

// The first colour a stream strokes with, which our text boxes use for their border.
std::optional<Colour> first_stroke_colour(QPDFObjectHandle appearance) {
    try {
        // An annotation without a normal appearance arrives here as null, and one with several
        // states as a dictionary; neither has a colour to read.
        if (!appearance.isStream()) return std::nullopt;
        auto data = pdf::buffer_string(appearance.getStreamData(qpdf_dl_generalized));
        // The border is stroked ahead of the text in text_box_appearance, so the first usable RG
        // is the border's. An RG whose operands are not three numbers is passed over and the
        // search goes on.
        for (const auto& op : content::parse_content(std::string_view(data))) {
            if (op.op != Operator::RG || op.operands.size() != 3) continue;
            auto r = op.operands[0].number(), g = op.operands[1].number(), b = op.operands[2].number();
            if (r && g && b) return Colour{float(*r), float(*g), float(*b)};
        }
    } catch (const std::exception&) {
        // No colour found: the caller's default stands.
    }
    return std::nullopt;
}

// The size of "/Helv 11 Tf ..."; nothing when DA names none.
std::optional<double> appearance_size(QPDFObjectHandle annotation) {
    auto da = pdf::follow_references(annotation.getKey("/DA"));
    if (!da.isString()) return std::nullopt;
    auto text = da.getStringValue();
    // A size of 0, which in DA means that the viewer chooses the size, does not count as one. The
    // caller then falls back to its own default.
    for (const auto& op : content::parse_content(std::string_view(text)))
        if (op.op == Operator::Tf && op.operands.size() == 2 && op.operands[1].number() && *op.operands[1].number() > 0)
            return *op.operands[1].number();
    return std::nullopt;
}

// The page an annotation sits on: its P when that lists it, else the first page whose Annots
// does.
std::optional<pdf::ObjectId> page_of(pdf::PdfDocument& doc, QPDFObjectHandle annotation, pdf::ObjectId id) {
    // P is optional and can name a page that no longer lists the annotation, so it is trusted only
    // after a look into that page's Annots. It also spares the walk over all pages in the usual
    // case.
    auto p = annotation.getKey("/P");
    if (p.isIndirect() && p.isDictionary()) {
        auto listed = pdf::page_annot_ids(doc, p.getObjGen());
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) return p.getObjGen();
    }
    for (auto page : pdf::page_ids(doc)) {
        auto listed = pdf::page_annot_ids(doc, page);
        if (std::find(listed.begin(), listed.end(), id) != listed.end()) return page;
    }
    return std::nullopt;
}

// Draws a text box again with its new text, keeping its box, size and border colour.
pdf::CoreResult<void> redraw_text_box(pdf::PdfDocument& doc, QPDFObjectHandle annotation, pdf::ObjectId id,
                                      std::string_view text) {
    // Rect is in page space, while text_box_appearance wants the box as displayed, so it is
    // converted back through the geometry below.
    auto rect = pdf::read_rect(annotation.getKey("/Rect"));
    auto page = page_of(doc, annotation, id);
    if (!rect || !page) return {};  // nowhere to draw it: only the text changes
    auto geometry = pdf::page_geometry(doc, *page);
    // The box keeps the turn it was made with, even if the page's own rotation has changed since:
    // Rotate replaces the page's value, and a missing entry means 0, which is when add_text_box
    // leaves it out.
    auto turn = pdf::number_value(annotation.getKey("/Rotate"));
    int rotation = turn ? static_cast<int>(std::lround(*turn)) % 360 : 0;
    // The remainder keeps the sign of the number, so -90 becomes 270, while 450 was already
    // brought to 90 above.
    geometry.rotation = rotation < 0 ? rotation + 360 : rotation;
    const pdf::Rect box = pdf::view_box(geometry, {rect->x0, rect->y0, rect->x1, rect->y1});
    auto ap = pdf::follow_references(annotation.getKey("/AP"));
    // The old appearance is fetched before AP is replaced, because the border colour is stored
    // nowhere else in the annotation.
    auto old = ap.isDictionary() ? pdf::follow_references(ap.getKey("/N")) : QPDFObjectHandle::newNull();
    // Where the entries give no answer, the text is set at 11 and the border is drawn black.
    auto look = text_box_appearance(doc, geometry, box, text, appearance_size(annotation).value_or(11),
                                    first_stroke_colour(old).value_or(Colour{0, 0, 0}));
    if (!look) return std::unexpected(look.error());
    // A whole new AP dictionary is set, so rollover or down appearances that still show the old
    // text go with the old one.
    auto fresh = QPDFObjectHandle::newDictionary();
    fresh.replaceKey("/N", doc.qpdf().getObject(look->appearance));
    annotation.replaceKey("/AP", fresh);
    return {};
}

using pdf::guarded;

// What another program's comment says about its drawing.
render::CommentEntries comment_entries(QPDFObjectHandle annotation) {
    // Entries that are missing or of another kind leave their field empty or at its default; the
    // renderer decides what can still be drawn.
    render::CommentEntries e;
    e.subtype = pdf::name_entry(annotation, "/Subtype").value_or("");
    e.rect = pdf::read_rect(annotation.getKey("/Rect"));
    e.quad_points = pdf::numbers_in(annotation.getKey("/QuadPoints"));
    e.line = pdf::numbers_in(annotation.getKey("/L"));
    e.vertices = pdf::numbers_in(annotation.getKey("/Vertices"));
    auto list = pdf::follow_references(annotation.getKey("/InkList"));
    if (list.isArray())
        for (auto& item : list.getArrayAsVector()) e.ink_list.push_back(pdf::numbers_in(item));
    e.colour = pdf::numbers_in(annotation.getKey("/C"));
    e.interior = pdf::numbers_in(annotation.getKey("/IC"));
    auto ends = pdf::follow_references(annotation.getKey("/LE"));
    // LE holds the endings of the start and the end point in that order; only the second is read,
    // which is where add_shape puts its arrow head.
    if (ends.isArray() && ends.getArrayNItems() >= 2) e.line_end = pdf::name_value(ends.getArrayItem(1)).value_or("");
    auto bs = pdf::follow_references(annotation.getKey("/BS"));
    auto border = pdf::numbers_in(annotation.getKey("/Border"));
    // BS takes precedence over the older Border array, whose third number is the width after two
    // corner radii. [0 0 2] gives 2, and with neither entry the default width stands.
    if (auto w = pdf::number_entry(bs, "/W"))
        e.border_width = *w;
    else if (border.size() >= 3)
        e.border_width = border[2];
    e.opacity = pdf::number_entry(annotation, "/CA");
    e.name = pdf::name_entry(annotation, "/Name").value_or("");
    e.contents = pdf::text_entry(annotation, "/Contents").value_or("");
    auto da = pdf::follow_references(annotation.getKey("/DA"));
    if (da.isString()) e.appearance = da.getStringValue();
    // Clamped while still a wide integer, so the narrowing to int cannot change it: -1 becomes 0
    // and 7 becomes 2. The result is later used as a text alignment.
    if (auto q = pdf::integer_entry(annotation, "/Q")) e.quadding = static_cast<int>(std::clamp<long long>(*q, 0, 2));
    return e;
}

// Another program's text box as the renderer draws it without an appearance: the drawing's
// fill and frame, its lines set in an embedded sans-serif face that has their characters.
pdf::CoreResult<bool> text_box_look(pdf::PdfDocument& doc, QPDFObjectHandle annotation) {
    auto look = render::comment_look(comment_entries(annotation));
    // False means there is nothing to draw and the annotation is left untouched; an error is kept
    // for a font that cannot be loaded or embedded.
    if (!look) return false;
    std::vector<std::string> lines;
    std::string all;
    for (const auto& line : look->text_lines) {
        std::string utf8;
        for (char32_t c : line.text) base::append_utf8(utf8, c);
        // The text of all lines is gathered so that one face can be chosen for the whole box; when
        // none is found for it, the base face is used.
        all += utf8 + "\n";
        lines.push_back(std::move(utf8));
    }
    const fonts::FaceData base = fonts::load_family_font(fonts::FamilyKind::SansSerif, false, fonts::FaceStyle::Normal);
    auto font = fonts::font_or_fallback(doc, fonts::face_for_text(base, "sans-serif", all).value_or(base));
    if (!font) return std::unexpected(font.error());
    const double size = look->text_size;
    // The font's ascender in text units: 800 of 1000 units at size 10 gives 8. It has to be read
    // before embed uses up the font.
    const double ascent = size * font->ascender() / font->units_per_em();
    const Colour colour{look->text_colour[0], look->text_colour[1], look->text_colour[2]};
    std::string content = look->content;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The renderer has already broken the lines and placed each one, so every line is drawn as
        // a block of its own and the factor 1.2 never separates two lines. The cast needs
        // text_align and TextAlign to number their values alike.
        auto block = text::draw_text_lines(*font, "F0", {lines[i]}, size, colour,
                                           static_cast<text::TextAlign>(look->text_align), 1.2, look->text_width);
        // Each block is raised by the ascent above the line's y, and its own q and Q keep one
        // line's move from adding to the next.
        content += "q\n1 0 0 1 " + n(look->text_x) + " " + n(look->text_lines[i].y + ascent) + " cm\n" + block.ops + "Q\n";
    }
    auto resources = QPDFObjectHandle::newDictionary();
    // Only the resources are taken, not the prefix, so the state takes effect where the renderer's
    // content selects it by name. This must come before Font is added, because it replaces the
    // whole dictionary.
    if (look->opacity < 0.999) resources = opacity_ext_gstate(look->opacity, false).resources;
    const auto font_id = font->id();
    if (auto embedded = std::move(*font).embed(doc); !embedded) return std::unexpected(embedded.error());
    auto fonts_dict = QPDFObjectHandle::newDictionary();
    fonts_dict.replaceKey("/F0", doc.qpdf().getObject(font_id));
    resources.replaceKey("/Font", fonts_dict);
    const auto& box = look->bbox;
    auto appearance = appearance_stream(doc, pdf::Rect{box.x0, box.y0, box.x1, box.y1}, std::move(content), resources,
                                        look->group);
    auto ap = QPDFObjectHandle::newDictionary();
    ap.replaceKey("/N", doc.qpdf().getObject(appearance));
    annotation.replaceKey("/AP", ap);
    return true;
}

// Plain ranges, so the answer does not depend on the locale as that of std::isalpha does.
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// The names are the Subtype values of the PDF standard, without the slash. The return after the
// switch covers a value outside the enumeration.
std::string_view subtype_of(MarkupKind kind) {
    switch (kind) {
        case MarkupKind::Highlight: return "Highlight";
        case MarkupKind::Underline: return "Underline";
        case MarkupKind::StrikeOut: return "StrikeOut";
        case MarkupKind::Squiggly: return "Squiggly";
    }
    return "Highlight";
}

std::string_view subtype_of(ShapeKind kind) {
    switch (kind) {
        case ShapeKind::Rectangle: return "Square";
        case ShapeKind::Ellipse: return "Circle";
        // PDF has no arrow subtype: an arrow is a Line with a line ending, so only the LE entry
        // written by add_shape tells the two apart.
        case ShapeKind::Line:
        case ShapeKind::Arrow: return "Line";
    }
    return "Square";
}

pdf::CoreResult<pdf::ObjectId> add_text_markup(pdf::PdfDocument& doc, std::size_t page, MarkupKind kind,
                                               const std::vector<Quad>& quads, const Colour& colour,
                                               std::string_view author) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        // Checked before anything is computed: with no quads the box would remain kNoBounds and
        // give a meaningless Rect.
        if (quads.empty()) return std::unexpected(pdf::CoreError::invalid("select some text first"));
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        pdf::Rect box = pdf::kNoBounds;
        for (const auto& q : quads)
            for (const auto& p : q) box = pdf::unite(box, p);
        // One unit more on each side leaves room for lines drawn along the edge of a quad, since
        // the BBox cuts off what lies outside. Text from x 100 to 200 gets a Rect from 99 to 201.
        const pdf::Rect rect{box.x0 - 1, box.y0 - 1, box.x1 + 1, box.y1 + 1};
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(),
                                         subtype_of(kind), rect, author, "");
        annotation.replaceKey("/C", colour_array(colour));
        auto points = QPDFObjectHandle::newArray();
        // QuadPoints are commonly read as two edges running the same way, not as a walk round the
        // box. The order 3, 2, 0, 1 writes the edge from 3 to 2 and then the one from 0 to 1,
        // while markup_drawing gets the corners as 0 to 3.
        for (const auto& q : quads)
            for (int corner : {3, 2, 0, 1}) {
                points.appendItem(pdf::number_object(q[corner].x));
                points.appendItem(pdf::number_object(q[corner].y));
            }
        annotation.replaceKey("/QuadPoints", points);
        const bool highlight = kind == MarkupKind::Highlight;
        // Tells a viewer that makes its own drawing the same opacity as the appearance uses.
        if (highlight) annotation.replaceKey("/CA", pdf::single_real(0.45));
        auto look = markup_look(kind, quads, colour);
        return finish(doc, *where, annotation, rect, std::move(look.content), look.resources, highlight);
    });
}

pdf::CoreResult<pdf::ObjectId> add_shape(pdf::PdfDocument& doc, std::size_t page, ShapeKind kind, PathPoint start,
                                         PathPoint end, const ShapeStyle& style, std::string_view author) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        auto look = shape_appearance(style);
        auto [path, rect] = shape_path(kind, start, end, style);
        const bool line = kind == ShapeKind::Line || kind == ShapeKind::Arrow;
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(),
                                         subtype_of(kind), rect, author, "");
        annotation.replaceKey("/C", colour_array(style.stroke));
        auto border = QPDFObjectHandle::newDictionary();
        border.replaceKey("/W", pdf::number_object(style.width));
        annotation.replaceKey("/BS", border);
        // The same limit as in shape_appearance, so CA, the transparency group and the graphics
        // state are present together or not at all. At 0.9995 a shape counts as opaque and gets
        // none of them.
        const bool translucent = style.opacity < 0.999;
        if (translucent) annotation.replaceKey("/CA", pdf::single_real(style.opacity));
        if (style.fill) annotation.replaceKey("/IC", colour_array(*style.fill));
        // Start and end must keep their order: LE below gives its first name to the start and its
        // second to the end, so swapping the points would move the arrow head.
        if (line) annotation.replaceKey("/L", number_array({start.first, start.second, end.first, end.second}));
        if (kind == ShapeKind::Arrow) annotation.replaceKey("/LE", QPDFObjectHandle::parse("[/None /ClosedArrow]"));
        return finish(doc, *where, annotation, rect, look.prefix + path, look.resources, translucent);
    });
}

pdf::CoreResult<pdf::ObjectId> add_ink(pdf::PdfDocument& doc, std::size_t page,
                                       const std::vector<std::vector<PathPoint>>& strokes, const ShapeStyle& style,
                                       std::string_view author) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        pdf::Rect box = pdf::kNoBounds;
        auto ink_list = QPDFObjectHandle::newArray();
        // The fill is left out on purpose of the call: strokes are open paths that are only
        // stroked, so a fill in the style has no effect here.
        auto look = shape_appearance(ShapeStyle{std::nullopt, style.width, style.opacity, style.stroke});
        std::string content = std::move(look.prefix);
        for (const auto& stroke : strokes) {
            // Skipped for both InkList and the content, so the two keep describing the same
            // strokes.
            if (stroke.empty()) continue;
            auto points = QPDFObjectHandle::newArray();
            for (auto [x, y] : stroke) {
                points.appendItem(pdf::number_object(x));
                points.appendItem(pdf::number_object(y));
                box = pdf::unite(box, pdf::Point{x, y});
            }
            ink_list.appendItem(points);
            content += ink_path(stroke) + "S\n";
        }
        // Holds for no strokes as well as for empty ones only. It must come before the margin is
        // applied, because the box is still kNoBounds then.
        if (ink_list.getArrayNItems() == 0) return std::unexpected(pdf::CoreError::invalid("draw something first"));
        // Half the line lies outside its points, and round caps reach as far beyond the ends; one
        // unit is added to that. A width of 4 gives a margin of 3.
        const double margin = style.width * 0.5 + 1;
        const pdf::Rect rect{box.x0 - margin, box.y0 - margin, box.x1 + margin, box.y1 + margin};
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(), "Ink", rect,
                                         author, "");
        annotation.replaceKey("/C", colour_array(style.stroke));
        auto border = QPDFObjectHandle::newDictionary();
        border.replaceKey("/W", pdf::number_object(style.width));
        annotation.replaceKey("/BS", border);
        const bool translucent = style.opacity < 0.999;
        if (translucent) annotation.replaceKey("/CA", pdf::single_real(style.opacity));
        annotation.replaceKey("/InkList", ink_list);
        return finish(doc, *where, annotation, rect, std::move(content), look.resources, translucent);
    });
}

pdf::CoreResult<pdf::ObjectId> add_note(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                        std::string_view text, const Colour& colour, std::string_view author) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        // The given point is the note's top-left corner in page space, and the icon measures 20 by
        // 20: (100, 700) gives the Rect 100, 680, 120, 700.
        const pdf::Rect rect{std::min(x, x + 20), std::min(y, y - 20), std::max(x, x + 20), std::max(y, y - 20)};
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(), "Text", rect,
                                         author, text);
        annotation.replaceKey("/C", colour_array(colour));
        annotation.replaceKey("/Name", QPDFObjectHandle::newName("/Comment"));
        // Replaces the 4 that new_annotation set; 28 is 4 + 8 + 16. The icon thus keeps its size
        // and stays upright when the page is zoomed or turned.
        annotation.replaceKey("/F", QPDFObjectHandle::newInteger(28));  // Print, NoZoom, NoRotate
        annotation.replaceKey("/Open", QPDFObjectHandle::newBool(false));
        // The icon is drawn from the lower-left corner of the Rect and needs no fonts or graphics
        // states, hence the empty resources.
        return finish(doc, *where, annotation, rect, render::note_icon(rect.x0, rect.y0, rgb(colour)),
                      QPDFObjectHandle::newDictionary(), false);
    });
}

pdf::CoreResult<pdf::ObjectId> add_text_box(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& box,
                                            std::string_view text, double size, const Colour& border,
                                            std::string_view author) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        // The box is in view space, unlike the points of shapes and ink, so the page's geometry
        // with its rotation is needed to place it.
        auto geometry = pdf::page_geometry(doc, where->id);
        auto look = text_box_appearance(doc, geometry, box, text, size, border);
        if (!look) return std::unexpected(look.error());
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(), "FreeText",
                                         look->rect, author, text);
        // appearance_size reads the size back from this string when the text changes, so the size
        // must stay in front of Tf. Helv is only the name in DA; the appearance uses the embedded
        // font.
        annotation.replaceKey("/DA", QPDFObjectHandle::newString("/Helv " + n(size) + " Tf 0 0 0 rg"));
        // For a FreeText annotation C is the background, not the border, so it must match the fill
        // in text_box_appearance.
        annotation.replaceKey("/C", colour_array(Colour{1, 1, 0.86f}));
        annotation.replaceKey("/BS", QPDFObjectHandle::parse("<< /W 1 >>"));
        // Records which way up the text was drawn, so that redraw_text_box can restore it; without
        // the entry it assumes 0.
        if (geometry.rotation != 0) annotation.replaceKey("/Rotate", QPDFObjectHandle::newInteger(geometry.rotation));
        return add_annotation(doc, where->number(), where->generation(), annotation, look->appearance);
    });
}

pdf::CoreResult<std::string> complete_web_address(std::string_view address) {
    auto trimmed = std::string(base::trim_unicode_white_space(address));
    if (trimmed.empty()) return std::unexpected(pdf::CoreError::invalid("enter a web address"));
    // "example.com:8080/x" holds a colon but no scheme: only letters before "://" make one.
    std::size_t letters = 0;
    while (letters < trimmed.size() && ascii_letter(trimmed[letters])) ++letters;
    bool scheme = letters > 0 && trimmed.compare(letters, 3, "://") == 0;
    // "mailto:" has no slashes and needs a test of its own. Only a copy is put in lower case, so
    // the address is returned as typed; anything under seven characters cannot hold the prefix.
    if (trimmed.size() >= 7) {
        std::string head = trimmed.substr(0, 7);
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
        scheme = scheme || head == "mailto:";
    }
    return scheme ? trimmed : "https://" + trimmed;
}

pdf::CoreResult<pdf::ObjectId> add_link(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                        const LinkTarget& target) {
    return guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto where = find_page(doc, page);
        if (!where) return std::unexpected(where.error());
        // Author and text are empty, so the dictionary gets neither T nor Contents.
        auto annotation = new_annotation(highest_object_number(doc), where->number(), where->generation(), "Link", rect,
                                         "", "");
        // Without this entry a viewer would draw the default border, one unit wide, round the
        // link.
        annotation.replaceKey("/Border", QPDFObjectHandle::parse("[0 0 0]"));
        annotation.replaceKey("/H", QPDFObjectHandle::newName("/I"));
        // The target is either a 0-based page index or an address. Both branches can fail, and
        // they do so before the annotation is attached to the page.
        if (const auto* index = std::get_if<std::uint64_t>(&target)) {
            auto destination = pdf::page_id(doc, *index);
            if (!destination) return std::unexpected(destination.error());
            auto dest = QPDFObjectHandle::newArray();
            // The destination refers to the page object, not to its number, so it still leads to
            // the same page after others are inserted or moved.
            dest.appendItem(doc.qpdf().getObject(*destination));
            dest.appendItem(QPDFObjectHandle::newName("/Fit"));
            annotation.replaceKey("/Dest", dest);
        } else {
            auto address = complete_web_address(std::get<std::string>(target));
            if (!address) return std::unexpected(address.error());
            auto action = QPDFObjectHandle::newDictionary();
            action.replaceKey("/Type", QPDFObjectHandle::newName("/Action"));
            action.replaceKey("/S", QPDFObjectHandle::newName("/URI"));
            action.replaceKey("/URI", QPDFObjectHandle::newString(*address));
            annotation.replaceKey("/A", action);
        }
        return add_annotation(doc, where->number(), where->generation(), annotation, std::nullopt);
    });
}

pdf::CoreResult<void> set_comment_text(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view text) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto annotation = doc.qpdf().getObject(id);
        // A number that belongs to no object yields null, which ends here as an error too.
        if (!annotation.isDictionary()) return std::unexpected(pdf::type_error("Dictionary", annotation));
        // Both entries are set before a text box is redrawn. If the redraw fails they are already
        // changed, and it is the surrounding edit transaction that puts them back.
        annotation.replaceKey("/Contents", pdf::string_to_pdf_text(text));
        annotation.replaceKey("/M", QPDFObjectHandle::newString(pdf::pdf_date_now()));
        auto subtype = annotation.getKey("/Subtype");
        // The page shows the appearance, not Contents: a text box must show what it now says.
        if (subtype.isName() && subtype.getName() == "/FreeText") return redraw_text_box(doc, annotation, id, text);
        return {};
    });
}

pdf::CoreResult<bool> build_comment_appearance(pdf::PdfDocument& doc, pdf::ObjectId id) {
    return guarded([&]() -> pdf::CoreResult<bool> {
        auto annotation = doc.qpdf().getObject(id);
        // Unlike set_comment_text this reports false, not an error: there is no comment to draw,
        // and the caller can go on.
        if (!annotation.isDictionary()) return false;
        // Drawn as the renderer shows it, so that flattening or printing it changes nothing seen.
        if (pdf::name_entry(annotation, "/Subtype") == "FreeText") return text_box_look(doc, annotation);
        auto look = render::comment_look(comment_entries(annotation));
        if (!look) return false;
        const auto& box = look->bbox;
        // Rect has to follow the box the drawing really covers, because a viewer fits the BBox
        // into Rect and would otherwise shift or scale the result.
        if (look->rect_changed) annotation.replaceKey("/Rect", pdf::rect_to_array(box));
        auto resources = QPDFObjectHandle::newDictionary();
        if (look->opacity < 0.999 || look->multiply) resources = opacity_ext_gstate(look->opacity, look->multiply).resources;
        if (look->helvetica) {
            // Helvetica-Bold is one of the standard PDF fonts and needs no embedded file. The key
            // must be the font name the renderer's content uses.
            auto fonts = QPDFObjectHandle::newDictionary();
            fonts.replaceKey("/Helv", QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold "
                                                              "/Encoding /WinAnsiEncoding >>"));
            resources.replaceKey("/Font", fonts);
        }
        auto appearance = appearance_stream(doc, pdf::Rect{box.x0, box.y0, box.x1, box.y1}, std::move(look->content),
                                            resources, look->group);
        auto ap = QPDFObjectHandle::newDictionary();
        ap.replaceKey("/N", doc.qpdf().getObject(appearance));
        annotation.replaceKey("/AP", ap);
        // AS picks one of several named states below N. N is now a single stream, so an old choice
        // no longer has anything to refer to.
        annotation.removeKey("/AS");
        return true;
    });
}

std::optional<std::string> openable_address_text(std::string_view address) {
    for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
        if (address.size() <= scheme.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(address[i])) == scheme[i];
        if (!same) continue;
        std::string text(scheme);
        for (char c : address.substr(scheme.size())) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7f) {
                static constexpr char kHex[] = "0123456789ABCDEF";
                text += '%';
                text += kHex[byte >> 4];
                text += kHex[byte & 15];
            } else {
                text += c;
            }
        }
        return text;
    }
    return std::nullopt;
}

bool openable_address(std::string_view address) { return openable_address_text(address).has_value(); }

}  // namespace core::annots
