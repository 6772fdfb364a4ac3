// EPUB books (2 and 3): the package document that container.xml names, its linear spine
// read in order, each chapter as XHTML (else as HTML) starting a new page.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core::ebook {

// The book as a flow document; its title and first creator give Title and Author. Links
// between chapters and to ids inside them become links to those places. A spine item that
// is a picture (or an SVG page drawing one) becomes a page of the picture's own size; one
// that is neither markup nor a picture (after its fallbacks) is not set as text but named
// in `not_shown`.
pdf::CoreResult<flow::FlowDocument> epub_to_flow(std::string_view bytes, package::ConversionBudget& budget,
                                              std::vector<std::string>* not_shown = nullptr);

}  // namespace core::ebook
