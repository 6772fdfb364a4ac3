// The layout engine's entry: a flow document set into the pages of a new PDF. Blocks are
// laid out one after another as the page flow needs them, each page is written as soon as
// it is full, and the document is finished with its links, outline, fonts and Info.
#pragma once

#include "core/flow/blocks.hpp"
#include "core/flow/layout.hpp"

#include <functional>
#include <set>
#include <string>

namespace core::flow {

// The importers call this on the "convert" thread.
pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc);

// What the page flow holds while it runs, for a caller that watches it.
struct FlowWatch {
    // Each full page just before it is written, counted from 0.
    std::function<void(size_t page, const std::vector<FlowPageItem>& items)> page;
    // The largest number of items waiting to be placed at any moment.
    size_t peak_pending = 0;
};

pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc, const FontSource& source,
                                                  FlowWatch* watch = nullptr, std::string* note = nullptr);

// The same, with a sentence for the conversion's notice appended to `note` (after a space
// when it holds one already) when some characters had no installed face, naming their
// scripts.
pdf::CoreResult<pdf::PdfDocument> layout_document(const FlowDocument& doc, std::string& note);

// That sentence for ICU's script names; empty for none.
std::string scripts_without_face_note(const std::set<std::string>& scripts);

}  // namespace core::flow
