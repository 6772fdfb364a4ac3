// Hand-made glyph tables for the paragraph tests: lines of text set in a fixed-pitch face
// (every character 0.6 em wide, spaces as blank glyphs), upright unless turned.
#pragma once

#include "core/paragraph/paragraph.hpp"

#include <cmath>
#include <string>
#include <vector>

namespace paragraph_test {

struct LineSpec {
    double x = 0;
    double baseline = 0;
    std::string text;  // ASCII; one glyph per character
    double size = 10;
    bool bold = false;
    double space = 0;  // extra width of each space (justified lines)
};

struct Table {
    core::render::PageText page;
    std::vector<core::paragraph::RotatedGlyph> rotated;
    std::vector<std::vector<std::size_t>> lines;  // glyph indices of each LineSpec

    core::paragraph::GlyphContext context() const { return {page.glyphs, rotated, page.glyphs.size()}; }

    // The texts of the paragraphs a splitter gave: lines' words joined by spaces, lines by " / ".
    std::vector<std::string> texts(const std::vector<core::paragraph::Lines>& paragraphs) const {
        std::vector<std::string> out;
        for (const auto& p : paragraphs) {
            std::string text;
            for (const auto& line : p) {
                if (!text.empty()) text += " / ";
                std::string words;
                for (const auto& w : core::paragraph::line_words(context(), line)) words += (words.empty() ? "" : " ") + w.text;
                text += words;
            }
            out.push_back(text);
        }
        return out;
    }
};

// `angle` turns every line about the page origin (degrees, counter-clockwise); `mirrored`
// flips the glyphs' up side.
inline Table table(const std::vector<LineSpec>& specs, double angle = 0, bool mirrored = false) {
    Table out;
    const double c = std::cos(angle * M_PI / 180), s = std::sin(angle * M_PI / 180);
    auto turn = [&](double x, double y) { return core::pdf::Point{x * c - y * s, x * s + y * c}; };
    for (const auto& spec : specs) {
        core::render::TextLine line;
        line.start = out.page.glyphs.size();
        double x = spec.x;
        std::vector<std::size_t> indices;
        for (char ch : spec.text) {
            const double w = 0.6 * spec.size + (ch == ' ' ? spec.space : 0);
            const double lo = spec.baseline - (mirrored ? -0.22 : 0.22) * spec.size;
            const double hi = spec.baseline + (mirrored ? -0.78 : 0.78) * spec.size;
            core::render::Glyph g;
            g.text = std::string(1, ch);
            g.size = spec.size;
            g.style.bold = spec.bold;
            g.quad = {turn(x, lo), turn(x + w, lo), turn(x + w, hi), turn(x, hi)};
            indices.push_back(out.page.glyphs.size());
            out.page.glyphs.push_back(g);
            x += w;
        }
        line.end = out.page.glyphs.size();
        out.page.lines.push_back(line);
        out.lines.push_back(indices);
    }
    for (const auto& g : out.page.glyphs)
        out.rotated.push_back(core::paragraph::rotate_glyph(g, core::paragraph::frame_of(angle)));
    return out;
}

}  // namespace paragraph_test
