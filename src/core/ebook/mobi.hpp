// Kindle and Mobipocket books through libmobi: PalmDOC, HUFF/CDIC and KF8 records decoded and
// the markup and pictures rebuilt, then read as book chapters. A PalmDOC file without a
// Mobipocket header holds plain text.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"

#include <string_view>

namespace core::ebook {

// The book as a flow document; its title and author give Title and Author. Encrypted
// books are refused as copy-protected.
pdf::CoreResult<flow::FlowDocument> mobi_to_flow(std::string_view bytes, package::ConversionBudget& budget);

pdf::CoreError copy_protected_error();

}  // namespace core::ebook
