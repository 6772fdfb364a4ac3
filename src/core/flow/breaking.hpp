// Line breaking: a paragraph cut into unbreakable units (with a font for every visible
// character and inline pictures placed), lines filled greedily from them, each measured
// into a finished line; headings and anchored paragraphs mark their first line.
#pragma once

#include "core/flow/layout.hpp"
#include "core/flow/lines.hpp"

#include <vector>

namespace core::flow {

// Indents clamped to the width, the default size, spacing and tab interval.
ParagraphGeometry paragraph_geometry(const FlowParagraph& paragraph, double width);

// May a line end between these two visible characters of one run?
bool break_allowed(char32_t previous, char32_t current);

// The outline title of a heading built from its text: separators collapse to one space,
// at most 200 visible characters and then "…"; empty when the text has nothing visible.
std::string title_from_runs(const FlowParagraph& paragraph);

// The paragraph's lines at the given width (finite, not negative); always at least one.
std::vector<FlowLine> break_lines(FlowLayout& layout, const FlowParagraph& paragraph, double width);

// The width the paragraph needs so that no word is broken: its widest unbreakable piece (a
// word, an inline picture) in the faces it will be set in, with its indents.
double unbroken_width(FlowLayout& layout, const FlowParagraph& paragraph);

}  // namespace core::flow
