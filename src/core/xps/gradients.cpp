/*
 * Paints a shape by clipping to its path and running the `sh` operator on a shading dictionary
 * inside a q/Q pair. The stops are gathered, clamped and sorted, then extended to offsets 0 and 1,
 * because the stitched function assumes they cover that whole range. The brush's points go into
 * the shading's coordinates, while its mapping mode, transform and ellipse go into one matrix
 * written before `sh`. Shadings and soft masks are appended to lists on the writer, and the
 * content refers to each by its position there, so an object must be pushed before its name is
 * written.
 */
#include "core/xps/gradients.hpp"

#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <vector>

namespace core::xps {

namespace {

// The offset is already clamped to 0..1 when a stop is made. Red, green and blue feed the colour
// shading, while alpha takes a separate path, as one opacity or as a mask.
struct Stop {
    double offset;
    RgbaColour colour;
};

// Pads the pair to the six numbers of a matrix so that the matrix parser can read it: "3,4" is
// parsed as "3,4,0,0,0,0" and comes back as a = 3, b = 4.
std::optional<std::pair<double, double>> point(const xml::XmlNode& e, std::string_view name) {
    auto text = xml::attribute(e.attributes, name);
    if (!text) return std::nullopt;
    auto m = parse_matrix(std::string(*text) + ",0,0,0,0");
    if (!m) return std::nullopt;
    return std::pair{(*m).a, (*m).b};
}

// Leaves alpha out on purpose: the array's length must match the three components of /DeviceRGB.
// The grey shading passes a one-number counterpart instead.
QPDFObjectHandle rgb_array(const RgbaColour& c) {
    auto a = QPDFObjectHandle::newArray();
    for (double v : {c.r, c.g, c.b}) a.appendItem(pdf::number_object(v));
    return a;
}

QPDFObjectHandle numbers(std::initializer_list<double> values) {
    auto a = QPDFObjectHandle::newArray();
    for (double v : values) a.appendItem(pdf::number_object(v));
    return a;
}

// The stops, which run from offset 0 to 1, as one stitched function of the offset, each
// stop's values by `values`. Stops at one offset make a hard edge: no piece between them.
template <class Values>
QPDFObjectHandle stitched_function(const std::vector<Stop>& stops, Values values) {
    auto functions = QPDFObjectHandle::newArray();
    auto bounds = QPDFObjectHandle::newArray();
    auto encode = QPDFObjectHandle::newArray();
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        // Offsets 0, 0.5, 0.5, 1 give two pieces and the single bound 0.5, where the colour jumps.
        // Writing the negated comparison also skips a pair that does not compare at all.
        if (!(stops[i + 1].offset > stops[i].offset)) continue;
        auto f = QPDFObjectHandle::newDictionary();
        f.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(2));
        f.replaceKey("/Domain", numbers({0, 1}));
        f.replaceKey("/C0", values(stops[i].colour));
        f.replaceKey("/C1", values(stops[i + 1].colour));
        f.replaceKey("/N", QPDFObjectHandle::newInteger(1));
        // A stitching function takes one bound fewer than it has pieces, so the first piece adds
        // none. Skipped pairs have no width, so each later piece starts exactly where the one
        // before it ended.
        if (functions.getArrayNItems() > 0) bounds.appendItem(pdf::number_object(stops[i].offset));
        functions.appendItem(f);
        // Maps the piece's own stretch of offsets back onto 0..1, the domain of its linear
        // function.
        encode.appendItem(pdf::number_object(0));
        encode.appendItem(pdf::number_object(1));
    }
    auto function = QPDFObjectHandle::newDictionary();
    function.replaceKey("/FunctionType", QPDFObjectHandle::newInteger(3));
    function.replaceKey("/Domain", numbers({0, 1}));
    function.replaceKey("/Functions", functions);
    function.replaceKey("/Bounds", bounds);
    function.replaceKey("/Encode", encode);
    return function;
}

}  // namespace

// Every refusal comes before the first append to the content, the shadings or the soft masks,
// which is what lets the caller fall back to something else after false.
bool fill_gradient(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context) {
    const xml::XmlNode& element = *brush.element;
    std::vector<const xml::XmlNode*> found;
    xml::descendants_named(element.children, "GradientStop", found);
    std::vector<Stop> stops;
    const ProfileColour profiles = page_profiles(writer, brush.base_folder);
    for (const auto* s : found) {
        auto colour = parse_colour(xml::attribute(s->attributes, "Color").value_or(""), profiles);
        auto offset = parse_number(xml::attribute(s->attributes, "Offset").value_or(""));
        // A stop lacking a readable colour or offset is dropped and the rest still count. An
        // offset of -0.2 becomes 0 and one of 1.5 becomes 1.
        if (colour && offset) stops.push_back({std::clamp(*offset, 0.0, 1.0), *colour});
        if (stops.size() == 1024) break;
    }
    if (stops.empty() || !geometry.bounds) return false;
    // The sort has to be stable: for stops sharing an offset, document order decides which colour
    // ends the piece before the edge and which starts the piece after it.
    std::stable_sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) { return a.offset < b.offset; });
    // Alphas are compared by opacity level, so stops that differ by less than a level are treated
    // as uniform and need no mask.
    const bool varying_alpha = std::any_of(stops.begin(), stops.end(), [&](const Stop& s) {
        return opacity_level(s.colour.a) != opacity_level(stops.front().colour.a);
    });
    // Each shading costs about 100 bytes a stop in the document; alpha that varies needs a second.
    if (!writer.conversion.budget.take(writer.conversion.budget.content, XpsBudget::max_content,
                                       (varying_alpha ? 200 : 100) * (stops.size() + 2))) {
        // The 2 added to the count covers the end stops that may be inserted below: three stops
        // are charged 500 bytes, or 1000 when their alpha varies.
        return false;
    }

    const bool radial = brush.kind == BrushKind::RadialGradient;
    // For a radial brush `start` is the focus and `end` the centre of the ellipse; for a linear
    // one they are the ends of the axis.
    auto start = point(element, radial ? "GradientOrigin" : "StartPoint");
    auto end = point(element, radial ? "Center" : "EndPoint");
    if (!start || !end) return false;
    double rx = 0, ry = 0;
    if (radial) {
        rx = parse_number(xml::attribute(element.attributes, "RadiusX").value_or("")).value_or(0);
        ry = parse_number(xml::attribute(element.attributes, "RadiusY").value_or("")).value_or(0);
        // The radii are divisors below, so zero, which also stands for a missing or unreadable
        // radius, must stop here.
        if (rx <= 0 || ry <= 0) return false;
    }
    // Points are absolute in the brush's space, as XPS has them; only a brush that asks for
    // it takes them as fractions of the geometry's bounds.
    pdf::Matrix space = pdf::identity_matrix;
    if (xml::attribute(element.attributes, "MappingMode").value_or("Absolute") == "RelativeToBoundingBox") {
        const auto& b = *geometry.bounds;
        // Bounds from (10, 20) to (110, 70) give the matrix 100 0 0 50 10 20, which takes the
        // fraction (0.5, 0.5) to (60, 45).
        space = {b.x1 - b.x0, 0, 0, b.y1 - b.y0, b.x0, b.y0};
    }
    if (auto transform = property_matrix(writer, element, "Transform")) space = pdf::concat(space, *transform);

    // An offset is the share of the way from the start (or the focus) to the end (or the
    // outer circle); the end colours hold from there to 0 and to 1.
    if (stops.front().offset > 0) stops.insert(stops.begin(), Stop{0, stops.front().colour});
    if (stops.back().offset < 1) stops.push_back(Stop{1, stops.back().colour});
    QPDFObjectHandle coords;
    if (radial) {
        // An ellipse is a circle of radius 1 in a scaled space.
        space = pdf::concat(pdf::Matrix{rx, 0, 0, ry, end->first, end->second}, space);
        coords = numbers({(start->first - end->first) / rx, (start->second - end->second) / ry, 0, 0, 0, 1});
    } else {
        coords = numbers({start->first, start->second, end->first, end->second});
    }
    auto& qpdf = writer.conversion.output.document().qpdf();
    // Colour and alpha shadings share the same coordinates and extension, so each alpha falls
    // exactly on its colour. /Extend carries the end values beyond both ends of the gradient.
    auto make_shading = [&](const char* colour_space, QPDFObjectHandle function) {
        auto shading = QPDFObjectHandle::newDictionary();
        shading.replaceKey("/ShadingType", QPDFObjectHandle::newInteger(radial ? 3 : 2));
        shading.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colour_space));
        shading.replaceKey("/Domain", numbers({0, 1}));
        shading.replaceKey("/Coords", coords);
        shading.replaceKey("/Function", function);
        shading.replaceKey("/Extend", QPDFObjectHandle::parse("[true true]"));
        return qpdf.makeIndirectObject(shading);
    };
    writer.shadings.push_back(make_shading("/DeviceRGB", stitched_function(stops, rgb_array)).getObjGen());

    double tracker = 1.0;
    const std::string& clip = geometry.filled_path ? *geometry.filled_path : geometry.path;
    writer.content += "q\n" + clip + (geometry.even_odd ? "W* n\n" : "W n\n");
    // With a mask the factor is 1, otherwise alpha would be applied twice. Without one, stops of
    // alpha 0.5 under a brush opacity of 0.8 ask for 0.4 times the context's opacity.
    const double uniform = varying_alpha ? 1 : stops.front().colour.a;
    writer.content += opacity_operator(writer, uniform * brush.opacity * context.opacity, tracker);
    if (varying_alpha) {
        // The stops' alpha varies across the fill: a luminosity mask painted with the same
        // gradient in grey carries it, so that transparent stops let the page show through.
        auto alpha = make_shading("/DeviceGray", stitched_function(stops, [](const RgbaColour& c) { return numbers({c.a}); }));
        const auto& b = *geometry.bounds;
        auto group = QPDFObjectHandle::newDictionary();
        group.replaceKey("/S", QPDFObjectHandle::newName("/Transparency"));
        group.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceGray"));
        // The mask is set before the brush matrix reaches the page content, so its form lives in
        // the path's space: the bounding box is the geometry's, and the form applies the matrix
        // itself. /Sh0 is looked up in the form's own resources, not among the page's numbered
        // shadings.
        auto form = qpdf.newStream(matrix_text(space) + "/Sh0 sh\n");
        auto dict = form.getDict();
        dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        dict.replaceKey("/BBox", numbers({b.x0, b.y0, b.x1, b.y1}));
        dict.replaceKey("/Group", group);
        auto resources = QPDFObjectHandle::newDictionary();
        auto shadings = QPDFObjectHandle::newDictionary();
        shadings.replaceKey("/Sh0", alpha);
        resources.replaceKey("/Shading", shadings);
        dict.replaceKey("/Resources", resources);
        auto mask = QPDFObjectHandle::newDictionary();
        mask.replaceKey("/Type", QPDFObjectHandle::newName("/Mask"));
        mask.replaceKey("/S", QPDFObjectHandle::newName("/Luminosity"));
        mask.replaceKey("/G", form);
        auto state = QPDFObjectHandle::newDictionary();
        state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
        state.replaceKey("/SMask", mask);
        writer.soft_masks.push_back(qpdf.makeIndirectObject(state).getObjGen());
        writer.content += "/M" + std::to_string(writer.soft_masks.size() - 1) + " gs\n";
    }
    // The closing Q drops the clip, the opacity, the mask and the brush matrix together, so
    // nothing leaks into what is drawn next.
    writer.content += matrix_text(space) + "/Sh" + std::to_string(writer.shadings.size() - 1) + " sh\nQ\n";
    return true;
}

}  // namespace core::xps
