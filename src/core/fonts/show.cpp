// Showing a line of text with a Font: the character path for text it sets right, shaped
// glyphs for the rest.
#include "core/base/utf.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace core::fonts {

namespace {

using pdf::write_number;

// Each glyph advances by its shaped advance, not the width the widths array gives it.
std::string show_shaped(Font& font, const ShapedText& shaped, std::string_view text, double size, double word_spacing) {
    std::string out;
    const double spacing = size > 0 ? word_spacing / size * 1000 : 0;
    bool open = false;
    double pending = 0;  // thousandths of an em still to move before the next glyph
    auto open_array = [&] {
        if (!open) out += "[";
        open = true;
    };
    auto close_array = [&] {
        if (open) out += "] TJ\n";
        open = false;
    };
    auto move = [&] {
        if (std::fabs(pending) < 1e-3) return;
        open_array();
        out += write_number(-pending);
        pending = 0;
    };
    size_t g = 0;
    for (size_t c = 0; c < shaped.clusters.size(); ++c) {
        const ShapedCluster& cluster = shaped.clusters[c];
        const std::string_view piece = text.substr(cluster.begin, cluster.end - cluster.begin);
        size_t end = g;
        while (end < shaped.glyphs.size() && shaped.glyphs[end].cluster == c) ++end;
        std::vector<uint32_t> glyphs;
        for (size_t i = g; i < end; ++i) glyphs.push_back(shaped.glyphs[i].glyph);
        // Readers take right-to-left glyphs from the right and turn the characters each
        // stands for round with them, so a cluster there (lam with alef, a letter with its
        // marks) records its characters from the last: read back, they come out as typed.
        std::u32string chars = base::utf8_decode(piece);
        if (cluster.rtl && chars.size() > 1) std::reverse(chars.begin(), chars.end());
        const std::string recorded = cluster.rtl ? base::utf32_to_utf8(chars) : std::string(piece);
        const Font::EncodedCluster encoded = font.encode_cluster(glyphs, recorded);
        const bool marked = !encoded.text_mapped;
        if (marked) {
            move();
            close_array();
            out += "/Span <</ActualText <FEFF";
            for (unsigned char byte : base::utf16be_encode(chars)) out += fmt::format("{:02X}", byte);
            out += ">>> BDC\n";
        }
        for (size_t i = g; i < end; ++i) {
            const ShapedGlyph& glyph = shaped.glyphs[i];
            const double lifted = glyph.y_offset;
            if (lifted != 0) {
                move();
                close_array();
                out += write_number(lifted / 1000 * size) + " Ts\n";
            }
            pending += glyph.x_offset;
            move();
            open_array();
            out += "<";
            out.append(encoded.hex, 4 * (i - g), 4);
            out += ">";
            // The reader has moved by the width array's rounded width; the rest is ours.
            pending += glyph.advance - glyph.x_offset - std::round(font.glyph_width(glyph.glyph));
            if (piece == " ") pending += spacing;
            if (lifted != 0) {
                close_array();
                out += "0 Ts\n";
            }
        }
        if (marked) {
            close_array();
            out += "EMC\n";
        }
        g = end;
    }
    close_array();
    return out;
}

// Word spacing as TJ adjustments after each space (Tw does not apply to two-byte codes).
std::string show_spaced(const std::string& hex, std::string_view text, double size, double word_spacing) {
    const std::u32string chars = base::utf8_decode(text);
    if (!(std::fabs(word_spacing) >= 1e-6) || hex.size() != 2 + 4 * chars.size() || !(size > 0)) return hex + " Tj\n";
    const std::string adjust = write_number(word_spacing / size * -1000);
    std::string out = "[";
    size_t from = 0;
    for (size_t i = 0; i < chars.size(); ++i) {
        if (chars[i] != U' ') continue;
        out += "<";
        out.append(hex, 1 + 4 * from, 4 * (i - from + 1));
        out += ">";
        out += adjust;
        from = i + 1;
    }
    out += "<";
    out.append(hex, 1 + 4 * from, 4 * (chars.size() - from));
    out += ">] TJ\n";
    return out;
}

}  // namespace

const Shaper* Font::shaper() const {
    if (!shaper_ && !shaper_failed_) {
        if (auto made = Shaper::create(data_, face_index_))
            shaper_ = std::make_unique<Shaper>(std::move(*made));
        else
            shaper_failed_ = true;
    }
    return shaper_.get();
}

std::string Font::show_text(std::string_view text, double size, double word_spacing, BaseDirection direction) {
    if (text.empty()) return {};
    const bool shaped = direction == BaseDirection::RightToLeft || needs_shaping(text);
    if (const Shaper* shaping = shaped ? shaper() : nullptr)
        return show_shaped(*this, shaping->shape(text, direction), text, size, word_spacing);
    return show_spaced(encode_text(text), text, size, word_spacing);
}

}  // namespace core::fonts
