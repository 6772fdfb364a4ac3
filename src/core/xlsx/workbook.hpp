// An Excel workbook (.xlsx) read into a flow document: each visible sheet with a value as a
// heading and a table of its cells as the workbook displays them, sheets a page apart.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/budget.hpp"
#include "core/pdf/error.hpp"

#include <string_view>

namespace core::xlsx {

pdf::CoreResult<flow::FlowDocument> read_xlsx(std::string_view bytes);
// With the conversion's own budget, for a caller that shares it with other steps.
pdf::CoreResult<flow::FlowDocument> read_xlsx(std::string_view bytes, package::ConversionBudget& budget);

}  // namespace core::xlsx
