// Line measuring: the pieces of one line become a finished line with its height and
// baseline, aligned or justified, with its drawing items (shading, list marker, text with
// highlight, underline, strikethrough and link areas, inline pictures).
#pragma once

#include "core/flow/layout.hpp"
#include "core/flow/lines.hpp"

#include <vector>

namespace core::flow {

// `justify_allowed` only for lines that ended by wrapping. The keep flag and the spaces
// before and after come back clear.
FlowLine measure_line(FlowLayout& layout, const FlowParagraph& paragraph, const ParagraphGeometry& geometry,
                      const std::vector<BreakItem>& items, const std::vector<LinePiece>& pieces, bool first_line,
                      bool justify_allowed);

// Appends a finished text segment of the run, `width` wide (word spacing included), with
// its highlight, underline, strikethrough and link area.
// The width of the paragraph's list marker as the first line draws it; 0 without one.
double list_marker_width(FlowLayout& layout, const FlowParagraph& paragraph);

void emit_text_segment(std::vector<LineItem>& out, const std::vector<FlowFont>& fonts, const FlowRun& run,
                       TextItem segment, double width, double line_height);

}  // namespace core::flow
