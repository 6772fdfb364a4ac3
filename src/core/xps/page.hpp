// One fixed page into one page of the output: the page's size, its remote resource
// dictionaries, and a walk without recursion over its elements that writes one content
// stream of nested q ... Q groups with their transforms, clips, opacity and link targets.
#pragma once

#include "core/content/content.hpp"
#include "core/flow/output.hpp"
#include "core/fonts/fonts.hpp"
#include "core/xml/xml.hpp"
#include "core/xps/geometry.hpp"
#include "core/xps/package.hpp"
#include "core/xps/profiles.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace core::xps {

// What one document may build: past any of these the conversion is refused as too large.
struct XpsBudget {
    static constexpr uint64_t max_content = uint64_t{1} << 30;   // page content and page objects
    static constexpr uint64_t max_fonts = uint64_t{1} << 30;     // font part bytes
    static constexpr uint64_t max_pictures = uint64_t{1} << 30;  // picture part bytes
    uint64_t content = 0;
    uint64_t fonts = 0;
    uint64_t pictures = 0;
    bool exceeded = false;

    // Saturating; false (and exceeded from then on) once the limit is passed.
    bool take(uint64_t& used, uint64_t limit, uint64_t amount);
};

struct XpsConversion {
    flow::OutputPdf output;
    const XpsPackage& package;
    std::vector<fonts::Font> fonts;
    std::vector<bool> font_from_package;
    std::map<std::string, std::optional<size_t>> font_cache;
    std::map<std::string, std::optional<size_t>> picture_cache;
    std::vector<pdf::ObjectId> pictures;
    std::vector<std::pair<double, double>> picture_sizes;  // natural size, 1/96 inch
    std::map<uint8_t, pdf::ObjectId> opacity_cache;
    ProfileTransforms profiles;
    XpsBudget budget;
};

struct DrawContext {
    std::string base_folder;
    pdf::Matrix transform = pdf::identity_matrix;
    double opacity = 1;
    std::optional<std::string> link;
    size_t scope_depth = 0;
    size_t visual_depth = 0;
};

struct ScopedResource {
    const xml::XmlNode* element = nullptr;
    std::string base_folder;
};
using ResourceScope = std::map<std::string, ScopedResource>;

// A viewbox or viewport. The cells and scales are computed from the width and height as the
// brush wrote them: x1 - x0 of the corners can round away from a written width.
struct BrushBox {
    pdf::Rect rect;
    double width = 0;
    double height = 0;
};

// The box at (x, y) of that width and height.
inline BrushBox brush_box(double x, double y, double width, double height) {
    return {{x, y, x + width, y + height}, width, height};
}

struct ClippedGroup {
    pdf::Matrix matrix;
    BrushBox clip;
    std::string base_folder;
};
struct RawContent {
    std::string bytes;
};
struct EndGroup {};
using WalkItem = std::variant<const xml::XmlNode*, ClippedGroup, RawContent, EndGroup>;

struct PageLink {
    pdf::Rect rect;
    std::string target;
};

inline constexpr size_t max_page_links = 10'000;
inline constexpr size_t max_page_elements = 1'000'000;
inline constexpr uint64_t max_page_content = uint64_t{256} << 20;
inline constexpr size_t max_remote_dictionaries = 64;
inline constexpr uint64_t max_remote_dictionary_bytes = uint64_t{256} << 20;

struct XpsPageWriter {
    std::string content;
    std::vector<ResourceScope> scopes;
    std::vector<DrawContext> contexts;
    std::vector<WalkItem> items;
    std::vector<pdf::ObjectId> shadings;
    std::vector<pdf::ObjectId> soft_masks;  // graphics states named M0, M1, …
    std::set<size_t> fonts_used;
    std::set<size_t> pictures_used;
    std::set<uint8_t> opacity_levels;
    std::vector<PageLink> links;
    XpsConversion& conversion;
    std::map<std::string, xml::XmlNode> loaded_dictionaries;
    size_t element_budget = max_page_elements;

    const DrawContext& context() const { return contexts.back(); }
};

// Whether the page was drawn; a page that cannot be read becomes a blank page.
bool convert_fixed_page(XpsConversion& conversion, const std::string& page_name);

// Writes "q", the element's transform and clip; the caller writes the matching "Q".
DrawContext begin_element(XpsPageWriter& writer, const xml::XmlNode& element);

// A property's value: the attribute's text, a resource reference's element, or the single
// child element of the property element "Owner.Name".
struct PropertyValue {
    std::optional<std::string_view> text;
    const xml::XmlNode* element = nullptr;
    std::string base_folder;
};
std::optional<PropertyValue> property_value(const XpsPageWriter& writer, const xml::XmlNode& element,
                                            std::string_view property);

std::optional<pdf::Matrix> property_matrix(const XpsPageWriter& writer, const xml::XmlNode& element,
                                               std::string_view property);
std::optional<GeometryPath> read_geometry(const XpsPageWriter& writer, const xml::XmlNode& element,
                                          std::string_view property);

// Records a link over the bounds (element space) when the context carries one.
void add_link_rect(XpsPageWriter& writer, const pdf::Rect& bounds, const DrawContext& context);

// "a b c d e f cm" keeping six significant digits of small numbers, so a tiny scale is not
// rounded away.
std::string matrix_text(const pdf::Matrix& m);

// The page side in points from the attribute, or the default.
double page_side(std::optional<std::string_view> attribute, double fallback);

}  // namespace core::xps
