// The import dispatcher: any file kind other than PDF made into a new PDF document. Runs on
// the "convert" thread; the bytes are the caller's and are never written anywhere.
#pragma once

#include "core/ebook/kind.hpp"
#include "core/flow/model.hpp"
#include "core/pdf/document.hpp"

#include <string_view>

namespace core::ebook {

struct Conversion {
    pdf::PdfDocument document;
    // What the new PDF lacks of the file, as sentences for the notice; empty when nothing.
    std::string left_out;
};

pdf::CoreResult<Conversion> convert_file(ImportKind kind, std::string_view bytes);

// The document alone, for callers that show no notice.
pdf::CoreResult<pdf::PdfDocument> convert_to_pdf(ImportKind kind, std::string_view bytes);

// Plain text as UTF-8: UTF-8 (a leading mark dropped), UTF-16 with its mark, else Windows-1252.
std::string decode_text_file(std::string_view bytes);

// A paragraph per line in 10 pt monospace on A4; a form feed starts a new page.
flow::FlowDocument text_to_flow(std::string_view utf8);

}  // namespace core::ebook
