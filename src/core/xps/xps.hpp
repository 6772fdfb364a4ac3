// XPS and OpenXPS import: the pages a package lists, each drawn into one page of a new PDF,
// with the title and author of its core properties.
#pragma once

#include "core/pdf/document.hpp"

#include <string_view>

namespace core::xps {

inline constexpr size_t max_documents = 1'000;
inline constexpr size_t max_pages = 50'000;

pdf::CoreResult<pdf::PdfDocument> convert_xps(std::string_view bytes);

}  // namespace core::xps
