/*
 * Repeats a picture or a piece of page content over a path's area. Both fills first have the grid
 * worked out, meaning the boxes, the brush transform and the list of cells, and then map the
 * viewbox onto each cell with a matrix. An image fill writes finished operators at once, whereas a
 * visual fill writes only the clip and transform and queues the rest on the writer's item stack
 * for the page walk to draw later. Pictures are stored once per conversion and known by their
 * position in its list, which is also the number in their /Im name.
 */
#include "core/xps/image_fills.hpp"
#include "core/base/utf.hpp"

#include "core/flow/picture.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

namespace core::xps {

namespace {

// Reads x, y, width and height. The sizes become divisors in the tile arithmetic, so tiny, zero
// and negative ones are refused, and the negated comparisons refuse NaN as well.
std::optional<BrushBox> box_attribute(const xml::XmlNode& e, std::string_view name) {
    auto text = xml::attribute(e.attributes, name);
    if (!text) return std::nullopt;
    const auto v = parse_number_list(*text);
    if (v.size() != 4 || !(v[2] > 0.000001) || !(v[3] > 0.000001)) return std::nullopt;
    return brush_box(v[0], v[1], v[2], v[3]);
}

// Does no range check of its own: the caller must know that `length` bytes, at most 4, exist from
// `at`. The bytes 0E C3 read as 3779.
uint32_t big_endian(std::string_view bytes, size_t at, size_t length) {
    uint32_t v = 0;
    for (size_t k = 0; k < length; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
    return v;
}

// The picture's number, reading and storing it on first use; a failure is remembered too.
std::optional<size_t> picture(XpsConversion& conversion, const std::string& part) {
    // Part names are matched without regard to ASCII case, so spellings that differ only in case
    // share one stored picture.
    const std::string key = lower_ascii(part);
    if (auto found = conversion.picture_cache.find(key); found != conversion.picture_cache.end()) return found->second;
    std::optional<size_t> result;
    // The min keeps the unsigned subtraction from wrapping once the tally has reached the cap. One
    // picture may use what is left, but no more than 256 MiB.
    const uint64_t left = XpsBudget::max_pictures - std::min(conversion.budget.pictures, XpsBudget::max_pictures);
    if (auto bytes = read_part(conversion.package, part, std::min<uint64_t>(left, uint64_t{256} << 20))) {
        conversion.budget.take(conversion.budget.pictures, XpsBudget::max_pictures, bytes->size());
        if (auto object = flow::picture_xobject(conversion.output.document(), *bytes)) {
            const auto [dpi_x, dpi_y] = picture_resolution(*bytes);
            // `pictures` and `picture_sizes` are parallel lists and must grow together. Sizes are
            // in units of 1/96 inch: 600 pixels at 300 dots per inch are 192 units.
            conversion.pictures.push_back(object->id);
            conversion.picture_sizes.push_back({object->width * 96.0 / dpi_x, object->height * 96.0 / dpi_y});
            result = conversion.pictures.size() - 1;
        }
    }
    conversion.picture_cache[key] = result;
    return result;
}

// Matrices built from a document's numbers can overflow to infinity or turn into NaN, neither of
// which can be written as a PDF number, so the fills test them before writing.
bool finite(const pdf::Matrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) && std::isfinite(m.e) &&
           std::isfinite(m.f);
}

// The `n` ends the path without painting it, leaving only the clip. The caller must have written
// "q" first, or the clip would outlast the fill.
std::string clip_text(const GeometryPath& geometry) {
    const std::string& clip = geometry.filled_path ? *geometry.filled_path : geometry.path;
    return clip + (geometry.even_odd ? "W* n\n" : "W n\n");
}

// Takes the first word after the keyword: "{ColorConvertedBitmap a.tif b.icc}" gives "a.tif" and
// the profile is ignored. A plain reference comes back trimmed.
std::string picture_reference(std::string_view source) {
    source = base::trim_unicode_white_space(source);
    constexpr std::string_view converted = "{ColorConvertedBitmap";
    if (source.size() < converted.size() || !source.starts_with(converted)) return std::string(source);
    std::string_view rest = source.substr(converted.size());
    const size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return std::string(source);
    rest.remove_prefix(start);
    return std::string(rest.substr(0, rest.find_first_of(" \t\r\n")));
}

// A TIFF's first directory: XResolution and YResolution (rationals) in ResolutionUnit
// (2 inch, the default; 3 centimetre); none when the picture names no unit or no value.
std::optional<std::pair<double, double>> tiff_resolution(std::string_view bytes) {
    using namespace std::string_view_literals;
    // The signatures contain a NUL byte; the sv suffix keeps it, where an ordinary literal would
    // be cut short at that point.
    const bool little = bytes.starts_with("II*\0"sv);
    if (!little && !bytes.starts_with("MM\0*"sv)) return std::nullopt;
    // Subtracting from the size, instead of adding to the offset, keeps the range check from
    // overflowing. In a little-endian file the bytes are taken last first, so 2C 01 reads as 300.
    auto read = [&](size_t at, size_t length) -> std::optional<uint32_t> {
        if (at > bytes.size() || bytes.size() - at < length) return std::nullopt;
        uint32_t v = 0;
        for (size_t k = 0; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[at + (little ? length - 1 - k : k)]);
            v = v << 8 | b;
        }
        return v;
    };
    // Bytes 4 to 7 of the header hold the position of the first directory, which opens with a
    // two-byte count of its entries.
    const auto directory = read(4, 4);
    const auto count = directory ? read(*directory, 2) : std::nullopt;
    if (!count) return std::nullopt;
    double x = 0, y = 0, unit = 2;
    for (uint32_t i = 0; i < *count && i < 512; ++i) {
        // Entries are 12 bytes each, after the count. Widening to size_t first keeps the sum from
        // wrapping at 32 bits where size_t is wider.
        const size_t entry = size_t{*directory} + 2 + size_t{i} * 12;
        const auto tag = read(entry, 2), type = read(entry + 2, 2);
        if (!tag || !type) return std::nullopt;
        if ((*tag == 282 || *tag == 283) && *type == 5) {
            // A rational takes eight bytes and does not fit in the entry, whose value field
            // therefore holds its position. With a zero denominator the resolution stays 0 and is
            // refused at the end.
            const auto at = read(entry + 8, 4);
            const auto numerator = at ? read(*at, 4) : std::nullopt, denominator = at ? read(*at + 4, 4) : std::nullopt;
            if (numerator && denominator && *denominator) (*tag == 282 ? x : y) = double(*numerator) / *denominator;
        } else if (*tag == 296 && *type == 3) {
            // A short value, unlike a rational, sits in the entry's value field itself.
            unit = read(entry + 8, 2).value_or(2);
        }
    }
    if (unit != 2 && unit != 3) return std::nullopt;
    // A density per centimetre is raised to one per inch: 100 becomes 254.
    const double per_inch = unit == 3 ? 2.54 : 1;
    if (x <= 0 || y <= 0) return std::nullopt;
    return std::pair{x * per_inch, y * per_inch};
}

}  // namespace

// The format is recognised by its leading bytes, never by a part name. Whatever the branches find,
// even nonsense, has to pass the range test at the end.
std::pair<double, double> picture_resolution(std::string_view bytes) {
    double x = 96, y = 96;
    if (bytes.size() >= 20 && bytes.starts_with("\x89PNG")) {
        for (size_t at = 8; at + 8 <= bytes.size();) {
            const uint64_t length = big_endian(bytes, at, 4);
            const std::string_view type = bytes.substr(at + 4, 4);
            // pHYs has to come before the image data, so there is nothing to look for beyond this
            // point.
            if (type == "IDAT" || type == "IEND") break;
            // The ninth data byte is the unit, and only 1, the metre, gives an absolute size.
            // 11811 dots per metre make 299.9994 per inch.
            if (type == "pHYs" && length >= 9 && at + 8 + 9 <= bytes.size() && bytes[at + 16] == 1) {
                x = big_endian(bytes, at + 8, 4) * 0.0254;
                y = big_endian(bytes, at + 12, 4) * 0.0254;
                break;
            }
            // Steps over the length, type and checksum, 12 bytes, and the data. The length is held
            // in 64 bits so that a huge value cannot wrap and send the walk backwards.
            at += 12 + length;
        }
    } else if (bytes.size() >= 14 && bytes.substr(6, 5) == std::string_view("JFIF\0", 5)) {
        // A field beyond the end of the data reads as 0, which the range test below turns into 96.
        const auto density = [&](size_t at) { return at + 2 <= bytes.size() ? double(big_endian(bytes, at, 2)) : 0.0; };
        // Unit 1 is the inch and 2 the centimetre. With any other unit the numbers state no more
        // than a pixel shape, so 96 stands.
        const double scale = bytes[13] == 1 ? 1 : bytes[13] == 2 ? 2.54 : 0;
        if (scale > 0) x = density(14) * scale, y = density(16) * scale;
    } else if (auto tiff = tiff_resolution(bytes)) {
        std::tie(x, y) = *tiff;
    }
    // One value out of range resets both, so a good value is never paired with a bad one. It also
    // keeps the divisors used for the picture's size well away from zero.
    if (x < 10 || x > 10'000 || y < 10 || y > 10'000) return {96, 96};
    return {x, y};
}

std::optional<TileGrid> tile_grid(const XpsPageWriter& writer, const xml::XmlNode& brush,
                                  const std::optional<pdf::Rect>& bounds, size_t tile_limit,
                                  std::optional<std::pair<double, double>> natural_size) {
    TileGrid grid;
    // An image can fall back on its natural size; a visual has none to offer, so it must state its
    // Viewbox.
    if (auto box = box_attribute(brush, "Viewbox")) grid.viewbox = *box;
    else if (natural_size) grid.viewbox = brush_box(0, 0, natural_size->first, natural_size->second);
    else return std::nullopt;
    if (auto port = box_attribute(brush, "Viewport")) grid.viewport = *port;
    else if (bounds && bounds->width() > 0.000001 && bounds->height() > 0.000001)
        grid.viewport = {*bounds, bounds->width(), bounds->height()};
    else return std::nullopt;
    if (auto m = property_matrix(writer, brush, "Transform")) grid.transform = *m;
    // The single tile is set before the early returns below, so each of them hands back a grid
    // that can be drawn.
    grid.tiles = {{0, 0}};

    const auto inverse = pdf::invert(grid.transform);
    auto mode = xml::attribute(brush.attributes, "TileMode");
    if (!mode || *mode == "None" || !inverse || !bounds) return grid;
    // The path's bounds in brush space, where the cells lie.
    pdf::Rect cells = pdf::kNoBounds;
    // All four corners are needed because a rotation or skew can make any of them the extreme one.
    for (const pdf::Point corner : {pdf::Point{bounds->x0, bounds->y0}, pdf::Point{bounds->x1, bounds->y0},
                                        pdf::Point{bounds->x1, bounds->y1}, pdf::Point{bounds->x0, bounds->y1}})
        cells = pdf::unite(cells, pdf::transform_point(*inverse, corner));
    const auto& port = grid.viewport;
    // Rounds outwards so that partly covered cells are included. With a viewport at x = 10, 20
    // wide, and cells spanning 25 to 75, the columns run from 0 up to but not including 4.
    const double i0 = std::floor((cells.x0 - port.rect.x0) / port.width);
    const double i1 = std::ceil((cells.x1 - port.rect.x0) / port.width);
    const double j0 = std::floor((cells.y0 - port.rect.y0) / port.height);
    const double j1 = std::ceil((cells.y1 - port.rect.y0) / port.height);
    // Compared as floats first so that a huge or non-finite range never reaches an integer.
    if (!(i1 > i0) || !(j1 > j0) || (i1 - i0) * (j1 - j0) > static_cast<double>(tile_limit)) return grid;
    // The default tile is dropped only here, once the range is known to be finite, not empty and
    // within the limit.
    grid.tiles.clear();
    for (auto j = static_cast<int64_t>(j0); j < static_cast<int64_t>(j1); ++j) {
        for (auto i = static_cast<int64_t>(i0); i < static_cast<int64_t>(i1); ++i) grid.tiles.emplace_back(i, j);
    }
    return grid;
}

pdf::Matrix tile_matrix(std::string_view tile_mode, const BrushBox& viewbox, const BrushBox& viewport, int64_t i,
                        int64_t j) {
    const double tx = viewport.rect.x0 + i * viewport.width, ty = viewport.rect.y0 + j * viewport.height;
    const double sx = viewport.width / viewbox.width, sy = viewport.height / viewbox.height;
    // Compared with 0, not with 1, because the remainder of a negative odd column is -1 in C++.
    const bool flip_x = i % 2 != 0 && (tile_mode == "FlipX" || tile_mode == "FlipXY");
    const bool flip_y = j % 2 != 0 && (tile_mode == "FlipY" || tile_mode == "FlipXY");
    pdf::Matrix m{sx, 0, 0, sy, tx - sx * viewbox.rect.x0, ty - sy * viewbox.rect.y0};
    // Sends the viewbox's left edge to the cell's right edge. For a viewbox 0 to 10 wide and a
    // viewport at 0, 20 wide, column 1 gets a = -2 and e = 40, so 0 lands on 40 and 10 on 20.
    if (flip_x) m.a = -sx, m.e = tx + viewport.width + sx * viewbox.rect.x0;
    if (flip_y) m.d = -sy, m.f = ty + viewport.height + sy * viewbox.rect.y0;
    return m;
}

bool fill_image(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context) {
    const xml::XmlNode& element = *brush.element;
    auto source = xml::attribute(element.attributes, "ImageSource");
    if (!source) return false;
    auto number = picture(writer.conversion, zip::resolve_part_path(brush.base_folder, picture_reference(*source)));
    if (!number) return false;
    const auto [width, height] = writer.conversion.picture_sizes[*number];
    auto grid = tile_grid(writer, element, geometry.bounds, max_image_tiles, std::pair{width, height});
    if (!grid || !finite(grid->transform)) return false;

    const std::string mode(xml::attribute(element.attributes, "TileMode").value_or(""));
    // The tiles are collected apart from the page content, so a bad matrix in a late tile can
    // still return false with nothing written.
    std::string tiles;
    for (const auto& [i, j] : grid->tiles) {
        const auto& port = grid->viewport;
        // If t only doubles and the picture is 192 by 96, the placement is 384 0 0 -192 0 192: the
        // image's top left, (0, 1), lands on (0, 0) and its bottom left on (0, 192).
        const auto t = tile_matrix(mode, grid->viewbox, port, i, j);
        // The picture's unit square onto (0, 0, w, h) of viewbox space, top row at the top.
        const pdf::Matrix placement{width * t.a, width * t.b, -height * t.c, -height * t.d, height * t.c + t.e,
                                        height * t.d + t.f};
        if (!finite(placement)) return false;
        // Clips to the cell, since a viewbox may show just part of the picture and the remainder
        // would spill over the neighbouring tiles.
        tiles += "q\n" + pdf::write_number(port.rect.x0 + i * port.width) + " " +
                 pdf::write_number(port.rect.y0 + j * port.height) +
                 " " + pdf::write_number(port.width) + " " + pdf::write_number(port.height) + " re W n\n";
        tiles += matrix_text(placement) + "/Im" + std::to_string(*number) + " Do\nQ\n";
    }
    double tracker = 1.0;
    // The clip comes before the brush transform because the path is not in brush space; the tiles
    // after it are.
    writer.content += "q\n" + clip_text(geometry) + opacity_operator(writer, brush.opacity * context.opacity, tracker);
    writer.content += matrix_text(grid->transform) + tiles + "Q\n";
    writer.pictures_used.insert(*number);
    return true;
}

bool fill_visual(XpsPageWriter& writer, const Brush& brush, const GeometryPath& geometry, const DrawContext& context,
                 std::string after) {
    const xml::XmlNode& element = *brush.element;
    auto visual = property_value(writer, element, "Visual");
    // Visuals can contain brushes with visuals of their own. The depth limit ends such nesting,
    // including a visual that leads back to itself.
    if (!visual || !visual->element || context.visual_depth > 5) return false;
    // A visual found through a resource key is resolved against that resource's folder.
    const std::string visual_folder =
        xml::attribute(element.attributes, "Visual") ? visual->base_folder : brush.base_folder;
    auto grid = tile_grid(writer, element, geometry.bounds, max_visual_tiles, std::nullopt);
    if (!grid || !finite(grid->transform)) return false;

    // This "q" is still open when the function returns; closing it is left to what is queued
    // below. All checks must therefore come before this line.
    writer.content += "q\n" + clip_text(geometry) + matrix_text(grid->transform);
    // The nested content is drawn under the transform just written, so the context has to carry it
    // too. The brush's opacity is not written here but multiplied into what the content inherits.
    DrawContext inner = context;
    inner.transform = pdf::concat(grid->transform, context.transform);
    inner.opacity = context.opacity * std::clamp(brush.opacity, 0.0, 1.0);
    inner.link.reset();
    inner.scope_depth = writer.scopes.size();
    inner.visual_depth = context.visual_depth + 1;
    writer.contexts.push_back(std::move(inner));

    // The walk takes items from the back: the stroke last, the tiles in row order first.
    const std::string mode(xml::attribute(element.attributes, "TileMode").value_or(""));
    const auto& box = grid->viewbox;
    // For two tiles the walk meets group, visual, end, group, visual, end, then the extra end that
    // belongs to the context pushed above, and at last `after`. Changing the push order would
    // break that pairing.
    writer.items.push_back(RawContent{std::move(after)});
    writer.items.push_back(EndGroup{});
    for (auto tile = grid->tiles.rbegin(); tile != grid->tiles.rend(); ++tile) {
        writer.items.push_back(EndGroup{});
        writer.items.push_back(visual->element);
        writer.items.push_back(
            ClippedGroup{tile_matrix(mode, box, grid->viewport, tile->first, tile->second), box, visual_folder});
    }
    return true;
}

}  // namespace core::xps
