/*
 * Opens a font face through FreeType for measuring and character lookup, and cuts embeddable
 * subsets through HarfBuzz. ParsedFace::parse checks the tables the rest relies on, then stores
 * the metrics and the usable Unicode charmaps that glyph_index later walks. The queries share one
 * FT_Face, whose current charmap and glyph slot they change even through const methods, so calls
 * on one face must not overlap. subset_face needs no ParsedFace: it works from the font bytes,
 * which is how Font runs a trial subset at creation and the real one when embedding.
 */
#include "core/fonts/face.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_CID_H
#include FT_FONT_FORMATS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_IDS_H

#include "core/fonts/harfbuzz.hpp"

#include <cstring>

namespace core::fonts {

// FT_Done_FreeType also discards the faces still open in the library, so a face has to be released
// before its library.
void FtLibraryDeleter::operator()(FT_LibraryRec_* library) const { FT_Done_FreeType(library); }
void FtFaceDeleter::operator()(FT_FaceRec_* face) const { FT_Done_Face(face); }
// Only a loaded HarfBuzz makes its objects, so the calls are there when one goes.
void HbBlobDeleter::operator()(hb_blob_t* blob) const { harfbuzz()->hb_blob_destroy(blob); }
void HbFaceDeleter::operator()(hb_face_t* face) const { harfbuzz()->hb_face_destroy(face); }

namespace {

pdf::CoreError face_index_out_of_bounds() { return pdf::CoreError::damaged("face index is out of bounds"); }

pdf::CoreError missing_table(const char* tag) {
    return pdf::CoreError::damaged(std::string("the ") + tag + " table is missing or malformed");
}

// FreeType answers an index beyond the file's faces with Invalid_Argument, hence that mapping.
// Codes not listed become the general malformed error.
pdf::CoreError face_error(FT_Error error) {
    switch (error) {
        case FT_Err_Unknown_File_Format: return unknown_font_format();
        case FT_Err_Invalid_Argument: return face_index_out_of_bounds();
        case FT_Err_Horiz_Header_Missing: return missing_table("hhea");
        default: return malformed_font();
    }
}

// Accepts a charmap whose character codes are Unicode and whose format answers plain lookups.
// Microsoft's full-range encoding counts only with formats 12 and 13, so the same encoding with
// format 4 is refused. A Microsoft symbol map is refused too, since its codes are not Unicode.
bool is_unicode_map(FT_CharMap map) {
    long format = FT_Get_CMap_Format(map);
    switch (format) {
        case 0: case 2: case 4: case 6: case 10: case 12: case 13: break;
        default: return false;  // 8 and 14 never answer, and -1 is a broken subtable
    }
    if (map->platform_id == TT_PLATFORM_APPLE_UNICODE) return true;
    if (map->platform_id != TT_PLATFORM_MICROSOFT) return false;
    if (map->encoding_id == TT_MS_ID_UNICODE_CS) return true;
    return map->encoding_id == TT_MS_ID_UCS_4 && (format == 12 || format == 13);
}

// The typographic values win outright when OS/2 version 4 or later sets bit 7 of fsSelection, even
// if they are zero. Otherwise hhea is used, and a zero there falls back to the typographic value,
// then to the Windows one. usWinDescent counts downwards as a positive number, so 200 becomes -200
// to match the sign of the others.
double pick_metric(const TT_OS2* os2, const TT_HoriHeader* hhea, bool ascent) {
    bool typo = os2 && os2->version >= 4 && (os2->fsSelection & 0x80);
    if (typo) return ascent ? os2->sTypoAscender : os2->sTypoDescender;
    double value = ascent ? hhea->Ascender : hhea->Descender;
    if (value == 0 && os2) {
        value = ascent ? os2->sTypoAscender : os2->sTypoDescender;
        if (value == 0) value = ascent ? double(os2->usWinAscent) : -double(os2->usWinDescent);
    }
    return value;
}

// Reads head and hhea without a null test, so parse must have checked both first; OS/2 and post
// may be absent. Lengths stay in font units, and Font::embed scales them to 1000 per em.
FaceMetrics read_metrics(FT_Face face) {
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* post = static_cast<TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    FaceMetrics m;
    m.units_per_em = head->Units_Per_EM;
    m.ascender = pick_metric(os2, hhea, true);
    m.descender = pick_metric(os2, hhea, false);
    // sCapHeight exists only from OS/2 version 2. Without it an ascender of 800 gives 560.
    m.cap_height = (os2 && os2->version >= 2) ? double(os2->sCapHeight) : 0.7 * m.ascender;
    // The angle is 16.16 fixed point: -786432 / 65536 is -12 degrees.
    m.italic_angle = post ? double(post->italicAngle) / 65536.0 : 0.0;
    m.italic = (os2 && (os2->fsSelection & 0x01)) || m.italic_angle != 0;
    m.fixed_pitch = post && post->isFixedPitch != 0;
    m.bold = os2 && (os2->fsSelection & 0x20);
    m.bbox[0] = head->xMin;
    m.bbox[1] = head->yMin;
    m.bbox[2] = head->xMax;
    m.bbox[3] = head->yMax;
    FT_ULong cff_length = 0;
    const char* format = FT_Get_Font_Format(face);
    // A null buffer with length 0 asks FreeType only for the table's size. The result decides how
    // Font numbers CIDs and which font file key it writes.
    if (FT_Load_Sfnt_Table(face, TTAG_CFF, 0, nullptr, &cff_length) == 0 && cff_length > 0 && format &&
        std::strcmp(format, "CFF") == 0)
        m.outline = OutlineKind::Cff;
    return m;
}

}  // namespace

pdf::CoreError unknown_font_format() { return pdf::CoreError::damaged("unknown magic"); }
pdf::CoreError malformed_font() { return pdf::CoreError::damaged("malformed font"); }
pdf::CoreError font_subsetting_failed() { return pdf::CoreError::damaged("subsetting of font failed"); }
pdf::CoreError font_embedding_failed(const pdf::CoreError& cause) {
    return pdf::CoreError::failed_step("font embedding failed", cause);
}

ParsedFace::ParsedFace(ParsedFace&&) noexcept = default;
ParsedFace::~ParsedFace() = default;

pdf::CoreResult<ParsedFace> ParsedFace::parse(FontBytes bytes, uint32_t index) {
    if (!bytes || bytes->size() < 12) return std::unexpected(unknown_font_format());
    ParsedFace out;
    out.bytes_ = std::move(bytes);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return std::unexpected(malformed_font());
    // From here `out` owns the library, so the early returns below release it.
    out.library_.reset(library);

    // FreeType reads this memory in place for as long as the face lives, so bytes_ has to be kept
    // with the face.
    auto data = reinterpret_cast<const FT_Byte*>(out.bytes_->data());
    auto size = static_cast<FT_Long>(out.bytes_->size());
    FT_Face face = nullptr;
    // Index -1 only counts the faces of the file.
    if (FT_Error e = FT_New_Memory_Face(library, data, size, -1, &face); e != 0)
        return std::unexpected(face_error(e));
    FT_Long face_count = face->num_faces;
    FT_Done_Face(face);
    // Valid indexes run from 0 to face_count - 1. The test also matters because FreeType takes the
    // bits from 16 up as a named instance: in a file with one face, 65536 stops here instead of
    // opening an instance of face 0.
    if (index >= static_cast<uint64_t>(face_count)) return std::unexpected(face_index_out_of_bounds());
    if (FT_Error e = FT_New_Memory_Face(library, data, size, static_cast<FT_Long>(index), &face); e != 0)
        return std::unexpected(face_error(e));
    out.face_.reset(face);

    // Type 1, bitmap and bare CFF files have no sfnt tables to embed.
    if (!FT_IS_SFNT(face)) return std::unexpected(unknown_font_format());
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    // Widths and metrics are later divided by the units per em, so zero cannot pass.
    if (!head || head->Units_Per_EM == 0)
        return std::unexpected(missing_table("head"));
    if (!FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))
        return std::unexpected(missing_table("hhea"));
    if (!FT_Get_Sfnt_Table(face, FT_SFNT_MAXP) || face->num_glyphs <= 0)
        return std::unexpected(missing_table("maxp"));

    out.metrics_ = read_metrics(face);
    // A face with no usable map still parses; glyph_index then finds nothing, and Font draws the
    // missing glyph for its text.
    for (FT_Int i = 0; i < face->num_charmaps; ++i)
        if (is_unicode_map(face->charmaps[i])) out.unicode_maps_.push_back(face->charmaps[i]);
    return out;
}

uint32_t ParsedFace::glyph_count() const { return static_cast<uint32_t>(face_->num_glyphs); }

// FT_LOAD_NO_SCALE gives the advance in font units: 1024 in a face of 2048 per em becomes 500 in
// Font::glyph_width.
std::optional<double> ParsedFace::advance(uint32_t glyph) const {
    if (glyph >= glyph_count()) return std::nullopt;
    FT_Fixed value = 0;
    if (FT_Get_Advance(face_.get(), glyph, FT_LOAD_NO_SCALE, &value) != 0) return std::nullopt;
    return static_cast<double>(value);
}

// A space typically loads as an outline with no contours, so it counts as having none. Loading
// replaces what the face's glyph slot held.
bool ParsedFace::has_outline(uint32_t glyph) const {
    if (glyph >= glyph_count()) return false;
    if (FT_Load_Glyph(face_.get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) return false;
    const FT_GlyphSlot slot = face_.get()->glyph;
    return slot->format == FT_GLYPH_FORMAT_OUTLINE && slot->outline.n_contours > 0;
}

// Gives nothing for a face that is not CID-keyed, and Font::cid_for then uses the glyph id as the
// CID.
std::optional<uint32_t> ParsedFace::cff_cid(uint32_t glyph) const {
    FT_Bool cid_keyed = 0;
    if (FT_Get_CID_Is_Internally_CID_Keyed(face_.get(), &cid_keyed) != 0 || !cid_keyed) return std::nullopt;
    FT_UInt cid = 0;
    if (FT_Get_CID_From_Glyph_Index(face_.get(), glyph, &cid) != 0) return std::nullopt;
    return cid;
}

// The first map with a nonzero answer wins. FreeType returns 0 for an unmapped character, so glyph
// 0 is never returned as a match.
std::optional<uint32_t> glyph_index(const ParsedFace& face, char32_t c) {
    for (FT_CharMap map : face.unicode_maps_) {
        if (FT_Set_Charmap(face.face_.get(), map) != 0) continue;
        if (FT_UInt glyph = FT_Get_Char_Index(face.face_.get(), c); glyph != 0) return glyph;
    }
    return std::nullopt;
}

namespace {

struct HbSubsetInputDeleter {
    void operator()(hb_subset_input_t* input) const { harfbuzz_subset()->hb_subset_input_destroy(input); }
};
using HbSubsetInput = std::unique_ptr<hb_subset_input_t, HbSubsetInputDeleter>;

}  // namespace

// The glyph list may repeat ids, as it does when several CIDs draw glyph 0, because it ends up in
// a set.
pdf::CoreResult<std::string> subset_face(const FontBytes& bytes, uint32_t index, const std::vector<uint32_t>& glyphs) {
    if (!bytes || bytes->empty()) return std::unexpected(malformed_font());
    const HbCalls* hb = harfbuzz();
    const HbSubsetCalls* subset = hb ? harfbuzz_subset() : nullptr;
    if (!subset) return std::unexpected(harfbuzz_missing());
    // The blob only borrows the bytes; `bytes` outlives every HarfBuzz object made here.
    HbBlob blob(hb->hb_blob_create_or_fail(bytes->data(), static_cast<unsigned>(bytes->size()),
                                       HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    if (!blob) return std::unexpected(font_subsetting_failed());
    HbFace face(hb->hb_face_create(blob.get(), index));
    // hb_face_create returns an empty face rather than null on failure, so the glyph count is what
    // reveals bad data or a bad index.
    if (hb->hb_face_get_glyph_count(face.get()) == 0) return std::unexpected(malformed_font());
    // Without TrueType or CFF outlines (bitmap-only faces, CFF2) every glyph would come out
    // empty or unreadable in a PDF reader.
    auto has_table = [&](const char* tag) {
        // An absent table comes back as an empty blob, so its length is tested. Tags are four
        // characters, which is why "CFF " ends in a space.
        HbBlob table(hb->hb_face_reference_table(face.get(), hb->hb_tag_from_string(tag, 4)));
        return hb->hb_blob_get_length(table.get()) > 0;
    };
    if (!has_table("glyf") && !has_table("CFF ")) return std::unexpected(pdf::CoreError::unsupported("unknown font kind"));

    HbSubsetInput input(subset->hb_subset_input_create_or_fail());
    if (!input) return std::unexpected(font_subsetting_failed());
    // The set belongs to the input and is freed with it.
    hb_set_t* glyph_set = subset->hb_subset_input_glyph_set(input.get());
    for (uint32_t g : glyphs) hb->hb_set_add(glyph_set, g);
    // hb-subset cannot number glyphs in first-use order, so glyph ids stay as they are and
    // the CIDFont maps CIDs to them. Glyph 0 keeps its outline: it stands for characters no
    // face has, which must show as boxes, not gaps.
    subset->hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
    // A PDF reader draws glyphs by id and never shapes: the layout tables only add weight
    // (and their closure would pull in glyphs nobody drew).
    hb_set_t* drop = subset->hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char* tag : {"GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH"})
        hb->hb_set_add(drop, hb->hb_tag_from_string(tag, 4));

    HbFace result(subset->hb_subset_or_fail(face.get(), input.get()));
    if (!result) return std::unexpected(font_subsetting_failed());
    HbBlob out(hb->hb_face_reference_blob(result.get()));
    unsigned length = 0;
    const char* data = hb->hb_blob_get_data(out.get(), &length);
    if (!data || length == 0) return std::unexpected(font_subsetting_failed());
    // The data belongs to the blob, so it is copied out before the blob is released.
    return std::string(data, length);
}

}  // namespace core::fonts
