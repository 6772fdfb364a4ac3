// Shaping a paragraph with one face: direction runs by the bidirectional algorithm, script
// runs inside them, each shaped by HarfBuzz, and the glyphs laid out in visual order with
// the characters each group of them stands for.
#pragma once

#include "core/fonts/face.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

struct hb_font_t;

namespace core::fonts {

enum class BaseDirection { Auto, LeftToRight, RightToLeft };

struct ShapedGlyph {
    uint32_t glyph = 0;    // the face's glyph id; 0, its missing glyph, for a character it lacks
    double advance = 0;    // thousandths of an em
    double x_offset = 0;   // thousandths of an em, from the pen position
    double y_offset = 0;
    uint32_t cluster = 0;  // index into ShapedText::clusters
};

// The characters a run of adjacent glyphs stands for: one or more whole characters of the
// paragraph, as a byte range of its UTF-8 text. A ligature is one cluster of many characters;
// a decomposed or reordered syllable is one cluster of many glyphs.
struct ShapedCluster {
    size_t begin = 0;
    size_t end = 0;
    bool rtl = false;  // set right to left, so its glyphs read in the reverse of the text
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;      // visual order, left to right
    std::vector<ShapedCluster> clusters;  // visual order; each glyph's group once, adjacent
    bool rtl = false;                     // the paragraph's direction
    double width() const;                 // thousandths of an em
};

// Whether the one-glyph-per-character path would set the text wrongly: it holds a
// right-to-left character or one of a script that joins, reorders or stacks its letters.
// Latin, Greek, Cyrillic, CJK and the other scripts set letter by letter keep that path.
bool needs_shaping(std::string_view text);

struct HbFontDeleter {
    void operator()(hb_font_t* font) const;
};
using HbFont = std::unique_ptr<hb_font_t, HbFontDeleter>;

// One face made ready for HarfBuzz. Immutable once made, so shaping may run on any thread.
class Shaper {
public:
    // Fails as Damaged when HarfBuzz finds no glyphs in the face.
    static pdf::CoreResult<Shaper> create(FontBytes bytes, uint32_t index);

    // The paragraph's text (UTF-8; bytes that are no character count as U+FFFD) shaped with
    // the face's default features. Auto takes the direction of the first strong character.
    // A tab or no-break space is set as a space, as the character path sets it.
    ShapedText shape(std::string_view text, BaseDirection direction = BaseDirection::Auto) const;

private:
    Shaper() = default;

    FontBytes bytes_;  // HarfBuzz reads the file in place
    HbFont font_;
    double units_per_em_ = 1000;
    double missing_advance_ = 0;  // font units
};

}  // namespace core::fonts
