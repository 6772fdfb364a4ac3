// The Word document an export writes: the pages' text as paragraphs, headings, lists, tables
// and pictures, one page after another.
#pragma once

#include "core/office/page_content.hpp"
#include "core/pdf/error.hpp"

#include <string>
#include <string_view>

namespace core::office {

// The .docx package of the pages: paragraphs in reading order with their lines joined,
// larger text as Heading 1 to 3, bold and italic runs, list paragraphs with real numbering,
// tables as tables (their glyphs left out of the paragraphs), pictures inline at their placed
// size, a page break before each page after the first, the first page's size and margins,
// and the source's title as the package title.
pdf::CoreResult<std::string> docx_package(const ExportSource& source);

// Text as XML character data: markup escaped, characters XML cannot hold dropped.
std::string xml_text(std::string_view text);

}  // namespace core::office
