// A face as the layout engine holds it: the output document's Font (which reserves the
// font object and collects the glyphs for the subset) with what measuring needs quickly,
// and whether the face itself is bold or italic (else those are simulated when drawn).
#pragma once

#include "core/fonts/fonts.hpp"

#include <array>
#include <memory>
#include <unordered_map>

namespace core::flow {

struct FlowFont {
    fonts::Font font;
    fonts::FaceData face;  // to parse the face again for measuring
    std::array<float, 768> advances;          // em; NaN not yet measured, -1 no glyph
    std::unordered_map<char32_t, float> advance_map;  // the same above U+02FF
    double ascent = 0;   // em
    double descent = 0;  // em, positive below the baseline
    float missing_advance = 0.5f;  // glyph 0's advance, em
    bool missing_drawn = true;     // glyph 0 has an outline: the face itself shows a box
    bool bold = false;
    bool italic = false;

    // The advance in em of the character's glyph (U+00A0 as U+0020), -1 when the face has
    // none. Measured once per character.
    float advance(char32_t c);
    bool has_glyph(char32_t c) { return advance(c) >= 0; }

    std::unique_ptr<fonts::ParsedFace> parsed;  // made on the first measurement
    bool parse_failed = false;
};

// Reserves the font in the document (the Font's error is the result) and reads the face's
// bold and italic flags and glyph 0's advance; a face the parser then refuses gets neither
// flag and half an em.
pdf::CoreResult<FlowFont> new_flow_font(pdf::PdfDocument& doc, const fonts::FaceData& face);

// Bold and italic as the face's OS/2 and post tables say.
struct FaceStyleFlags {
    bool bold = false;
    bool italic = false;
};
FaceStyleFlags face_style_flags(const fonts::FaceData& face);

}  // namespace core::flow
