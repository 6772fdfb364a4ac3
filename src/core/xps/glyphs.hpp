// A Glyphs element: a run of glyphs of one font at one size, placed by the advances its
// Indices give (else the font's own), each recorded with the text it stands for.
#pragma once

#include "core/xps/page.hpp"

#include <optional>
#include <string_view>
#include <vector>

namespace core::xps {

struct GlyphEntry {
    std::optional<uint32_t> glyph;
    std::optional<double> advance;  // hundredths of the em size
    double u_offset = 0, v_offset = 0;
    bool has_cluster = false;
    uint32_t code_units = 1;  // UTF-16 code units the cluster stands for, 1..64
    uint32_t glyph_count = 1;  // 1..64
};

inline constexpr size_t max_run_glyphs = 200'000;

std::vector<GlyphEntry> parse_indices(std::optional<std::string_view> indices);

void draw_glyphs(XpsPageWriter& writer, const xml::XmlNode& element, const DrawContext& context);

}  // namespace core::xps
