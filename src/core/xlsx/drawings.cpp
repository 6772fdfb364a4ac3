/*
 * Finds the drawings anchored on a sheet and prepares the text that stands in for them. The
 * sheet's relationships lead to a drawing part, whose anchors are gathered first and then turned
 * into a kind, a starting cell, a size in points and lines of text. A chart needs one more step,
 * through the drawing part's own relationships to the chart part. The resulting list serves both
 * the summary sentence and the placeholder boxes; unreadable input leads to fewer or emptier
 * entries, not to an error.
 */
#include "core/xlsx/drawings.hpp"

#include "core/base/utf.hpp"
#include "core/package/drawings.hpp"
#include "core/package/values.hpp"

#include <algorithm>
#include <cmath>

namespace core::xlsx {

namespace {

constexpr double emu_per_point = 12700;
// Rows keep no heights here: a sheet's default row is 15 points.
constexpr double row_height = 15;
// Caps the column a marker may name, which also bounds the loop that adds up column widths.
constexpr uint64_t max_column = 16'384;

// A missing node, text that does not parse and a value that is not finite all read as 0, so
// callers need no checks of their own.
double number_of(const xml::XmlNode* node) {
    if (!node) return 0;
    const auto value = package::parse_decimal(base::trim_unicode_white_space(xml::text_content(node->children)));
    return value && std::isfinite(*value) ? *value : 0;
}

// Gives points: 914400 becomes 72. A missing node or attribute and a value of zero or less give 0,
// which stands for an unknown size.
double emu_attribute(const xml::XmlNode* node, std::string_view name) {
    if (!node) return 0;
    const auto value = package::parse_decimal(base::trim_unicode_white_space(xml::attribute(node->attributes, name).value_or("")));
    return value && *value > 0 ? *value / emu_per_point : 0;
}

struct Marker {
    uint64_t column = 0, row = 0;
    double column_offset = 0, row_offset = 0;  // points
};

Marker marker_of(const xml::XmlNode* node) {
    Marker m;
    if (!node) return m;
    // The clamp comes before the cast because converting a double too large for the integer type
    // is undefined. Fractions are cut off and negative values become 0.
    auto whole = [](double v) { return v > 0 ? static_cast<uint64_t>(std::min(v, 1e9)) : uint64_t{0}; };
    m.column = std::min(whole(number_of(package::first_element(node->children, "col"))), max_column);
    m.row = whole(number_of(package::first_element(node->children, "row")));
    m.column_offset = std::max(number_of(package::first_element(node->children, "colOff")), 0.0) / emu_per_point;
    m.row_offset = std::max(number_of(package::first_element(node->children, "rowOff")), 0.0) / emu_per_point;
    return m;
}

// The content of an anchor: its first element that is a frame, picture, shape or group.
const xml::XmlNode* anchor_content(const xml::XmlNode& anchor) {
    for (const auto& child : anchor.children) {
        if (!child.is_element()) continue;
        const auto name = xml::local_name(child.name);
        if (name == "graphicFrame" || name == "pic" || name == "sp" || name == "grpSp" || name == "cxnSp") return &child;
        if (name == "AlternateContent") {
            // A newer kind of drawing comes with an older form to fall back on.
            const auto* branch = package::first_element(child.children, "Fallback");
            // Choice is tried only when there is no Fallback element at all. If the chosen branch
            // holds nothing usable, the search goes on with the next sibling.
            if (!branch) branch = package::first_element(child.children, "Choice");
            if (branch)
                if (const auto* inner = anchor_content(*branch)) return inner;
        }
    }
    return nullptr;
}

std::vector<std::string> paragraph_texts(const xml::XmlNode& node) { return package::texts_of(node.children, "p"); }

}  // namespace

std::vector<SheetDrawing> sheet_drawings(const zip::ZipArchive& archive, std::string_view sheet_part,
                                         std::string_view drawing_id,
                                         const std::function<double(uint64_t column)>& column_width) {
    std::vector<SheetDrawing> out;
    const auto sheet_relationships = package::read_relationships(archive, sheet_part);
    const auto rel = sheet_relationships.find(std::string(drawing_id));
    if (rel == sheet_relationships.end() || rel->second.external) return out;
    const std::string& drawing_part = rel->second.target;
    auto drawing = package::read_part_xml(archive, drawing_part);
    if (!drawing) return out;
    const auto relationships = package::read_relationships(archive, drawing_part);

    // These point into the tree held by `drawing`, which has to stay alive and unchanged until the
    // loop below is done.
    std::vector<const xml::XmlNode*> anchors;
    for (const auto& child : drawing->children) {
        if (!child.is_element()) continue;
        const xml::XmlNode* anchor = &child;
        if (xml::local_name(child.name) == "AlternateContent") {
            anchor = package::first_element(child.children, "Fallback");
            if (!anchor) anchor = package::first_element(child.children, "Choice");
            if (anchor) {
                // One wrapper may hold several anchors, so all its elements are taken; those that
                // are not anchors fall out at the kind test below.
                for (const auto& inner : anchor->children)
                    if (inner.is_element()) anchors.push_back(&inner);
            }
            continue;
        }
        anchors.push_back(anchor);
    }
    for (const auto* anchor : anchors) {
        // The limit counts drawings kept, not anchors seen, and applies in document order, before
        // the sort.
        if (out.size() == max_sheet_drawings) break;
        const auto kind = xml::local_name(anchor->name);
        if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
        const auto* content = anchor_content(*anchor);
        // A connector is a line between shapes: nothing of its own is lost.
        if (!content || xml::local_name(content->name) == "cxnSp") continue;
        SheetDrawing d;
        const Marker from = marker_of(package::first_element(anchor->children, "from"));
        d.row = from.row;
        d.column = from.column;
        if (kind == "twoCellAnchor") {
            const Marker to = marker_of(package::first_element(anchor->children, "to"));
            // The offsets are measured inside the first and last columns. From column 1 at 10 to
            // column 3 at 5, with columns 50 wide, the width is 5 - 10 + 50 + 50 = 95.
            double width = to.column_offset - from.column_offset;
            for (uint64_t c = from.column; c < to.column && c < max_column; ++c) width += column_width(c);
            d.width = std::max(width, 0.0);
            // The rows are compared before subtracting because they are unsigned and would wrap.
            // Rows 2 to 5 with offsets 3 and 6 give 3 * 15 + 6 - 3 = 48.
            d.height = std::max(double(to.row > from.row ? to.row - from.row : 0) * row_height + to.row_offset - from.row_offset, 0.0);
        } else {
            const auto* ext = package::first_element(anchor->children, "ext");
            d.width = emu_attribute(ext, "cx");
            d.height = emu_attribute(ext, "cy");
            // An absolute anchor belongs to no cell, so it sorts with the drawings of the first
            // one.
            if (kind == "absoluteAnchor") d.row = d.column = 0;
        }
        const auto name = xml::local_name(content->name);
        if (name == "pic") {
            d.kind = DrawingKind::Picture;
            std::vector<const xml::XmlNode*> properties;
            xml::descendants_named(std::span(content, 1), "cNvPr", properties);
            if (!properties.empty()) {
                auto text = xml::attribute(properties.front()->attributes, "descr");
                // A description that is missing or blank gives way to the name; if that is blank
                // too, the picture has no lines.
                if (!text || base::trim_unicode_white_space(*text).empty()) text = xml::attribute(properties.front()->attributes, "name");
                if (text && !base::trim_unicode_white_space(*text).empty())
                    d.lines.emplace_back(base::trim_unicode_white_space(*text));
            }
        } else if (name == "graphicFrame") {
            std::vector<const xml::XmlNode*> charts;
            xml::descendants_named(std::span(content, 1), "chart", charts);
            if (!charts.empty()) {
                // Set before the chart part is looked up, so a chart whose part is external or
                // cannot be read is still counted and boxed, only without lines.
                d.kind = DrawingKind::Chart;
                const auto id = xml::attribute(charts.front()->attributes, "id");
                const auto chart = id ? relationships.find(std::string(*id)) : relationships.end();
                if (chart != relationships.end() && !chart->second.external)
                    if (auto part = package::read_part_xml(archive, chart->second.target)) d.lines = package::chart_texts(*part);
            } else {
                d.lines = paragraph_texts(*content);
            }
        } else {
            d.lines = paragraph_texts(*content);
        }
        out.push_back(std::move(d));
    }
    // Stable, so drawings that start in the same cell keep their document order.
    std::stable_sort(out.begin(), out.end(), [](const SheetDrawing& a, const SheetDrawing& b) {
        return a.row != b.row ? a.row < b.row : a.column < b.column;
    });
    return out;
}

// The id is relative to `part`, so it has to be looked up among that part's relationships. An
// unreadable part gives the same empty result as one without a drawing.
std::string chart_sheet_drawing(const zip::ZipArchive& archive, std::string_view part) {
    auto sheet = package::read_part_xml(archive, part);
    if (!sheet) return {};
    const auto* drawing = package::first_element(sheet->children, "drawing");
    return drawing ? std::string(xml::attribute(drawing->attributes, "id").value_or("")) : std::string();
}

std::string drawings_note(std::span<const SheetDrawing> drawings) {
    size_t charts = 0, pictures = 0, others = 0;
    for (const auto& d : drawings) ++(d.kind == DrawingKind::Chart ? charts : d.kind == DrawingKind::Picture ? pictures : others);
    std::vector<std::string> parts;
    if (charts) parts.push_back(package::counted(charts, "chart", "charts"));
    if (pictures) parts.push_back(package::counted(pictures, "picture", "pictures"));
    if (others) parts.push_back(package::counted(others, "drawing", "drawings"));
    if (parts.empty()) return {};
    return package::listed(parts) + " could not be drawn; boxes with their text stand in their place.";
}

flow::FlowBlock drawing_box(const SheetDrawing& drawing, double available) {
    flow::FlowRun look;
    look.size = 10;
    look.generic_family = static_cast<uint8_t>(package::FontClass::SansSerif);
    const char* what = drawing.kind == DrawingKind::Chart ? "Chart" : drawing.kind == DrawingKind::Picture ? "Picture" : "Drawing";
    // A width of 0 means unknown and is passed as no width, while the height is passed on even
    // when it is 0.
    return package::placeholder_box(look, what, drawing.lines, drawing.height,
                                    drawing.width > 0 ? std::optional<double>(drawing.width) : std::nullopt, available);
}

}  // namespace core::xlsx
