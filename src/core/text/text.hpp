// Blocks of text lines written as content-stream operators, and the colour operators.
#pragma once

#include "core/content/content.hpp"
#include "core/fonts/fonts.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::text {

// The values 0 to 2 of a form field's quadding entry Q.
enum class TextAlign { Left = 0, Centre = 1, Right = 2 };

// Any value other than 0 and 1 reads as Right.
TextAlign text_align_from_quadding(long long q);

struct TextBlock {
    std::string ops;     // a complete BT ... ET object
    double width = 0;    // the width the lines were aligned in
    double height = 0;   // from the top of the first line to the bottom of the last
};

// The lines in the font registered under `resource_name`, the block's top-left corner at
// the origin and y growing upwards, so the first baseline lies one ascent below 0. Empty
// lines draw nothing but keep their place. Callers place the block with a matrix of
// their own and embed the font once the content is complete.
TextBlock draw_text_lines(fonts::Font& font, std::string_view resource_name, const std::vector<std::string>& lines,
                          double size, const content::Colour& fill, TextAlign align, double line_spacing,
                          std::optional<double> box_width);

// "r g b rg\n" and "r g b RG\n".
std::string fill_colour_op(const content::Colour& colour);
std::string stroke_colour_op(const content::Colour& colour);

}  // namespace core::text
