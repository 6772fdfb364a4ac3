#include "core/xps/glyphs.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/text_encoding.hpp"
#include "core/xps/brushes.hpp"
#include "core/xps/glyph_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace core::xps {

namespace {

std::optional<double> field_number(std::string_view text) {
    text = flow::trim_white_space(text);
    if (text.empty()) return std::nullopt;
    return parse_number(text);
}

}  // namespace

std::vector<GlyphEntry> parse_indices(std::optional<std::string_view> indices) {
    std::vector<GlyphEntry> entries;
    if (!indices) return entries;
    std::string_view rest = *indices;
    while (entries.size() < 1'000'000) {
        const size_t semi = rest.find(';');
        std::string_view entry = flow::trim_white_space(rest.substr(0, semi));
        GlyphEntry glyph;
        if (entry.starts_with('(')) {
            const size_t close = entry.find(')');
            if (close != std::string_view::npos) {
                std::string_view cluster = entry.substr(1, close - 1);
                const size_t colon = cluster.find(':');
                auto units = field_number(cluster.substr(0, colon));
                if (units && *units >= 1) glyph.code_units = static_cast<uint32_t>(*units);
                if (colon != std::string_view::npos) {
                    auto count = field_number(cluster.substr(colon + 1));
                    if (count && *count >= 1) glyph.glyph_count = static_cast<uint32_t>(*count);
                }
                entry.remove_prefix(close + 1);
            }
        }
        std::string_view fields[4];
        for (auto& field : fields) {
            const size_t comma = entry.find(',');
            field = entry.substr(0, comma);
            entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        }
        if (auto g = field_number(fields[0]); g && *g >= 0 && *g < 4294967296.0) glyph.glyph = static_cast<uint32_t>(*g);
        glyph.advance = field_number(fields[1]);
        glyph.u_offset = field_number(fields[2]).value_or(0);
        glyph.v_offset = field_number(fields[3]).value_or(0);
        entries.push_back(glyph);
        if (semi == std::string_view::npos) break;
        rest.remove_prefix(semi + 1);
    }
    return entries;
}

void draw_glyphs(XpsPageWriter& writer, const xml::XmlNode& element, const DrawContext& context) {
    const auto& a = element.attributes;
    auto size = parse_number(flow::trim_white_space(xml::attribute(a, "FontRenderingEmSize").value_or("")));
    if (!size || *size <= 0) return;
    const double x0 = parse_number(xml::attribute(a, "OriginX").value_or("0")).value_or(0);
    const double y0 = parse_number(xml::attribute(a, "OriginY").value_or("0")).value_or(0);
    const auto uri = xml::attribute(a, "FontUri");
    if (!uri) return;
    const auto simulations = xml::attribute(a, "StyleSimulations").value_or("");
    const bool bold = simulations.find("Bold") != std::string_view::npos;
    const bool italic = simulations.find("Italic") != std::string_view::npos;
    auto font_number = select_glyph_font(writer.conversion, context.base_folder, *uri, bold, italic);
    if (!font_number) return;
    auto& font = writer.conversion.fonts[*font_number];

    std::string_view unicode = xml::attribute(a, "UnicodeString").value_or("");
    if (unicode.starts_with("{}")) unicode.remove_prefix(2);
    const std::u32string chars = pdf::utf8_decode(unicode);
    auto entries = parse_indices(xml::attribute(a, "Indices"));
    if (entries.size() < chars.size()) entries.resize(chars.size());

    auto fill = resolve_brush(writer, element, "Fill");
    if (!fill) return;
    const RgbaColour colour = brush_average_colour(*fill);

    // An odd embedding level sets the run right to left from the origin.
    bool right_to_left = false;
    if (auto level = field_number(xml::attribute(a, "BidiLevel").value_or(""))) {
        const auto whole = static_cast<int64_t>(std::trunc(*level));
        right_to_left = whole > 0 && whole % 2 == 1;
    }
    const double direction = right_to_left ? -1 : 1;

    std::string run;
    double pen = 0;
    size_t next_char = 0;
    double min_x = INFINITY, max_x = -INFINITY;
    for (const auto& entry : entries) {
        std::string text;
        char32_t first = 0;
        for (uint32_t i = 0; i < entry.code_units && next_char < chars.size(); ++i, ++next_char) {
            if (i == 0) first = chars[next_char];
            pdf::append_utf8(text, chars[next_char]);
        }
        uint32_t glyph = entry.glyph ? *entry.glyph : (first ? font.glyph_for(first).value_or(0) : 0);
        if (!entry.glyph && !first) continue;
        const double natural = font.glyph_width(glyph);
        const double advance = (entry.advance ? *entry.advance * 10 : natural) * *size / 1000;
        const double x = x0 + (right_to_left ? pen - advance : pen) + direction * entry.u_offset * *size / 100;
        run += fmt::format("{} {} {} {} {} {} Tm <{}> Tj\n", pdf::write_number(*size), 0, 0, pdf::write_number(-*size),
                           pdf::write_number(x), pdf::write_number(y0 - entry.v_offset * *size / 100),
                           font.encode_glyph(glyph, text));
        pen += direction * advance;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x + natural * *size / 1000);
    }
    if (run.empty()) return;
    add_link_rect(writer, Bounds{min_x, y0 - 0.8 * *size, max_x, y0 + 0.2 * *size}, context);
    double tracker = 1.0;
    writer.content += opacity_operator(writer, colour.a * context.opacity, tracker);
    writer.content += pdf::write_number(colour.r) + " " + pdf::write_number(colour.g) + " " + pdf::write_number(colour.b) + " rg\n";
    writer.content += fmt::format("BT\n/F{} 1 Tf\n", *font_number) + run + "ET\n";
    writer.fonts_used.insert(*font_number);
}

}  // namespace core::xps
