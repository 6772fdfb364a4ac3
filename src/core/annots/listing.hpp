// A page's comments and links as the page view lists them: popups, form widgets and stamps
// that were made part of the page are left out; each entry in simple form.
#pragma once

#include "core/annots/annots.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/pdf/geometry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace core::annots {

struct ListedAnnotation {
    std::string subtype;  // the Subtype name; empty when missing
    std::string contents;
    std::string author;   // the T entry
    // Links only: "page:" and the 1-based destination page, or the address of a URI action.
    std::optional<std::string> target;
    std::uint32_t object_number = 0;  // 0 for a dictionary written inside the Annots array
    std::uint16_t generation_number = 0;
    pdf::Rect rect;  // page space, x0 <= x1 and y0 <= y1
    bool arrow = false;  // a Line with an arrow head at either end (LE)
};

// Where a link leads: its Dest, or the destination of a GoTo action, as `link_target_text`
// gives it; the address of a URI action. Nothing for other actions or a named destination.
pdf::CoreResult<std::optional<std::string>> link_target(const PageIndexMap& pages, QPDFObjectHandle annotation);

// The stamp carries the Locked flag: placed as part of the page, it is no comment to list.
pdf::CoreResult<bool> is_locked_stamp(QPDFObjectHandle annotation);

// The page's Annots in array order, without popups, widgets, locked stamps, entries that
// are no dictionary or have no rectangle of four numbers, and entries that cannot be read.
pdf::CoreResult<std::vector<ListedAnnotation>> listed_annotations(pdf::PdfDocument& doc, pdf::ObjectId page,
                                                                  const PageIndexMap& pages);

}  // namespace core::annots
