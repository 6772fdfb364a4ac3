/*
 * Turns the brush and colour markup of an XPS page into plain colour values and PDF drawing
 * operators. resolve_brush finds a property's brush, given as text or as an element, and reads
 * solid colours at once through parse_colour, while other kinds keep a pointer to their element.
 * Colours carry their alpha separately, because PDF sets opacity through a graphics state and not
 * through the colour operators. The opacity states are cached for the whole conversion, while the
 * writer records the levels it uses and the caller's tracker holds the level in force.
 */
#include "core/xps/brushes.hpp"
#include "core/base/utf.hpp"

#include "core/pdf/objects.hpp"
#include "core/zip/zip.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cmath>
#include <vector>

namespace core::xps {

namespace {

std::string num(double x) { return pdf::write_number(x); }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sRGB transfer curve, straight near black and a power above: 0.5 gives about 0.735. Clamping
// first keeps negative input away from pow.
double linear_to_srgb(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

}  // namespace

// The returned function refers to `writer`, which must outlive it, but owns its copy of the folder
// that profile names are resolved against.
ProfileColour page_profiles(const XpsPageWriter& writer, std::string base_folder) {
    return [&writer, base = std::move(base_folder)](std::string_view profile, std::span<const double> channels) {
        return writer.conversion.profiles.to_srgb(writer.conversion.package,
                                                  zip::resolve_part_path(base, profile), channels);
    };
}

std::optional<RgbaColour> parse_colour(std::string_view text, const ProfileColour& profile) {
    text = base::trim_unicode_white_space(text);
    if (text.starts_with("ContextColor")) {
        std::string_view rest = base::trim_unicode_white_space(text.substr(12));
        const size_t gap = rest.find_first_of(" \t\n\v\f\r");
        if (gap == std::string_view::npos) return std::nullopt;
        // The first number is the alpha and the rest are the profile's channels.
        const auto v = parse_number_list(rest.substr(gap + 1));
        const auto unit = [](double x) { return std::clamp(x, 0.0, 1.0); };
        if (profile && v.size() >= 2) {
            if (auto srgb = profile(rest.substr(0, gap), std::span(v).subspan(1)))
                return RgbaColour{(*srgb)[0], (*srgb)[1], (*srgb)[2], unit(v[0])};
        }
        // Without a profile that reads, the numbers are taken as they stand.
        if (v.size() == 2) return RgbaColour{unit(v[1]), unit(v[1]), unit(v[1]), unit(v[0])};
        if (v.size() == 4) return RgbaColour{unit(v[1]), unit(v[2]), unit(v[3]), unit(v[0])};
        // Four channels are taken as cyan, magenta, yellow and black: 0, 1, 1, 0.5 gives k = 0.5
        // and so red 0.5, green 0, blue 0.
        if (v.size() == 5) {
            const double k = 1 - v[4];
            return RgbaColour{unit((1 - v[1]) * k), unit((1 - v[2]) * k), unit((1 - v[3]) * k), unit(v[0])};
        }
        return std::nullopt;
    }
    if (text.starts_with("sc#")) {
        auto v = parse_number_list(text.substr(3));
        // These channels are linear light and need the curve; an alpha, which comes first when
        // there are four numbers, is only clamped.
        if (v.size() == 3) return RgbaColour{linear_to_srgb(v[0]), linear_to_srgb(v[1]), linear_to_srgb(v[2]), 1};
        if (v.size() == 4)
            return RgbaColour{linear_to_srgb(v[1]), linear_to_srgb(v[2]), linear_to_srgb(v[3]), std::clamp(v[0], 0.0, 1.0)};
        return std::nullopt;
    }
    if (!text.starts_with('#')) return std::nullopt;
    text.remove_prefix(1);
    // The length is even from here on, so reading digits in pairs stays inside the text.
    if (text.size() != 6 && text.size() != 8) return std::nullopt;
    std::vector<int> bytes;
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(hi * 16 + lo);
    }
    // With four bytes the first is the alpha: "#80FF0000" gives o = 1, red 1 and alpha 128 / 255,
    // about 0.5. Six digits leave o at 0 and the colour opaque.
    const size_t o = bytes.size() == 4 ? 1 : 0;
    return RgbaColour{bytes[o] / 255.0, bytes[o + 1] / 255.0, bytes[o + 2] / 255.0, o ? bytes[0] / 255.0 : 1.0};
}

// Missing or unreadable text counts as fully opaque, so a bad attribute does not hide what is
// drawn.
double read_opacity(std::optional<std::string_view> text) {
    if (!text) return 1;
    auto v = parse_number(base::trim_unicode_white_space(*text));
    if (!v) return 1;
    return std::clamp(*v, 0.0, 1.0);
}

std::optional<Brush> resolve_brush(const XpsPageWriter& writer, const xml::XmlNode& element, std::string_view property) {
    auto value = property_value(writer, element, property);
    if (!value) return std::nullopt;
    if (value->text) {
        auto colour = parse_colour(*value->text, page_profiles(writer, value->base_folder));
        if (!colour) return std::nullopt;
        return Brush{BrushKind::Solid, *colour, nullptr, value->base_folder, 1};
    }
    const xml::XmlNode& b = *value->element;
    const auto name = xml::local_name(b.name);
    Brush brush;
    // Points into the markup tree, which must outlive the brush.
    brush.element = &b;
    brush.base_folder = value->base_folder;
    brush.opacity = read_opacity(xml::attribute(b.attributes, "Opacity"));
    if (name == "SolidColorBrush") {
        auto colour = parse_colour(xml::attribute(b.attributes, "Color").value_or(""), page_profiles(writer, brush.base_folder));
        if (!colour) return std::nullopt;
        brush.kind = BrushKind::Solid;
        brush.colour = *colour;
        // For a solid brush the opacity goes into the alpha, so brush_average_colour returns the
        // colour without applying it again. The other kinds carry it in `opacity` alone.
        brush.colour.a *= brush.opacity;
        return brush;
    }
    if (name == "LinearGradientBrush") brush.kind = BrushKind::LinearGradient;
    else if (name == "RadialGradientBrush") brush.kind = BrushKind::RadialGradient;
    else if (name == "ImageBrush") brush.kind = BrushKind::Image;
    else if (name == "VisualBrush") brush.kind = BrushKind::Visual;
    else return std::nullopt;
    return brush;
}

RgbaColour brush_average_colour(const Brush& brush) {
    if (brush.kind == BrushKind::Solid) return brush.colour;
    // Mid-grey stands in for image and visual brushes, and for gradients without a readable stop.
    RgbaColour mean{0.5, 0.5, 0.5, brush.opacity};
    if (brush.kind != BrushKind::LinearGradient && brush.kind != BrushKind::RadialGradient) return mean;
    std::vector<const xml::XmlNode*> stops;
    xml::descendants_named(brush.element->children, "GradientStop", stops);
    RgbaColour sum{0, 0, 0, 0};
    size_t count = 0;
    for (const auto* stop : stops) {
        auto c = parse_colour(xml::attribute(stop->attributes, "Color").value_or(""));
        if (!c) continue;
        sum.r += c->r, sum.g += c->g, sum.b += c->b, sum.a += c->a;
        ++count;
    }
    if (count == 0) return mean;
    // Stops weigh the same whatever their offsets. Opaque red and blue at alpha 0.5 under a brush
    // opacity of 0.5 give 0.5, 0, 0.5 with alpha 1.5 / 2 * 0.5 = 0.375.
    return {sum.r / count, sum.g / count, sum.b / count, sum.a / count * brush.opacity};
}

uint8_t opacity_level(double opacity) {
    // NaN would pass through the clamp, and lround has no defined result for it.
    if (!std::isfinite(opacity)) opacity = 1;
    return static_cast<uint8_t>(std::lround(std::clamp(opacity, 0.0, 1.0) * 255));
}

std::string opacity_operator(XpsPageWriter& writer, double opacity, double& tracker) {
    const uint8_t level = opacity_level(opacity);
    // Levels are compared, not the doubles, so a difference too small to change the level writes
    // nothing. The tracker must therefore match the opacity in force at this point of the content
    // stream.
    if (level == opacity_level(tracker)) return {};
    tracker = level / 255.0;
    auto& cache = writer.conversion.opacity_cache;
    if (!cache.contains(level)) {
        auto& qpdf = writer.conversion.output.document().qpdf();
        auto state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        // CA applies to strokes and ca to fills; setting both lets one state per level serve
        // either.
        state.replaceKey("/CA", pdf::number_object(level / 255.0));
        state.replaceKey("/ca", pdf::number_object(level / 255.0));
        cache.emplace(level, qpdf.makeIndirectObject(state).getObjGen());
    }
    // Recorded even when the state was cached: another page may have created it, but the name
    // written below has to resolve on this one.
    writer.opacity_levels.insert(level);
    return "/A" + std::to_string(level) + " gs\n";
}

// The state operators come before the path, since PDF allows none between building a path and
// painting it. RG has no alpha, so the colour's alpha is multiplied into the opacity state.
std::string stroke_solid_path(XpsPageWriter& writer, const xml::XmlNode& element, const RgbaColour& colour,
                              double context_opacity, const std::string& path, double& tracker) {
    std::string out = opacity_operator(writer, colour.a * context_opacity, tracker);
    out += num(colour.r) + " " + num(colour.g) + " " + num(colour.b) + " RG\n";
    out += stroke_attributes(element);
    out += path;
    out += "S\n";
    return out;
}

}  // namespace core::xps
