// The comments the program makes: text markup over selected text, shapes, sticky notes,
// text boxes and links, each with its own appearance stream so that every viewer draws it
// alike, and the replacement of a comment's text. Each runs inside an edit transaction.
#pragma once

#include "core/annots/annots.hpp"
#include "core/render/look.hpp"
#include "core/render/render.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::annots {

using render::MarkupKind;
using render::ShapeKind;

// "Highlight", "Underline", "StrikeOut", "Squiggly"; "Square", "Circle", "Line".
std::string_view subtype_of(MarkupKind kind);
std::string_view subtype_of(ShapeKind kind);

// Page-space quadrilaterals of selected runs: lower start, lower end, upper end, upper start.
using Quad = render::Quad;

// A markup annotation over the runs, in the given order. No runs: "select some text first".
pdf::CoreResult<pdf::ObjectId> add_text_markup(pdf::PdfDocument& doc, std::size_t page, MarkupKind kind,
                                               const std::vector<Quad>& quads, const content::Colour& colour,
                                               std::string_view author);

// A shape dragged from `start` to `end` (page space). The stroke stays inside the dragged box.
pdf::CoreResult<pdf::ObjectId> add_shape(pdf::PdfDocument& doc, std::size_t page, ShapeKind kind, PathPoint start,
                                         PathPoint end, const ShapeStyle& style, std::string_view author);

// Freehand strokes (page space) as one Ink annotation: InkList, C, BS, and an appearance
// drawing each stroke with round caps and joins. No strokes or only empty ones: "draw something first".
pdf::CoreResult<pdf::ObjectId> add_ink(pdf::PdfDocument& doc, std::size_t page,
                                       const std::vector<std::vector<PathPoint>>& strokes, const ShapeStyle& style,
                                       std::string_view author);

// A sticky note whose 20-point icon hangs down and right from the page-space anchor.
pdf::CoreResult<pdf::ObjectId> add_note(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                        std::string_view text, const content::Colour& colour, std::string_view author);

// A text box over the view-space box (left, top, right, bottom: the page as displayed, y
// downwards), its text reading upright on the displayed page.
pdf::CoreResult<pdf::ObjectId> add_text_box(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& box,
                                            std::string_view text, double size, const content::Colour& border,
                                            std::string_view author);

// A page index (0-based) or a web address.
using LinkTarget = std::variant<std::uint64_t, std::string>;

// The address as stored: trimmed, and "https://" put in front unless it starts with a scheme
// (letters followed by "://") or "mailto:". Empty: "enter a web address".
pdf::CoreResult<std::string> complete_web_address(std::string_view address);

pdf::CoreResult<pdf::ObjectId> add_link(pdf::PdfDocument& doc, std::size_t page, const pdf::Rect& rect,
                                        const LinkTarget& target);

// Sets Contents (also when empty) and M. A text box's appearance is drawn again with the new
// text; every other comment keeps its appearance.
pdf::CoreResult<void> set_comment_text(pdf::PdfDocument& doc, pdf::ObjectId annotation, std::string_view text);

// Gives a comment made by another program, which carries no appearance of its own, the one
// this program draws for its kind from its entries (QuadPoints, L, InkList, Vertices, C, IC,
// BS, CA, Contents), and sets AP N to it. A rectangle of no size becomes the drawing's
// extent; a note's becomes its 20-point icon at the top-left corner. False when the kind is
// not one drawn here or the entries give nothing to draw.
pdf::CoreResult<bool> build_comment_appearance(pdf::PdfDocument& doc, pdf::ObjectId annotation);

// What may be handed to the system's opener: http, https and mailto addresses only, the
// scheme in any case. The address as handed on: the scheme in lower case and control
// characters (a raw line break, a tab) percent-encoded; nothing for any other address.
std::optional<std::string> openable_address_text(std::string_view address);
bool openable_address(std::string_view address);

}  // namespace core::annots
