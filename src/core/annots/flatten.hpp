// Flattening: annotations drawn into their pages' content as fixed drawings and removed.
#pragma once

#include "core/pdf/document.hpp"

#include <cstddef>
#include <vector>

namespace core::annots {

// What a run did: annotations taken off the pages, and those left in place because they
// could not be drawn or are signed signatures.
struct FlattenReport {
    std::size_t removed = 0;
    std::size_t kept_undrawable = 0;
    std::size_t kept_signed = 0;
};

// Draws the annotations of the pages into their content and removes them. With forms_only
// only widgets are taken; otherwise everything but links (popups go undrawn). A visible
// field or comment without an appearance gets one first; what still cannot be drawn stays
// on the page, and so do signed signature fields. Hidden annotations are removed undrawn.
pdf::CoreResult<FlattenReport> flatten_page(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages,
                                            bool forms_only);

// The comments of the pages: everything but widgets and links.
pdf::CoreResult<FlattenReport> flatten_comments(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages);

// Every page's widgets; the AcroForm leaves the catalog once no field is left on a page.
pdf::CoreResult<FlattenReport> flatten_form(pdf::PdfDocument& doc);

}  // namespace core::annots
