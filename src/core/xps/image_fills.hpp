// Image and visual fills: a picture or a piece of page content repeated over a path's area
// through a grid of tiles, each tile mapping the brush's viewbox onto a cell of its viewport.
#pragma once

#include "core/xps/brushes.hpp"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace core::xps {

struct TileGrid {
    BrushBox viewbox;
    BrushBox viewport;
    pdf::Matrix transform = pdf::identity_matrix;  // the brush's own
    std::vector<std::pair<int64_t, int64_t>> tiles;        // (column, row), row after row
};

inline constexpr size_t max_image_tiles = 2500;
inline constexpr size_t max_visual_tiles = 256;

// Nothing when neither the viewbox nor the viewport can be decided. Too many tiles, an
// empty range or a flat transform give the single tile (0, 0).
std::optional<TileGrid> tile_grid(const XpsPageWriter& writer, const xml::XmlNode& brush,
                                  const std::optional<pdf::Rect>& bounds, size_t tile_limit,
                                  std::optional<std::pair<double, double>> natural_size);

// Maps the viewbox onto the cell of tile (i, j), mirrored on odd columns or rows for the
// Flip modes.
pdf::Matrix tile_matrix(std::string_view tile_mode, const BrushBox& viewbox, const BrushBox& viewport, int64_t i,
                        int64_t j);

// Dots per inch (x, y) a PNG's pHYs chunk, a JFIF header or a TIFF's first directory states;
// 96 otherwise.
std::pair<double, double> picture_resolution(std::string_view bytes);

// Appends "q", the clip and one placed picture per tile, then "Q"; false (nothing written)
// when the picture cannot be read, decoded or placed.
bool fill_image(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context);

// Writes the clip and the brush transform and schedules the visual once per tile on the
// page walk, followed by `after` (the path's stroke and closing "Q"). False, with nothing
// written, when the visual cannot be drawn.
bool fill_visual(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context,
                 std::string after);

}  // namespace core::xps
