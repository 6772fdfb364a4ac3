// Tables on a page, found from its text layer and the rules and boxes it paints.
#pragma once

#include "core/pdf/geometry.hpp"
#include "core/render/render.hpp"

#include <cstddef>
#include <string>
#include <vector>

namespace core::tables {

struct Cell {
    std::string text;                  // the cell's lines in reading order, joined by '\n'
    std::vector<std::size_t> glyphs;   // indices into the page's glyphs, in reading order
    std::size_t row_span = 1;          // grid rows and columns this cell covers
    std::size_t column_span = 1;
    bool covered = false;              // inside another cell's span
};

// A grid in page space (default user space, as the text layer). Every row has one cell per
// column; a cell spanning several grid cells is stored in its first one, the others empty.
struct Table {
    pdf::Rect box;                         // the outer edges
    std::vector<double> column_edges;      // x, left to right: columns + 1 values
    std::vector<double> row_edges;         // y, top to bottom (falling): rows + 1 values
    std::vector<std::vector<Cell>> rows;   // rows[r][c]
};

// The text of glyphs given in reading order: consecutive indices spaced as the text layer
// spaces them, one space between separate runs, blank ends trimmed.
std::string glyph_text(const render::PageText& text, const std::vector<std::size_t>& glyphs);

// The page's tables, top to bottom. Pure and never fails: a page without a grid gives none.
std::vector<Table> find_tables(const render::PageText& text, const std::vector<pdf::Rect>& painted);

}  // namespace core::tables
