/*
 * Takes the pictures, charts, diagrams and text boxes out of a drawing element and hands them to
 * the ParagraphBuilder. read_drawing makes three passes over the same element: DrawingML frames,
 * VML shapes, then text boxes. Inline and VML pictures become runs, anchored pictures and
 * placeholder boxes go before the paragraph, and text box content goes after it. Picture bytes
 * come through picture_bytes, which keeps a cache and a running total on the reader. The reader
 * also counts what was replaced by a box, so not_drawn_note is complete only after the whole
 * document has been read.
 */
#include "core/docx/pictures.hpp"

#include "core/base/utf.hpp"
#include "core/package/drawings.hpp"
#include "core/package/package.hpp"
#include "core/package/values.hpp"
#include "core/render/picture.hpp"

#include <algorithm>
#include <cmath>

namespace core::docx {

namespace {

// An inch is 914400 EMU and 72 points, so 914400 / 12700 = 72.
constexpr double emu_per_point = 12700;
constexpr double max_picture_side = 5000;

std::optional<double> emu_length(const xml::XmlNode* element, std::string_view name) {
    if (!element) return std::nullopt;
    const auto v = number_value(xml::attribute(element->attributes, name));
    if (!v) return std::nullopt;
    return *v / emu_per_point;
}

// A side that is missing, zero, negative or not finite becomes none, so no picture carries an
// unusable size; longer sides are cut to the maximum.
std::optional<double> picture_side(std::optional<double> value) {
    if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
    return std::min(*value, max_picture_side);
}

// Follows the first child of each name in turn. Null at any step, the start included, gives null,
// so callers check only the end result.
const xml::XmlNode* path(const xml::XmlNode* node, std::initializer_list<std::string_view> names) {
    for (auto name : names) {
        if (!node) return nullptr;
        node = package::first_element(node->children, name);
    }
    return node;
}

// The usual prefixed name is tried over all attributes first, because another attribute with the
// same local name may stand before it. The second pass serves documents that bind the namespace to
// another prefix.
std::optional<std::string_view> attribute_exact_or_local(const xml::XmlNode& node, std::string_view exact, std::string_view local) {
    for (const auto& [name, value] : node.attributes) {
        if (name == exact) return value;
    }
    for (const auto& [name, value] : node.attributes) {
        if (xml::local_name(name) == local) return value;
    }
    return std::nullopt;
}

// PNG and JPEG, and GIF, BMP, TIFF and JPEG 2000 through the picture decoder.
bool is_drawable_picture(std::string_view bytes) { return render::is_decodable_picture(bytes); }

// The part a drawing's relationship attribute names, read as XML; none when it cannot be.
std::optional<xml::XmlNode> related_part(const WordReader& reader, const xml::XmlNode& element, std::string_view local) {
    const auto id = attribute_exact_or_local(element, "r:" + std::string(local), local);
    if (!id || !reader.package) return std::nullopt;
    const auto rel = reader.relationships.find(std::string(*id));
    // An external target lies outside the package, so there is no part to read.
    if (rel == reader.relationships.end() || rel->second.external) return std::nullopt;
    auto part = package::read_part_xml(*reader.package, rel->second.target);
    if (!part) return std::nullopt;
    return std::move(*part);
}

// A chart's title, then its series' names.
std::vector<std::string> chart_texts(const WordReader& reader, const xml::XmlNode& chart) {
    auto part = related_part(reader, chart, "id");
    if (!part) return {};
    return package::chart_texts(*part);
}

// The text of a SmartArt graphic's points, in the order its data part lists them; the
// connections between them carry none.
std::vector<std::string> diagram_texts(const WordReader& reader, const xml::XmlNode& ids) {
    auto part = related_part(reader, ids, "dm");
    if (!part) return {};
    // These pointers lead into part, which has to live until the loop is done.
    std::vector<const xml::XmlNode*> points;
    xml::descendants_named(part->children, "pt", points);
    std::vector<std::string> lines;
    for (const auto* point : points) {
        // A point without a type counts as a node; points of other types give no line.
        const auto type = xml::attribute(point->attributes, "type").value_or("node");
        if (type != "node") continue;
        if (const auto* body = package::first_element(point->children, "t"))
            for (auto& text : package::texts_of(body->children, "p")) lines.push_back(std::move(text));
    }
    return lines;
}

// A grey box of about the drawing's height in place of what could not be drawn: what it
// was, then the text it holds.
flow::FlowBlock placeholder(const ParagraphBuilder& builder, std::string what, const std::vector<std::string>& lines,
                            std::optional<double> height) {
    return package::placeholder_box(flow_run(run_style(builder.base_run), {}), what, lines, height);
}

// A picture travels as a run with empty text, styled like the paragraph's base run, so that it
// keeps its place among the text runs.
flow::FlowRun picture_run(const ParagraphBuilder& builder, flow::FlowPicture picture) {
    flow::FlowRun run = flow_run(run_style(builder.base_run), {});
    run.picture = std::move(picture);
    return run;
}

void drawingml_pictures(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder) {
    for (const auto& frame : element.children) {
        if (!frame.is_element()) continue;
        const auto kind = xml::local_name(frame.name);
        // Only the frames directly below the drawing element are handled; what they hold is then
        // searched at any depth.
        if (kind != "inline" && kind != "anchor") continue;
        const auto* extent = package::first_element(frame.children, "extent");
        const auto frame_width = emu_length(extent, "cx");
        const auto frame_height = emu_length(extent, "cy");
        std::vector<const xml::XmlNode*> charts, diagrams;
        xml::descendants_named(frame.children, "chart", charts);
        xml::descendants_named(frame.children, "relIds", diagrams);
        for (const auto* chart : charts) {
            builder.blocks_before.push_back(placeholder(builder, "Chart", chart_texts(reader, *chart), frame_height));
            ++reader.charts_not_drawn;
        }
        for (const auto* diagram : diagrams) {
            builder.blocks_before.push_back(placeholder(builder, "SmartArt graphic", diagram_texts(reader, *diagram), frame_height));
            ++reader.diagrams_not_drawn;
        }
        std::vector<const xml::XmlNode*> pics;
        xml::descendants_named(frame.children, "pic", pics);
        for (const auto* pic : pics) {
            const auto* ext = path(pic, {"spPr", "xfrm", "ext"});
            std::optional<double> width = emu_length(ext, "cx");
            std::optional<double> height = emu_length(ext, "cy");
            // A lone picture takes the size of its frame, both sides together, even if the frame
            // gives no height. With several pictures in one frame, each keeps the size from its
            // own shape properties, since the frame measures the whole group.
            if (pics.size() == 1 && frame_width) {
                width = frame_width;
                height = frame_height;
            }
            const auto* blip = path(pic, {"blipFill", "blip"});
            if (!blip) continue;
            const auto embed = attribute_exact_or_local(*blip, "r:embed", "embed");
            auto bytes = picture_bytes(reader, embed);
            if (!bytes) {
                // A picture the package holds in a format that cannot be drawn (EMF, WMF) is
                // not dropped without a word; a linked one outside the package is left out.
                const auto rel = embed ? reader.relationships.find(std::string(*embed)) : reader.relationships.end();
                const zip::ZipEntry* entry = rel != reader.relationships.end() && !rel->second.external && reader.package
                                                 ? zip::find_entry(reader.package->entries, rel->second.target)
                                                 : nullptr;
                std::optional<std::string> head;
                // The first 16 bytes are enough to tell the format, so a large part is not
                // unpacked just to learn that it cannot be drawn.
                if (entry)
                    if (auto read = zip::read_entry_prefix(reader.package->bytes, *entry, 16)) head = std::move(*read);
                // If the head does look drawable, the bytes were refused for another reason, such
                // as a spent budget; then no box is added and nothing is counted.
                if (head && !render::is_decodable_picture(*head)) {
                    builder.blocks_before.push_back(placeholder(builder, "Picture", {}, height));
                    ++reader.pictures_not_drawn;
                }
                continue;
            }
            flow::FlowPicture picture{picture_side(width), picture_side(height), std::move(*bytes), 0};
            // An inline picture stays in the text and may later become a block through
            // flush_paragraph; an anchored one is a block at once, so it needs its alignment here.
            if (kind == "inline") {
                builder.runs.push_back(picture_run(builder, std::move(picture)));
            } else {
                if (const auto* align = path(&frame, {"positionH", "align"})) {
                    const std::string text = xml::text_content(align->children);
                    // Alignment codes are 0 for left, 1 for centre and 2 for right; every other
                    // word falls to 0.
                    picture.alignment = text == "right" || text == "outside" ? 2 : text == "center" ? 1 : 0;
                }
                builder.blocks_before.push_back({std::move(picture)});
            }
        }
    }
}

void vml_pictures(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder) {
    std::vector<const xml::XmlNode*> shapes;
    xml::descendants_named(element.children, "shape", shapes);
    for (const auto* shape : shapes) {
        const auto* data = package::first_element(shape->children, "imagedata");
        // Shapes without image data are no pictures; text inside them is picked up by text_boxes.
        if (!data) continue;
        auto bytes = picture_bytes(reader, attribute_exact_or_local(*data, "r:id", "id"));
        if (!bytes) continue;
        const std::string_view style = xml::attribute(shape->attributes, "style").value_or("");
        flow::FlowPicture picture{picture_side(vml_style_length(style, "width")), picture_side(vml_style_length(style, "height")),
                                  std::move(*bytes), 0};
        builder.runs.push_back(picture_run(builder, std::move(picture)));
    }
}

// Depth-first without recursion; a text box inside one already found is its own content.
void text_boxes(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder, size_t depth) {
    // Each entry is the part of a child list still to be visited, so the tree's depth uses heap
    // memory and not the call stack.
    std::vector<std::span<const xml::XmlNode>> stack{element.children};
    while (!stack.empty() && !reader.over_budget) {
        auto& top = stack.back();
        if (top.empty()) {
            stack.pop_back();
            continue;
        }
        const auto& node = top.front();
        // Must come before the push below, which can reallocate the stack and leave top dangling.
        // node stays valid because it refers to the tree.
        top = top.subspan(1);
        if (!node.is_element()) continue;
        // The content of a found box is not pushed: read_blocks reads it whole, and walking it
        // here too would yield inner boxes twice.
        if (xml::local_name(node.name) == "txbxContent") {
            std::vector<flow::FlowBlock> blocks;
            read_blocks(reader, node, blocks, depth + 1);
            std::move(blocks.begin(), blocks.end(), std::back_inserter(builder.blocks_after));
        } else {
            stack.push_back(node.children);
        }
    }
}

}  // namespace

std::string not_drawn_note(const WordReader& reader) {
    using package::counted;
    // Kinds with a zero count add no part, and with no parts at all the note is empty.
    std::vector<std::string> parts;
    if (reader.charts_not_drawn) parts.push_back(counted(reader.charts_not_drawn, "chart", "charts"));
    if (reader.diagrams_not_drawn) parts.push_back(counted(reader.diagrams_not_drawn, "SmartArt graphic", "SmartArt graphics"));
    if (reader.pictures_not_drawn)
        parts.push_back(counted(reader.pictures_not_drawn, "picture", "pictures") + " (EMF, WMF or another format)");
    if (parts.empty()) return {};
    return package::listed(parts) + " could not be drawn; boxes with their text stand in their place.";
}

// The first declaration whose name matches decides. If its value does not start with a number, as
// in "width:auto", the result is none and later declarations are not tried.
std::optional<double> vml_style_length(std::string_view style, std::string_view property) {
    while (!style.empty()) {
        const auto semicolon = style.find(';');
        const std::string_view declaration = style.substr(0, semicolon);
        // The last declaration may lack a semicolon; the rest is then set empty, which ends the
        // loop.
        style = semicolon == std::string_view::npos ? std::string_view() : style.substr(semicolon + 1);
        const auto colon = declaration.find(':');
        if (colon == std::string_view::npos) continue;
        if (base::trim_unicode_white_space(declaration.substr(0, colon)) != property) continue;
        const std::string_view value = base::trim_unicode_white_space(declaration.substr(colon + 1));
        // Splits the number from its unit: "2in" gives 2 and "in", so 144 points.
        size_t end = 0;
        while (end < value.size() && ((value[end] >= '0' && value[end] <= '9') || value[end] == '-' || value[end] == '.')) ++end;
        const auto number = number_value(value.substr(0, end));
        if (!number) return std::nullopt;
        const std::string_view unit = base::trim_unicode_white_space(value.substr(end));
        if (unit == "in") return *number * 72;
        // 72 / 2.54 points to the centimetre.
        if (unit == "cm") return *number * 28.346456692913385;
        if (unit == "mm") return *number * 2.834645669291339;
        // 96 pixels to the inch, so 96px gives 72 points.
        if (unit == "px") return *number * 0.75;
        if (unit == "pc") return *number * 12;
        // Reached for "pt" and for a bare number, which are taken as points.
        return *number;
    }
    return std::nullopt;
}

std::optional<std::string> picture_bytes(WordReader& reader, std::optional<std::string_view> id) {
    if (!id || !reader.package) return std::nullopt;
    const auto rel = reader.relationships.find(std::string(*id));
    if (rel == reader.relationships.end() || rel->second.external) return std::nullopt;
    const std::string& part = rel->second.target;
    // Cannot wrap below zero, because the total grows only by sizes already checked against what
    // is left.
    const uint64_t left = max_picture_bytes - reader.picture_bytes_taken;
    // Cached by part name, so relationships that lead to the same part share one entry.
    auto cached = reader.picture_cache.find(part);
    if (cached == reader.picture_cache.end()) {
        // The declared size decides before anything is read, so parts that could never be
        // handed out are never inflated into the cache.
        const auto* entry = zip::find_entry(reader.package->entries, part);
        if (!entry || entry->uncompressed_size > left) return std::nullopt;
        auto bytes = package::read_part_bytes(*reader.package, part, std::min<uint64_t>(package::tree_part_limit, left));
        std::optional<std::string> outcome;
        // An undrawable or unreadable part is stored as none, so later uses do not read it again.
        // A part refused above for its declared size is not stored.
        if (bytes && is_drawable_picture(*bytes)) outcome = std::move(*bytes);
        cached = reader.picture_cache.emplace(part, std::move(outcome)).first;
    }
    // Checked again because a cached picture may no longer fit what is left now.
    if (!cached->second || cached->second->size() > left) return std::nullopt;
    // Every use is charged, not just the first, since each caller gets its own copy: a 2 MB
    // picture shown three times costs 6 MB.
    reader.picture_bytes_taken += cached->second->size();
    return cached->second;
}

void read_drawing(WordReader& reader, const xml::XmlNode& element, ParagraphBuilder& builder, size_t depth) {
    drawingml_pictures(reader, element, builder);
    vml_pictures(reader, element, builder);
    // A text box can hold blocks with further drawings, so the depth limit ends the nesting;
    // pictures are still read at the limit.
    if (depth < max_table_depth) text_boxes(reader, element, builder, depth);
}

}  // namespace core::docx
