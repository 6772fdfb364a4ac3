/*
 * Prepares a face for the layout engine and measures its characters. new_flow_font registers the
 * face with the output document, then parses it for glyph advances, while face_style_flags reads
 * bold and italic from the raw tables through HarfBuzz. FlowFont::advance fills its caches on
 * demand, in em, so callers multiply by the font size.
 */
#include "core/flow/font.hpp"

#include "core/fonts/harfbuzz.hpp"

#include <cmath>
#include <limits>

namespace core::flow {

namespace {

using fonts::HbBlob;
using fonts::HbFace;

// Font tables are big-endian: bytes 0x02 0x58 give 600. The cast to uint8_t comes first because
// char may be signed, and a byte of 0x80 or more would otherwise spread its sign bit.
uint32_t read_u16(const char* p) { return (uint32_t(uint8_t(p[0])) << 8) | uint8_t(p[1]); }

int32_t read_i32(const char* p) {
    return static_cast<int32_t>((uint32_t(uint8_t(p[0])) << 24) | (uint32_t(uint8_t(p[1])) << 16) |
                                (uint32_t(uint8_t(p[2])) << 8) | uint8_t(p[3]));
}

}  // namespace

FaceStyleFlags face_style_flags(const fonts::FaceData& face) {
    FaceStyleFlags flags;
    const fonts::HbCalls* hb = fonts::harfbuzz();
    if (!hb || !face.data || face.data->empty()) return flags;
    // The blob borrows the face's bytes without copying them, so they must stay alive until it is
    // released at the end of this function.
    HbBlob blob(hb->hb_blob_create(face.data->data(), static_cast<unsigned>(face.data->size()), HB_MEMORY_MODE_READONLY,
                               nullptr, nullptr));
    HbFace hb_face(hb->hb_face_create(blob.get(), face.index));
    HbBlob os2(hb->hb_face_reference_table(hb_face.get(), HB_TAG('O', 'S', '/', '2')));
    HbBlob post(hb->hb_face_reference_table(hb_face.get(), HB_TAG('p', 'o', 's', 't')));
    unsigned os2_length = 0, post_length = 0;
    const char* o = hb->hb_blob_get_data(os2.get(), &os2_length);
    const char* p = hb->hb_blob_get_data(post.get(), &post_length);
    // The selection flags sit at bytes 62 and 63 of OS/2; a missing or shorter table counts as no
    // flags, and the length checks below keep reads inside the table.
    const uint32_t selection = os2_length >= 64 ? read_u16(o + 62) : 0;
    if (os2_length >= 64 && (selection & 0x20))
        flags.bold = true;
    else if (os2_length >= 6 && read_u16(o + 4) >= 600)
        flags.bold = true;
    // Three signs of a slanted face, in turn: the italic bit, a nonzero italic angle in post, and
    // the oblique bit, which has a meaning only from OS/2 version 4 on.
    if (os2_length >= 64 && (selection & 0x01))
        flags.italic = true;
    else if (post_length >= 8 && read_i32(p + 4) != 0)
        flags.italic = true;
    else if (os2_length >= 64 && read_u16(o) >= 4 && (selection & 0x200))
        flags.italic = true;
    return flags;
}

pdf::CoreResult<FlowFont> new_flow_font(pdf::PdfDocument& doc, const fonts::FaceData& face) {
    auto font = fonts::Font::create(doc, face);
    if (!font) return std::unexpected(font.error());
    FlowFont out{std::move(*font), face};
    // NaN marks a slot as unmeasured, since 0 is a possible width and -1 means no glyph.
    out.advances.fill(std::numeric_limits<float>::quiet_NaN());
    double upem = out.font.units_per_em();
    if (upem == 0) upem = 1;
    out.ascent = out.font.ascender() / upem;
    out.descent = -out.font.descender() / upem;
    auto parsed = fonts::ParsedFace::parse(face.data, face.index);
    if (!parsed) {
        out.parse_failed = true;
        return out;
    }
    FaceStyleFlags flags = face_style_flags(face);
    out.bold = flags.bold;
    out.italic = flags.italic;
    double units = parsed->metrics().units_per_em;
    if (units == 0) units = 1;
    out.missing_advance = static_cast<float>(parsed->advance(0).value_or(0) / units);
    out.missing_drawn = parsed->has_outline(0);
    out.parsed = std::make_unique<fonts::ParsedFace>(std::move(*parsed));
    return out;
}

float FlowFont::advance(char32_t c) {
    // Both spaces share one cache entry.
    if (c == 0xA0) c = 0x20;
    float* slot = nullptr;
    if (c < advances.size()) {
        slot = &advances[c];
        if (!std::isnan(*slot)) return *slot;
    } else if (auto it = advance_map.find(c); it != advance_map.end()) {
        return it->second;
    }
    // The -1 is cached as well, so a missing character is looked up once. A glyph without an
    // advance gets 0 instead and still counts as present.
    float value = -1;
    if (parsed) {
        if (auto glyph = fonts::glyph_index(*parsed, c)) {
            double units = parsed->metrics().units_per_em;
            if (units == 0) units = 1;
            double em = parsed->advance(*glyph).value_or(0) / units;
            // Thousandths of an em, halves away from zero, as the widths array will hold them.
            value = static_cast<float>(std::round(em * 1000) / 1000);
        }
    }
    if (slot)
        *slot = value;
    else
        advance_map.emplace(c, value);
    return value;
}

}  // namespace core::flow
