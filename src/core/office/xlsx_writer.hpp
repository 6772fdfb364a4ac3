// The Excel workbook an export writes: one sheet per page.
#pragma once

#include "core/office/page_content.hpp"
#include "core/pdf/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core::office {

// The .xlsx package: a sheet per page, a table's cells in rows and columns, texts that read as
// numbers stored as numbers with a matching format, a page without a table one row per line in
// column A. A page gives its text, tables and rotation; its pictures are not read. `title` (may
// be empty) becomes the package title.
pdf::CoreResult<std::string> xlsx_package(const std::vector<PageContent>& pages, std::string_view title);

}  // namespace core::office
