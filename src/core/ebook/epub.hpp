// EPUB books (2 and 3): the package document that container.xml names, its linear spine
// read in order, each chapter as XHTML (else as HTML) starting a new page.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"

#include <string_view>

namespace core::ebook {

// The book as a flow document; its title and first creator give Title and Author. Links
// between chapters and to ids inside them become links to those places.
pdf::CoreResult<flow::FlowDocument> epub_to_flow(std::string_view bytes, package::ConversionBudget& budget);

}  // namespace core::ebook
