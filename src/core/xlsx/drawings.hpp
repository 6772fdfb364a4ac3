// The drawings a worksheet or chart sheet holds (charts, pictures, shapes and text boxes),
// which the conversion cannot draw: what each is, where its anchor sits, its size and the
// text it carries, for the boxes that stand in their place and the notice.
#pragma once

#include "core/flow/model.hpp"
#include "core/package/package.hpp"
#include "core/xlsx/scan.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::xlsx {

enum class DrawingKind : uint8_t { Chart, Picture, Other };

struct SheetDrawing {
    DrawingKind kind = DrawingKind::Other;
    uint64_t row = 0;  // where its anchor starts
    uint64_t column = 0;
    double width = 0;  // points; 0 when the anchor does not say
    double height = 0;
    std::vector<std::string> lines;  // a chart's title and series, a shape's text, a picture's name
};

// Drawings looked at on one sheet.
inline constexpr size_t max_sheet_drawings = 1000;

// The drawings of the drawing part that `drawing_id` names among the relationships of
// `sheet_part`, in the order of their anchors (row, then column). `column_width` gives a
// column's width in points. Anything that cannot be read is passed over.
std::vector<SheetDrawing> sheet_drawings(const zip::ZipArchive& archive, std::string_view sheet_part,
                                         std::string_view drawing_id,
                                         const std::function<double(uint64_t column)>& column_width);

// The relationship id of the drawing a chart sheet part shows; empty when there is none.
std::string chart_sheet_drawing(const zip::ZipArchive& archive, std::string_view part);

// "2 charts, 1 picture and 3 drawings could not be drawn; boxes with their text stand in
// their place." Empty when there are none.
std::string drawings_note(std::span<const SheetDrawing> drawings);

// The box of a drawing: what it is and its lines, of its size where that fits `available`.
flow::FlowBlock drawing_box(const SheetDrawing& drawing, double available);

}  // namespace core::xlsx
