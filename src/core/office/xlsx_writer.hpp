// The Excel workbook an export writes: one sheet per page.
#pragma once

#include "core/pdf/error.hpp"
#include "core/render/render.hpp"
#include "core/tables/tables.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core::office {

// What one page gives its sheet: the text layer (recognised words merged) and its tables.
struct SheetPage {
    render::PageText text;
    std::vector<tables::Table> tables;
    std::uint32_t rotation = 0;  // display rotation in tenths, as the paragraph finder takes it
};

// The .xlsx package: a sheet per page, a table's cells in rows and columns, texts that read as
// numbers stored as numbers with a matching format, a page without a table one row per line in
// column A. `title` (may be empty) becomes the package title.
pdf::CoreResult<std::string> xlsx_package(const std::vector<SheetPage>& pages, std::string_view title);

}  // namespace core::office
