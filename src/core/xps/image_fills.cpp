#include "core/xps/image_fills.hpp"

#include "core/flow/picture.hpp"

#include <cmath>
#include <vector>

namespace core::xps {

namespace {

std::optional<std::array<double, 4>> rect(const xml::XmlNode& e, std::string_view name) {
    auto text = xml::attribute(e.attributes, name);
    if (!text) return std::nullopt;
    auto m = parse_matrix(std::string(*text) + ",0,0");
    if (!m || (*m)[2] <= 0 || (*m)[3] <= 0) return std::nullopt;
    return std::array<double, 4>{(*m)[0], (*m)[1], (*m)[2], (*m)[3]};
}

// The picture's number, reading and storing it on first use.
std::optional<size_t> picture(XpsConversion& conversion, const std::string& part) {
    const std::string key = lower_ascii(part);
    if (auto found = conversion.picture_cache.find(key); found != conversion.picture_cache.end()) return found->second;
    std::optional<size_t> result;
    const uint64_t left = XpsBudget::max_pictures - std::min(conversion.budget.pictures, XpsBudget::max_pictures);
    if (auto bytes = read_part(conversion.package, part, left)) {
        conversion.budget.take(conversion.budget.pictures, XpsBudget::max_pictures, bytes->size());
        if (auto object = flow::picture_xobject(conversion.output.document(), *bytes)) {
            conversion.pictures.push_back(object->id);
            conversion.picture_sizes.push_back({object->width, object->height});
            result = conversion.pictures.size() - 1;
        }
    }
    conversion.picture_cache[key] = result;
    return result;
}

}  // namespace

bool fill_image(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context) {
    const xml::XmlNode& element = *brush.element;
    auto source = xml::attribute(element.attributes, "ImageSource");
    auto viewbox = rect(element, "Viewbox");
    auto viewport = rect(element, "Viewport");
    if (!source || !viewbox || !viewport || !geometry.bounds) return false;
    auto number = picture(writer.conversion, zip::resolve_part_path(brush.base_folder, flow::trim_white_space(*source)));
    if (!number) return false;
    const auto [width, height] = writer.conversion.picture_sizes[*number];

    // Pictures are taken at 96 pixels an inch, so one pixel is one unit.
    auto& box = *viewbox;
    if (xml::attribute(element.attributes, "ViewboxUnits").value_or("") != "Absolute") {
        box = {box[0] * width, box[1] * height, box[2] * width, box[3] * height};
    }
    auto& port = *viewport;
    if (xml::attribute(element.attributes, "ViewportUnits").value_or("") != "Absolute") {
        const auto& b = *geometry.bounds;
        port = {b.x0 + port[0] * (b.x1 - b.x0), b.y0 + port[1] * (b.y1 - b.y0), port[2] * (b.x1 - b.x0), port[3] * (b.y1 - b.y0)};
    }
    const double sx = port[2] / box[2], sy = port[3] / box[3];
    content::Matrix m = content::concat(content::Matrix{static_cast<double>(width), 0, 0, -static_cast<double>(height), 0, static_cast<double>(height)},
                                        content::Matrix{sx, 0, 0, sy, port[0] - box[0] * sx, port[1] - box[1] * sy});
    if (auto transform = property_matrix(writer, element, "Transform")) m = content::concat(m, *transform);
    for (double v : m) {
        if (!std::isfinite(v)) return false;
    }
    double tracker = 1.0;
    const std::string& clip = geometry.filled_path ? *geometry.filled_path : geometry.path;
    writer.content += "q\n" + opacity_operator(writer, brush.opacity * context.opacity, tracker);
    writer.content += clip + (geometry.even_odd ? "W* n\n" : "W n\n") + matrix_text(m);
    writer.content += "/Im" + std::to_string(*number) + " Do\nQ\n";
    writer.pictures_used.insert(*number);
    return true;
}

}  // namespace core::xps
