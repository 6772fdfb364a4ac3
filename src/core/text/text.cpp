/*
 * Turns lines of text into one PDF text object, aligned and measured, and writes colours as
 * operators. The font supplies widths, vertical metrics and the show operators; the block's width
 * is settled before any line is placed, since centre and right alignment depend on it.
 */
#include "core/text/text.hpp"

#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace core::text {

namespace {

std::string colour_components(const content::Colour& c) {
    return pdf::write_number(c.red) + " " + pdf::write_number(c.green) + " " + pdf::write_number(c.blue);
}

// The name as a PDF name token: characters outside the regular printable set as #xx.
std::string name_token(std::string_view name) {
    std::string out = "/";
    for (unsigned char c : name) {
        // The unsigned byte puts values from 0x80 up outside the range, so they are escaped too;
        // '#' is escaped because it starts an escape. "A B" gives "/A#20B".
        bool regular = c > 0x20 && c < 0x7F && !std::string_view("()<>[]{}/%#").contains(static_cast<char>(c));
        out += regular ? std::string(1, static_cast<char>(c)) : fmt::format("#{:02X}", c);
    }
    return out;
}

}  // namespace

TextAlign text_align_from_quadding(long long q) {
    if (q == 0) return TextAlign::Left;
    if (q == 1) return TextAlign::Centre;
    return TextAlign::Right;
}

std::string fill_colour_op(const content::Colour& colour) { return colour_components(colour) + " rg\n"; }
std::string stroke_colour_op(const content::Colour& colour) { return colour_components(colour) + " RG\n"; }

TextBlock draw_text_lines(fonts::Font& font, std::string_view resource_name, const std::vector<std::string>& lines,
                          double size, const content::Colour& fill, TextAlign align, double line_spacing,
                          std::optional<double> box_width) {
    std::vector<double> widths;
    for (const auto& line : lines) widths.push_back(font.text_width(line, size));

    TextBlock block;
    // A given width is kept even when a line is wider; x then goes negative for centred or
    // right-aligned lines.
    if (box_width) {
        block.width = *box_width;
    } else {
        for (double w : widths)
            if (!std::isnan(w)) block.width = std::max(block.width, w);
    }

    const double upem = font.units_per_em();
    const double line_height = line_spacing * size;
    const double ascent = font.ascender() / upem * size;
    block.ops = "BT\n" + name_token(resource_name) + " " + pdf::write_number(size) + " Tf\n" + fill_colour_op(fill);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        // Tm sets an absolute position, so a skipped line shifts no other. With size 10, spacing
        // 1.2 and ascent 8, baselines fall at -8, -20, -32.
        double y = -(static_cast<double>(i) * line_height + ascent);
        double x = 0;
        if (align == TextAlign::Centre) x = (block.width - widths[i]) * 0.5;
        if (align == TextAlign::Right) x = block.width - widths[i];
        block.ops += "1 0 0 1 " + pdf::write_number(x) + " " + pdf::write_number(y) + " Tm\n" + font.show_text(lines[i], size);
    }
    block.ops += "ET\n";
    // With no lines, the unsigned size() - 1 would wrap, so height stays 0.
    if (!lines.empty())
        block.height = static_cast<double>(lines.size() - 1) * line_height +
                       (font.ascender() - font.descender()) / upem * size;
    return block;
}

}  // namespace core::text
