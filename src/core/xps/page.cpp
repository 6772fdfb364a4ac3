/*
 * Turns one XPS page part into one page of the output PDF. An explicit stack of items stands in
 * for recursion: an element that groups others writes its q, then pushes an EndGroup below its
 * children, so its Q comes out after them. The context stack carries the transform, opacity, link
 * and folder down to the drawing code, and the scope stack carries the named resources that
 * property lookups search. Remote dictionaries have to be loaded before the walk, and the page's
 * resource dictionary is built after it, from what the drawing has noted in the writer.
 */
#include "core/xps/page.hpp"
#include "core/base/utf.hpp"

#include "core/pdf/objects.hpp"
#include "core/xps/brushes.hpp"
#include "core/xps/glyphs.hpp"
#include "core/xps/paths.hpp"

#include <fmt/format.h>
#include <qpdf/QPDFObjectHandle.hh>
#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace core::xps {

// A total equal to the limit still passes. The counters share one flag, so once one of them has
// gone over, a call for another fails as well, however small its amount.
bool XpsBudget::take(uint64_t& used, uint64_t limit, uint64_t amount) {
    used = used > UINT64_MAX - amount ? UINT64_MAX : used + amount;
    if (used > limit) exceeded = true;
    return !exceeded;
}

namespace {

// Six significant digits for magnitudes below 1, else four decimals as everywhere.
std::string matrix_number(double x) {
    const double magnitude = std::fabs(x);
    if (magnitude == 0 || magnitude >= 0.001 || !std::isfinite(x)) return pdf::write_number(x);
    // Reached only for non-zero values below 0.001. For 0.0001234567 the logarithm floors to -4,
    // which gives 5 + 4 = 9 decimals and the text 0.000123457. The cap of 20 decimals leaves fewer
    // than six digits below 1e-15.
    const int decimals = std::min(20, 5 - static_cast<int>(std::floor(std::log10(magnitude))));
    std::string text = fmt::format("{:.{}f}", x, decimals);
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

const xml::XmlNode* first_child_element(const xml::XmlNode& e) {
    for (const auto& c : e.children) {
        if (c.is_element()) return &c;
    }
    return nullptr;
}

bool safe_link(std::string_view uri) {
    auto scheme = zip::uri_scheme(uri);
    if (!scheme) return false;
    const std::string s = lower_ascii(*scheme);
    return s == "http" || s == "https" || s == "ftp" || s == "mailto";
}

}  // namespace

std::string matrix_text(const pdf::Matrix& m) {
    std::string out;
    for (double v : {m.a, m.b, m.c, m.d, m.e, m.f}) out += matrix_number(v) + " ";
    return out + "cm\n";
}

// The attribute is in units of 1/96 inch, so 816 becomes 612 points. A missing, unreadable or
// below-1 value gives the fallback, which is already in points, and the cap of 19200 units holds a
// side to 14400 points.
double page_side(std::optional<std::string_view> attribute, double fallback) {
    if (!attribute) return fallback;
    auto v = parse_number(base::trim_unicode_white_space(*attribute));
    if (!v || *v < 1) return fallback;
    return std::min(*v, 19200.0) * 0.75;
}

// The attribute comes first; the property element is looked at only when there is no attribute.
// The result borrows: its text and element point into the page tree or a loaded dictionary, which
// must outlive it.
std::optional<PropertyValue> property_value(const XpsPageWriter& writer, const xml::XmlNode& element,
                                            std::string_view property) {
    const std::string& base = writer.context().base_folder;
    if (auto text = xml::attribute(element.attributes, property)) {
        std::string_view t = base::trim_unicode_white_space(*text);
        if (t.starts_with("{StaticResource") && t.ends_with("}")) {
            // 15 is the length of "{StaticResource" and 16 adds the closing brace:
            // "{StaticResource b1}" has 19 characters, so three are kept and trimming leaves "b1".
            std::string_view key = base::trim_unicode_white_space(t.substr(15, t.size() - 16));
            // The innermost scope wins. The folder returned is the one stored with the entry, so
            // part names inside a remote dictionary can be resolved against that dictionary and
            // not the page.
            for (auto scope = writer.scopes.rbegin(); scope != writer.scopes.rend(); ++scope) {
                auto found = scope->find(std::string(key));
                if (found != scope->end()) return PropertyValue{std::nullopt, found->second.element, found->second.base_folder};
            }
            return std::nullopt;
        }
        return PropertyValue{*text, nullptr, base};
    }
    const std::string owner(xml::local_name(element.name));
    for (const auto& child : element.children) {
        if (child.is_element() && xml::local_name(child.name) == owner + "." + std::string(property)) {
            if (const auto* value = first_child_element(child)) return PropertyValue{std::nullopt, value, base};
            return std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<pdf::Matrix> property_matrix(const XpsPageWriter& writer, const xml::XmlNode& element,
                                               std::string_view property) {
    auto value = property_value(writer, element, property);
    if (!value) return std::nullopt;
    if (value->text) return parse_matrix(*value->text);
    if (xml::local_name(value->element->name) != "MatrixTransform") return std::nullopt;
    return parse_matrix(xml::attribute(value->element->attributes, "Matrix").value_or(""));
}

std::optional<GeometryPath> read_geometry(const XpsPageWriter& writer, const xml::XmlNode& element,
                                          std::string_view property) {
    auto value = property_value(writer, element, property);
    if (!value) return std::nullopt;
    if (value->text) return parse_path_data(*value->text);
    if (xml::local_name(value->element->name) != "PathGeometry") return std::nullopt;
    return path_geometry_element(*value->element);
}

void add_link_rect(XpsPageWriter& writer, const pdf::Rect& b, const DrawContext& context) {
    if (!context.link || writer.links.size() >= max_page_links) return;
    const pdf::Point corners[] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
    PageLink link{pdf::kNoBounds, *context.link};
    pdf::Rect& r = link.rect;
    // All four corners are transformed because a rotation or skew can move any of them to an edge;
    // the result is the upright box around them. The transform includes the page matrix, so the
    // rectangle is in page points.
    for (const auto& c : corners) r = pdf::unite(r, pdf::transform_point(context.transform, c));
    if (!std::isfinite(r.x0) || !std::isfinite(r.y0) || !std::isfinite(r.x1) || !std::isfinite(r.y1)) return;
    writer.links.push_back(std::move(link));
}

DrawContext begin_element(XpsPageWriter& writer, const xml::XmlNode& element) {
    DrawContext context = writer.contexts.empty() ? DrawContext{} : writer.context();
    writer.content += "q\n";
    // The transform is written before the clip, so the clip geometry is read in the element's own
    // coordinates. The same matrix goes into the context for what is computed outside the content
    // stream, such as link rectangles.
    if (auto m = property_matrix(writer, element, "RenderTransform")) {
        writer.content += matrix_text(*m);
        context.transform = pdf::concat(*m, context.transform);
    }
    if (auto clip = read_geometry(writer, element, "Clip")) {
        writer.content += clip->filled_path ? *clip->filled_path : clip->path;
        writer.content += clip->even_odd ? "W* n\n" : "W n\n";
    }
    // A target that is turned down leaves the enclosing element's link in force.
    if (auto uri = xml::attribute(element.attributes, "FixedPage.NavigateUri"); uri && safe_link(*uri)) {
        context.link = std::string(*uri);
    }
    context.opacity *= read_opacity(xml::attribute(element.attributes, "Opacity"));
    return context;
}

namespace {

void load_remote_dictionaries(XpsPageWriter& writer, const xml::XmlNode& root, std::string_view folder) {
    std::vector<const xml::XmlNode*> found;
    xml::descendants_named(root.children, "ResourceDictionary", found);
    size_t allowances = max_remote_dictionaries;
    uint64_t bytes = 0;
    for (const auto* dictionary : found) {
        auto source = xml::attribute(dictionary->attributes, "Source");
        if (!source) continue;
        if (allowances == 0) break;
        // Each sourced dictionary uses up an allowance, even a repeated or unreadable one, so the
        // number of lookups for a page is bounded.
        --allowances;
        std::string name = zip::resolve_part_path(folder, *source);
        if (writer.loaded_dictionaries.contains(name)) continue;
        // Dictionaries together are held to a page's allowance, counted before reading.
        auto part = writer.conversion.package.parts.find(lower_ascii(name));
        if (part == writer.conversion.package.parts.end()) continue;
        uint64_t size = 0;
        for (size_t i : part->second) size += writer.conversion.package.archive.entries[i].uncompressed_size;
        // Clamping bytes first keeps the unsigned subtraction from wrapping. With 200 MiB loaded,
        // 56 MiB remain: a part of 60 MiB is skipped, and a later one of 10 MiB can still load.
        if (size > max_remote_dictionary_bytes - std::min(bytes, max_remote_dictionary_bytes)) continue;
        auto loaded = read_part_xml(writer.conversion.package, name);
        if (!loaded) continue;
        bytes += size;
        // Scopes keep pointers into these trees; std::map leaves its nodes in place when others
        // are added.
        writer.loaded_dictionaries.emplace(std::move(name), std::move(*loaded));
    }
}

void push_children(XpsPageWriter& writer, const xml::XmlNode& element) {
    // The stack is last in, first out, so pushing backwards makes the first child come off first
    // and keeps the document's painting order.
    for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
        if (child->is_element()) writer.items.push_back(&*child);
    }
}

void open_group(XpsPageWriter& writer, const xml::XmlNode& element) {
    // This runs before the group's own resources are in scope, so its transform and clip can refer
    // only to those of enclosing groups.
    DrawContext context = begin_element(writer, element);
    // The depth is taken before the scope is pushed, so EndGroup can cut the stack back to it
    // whether or not the group had resources.
    context.scope_depth = writer.scopes.size();
    writer.contexts.push_back(context);
    for (const auto& child : element.children) {
        if (!child.is_element() || !xml::local_name(child.name).ends_with(".Resources")) continue;
        ResourceScope scope;
        for (const auto& dictionary : child.children) {
            if (!dictionary.is_element() || xml::local_name(dictionary.name) != "ResourceDictionary") continue;
            const xml::XmlNode* entries = &dictionary;
            std::string folder = context.base_folder;
            if (auto source = xml::attribute(dictionary.attributes, "Source")) {
                std::string name = zip::resolve_part_path(context.base_folder, *source);
                auto loaded = writer.loaded_dictionaries.find(name);
                // A Source that was not loaded leaves the dictionary's inline entries in use.
                if (loaded != writer.loaded_dictionaries.end()) {
                    entries = &loaded->second;
                    folder = std::string(base_folder(name));
                }
            }
            for (const auto& entry : entries->children) {
                if (!entry.is_element()) continue;
                auto key = xml::attribute(entry.attributes, "x:Key");
                if (!key) key = xml::attribute(entry.attributes, "Key");
                if (!key) continue;
                // Several dictionaries merge into one scope, and a repeated key takes the later
                // entry.
                scope[std::string(*key)] = ScopedResource{&entry, folder};
            }
        }
        writer.scopes.push_back(std::move(scope));
        break;
    }
    writer.items.push_back(EndGroup{});
    push_children(writer, element);
}

void visit(XpsPageWriter& writer, const xml::XmlNode& element) {
    // Running out skips elements only. The EndGroup items already on the stack still run, so their
    // open q operators get a Q.
    if (writer.element_budget == 0 || writer.content.size() > max_page_content) return;
    --writer.element_budget;
    const auto name = xml::local_name(element.name);
    if (name == "FixedPage" || name == "Canvas") {
        open_group(writer, element);
    } else if (name == "Path") {
        draw_path(writer, element);
    } else if (name == "Glyphs") {
        const DrawContext context = begin_element(writer, element);
        draw_glyphs(writer, element, context);
        writer.content += "Q\n";
    } else if (name == "AlternateContent") {
        const xml::XmlNode* branch = nullptr;
        // A Fallback is preferred even when a Choice comes before it, so what the Choice requires
        // is not examined. With neither present, the element's own children are visited.
        for (std::string_view wanted : {"Fallback", "Choice"}) {
            for (const auto& c : element.children) {
                if (c.is_element() && xml::local_name(c.name) == wanted) {
                    branch = &c;
                    break;
                }
            }
            if (branch) break;
        }
        push_children(writer, branch ? *branch : element);
    }
}

// Pages of many small paths make megabytes of content, and deflating them at the writer's
// default level costs more than the whole conversion; the fastest level keeps most of the
// saving. Nothing when zlib fails: the content is then left to the writer.
std::optional<std::string> deflate_fast(std::string_view data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
        return std::nullopt;
    packed.resize(size);
    return packed;
}

QPDFObjectHandle page_resources(XpsPageWriter& writer) {
    auto& doc = writer.conversion.output.document();
    auto resources = QPDFObjectHandle::newDictionary();
    // Copies of a QPDFObjectHandle refer to the same dictionary, so what fill adds to its copy is
    // seen here. A category left empty is not written.
    auto category = [&](const char* key, auto&& fill) {
        auto dictionary = QPDFObjectHandle::newDictionary();
        fill(dictionary);
        if (!dictionary.getKeys().empty()) resources.replaceKey(key, dictionary);
    };
    category("/Font", [&](QPDFObjectHandle d) {
        for (size_t n : writer.fonts_used) pdf::dict_set_reference(doc, d, fmt::format("F{}", n), writer.conversion.fonts[n].id());
    });
    category("/XObject", [&](QPDFObjectHandle d) {
        for (size_t n : writer.pictures_used) pdf::dict_set_reference(doc, d, fmt::format("Im{}", n), writer.conversion.pictures[n]);
    });
    category("/ExtGState", [&](QPDFObjectHandle d) {
        // Opacity levels and soft masks share this dictionary, so the prefixes A and M keep their
        // names apart. at() throws for a missing level, so each used level must be in the cache by
        // now.
        for (uint8_t k : writer.opacity_levels) pdf::dict_set_reference(doc, d, fmt::format("A{}", k), writer.conversion.opacity_cache.at(k));
        for (size_t n = 0; n < writer.soft_masks.size(); ++n) pdf::dict_set_reference(doc, d, fmt::format("M{}", n), writer.soft_masks[n]);
    });
    category("/Shading", [&](QPDFObjectHandle d) {
        for (size_t n = 0; n < writer.shadings.size(); ++n) pdf::dict_set_reference(doc, d, fmt::format("Sh{}", n), writer.shadings[n]);
    });
    return resources;
}

}  // namespace

bool convert_fixed_page(XpsConversion& conversion, const std::string& page_name) {
    auto root = read_part_xml(conversion.package, page_name);
    if (!root || xml::local_name(root->name) != "FixedPage") {
        conversion.output.add_page(612, 792, {}, QPDFObjectHandle::newDictionary());
        return false;
    }
    const double width = page_side(xml::attribute(root->attributes, "Width"), 612);
    const double height = page_side(xml::attribute(root->attributes, "Height"), 792);
    // XPS counts down from the top in 1/96 inch, PDF up from the bottom in points. On a page 792
    // points high, (96, 96) becomes (72, 720).
    const pdf::Matrix page_matrix{0.75, 0, 0, -0.75, 0, height};

    XpsPageWriter writer{.conversion = conversion};
    const std::string folder(base_folder(page_name));
    load_remote_dictionaries(writer, *root, folder);
    writer.content = content::matrix_operator(page_matrix);
    writer.contexts.push_back(DrawContext{folder, page_matrix, 1, std::nullopt, 0, 0});
    writer.items.push_back(&*root);
    while (!writer.items.empty()) {
        WalkItem item = std::move(writer.items.back());
        writer.items.pop_back();
        if (auto* element = std::get_if<const xml::XmlNode*>(&item)) {
            visit(writer, **element);
        } else if (auto* group = std::get_if<ClippedGroup>(&item)) {
            writer.content += "q\n" + matrix_text(group->matrix);
            const BrushBox& clip = group->clip;
            writer.content += pdf::write_number(clip.rect.x0) + " " + pdf::write_number(clip.rect.y0) + " " +
                              pdf::write_number(clip.width) + " " + pdf::write_number(clip.height) + " re W n\n";
            DrawContext context = writer.context();
            context.transform = pdf::concat(group->matrix, context.transform);
            context.base_folder = group->base_folder;
            context.scope_depth = writer.scopes.size();
            writer.contexts.push_back(std::move(context));
        } else if (auto* raw = std::get_if<RawContent>(&item)) {
            writer.content += raw->bytes;
        } else {
            writer.content += "Q\n";
            // The page's own context stays at the bottom of the stack, so context() has one to
            // return.
            if (writer.contexts.size() > 1) {
                const size_t depth = writer.contexts.back().scope_depth;
                writer.contexts.pop_back();
                if (writer.scopes.size() > depth) writer.scopes.resize(depth);
            }
        }
    }
    conversion.budget.take(conversion.budget.content, XpsBudget::max_content, writer.content.size());
    // The result is true although no page is added; budget.exceeded is what tells the caller.
    if (conversion.budget.exceeded) return true;
    auto resources = page_resources(writer);
    auto packed = deflate_fast(writer.content);
    // With packed bytes the page starts with empty content and they then replace that stream. The
    // filter name must go with them, or a reader would take deflated bytes for operators.
    const auto page = conversion.output.add_page(width, height, packed ? std::string() : std::move(writer.content), resources);
    if (packed) {
        conversion.output.document().qpdf().getObject(page).getKey("/Contents").replaceStreamData(
            std::move(*packed), QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
    std::vector<QPDFObjectHandle> annotations;
    for (const auto& link : writer.links) {
        annotations.push_back(flow::add_uri_link(conversion.output.document(), page, link.rect, link.target));
    }
    if (!annotations.empty()) flow::add_page_annotations(conversion.output.document(), page, std::move(annotations));
    return true;
}

}  // namespace core::xps
