// Cuts one text block (lines of one reading direction) into paragraphs: lines are cut at wide
// gaps, small rows join the row beside them, rows are cut at column gaps into pieces, and
// pieces are chained downwards while size, boldness, spacing, markers and alignment agree.
#pragma once

#include "core/paragraph/records.hpp"
#include "core/paragraph/words.hpp"

#include <optional>
#include <vector>

namespace core::paragraph {

struct LineSegment {
    std::vector<std::size_t> glyphs;
    double start = 0;
    double end = 0;
    double baseline = 0;
    double size = 0;
};

struct TextRow {
    std::vector<LineSegment> segments;
    double baseline = 0;
    double size = 0;
};

struct RowGap {
    double start = 0;
    double end = 0;
    std::size_t segment = 0;  // position in the row of the segment after the gap
};

using Lines = std::vector<std::vector<std::size_t>>;

// Paragraphs, each its lines top first, each line its glyph indices. Never fails.
std::vector<Lines> split_block(const Lines& block, const GlyphContext& context);

// Each line cut into runs at gaps of at least a glyph size.
std::vector<LineSegment> line_segments(const Lines& block, const GlyphContext& context);
// Nothing when the run holds only blank glyphs.
std::optional<LineSegment> finish_segment(std::vector<std::size_t> run, const GlyphContext& context);
// The gaps of rows[row] that cut it into pieces, in order.
std::vector<RowGap> split_gaps(std::size_t row, const std::vector<TextRow>& rows,
                               const std::vector<std::vector<RowGap>>& gaps, double split_width);

}  // namespace core::paragraph
