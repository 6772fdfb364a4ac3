/*
 * Draws one Glyphs element as a PDF text object. parse_indices splits the Indices attribute into
 * entries, and draw_glyphs pairs these with the UTF-16 units of UnicodeString, places each glyph
 * with a moving pen, and then writes the placed glyphs as TJ arrays. Placement is finished before
 * output starts, because the link rectangle needs the extent of the run. An element without a
 * usable size, font or fill draws nothing.
 */
#include "core/xps/glyphs.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/objects.hpp"
#include "core/xps/brushes.hpp"
#include "core/xps/glyph_fonts.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace core::xps {

namespace {

std::optional<double> field_number(std::string_view text) {
    text = base::trim_unicode_white_space(text);
    if (text.empty()) return std::nullopt;
    return parse_number(text);
}

// Cluster sizes in Indices count UTF-16 code units, so the text has to be indexed in that form.
std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (char32_t c : base::utf8_decode(utf8)) base::append_utf16_unchecked(out, c);
    return out;
}


}  // namespace

// Entries read "(units:glyphs)index,advance,u,v", with every part optional. "(1:2)20,50;21" gives
// a cluster of one unit and two glyphs, whose first is glyph 20 with advance 50, then an entry for
// glyph 21. An empty entry still counts, since it stands for the next character.
std::vector<GlyphEntry> parse_indices(std::optional<std::string_view> indices) {
    std::vector<GlyphEntry> entries;
    if (!indices) return entries;
    std::string_view rest = *indices;
    while (entries.size() < 1'000'000) {
        const size_t semi = rest.find(';');
        std::string_view entry = base::trim_unicode_white_space(rest.substr(0, semi));
        GlyphEntry glyph;
        if (entry.starts_with('(')) {
            const size_t close = entry.find(')');
            if (close != std::string_view::npos) {
                std::string_view cluster = entry.substr(1, close - 1);
                const size_t colon = cluster.find(':');
                auto units = field_number(cluster.substr(0, colon));
                glyph.has_cluster = true;
                // Cluster counts below 1 or unreadable keep the entry's default, and large ones
                // are cut to 64, which bounds the work a single entry can cause.
                if (units && *units >= 1) glyph.code_units = static_cast<uint32_t>(std::min(*units, 64.0));
                if (colon != std::string_view::npos) {
                    auto count = field_number(cluster.substr(colon + 1));
                    if (count && *count >= 1) glyph.glyph_count = static_cast<uint32_t>(std::min(*count, 64.0));
                }
                entry.remove_prefix(close + 1);
            }
        }
        std::string_view fields[4];
        // Missing fields come out empty and read as no number; anything after the fourth comma is
        // ignored.
        for (auto& field : fields) {
            const size_t comma = entry.find(',');
            field = entry.substr(0, comma);
            entry = comma == std::string_view::npos ? std::string_view() : entry.substr(comma + 1);
        }
        // An index outside the 16-bit glyph range is treated as absent, so the character picks the
        // glyph instead.
        if (auto g = field_number(fields[0]); g && *g >= 0 && *g <= 65535) glyph.glyph = static_cast<uint32_t>(*g);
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
    auto size = parse_number(base::trim_unicode_white_space(xml::attribute(a, "FontRenderingEmSize").value_or("")));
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

    const bool from_package = writer.conversion.font_from_package[*font_number];
    std::string_view unicode = xml::attribute(a, "UnicodeString").value_or("");
    // A leading "{}" is the markup escape for text that starts with a brace and is not part of the
    // text.
    if (unicode.starts_with("{}")) unicode.remove_prefix(2);
    const std::u16string units = utf16(unicode);
    auto entries = parse_indices(xml::attribute(a, "Indices"));
    if (entries.empty()) entries.emplace_back();

    auto fill = resolve_brush(writer, element, "Fill");
    if (!fill) return;
    const RgbaColour colour = brush_average_colour(*fill);

    // An odd embedding level sets the run right to left from the origin.
    bool right_to_left = false;
    if (auto level = field_number(xml::attribute(a, "BidiLevel").value_or(""))) {
        // Level 1 runs right to left, level 2 left to right again. Number reading clamps to 1e9,
        // so the cast cannot overflow.
        const auto whole = static_cast<int64_t>(std::trunc(*level));
        right_to_left = whole > 0 && whole % 2 == 1;
    }
    const double direction = right_to_left ? -1 : 1;

    struct Placed {
        double x, y, width;
        std::string hex;
    };
    std::vector<Placed> placed;
    double pen = 0;
    size_t position = 0, next_entry = 0;
    const auto place = [&](const GlyphEntry& entry, char32_t character, const std::string& text) {
        uint32_t glyph = 0;
        // Glyph indices belong to the package's font and mean nothing in a fallback face, which
        // goes by the character alone.
        if (entry.glyph && from_package) glyph = *entry.glyph;
        else if (character) {
            // Symbol fonts keep their glyphs in the private-use range at 0xF000.
            auto found = font.glyph_for(character);
            if (!found && character < 256) found = font.glyph_for(0xF000 + character);
            glyph = found.value_or(0);
        }
        const double natural = font.glyph_width(glyph);
        // Entry advances are hundredths of an em and font widths thousandths, hence the factor 10.
        // At size 20 an advance of 50 moves the pen 10 units; a negative one gives way to the
        // font's width.
        const double advance = (entry.advance && *entry.advance >= 0 ? *entry.advance * 10 : natural) * *size / 1000;
        // A fallback face cannot show the package font's extra glyphs; the pen still moves.
        if (character || from_package) {
            // Right to left, the pen marks the glyph's right edge: from an origin of 100 with
            // advances of 10, glyphs start at 90, then 80.
            const double x = x0 + (right_to_left ? pen - advance : pen) + direction * entry.u_offset * *size / 100;
            // The stored width is the font's own, not the entry's advance; the output loop
            // compares positions against it to find the gaps. A positive v offset raises the
            // glyph, as y grows downwards.
            placed.push_back({x, y0 - entry.v_offset * *size / 100, std::round(natural) / 1000 * *size,
                              font.encode_glyph(glyph, text)});
        }
        pen += direction * advance;
    };
    while (placed.size() < max_run_glyphs) {
        GlyphEntry entry;
        bool have = false;
        while (next_entry < entries.size()) {
            entry = entries[next_entry++];
            // Once the text is used up, only entries that name a glyph still count, so a run can
            // consist of Indices alone.
            if (position < units.size() || entry.glyph) {
                have = true;
                break;
            }
        }
        if (!have && position >= units.size()) break;
        // Text beyond the last entry is drawn with default entries, one character at a time.
        if (!have) entry = GlyphEntry{};
        size_t count = entry.has_cluster ? entry.code_units : 1;
        // Without an explicit cluster, a surrogate pair must be consumed together or its halves
        // would become two broken characters.
        if (!entry.has_cluster && position + 1 < units.size() && base::is_high_surrogate(units[position]) &&
            base::is_low_surrogate(units[position + 1]))
            count = 2;
        // Clusters may claim more units than the text has, and substr throws for a start past the
        // end.
        const size_t from = std::min(position, units.size());
        const std::u32string characters = base::utf16_decode(std::u16string_view(units).substr(from, std::min(count, units.size() - from)));
        position += count;
        std::string text;
        for (char32_t c : characters) base::append_utf8(text, c);
        const char32_t first = characters.empty() ? 0 : characters.front();
        place(entry, first, text);
        // The remaining glyphs of a cluster use up the following entries and carry no text, so the
        // cluster's characters are attached once, to its first glyph.
        for (uint32_t g = 1; entry.has_cluster && g < entry.glyph_count; ++g) {
            place(next_entry < entries.size() ? entries[next_entry++] : GlyphEntry{}, 0, std::string());
        }
    }
    if (placed.empty()) return;
    double min_x = INFINITY, max_x = -INFINITY;
    for (const auto& g : placed) min_x = std::min(min_x, g.x), max_x = std::max(max_x, g.x + g.width);
    // The height is an estimate around the baseline: size 10 at y 100 spans 92 to 102.
    add_link_rect(writer, pdf::Rect{min_x, y0 - 0.8 * *size, max_x, y0 + 0.2 * *size}, context);

    const std::string rgb = pdf::write_number(colour.r) + " " + pdf::write_number(colour.g) + " " + pdf::write_number(colour.b);
    // Starting at 1 means a fully opaque run writes no graphics state operator.
    double tracker = 1.0;
    std::string& out = writer.content;
    out += opacity_operator(writer, colour.a * context.opacity, tracker);
    out += rgb + " rg\nBT\n" + fmt::format("/F{} {} Tf\n", *font_number, pdf::write_number(*size));
    // Simulated bold fills and strokes the outlines; simulated italic slants the text matrix.
    if (bold) out += "2 Tr " + pdf::write_number(0.02 * *size) + " w " + rgb + " RG\n";
    const char* skew = italic ? "0.364" : "0";
    double expected = 0;
    for (size_t k = 0; k < placed.size(); ++k) {
        const auto& g = placed[k];
        // A TJ array can shift glyphs only along the baseline, so a change in y needs a new text
        // matrix. Its -1 turns the glyphs upright on a page whose y axis points down.
        if (k == 0 || g.y != placed[k - 1].y) {
            if (k > 0) out += "] TJ\n";
            out += fmt::format("1 0 {} -1 {} {} Tm\n[", skew, pdf::write_number(g.x), pdf::write_number(g.y));
            expected = g.x;
        }
        // Glyphs where the previous one ends share one string; others are moved by the gap.
        const double adjustment = (expected - g.x) / *size * 1000;
        if (std::fabs(adjustment) >= 0.05) {
            out += pdf::write_number(adjustment) + " <" + g.hex + ">";
        } else if (out.back() == '>') {
            // Dropping the closing bracket lets the next glyph join the open string; right after a
            // new matrix the last character is "[", so a fresh string starts.
            out.pop_back();
            out += g.hex + ">";
        } else {
            out += "<" + g.hex + ">";
        }
        expected = g.x + g.width;
    }
    out += "] TJ\nET\n";
    // Records the number used in the /F name above, so the page knows which fonts its content
    // refers to.
    writer.fonts_used.insert(*font_number);
}

}  // namespace core::xps
