// What the revision comparison needs beyond comparing objects (core/pdf/equality.hpp): the
// Annots and Fields arrays a signed revision may grow, and the id a reference names.
#pragma once

#include "core/pdf/document.hpp"

#include <optional>
#include <set>
#include <vector>

namespace core::esign {

// Whether the object is the Annots array of a page or the Fields array of the form, as
// named by an indirect reference.
bool is_annots_or_fields_array(pdf::PdfDocument& doc, pdf::ObjectId id);
// All such arrays at once, for the pages listed.
std::set<pdf::ObjectId> annots_and_fields_arrays(QPDF& qpdf, const std::vector<pdf::ObjectId>& pages);

// The id an indirect reference names.
std::optional<pdf::ObjectId> as_reference(QPDFObjectHandle object);

}  // namespace core::esign
