// Brushes and opacity: colours of the colour syntax (#, sc#, ContextColor), the brush a
// property names, one colour standing for a brush, and the graphics states that carry
// opacity, one per 8-bit level per document.
#pragma once

#include "core/xps/page.hpp"

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace core::xps {

struct RgbaColour {
    double r = 0, g = 0, b = 0, a = 1;  // 0..1, sRGB
};

// What a ContextColor's profile makes of its channels: sRGB, or none to take the channels
// as they stand.
using ProfileColour = std::function<std::optional<std::array<double, 3>>(std::string_view profile,
                                                                          std::span<const double> channels)>;

// "#RRGGBB", "#AARRGGBB", "sc#r,g,b", "sc#a,r,g,b" (scRGB, converted to sRGB) and
// "ContextColor profile a,c1,..." (grey, three channels or CMYK, through the profile when
// `profile` converts them).
std::optional<RgbaColour> parse_colour(std::string_view text, const ProfileColour& profile = {});

// The ContextColor conversion of a page: profiles named relative to `base_folder`.
ProfileColour page_profiles(const XpsPageWriter& writer, std::string base_folder);

enum class BrushKind { Solid, LinearGradient, RadialGradient, Image, Visual };

struct Brush {
    BrushKind kind = BrushKind::Solid;
    RgbaColour colour;                      // Solid
    const xml::XmlNode* element = nullptr;  // the others
    std::string base_folder;
    double opacity = 1;  // the brush's own Opacity
};

std::optional<Brush> resolve_brush(const XpsPageWriter& writer, const xml::XmlNode& element, std::string_view property);

// The colour a stroke or a run of text is drawn in: a solid brush's own, a gradient's mean
// stop colour, middle grey otherwise; the brush's opacity folded into alpha.
RgbaColour brush_average_colour(const Brush& brush);

// Level of an opacity: round(opacity × 255) of the clamped value.
uint8_t opacity_level(double opacity);

// "/Ak gs" for the level, or nothing when the tracker already holds it; the tracker is set.
std::string opacity_operator(XpsPageWriter& writer, double opacity, double& tracker);

// The stroke with its own colour and opacity, attributes, the path and "S".
std::string stroke_solid_path(XpsPageWriter& writer, const xml::XmlNode& element, const RgbaColour& colour,
                              double context_opacity, const std::string& path, double& tracker);

// Clamped to 0..1; absent, no number or not finite counts as 1.
double read_opacity(std::optional<std::string_view> text);

}  // namespace core::xps
