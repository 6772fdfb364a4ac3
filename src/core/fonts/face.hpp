// The font services under the fonts module: a face parsed by FreeType from shared bytes,
// its metrics and character maps, and subsetting with hb-subset.
#pragma once

#include "core/pdf/error.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;
struct FT_CharMapRec_;
struct hb_blob_t;
struct hb_face_t;

namespace core::fonts {

// A whole font file, shared read-only between every FaceData and Font made from it.
using FontBytes = std::shared_ptr<const std::string>;

enum class OutlineKind { TrueType, Cff };

struct FaceMetrics {
    double units_per_em = 1000;
    double ascender = 0;   // font units
    double descender = 0;  // font units, negative below the baseline
    double cap_height = 0;
    double italic_angle = 0;
    double bbox[4] = {0, 0, 0, 0};  // xMin yMin xMax yMax, font units
    bool italic = false;
    bool fixed_pitch = false;
    bool bold = false;
    OutlineKind outline = OutlineKind::TrueType;
};

struct FtLibraryDeleter {
    void operator()(FT_LibraryRec_* library) const;
};
struct FtFaceDeleter {
    void operator()(FT_FaceRec_* face) const;
};
using FtLibrary = std::unique_ptr<FT_LibraryRec_, FtLibraryDeleter>;
using FtFace = std::unique_ptr<FT_FaceRec_, FtFaceDeleter>;

struct HbBlobDeleter {
    void operator()(hb_blob_t* blob) const;
};
struct HbFaceDeleter {
    void operator()(hb_face_t* face) const;
};
using HbBlob = std::unique_ptr<hb_blob_t, HbBlobDeleter>;
using HbFace = std::unique_ptr<hb_face_t, HbFaceDeleter>;

// The font faults, each a Damaged error with its sentence written once: the file is no font
// this program reads, its tables do not read, the font library could not make the subset.
pdf::CoreError unknown_font_format();
pdf::CoreError malformed_font();
pdf::CoreError font_subsetting_failed();
// "font embedding failed: <the cause's text>", of the cause's kind.
pdf::CoreError font_embedding_failed(const pdf::CoreError& cause);

// One face of a font file. It owns its own FreeType library, so different faces may be
// used on different threads; one face is used by one thread at a time (FreeType keeps
// per-face caches, even for reading calls).
class ParsedFace {
public:
    // Fails as Damaged: unknown_font_format, malformed_font or a table or face index that does not read.
    static pdf::CoreResult<ParsedFace> parse(FontBytes bytes, uint32_t index);

    ParsedFace(ParsedFace&&) noexcept;
    // No assignment: member-wise assignment would free a library before its face.
    ParsedFace& operator=(ParsedFace&&) = delete;
    ~ParsedFace();

    const FaceMetrics& metrics() const { return metrics_; }
    // Horizontal advance in font units; nothing for a glyph the face does not have.
    std::optional<double> advance(uint32_t glyph) const;
    uint32_t glyph_count() const;
    // Whether the glyph draws anything: many faces leave their missing-glyph glyph empty.
    bool has_outline(uint32_t glyph) const;
    // For a CFF face keyed by CIDs, the CID its charset gives the glyph.
    std::optional<uint32_t> cff_cid(uint32_t glyph) const;

private:
    ParsedFace() = default;
    friend std::optional<uint32_t> glyph_index(const ParsedFace& face, char32_t c);

    // Declared in this order so the face goes before its library and both before the bytes
    // FreeType reads from.
    FontBytes bytes_;
    FtLibrary library_;
    FtFace face_;
    std::vector<FT_CharMapRec_*> unicode_maps_;  // in stored order
    FaceMetrics metrics_;
};

// The face's glyph for a Unicode scalar value: the first Unicode cmap subtable, in stored
// order, that maps it (platform 0; platform 3 encoding 1; platform 3 encoding 10 in
// formats 12 and 13; formats 8 and 14 never answer).
std::optional<uint32_t> glyph_index(const ParsedFace& face, char32_t c);

// A font file holding exactly these glyphs (and the components they need) under their
// original glyph ids. Fails with one of the subsetting error texts: Unsupported for a face
// without outlines a PDF can draw, Damaged for one that cannot be read or cut down.
pdf::CoreResult<std::string> subset_face(const FontBytes& bytes, uint32_t index, const std::vector<uint32_t>& glyphs);

}  // namespace core::fonts
