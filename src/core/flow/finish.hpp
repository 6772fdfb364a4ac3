// The document's finish once every page is out: internal links resolved and attached, the
// outline built from the headings, every font embedded as a subset, the page tree closed
// and Title and Author written.
#pragma once

#include "core/flow/layout.hpp"
#include "core/flow/model.hpp"

namespace core::flow {

// Consumes the layout. The first font that cannot be embedded is the result, and no
// document comes back.
pdf::CoreResult<pdf::PdfDocument> finish_document(FlowLayout layout, const FlowDocument& doc);

// The parent of every heading: the nearest earlier heading of a smaller level.
std::vector<std::optional<size_t>> heading_parents(const std::vector<FlowHeading>& headings);

}  // namespace core::flow
