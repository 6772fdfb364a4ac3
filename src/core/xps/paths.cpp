/*
 * Draws one Path as a single q ... Q group. The stroke colour is settled first, because a solid
 * fill may take the stroke into its own operator; a stroke still pending is painted after the
 * fill. Gradient and image fills go to other functions and leave the stroke and the closing Q to
 * this code, while a visual fill that succeeds takes both with it.
 */
#include "core/xps/paths.hpp"
#include "core/base/utf.hpp"

#include "core/pdf/objects.hpp"
#include "core/xps/brushes.hpp"
#include "core/xps/gradients.hpp"
#include "core/xps/image_fills.hpp"

#include <cmath>

namespace core::xps {

namespace {

std::string rgb(const RgbaColour& c) {
    return pdf::write_number(c.r) + " " + pdf::write_number(c.g) + " " + pdf::write_number(c.b);
}

}  // namespace

void draw_path(XpsPageWriter& writer, const xml::XmlNode& element) {
    const DrawContext context = begin_element(writer, element);
    auto geometry = read_geometry(writer, element, "Data");
    if (!geometry) {
        writer.content += "Q\n";
        return;
    }
    if (geometry->bounds) add_link_rect(writer, *geometry->bounds, context);

    bool stroke_pending = false;
    RgbaColour stroke;
    if (auto brush = resolve_brush(writer, element, "Stroke")) {
        stroke = brush_average_colour(*brush);
        stroke_pending = true;
        if (auto t = xml::attribute(element.attributes, "StrokeThickness")) {
            // A thickness of zero or less drops the stroke; an unreadable one keeps it.
            if (auto v = parse_number(base::trim_unicode_white_space(*t)); v && *v <= 0) stroke_pending = false;
        }
    }
    double tracker = 1.0;
    const std::string& fill_path = geometry->filled_path ? *geometry->filled_path : geometry->path;
    if (auto fill = resolve_brush(writer, element, "Fill")) {
        if (fill->kind == BrushKind::Solid) {
            const auto& c = fill->colour;
            writer.content += opacity_operator(writer, c.a * context.opacity, tracker);
            writer.content += rgb(c) + " rg\n";
            // Joining needs nearly equal alpha, less than half of a 1/255 step apart: 0.5 and
            // 0.501 differ by 0.255 steps and join, 0.5 and 0.51 by 2.55 and do not. A separate
            // filled outline also prevents it, since one operator paints one path.
            if (stroke_pending && !geometry->filled_path && std::fabs(stroke.a - c.a) * 255 < 0.5) {
                writer.content += rgb(stroke) + " RG\n" + stroke_attributes(element) + geometry->path;
                writer.content += geometry->even_odd ? "B*\n" : "B\n";
                stroke_pending = false;
            } else {
                writer.content += fill_path + (geometry->even_odd ? "f*\n" : "f\n");
            }
        } else if (fill->kind == BrushKind::LinearGradient || fill->kind == BrushKind::RadialGradient) {
            fill_gradient(writer, *fill, *geometry, context);
        } else if (fill->kind == BrushKind::Image) {
            fill_image(writer, *fill, *geometry, context);
        } else if (fill->kind == BrushKind::Visual) {
            // The stroke and the closing "Q" follow the visual's content, which the walk writes later.
            std::string after;
            if (stroke_pending) after = stroke_solid_path(writer, element, stroke, context.opacity, geometry->path, tracker);
            if (fill_visual(writer, *fill, *geometry, context, after + "Q\n")) return;
            // The text in after was not used, so the tracker goes back to the opacity the stream
            // is really in.
            tracker = 1.0;
        }
    }
    if (stroke_pending) writer.content += stroke_solid_path(writer, element, stroke, context.opacity, geometry->path, tracker);
    writer.content += "Q\n";
}

}  // namespace core::xps
