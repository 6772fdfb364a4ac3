// Recognised words on a page: which to keep, where they lie on the page, how they join the
// page's text layer, and how they are written into the document as invisible text.
//
// Words come in pixels of the page picture that was recognised (origin at the top-left of
// the page as displayed, y downwards) with the picture's pixels per point; a pixel point
// divided by that scale is a point of the displayed page, which the page's crop box and
// rotation map back to page space.
#pragma once

#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace core::ocr {

struct RecognisedWord {
    std::string text;
    pdf::Rect box;
};
using RecognisedLine = std::vector<RecognisedWord>;

// A page read by the background reader: its lines and the picture's pixels per point.
struct ScanWords {
    std::vector<RecognisedLine> lines;
    double scale = 1;
};
using SharedScanWords = std::shared_ptr<const ScanWords>;

// A page the text recognition job read, as it is written into the document.
struct OcrPage {
    std::uint64_t page = 0;
    double scale = 1;
    std::vector<RecognisedLine> lines;
};

// A point of the displayed page (unscaled, y downwards from its top-left corner) in page
// space, for rotations 0, 90, 180 and 270 (others count as 0).
pdf::Point displayed_to_page(const pdf::PageGeometry& geometry, double u, double v);

// The displayed page's width and height in points (crop box, turned for a quarter turn).
std::pair<double, double> displayed_size(const pdf::PageGeometry& geometry);

// The pixels per point a page is rendered at for recognition: 300 dpi at most, and the
// longer side no more than `limit` pixels.
double recognition_scale(const pdf::PageGeometry& geometry, double limit);

// The words worth keeping: not blank, with a box that has an area, and not lying on text
// the page already has (lines holding a glyph that was not itself recognised). Lines left
// without words are dropped.
std::vector<RecognisedLine> drop_words_on_text(const std::vector<RecognisedLine>& lines, double scale,
                                               const render::PageText& text, const pdf::PageGeometry& geometry);

// The page's text layer with the words `drop_words_on_text` keeps added as invisible
// glyphs marked as recognised, one per character, in lines of their own.
render::PageText page_text_from_words(const render::PageText& text, const ScanWords& words,
                                      const pdf::PageGeometry& geometry);

// Writes every page's words as invisible text (render mode 3) over what the page shows,
// each in an embedded font with glyphs for it, stretched to the word's box. The number of
// words written. Fails on a page that does not exist or a font that cannot be embedded;
// the caller's edit then leaves the document as it was.
pdf::CoreResult<std::uint64_t> add_ocr_text(pdf::PdfDocument& doc, const std::vector<OcrPage>& pages);

}  // namespace core::ocr
