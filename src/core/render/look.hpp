// The drawings this program gives its comments, as content-stream text in page space: the
// pieces its builders draw new comments with, and the whole drawing of a comment read from
// its dictionary's entries. Both object models read the entries into the same record, so a
// comment without an appearance looks alike on screen, in print and when flattened.
#pragma once

#include "core/pdf/geometry.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::render {

using PathPoint = std::pair<double, double>;
using Rgb = std::array<float, 3>;

enum class MarkupKind : std::uint8_t { Highlight = 0, Underline = 1, StrikeOut = 2, Squiggly = 3 };
enum class ShapeKind : std::uint8_t { Rectangle = 0, Ellipse = 1, Line = 2, Arrow = 3 };

// A freehand stroke as path operators: through its first and last points, smoothed with
// curves through the midpoints in between; one point is a tiny line (a dot with round
// caps). No painting operator; empty for no points.
std::string ink_path(const std::vector<PathPoint>& stroke);

// m to the first point, l to each further one, h when closed. No painting operator.
std::string polyline_path(const std::vector<PathPoint>& points, bool closed);

std::string fill_rgb_op(const Rgb& colour);
std::string stroke_rgb_op(const Rgb& colour);

// One quadrilateral of a markup (lower start, lower end, upper end, upper start), painted.
std::string markup_drawing(MarkupKind kind, const std::array<PathPoint, 4>& quad);

// The path of a shape dragged from `start` to `end`, painted (filled too when `filled`), and
// the rectangle it needs. The stroke of a rectangle or ellipse stays inside the dragged box;
// a line's rectangle grows by its half width and its arrow head, filled in `stroke`.
std::pair<std::string, pdf::Rect> shape_path(ShapeKind kind, PathPoint start, PathPoint end, double width,
                                                         bool filled, const Rgb& stroke);

// The note icon: a speech bubble with two lines of text, 20 points square from (x, y).
std::string note_icon(double x, double y, const Rgb& colour);

// What a comment's dictionary says about its drawing, references followed.
struct CommentEntries {
    std::string subtype;                          // without the slash: "Square"
    std::optional<pdf::Rect> rect;    // normalised
    std::vector<double> quad_points, line, vertices;
    std::vector<std::vector<double>> ink_list;
    std::vector<double> colour, interior;         // C and IC as given: 1, 3 or 4 components
    std::string line_end;                         // the second name of LE
    std::optional<double> border_width;           // BS W, else the third number of Border
    std::optional<double> opacity;                // CA
    std::string name;                             // Name (a stamp's), without the slash
    std::string contents;                         // Contents as UTF-8 (a text box's text)
    std::string appearance;                       // DA, the default appearance string
    int quadding = 0;                             // Q: 0 left, 1 centre, 2 right
};

// A line of a drawing's text: its characters and its baseline's height in page space.
struct LookLine {
    std::u32string text;
    double y = 0;
};

// A comment's drawing: content in page space for a Form whose BBox is `bbox`. When
// `opacity` is below 0.999 or `multiply` is set, the content starts by selecting /G0, a
// graphics state of that opacity (and the multiply blend).
struct CommentLook {
    std::string content;
    pdf::Rect bbox{};
    double opacity = 1;
    bool multiply = false;
    bool group = false;         // drawn as a transparency group
    bool rect_changed = false;  // bbox is the comment's new Rect (a note's icon, a Rect of no size)
    // The content shows text in /Helv, which the resources name as the standard Helvetica-Bold
    // (WinAnsiEncoding), not embedded.
    bool helvetica = false;
    // Lines of text drawn after the content, in Helvetica at `text_size` in `text_colour`,
    // each character Helvetica lacks in a face that has it; placed in the span from
    // `text_x` `text_width` wide by `text_align` (0 left, 1 centre, 2 right).
    std::vector<LookLine> text_lines;
    double text_size = 12;
    Rgb text_colour{0, 0, 0};
    double text_x = 0, text_width = 0;
    int text_align = 0;
};

// The size a default-appearance string such as "/Helv 11 Tf 0 g" sets; nothing when it
// sets none or a size that is not above 0.
std::optional<double> appearance_text_size(const std::string& da);
// The colour its last g, rg or k sets; nothing when it sets none.
std::optional<Rgb> appearance_text_colour(const std::string& da);

// The drawing of Highlight, Underline, StrikeOut, Squiggly, Square, Circle, Line, Ink,
// Polygon, PolyLine, Caret, Text (note), FreeText and Stamp comments, in the colours, width
// and opacity their entries give, as other readers draw them: a highlight multiplies C
// (black without one) over the text with rounded ends; a caret is a fixed 20 by 14 mark
// in the middle of its rectangle; a text box is filled with C only when it has one, framed
// in its text colour, and shows its Contents wrapped in Helvetica at DA's size and colour
// (12 points, black without them); a stamp shows its Name spelt out in capitals
// ("NotApproved": NOT APPROVED, DRAFT without one) in a frame. A rectangle of no size
// becomes the drawing's extent; a note's becomes its 20-point icon at the top-left corner.
// Nothing when the kind is not one drawn here or the entries give nothing to draw.
std::optional<CommentLook> comment_look(const CommentEntries& entries);

}  // namespace core::render
