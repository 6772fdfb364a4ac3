// Reading a changed page again as the view would, and proving that a paragraph's removal
// moved or removed no other text.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"

#include <unordered_set>
#include <vector>

namespace core::paragraph {

struct PageReread {
    render::PageText text;
    std::vector<pdf::Rect> painted_boxes;  // page content, then annotation appearances
};

using GlyphIndexSet = std::unordered_set<std::size_t>;

GlyphIndexSet glyph_index_set(const std::vector<std::vector<std::size_t>>& lines);

// Serialises the document and reads the page from those bytes with the renderer's own parser.
pdf::CoreResult<PageReread> reread_page(pdf::PdfDocument& doc, std::size_t page_index);

// Every selection glyph outside the paragraph (recognised text aside) must still be in the
// re-read, with the same bytes, its lower start corner within 0.02 in x and y. Returns the
// re-read glyphs that match nothing, ascending.
pdf::CoreResult<std::vector<std::size_t>> check_rest_untouched(const std::vector<render::Glyph>& selection,
                                                               const GlyphIndexSet& paragraph, const PageReread& reread);

}  // namespace core::paragraph
