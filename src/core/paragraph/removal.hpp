// Steps of taking a paragraph out of a working copy: the small area that removes one glyph,
// figure alternative texts carried over, and rewrite blocks left empty deleted with the
// fonts only they used.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/error.hpp"
#include "core/render/render.hpp"

#include <array>

namespace core::paragraph {

// A rectangle around the glyph's centre, `factor` of its box on each side.
pdf::Rect glyph_removal_area(const render::Glyph& glyph, double factor);

// Copies the "Alt" of every Figure structure element of `source` onto the same object of
// `copy`.
void restore_figure_alt_texts(pdf::PdfDocument& source, pdf::PdfDocument& copy);

// Deletes the page's rewrite blocks that show no text any more, then the Font resources
// that only they selected.
pdf::CoreResult<void> drop_emptied_blocks(pdf::PdfDocument& copy, pdf::ObjectId page);

}  // namespace core::paragraph
