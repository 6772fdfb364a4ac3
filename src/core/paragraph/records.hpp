// The paragraph record the finder hands out, and the turned frames in which all paragraph
// geometry is worked out so that text always runs along +u.
#pragma once

#include "core/render/render.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::paragraph {

enum class ParagraphAlign : std::uint8_t { Left = 0, Centre = 1, Right = 2 };

struct PageParagraph {
    std::vector<std::size_t> source_lines;      // TextLine indices, each once, first use first
    std::string text;
    std::vector<std::vector<std::size_t>> lines;  // glyph indices, top line first
    pdf::Rect bbox{};                 // page space x0 y0 x1 y1
    double font_size = 0;
    double line_spacing = 0;
    double angle = 0;  // degrees, 0 up to 360, in tenths
    bool serif = false;
    bool mono = false;
    bool bold = false;
    bool italic = false;
    bool justified = false;
    bool turned = false;
    ParagraphAlign align = ParagraphAlign::Left;
    std::array<std::uint8_t, 3> colour{};
};

// Page space turned by an angle: u runs along text of that angle, v across it (upwards).
struct Frame {
    double sin = 0;
    double cos = 1;

    double u(double x, double y) const { return x * cos + y * sin; }
    double v(double x, double y) const { return y * cos - x * sin; }
    pdf::Matrix to_frame() const { return {cos, -sin, sin, cos, 0, 0}; }
    pdf::Matrix to_page() const { return {cos, sin, -sin, cos, 0, 0}; }
};

// Exact sine and cosine at (within 1e-9 of) multiples of 90 degrees, so upright text keeps
// exact coordinates.
Frame frame_of(double degrees);

// The least and greatest u and v of the box's corners; NaN corners do not count (all NaN
// when none counts).
pdf::Rect box_in_frame(const Frame& frame, const pdf::Rect& box);
// The same for any matrix (a b c d e f): the box of the four corners carried through it.
pdf::Rect box_through(const pdf::Matrix& m, const pdf::Rect& box);

// The page's display rotation in tenths of a degree (0, 900, 1800 or 2700) from its /Rotate.
std::uint32_t display_rotation_tenths(std::int64_t rotate);

struct RotatedGlyph {
    double start = 0;
    double end = 0;
    double baseline = 0;
    double size = 0;
    bool blank = false;
};

RotatedGlyph rotate_glyph(const render::Glyph& glyph, const Frame& frame);

// True when the text is empty once Unicode white space is trimmed.
bool is_blank(std::string_view text);

// What the word, line and block steps see of a page: indices select the same glyph in both.
struct GlyphContext {
    std::span<const render::Glyph> glyphs;
    std::span<const RotatedGlyph> rotated;
    std::size_t count = 0;
};

// For each glyph, the TextLine holding it when it is usable for paragraph finding.
using GlyphLineTable = std::vector<std::optional<std::size_t>>;

// Floating-point helpers shared by the paragraph steps: the IEEE total order (so NaN never
// breaks a sort), rounding half away from zero, and the upper median.
bool total_less(double a, double b);
// Rounded half away from zero to 1/1000.
double round_thousandths(double value);
// The value at position n/2 of the ascending sort; 0 for no values.
double upper_median(std::vector<double> values);

}  // namespace core::paragraph
