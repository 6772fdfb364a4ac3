// Annotations: the builders every comment-like edit makes its annotation with (the common
// dictionary, the appearance Form XObject, the opacity graphics state, attaching to a page,
// the stroke settings of a shape), the readers the view uses, and content placed straight
// into a page (pictures, text blocks, the path text of strokes and polylines).
//
// Everything that changes a document runs inside an edit transaction, which restores the
// whole document when a step fails; nothing here undoes its own earlier steps.
#pragma once

#include "core/content/content.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"
#include "core/render/look.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace core::annots {

// ---- Readers ------------------------------------------------------------------------------

// Page object id to its index in page-tree order; where an id is listed twice, its first
// index. Kept while a document is open: a sorted array, 16 bytes a page, where a map's nodes
// take 64 with the allocator's share.
class PageIndexMap {
public:
    PageIndexMap() = default;
    PageIndexMap(std::initializer_list<std::pair<pdf::ObjectId, std::uint64_t>> entries);
    // Each page at its place in the list.
    explicit PageIndexMap(const std::vector<pdf::ObjectId>& pages);

    std::optional<std::uint64_t> index_of(pdf::ObjectId page) const;
    bool empty() const { return entries_.empty(); }
    void clear() { entries_ = {}; }

private:
    void sort();
    std::vector<std::pair<pdf::ObjectId, std::uint64_t>> entries_;
};

// "page:" and the 1-based page number when the destination is an array whose first element
// refers to one of the pages; nothing for a named destination or anything else.
std::optional<std::string> link_target_text(const PageIndexMap& pages, QPDFObjectHandle destination);


// A string object's bytes as stored; the type error for anything else (references are not
// followed).
pdf::CoreResult<std::string> as_string_bytes(QPDFObjectHandle object);

// ---- Annotation builders --------------------------------------------------------------------

// The common dictionary: Type, Subtype, Rect, P, F 4, M, NM ("plg-" + highest + 1 + "-" +
// date), then T and Contents when not empty. Nothing is added to the document. P holds the
// page's number and generation as a pair until `add_annotation` makes it the reference.
QPDFObjectHandle new_annotation(std::uint32_t highest_object, std::uint32_t page_number, std::uint16_t page_generation,
                                std::string_view subtype, const pdf::Rect& rect, std::string_view author,
                                std::string_view text);

// The document's highest object number, as `new_annotation` wants it.
std::uint32_t highest_object_number(pdf::PdfDocument& doc);

// A new Form XObject with the box as BBox and no Matrix, so its content is written in page
// coordinates; Deflate only when that saves more than its own overhead.
pdf::ObjectId appearance_stream(pdf::PdfDocument& doc, const pdf::Rect& bbox, std::string content,
                                QPDFObjectHandle resources, bool transparency_group);

// Adds the dictionary as a new object (with AP /N when an appearance is given) and appends
// it to the page's Annots, which becomes a direct array of what it held plus the new one.
pdf::CoreResult<pdf::ObjectId> add_annotation(pdf::PdfDocument& doc, std::uint32_t page_number,
                                              std::uint16_t page_generation, QPDFObjectHandle annotation,
                                              std::optional<pdf::ObjectId> appearance);

// Appends an existing annotation object to the page's Annots, which becomes a direct array
// of every entry it held plus the new reference.
pdf::CoreResult<void> append_page_annot(pdf::PdfDocument& doc, std::uint32_t page_number, std::uint16_t page_generation,
                                        std::uint32_t annotation_number, std::uint16_t annotation_generation);

// Resources holding the one ExtGState G0 and the content prefix that selects it.
struct AppearanceStart {
    QPDFObjectHandle resources;
    std::string prefix;
};

AppearanceStart opacity_ext_gstate(double opacity, bool multiply);

struct ShapeStyle {
    std::optional<content::Colour> fill;
    double width = 1;
    double opacity = 1;
    content::Colour stroke;
};

// The opacity state below 0.999, the stroke colour, width, round caps and joins, then the
// fill colour when there is one.
AppearanceStart shape_appearance(const ShapeStyle& style);

// ---- Content placed on a page ---------------------------------------------------------------

// The operators that draw the XObject registered as `name` onto the view-space box, turned by
// the angle about the box's centre.
std::string xobject_ops(const pdf::PageGeometry& geometry, const pdf::Rect& box, double angle, std::string_view name);

// Draws the XObject's unit square onto the view-space box (turned by the angle about its
// centre), over the page's content or, with `behind`, beneath it.
pdf::CoreResult<void> place_xobject(pdf::PdfDocument& doc, std::size_t page, pdf::ObjectId xobject, const pdf::Rect& box,
                                    double angle, double opacity, bool behind);

struct TextPlacement {
    std::optional<double> max_width;  // wrap at spaces to it and align within it
    std::string text;                 // lines separated by "\n"
    fonts::FaceData face;
    double size = 12;
    double line_height = 1.2;  // baseline distance as a factor of the size
    double opacity = 1;
    double angle = 0;
    content::Colour colour;
    std::uint8_t align = 0;  // 0 left, 1 centre, 2 right
};

// Writes the text as one block over the page's content, its top-left corner (or, with
// `baseline_anchor`, its first baseline) at the view-space anchor. The block's view-space
// box, ignoring the angle and the baseline shift.
pdf::CoreResult<pdf::Rect> place_text(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                const TextPlacement& placement, bool baseline_anchor);

struct TextBlock {
    std::string ops;  // balanced in q/Q
    pdf::Rect box;    // as place_text gives it
};
// The block place_text appends, its font already registered with the page and embedded.
pdf::CoreResult<TextBlock> text_block(pdf::PdfDocument& doc, std::size_t page, double x, double y,
                                      const TextPlacement& placement, bool baseline_anchor);

using render::PathPoint;

// The path text of strokes and polylines, shared with the drawings the renderer gives comments.
using render::ink_path;
using render::polyline_path;

}  // namespace core::annots
