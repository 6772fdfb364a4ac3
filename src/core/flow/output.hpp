// The builder every converter makes a new PDF with: a fresh document, pages appended one at
// a time from finished content and resources, the page tree written at the end; and the
// link annotations the converters attach to those pages.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/geometry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::flow {

class OutputPdf {
public:
    // A fresh blank one-page document whose page the first added page replaces.
    static pdf::CoreResult<OutputPdf> create();

    pdf::PdfDocument& document() { return document_; }
    const std::vector<pdf::ObjectId>& pages() const { return pages_; }
    // The blank page of the fresh document while no page has been added.
    std::optional<pdf::ObjectId> reserved_page() const { return reserved_; }

    // The content is stored unchanged (uncompressed), the resources inside the page.
    pdf::ObjectId add_page(double width, double height, std::string content, QPDFObjectHandle resources);

    // Writes Kids and Count; with no page added the blank A4 page stays.
    pdf::PdfDocument finish() &&;

private:
    OutputPdf(pdf::PdfDocument document, pdf::ObjectId root, pdf::ObjectId reserved);

    pdf::PdfDocument document_;
    std::vector<pdf::ObjectId> pages_;
    pdf::ObjectId pages_root_;
    std::optional<pdf::ObjectId> reserved_;
};

// A borderless, printable link rectangle on the page of `doc`, not yet stored in it; the
// caller adds what it does.
QPDFObjectHandle new_link_annotation(pdf::PdfDocument& doc, pdf::ObjectId page, const pdf::Rect& rect);

// A link opening the URI: surrounding white space trimmed, every byte outside "!".."~"
// written as %XX (a "%" already there is kept, so existing escapes stay as they are).
QPDFObjectHandle add_uri_link(pdf::PdfDocument& doc, pdf::ObjectId page, const pdf::Rect& rect, std::string_view uri);

// Stores each annotation as an object of its own and appends them to the page's Annots.
void add_page_annotations(pdf::PdfDocument& doc, pdf::ObjectId page, std::vector<QPDFObjectHandle> annotations);

}  // namespace core::flow
