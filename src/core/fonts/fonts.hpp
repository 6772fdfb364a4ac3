// System fonts and the text the program writes with them: the process-wide database of
// installed faces and face lookup; the Font that carries a face with its subset state,
// encodes text into glyph codes and embeds itself as a Type0 font with a ToUnicode CMap;
// measuring text in a Font and breaking it into lines.
//
// New text reaches a PDF in one way: a FaceData becomes a Font (its object number is
// reserved at once), callers refer to that number in the receiving resources, encode each
// text while writing the content, and embed the font once the content is complete.
#pragma once

#include "core/pdf/document.hpp"
#include "core/fonts/face.hpp"
#include "core/fonts/shape.hpp"

#include <cstdint>
#include <filesystem>
#include <array>
#include <map>
#include <unordered_map>
#include <memory>
#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core::fonts {

// One installed face ready to be loaded.
struct FaceData {
    std::string name;  // the face's PostScript name
    FontBytes data;    // the whole file, a private copy shared by every Font made from it
    uint32_t index = 0;
    std::filesystem::path file;  // where it was read from; empty when not from an installed file
};

enum class FaceStyle { Normal, Italic, Oblique };

enum class FamilyKind { SansSerif, Serif, Monospace, Handwriting };

// The families tried, in order, for a kind.
std::span<const std::string_view> family_candidates(FamilyKind kind);

struct InstalledFace {
    std::vector<std::string> families;  // every family name the face declares, any language
    std::string postscript_name;
    double weight = 400;  // 1 to 1000, as CSS and the OS/2 table count it
    double width = 100;   // percent of normal
    FaceStyle style = FaceStyle::Normal;
    std::filesystem::path file;
    uint32_t index = 0;
};

// The installed faces, in a fixed order (by file, then face index). Only .ttf, .ttc, .otf
// and .otc files count (the extension all lower or all upper case); faces fontconfig
// lists from other files are left out, as are the named instances of variable fonts.
class FontDatabase {
public:
    // The folders fontconfig is configured with: the system's and the user's.
    static FontDatabase from_system();
    // Only the font files under these folders.
    static FontDatabase from_folders(const std::vector<std::filesystem::path>& folders);

    const std::vector<InstalledFace>& faces() const { return faces_; }

    // The face a lookup picks: among faces with exactly that family name (case-sensitive),
    // the nearest to normal width, then the style, then weight 700 (bold) or 400, by the
    // CSS font matching rules. Null when no face has the family.
    const InstalledFace* match(std::string_view family, bool bold, FaceStyle style) const;

    // The matched face with its file read into memory; nothing when the family is not
    // installed or its file can no longer be read or parsed.
    std::optional<FaceData> find_face(std::string_view family, bool bold, FaceStyle style) const;

    // The first installed candidate of the kind; the built-in face when none is.
    FaceData load_family_font(FamilyKind kind, bool bold, FaceStyle style) const;

    // Every face's first family name, sorted by its lower-case form (stable), each name
    // once; names that differ only in letter case both stay, names starting with "." are
    // left out.
    std::vector<std::string> family_names() const;

private:
    std::vector<InstalledFace> faces_;
};

// The character map fontconfig holds for a face: each block of 256 characters below
// U+30000 that it covers, by its base, with the block's bits.
using CharacterBlocks = std::vector<std::pair<uint32_t, std::array<uint32_t, 8>>>;

// An installed face with its character map, for choosing a face by character.
struct CoveredFace {
    InstalledFace face;
    CharacterBlocks blocks;
    // Upright and of weight 400 as fontconfig lists it; a weight it holds as a range (a
    // variable face) counts as 400.
    bool regular = true;
};

// The database's faces that have a character map, in its order, as fontconfig lists them
// under these folders or (system) in the system's configuration, loaded afresh so that
// FONTCONFIG_FILE as it is now decides.
std::vector<CoveredFace> covered_faces_in(const std::vector<std::filesystem::path>& folders);
std::vector<CoveredFace> system_covered_faces();

// The system database, built on first use by any thread; later users share it read-only.
const FontDatabase& font_database();

// fontconfig's configuration of the installed fonts is loaded at the first match and kept
// while matches come (a load is about 7 ms). This lets it go, with the font caches it maps,
// once nothing has asked for it for `rest`; a thread still matching keeps it until done.
// Returns when to call again while it is held, nothing once it is not.
std::optional<std::chrono::steady_clock::time_point> let_configuration_go_after(
    std::chrono::steady_clock::duration rest);

std::optional<FaceData> find_face(std::string_view family, bool bold, FaceStyle style);
FaceData load_family_font(FamilyKind kind, bool bold, FaceStyle style);
// The system database's family names, built once.
const std::vector<std::string>& installed_families();
// The same list, under the name the font pickers use.
const std::vector<std::string>& installed_family_names();

// The family fontconfig gives for a generic name such as "sans-serif"; nothing when it
// has no answer.
std::optional<std::string> generic_family(std::string_view generic);

// Where an installed face lies.
struct FaceLocation {
    std::filesystem::path file;
    uint32_t index = 0;
    friend bool operator==(const FaceLocation&, const FaceLocation&) = default;
};

// The face fontconfig would draw `ch` with, the nearest to `family`, among the outline faces
// whose character map has it (fontconfig alone would substitute one without it); nothing
// when no installed face has the character.
std::optional<FaceLocation> face_covering(char32_t ch, std::string_view family);

// For text set in one face: the installed face nearest to `family` that maps every visible
// character of the text, when `face` lacks some of them (an Arabic name in a field set in a
// Latin face); nothing when `face` has them all or no installed face has them all.
std::optional<FaceData> face_for_text(const FaceData& face, std::string_view family, std::string_view text);

// The last-resort face, DejaVu Sans. Its bytes are read once per process; when the file
// is missing the face is empty and making a Font of it fails.
FaceData builtin_face();

// One glyph of a Font's subset.
struct UsedGlyph {
    uint32_t glyph = 0;  // the face's glyph id
    double width = 0;    // thousandths of an em, unrounded
    std::string text;    // the character first drawn with it (UTF-8), or empty
};

// A face loaded for embedding, with the glyphs used so far. Move-only; embedding consumes
// it. One thread at a time, even through const calls (FreeType caches per face).
class Font {
public:
    // Parses the face, checks that it can be subset, then reserves the object number of
    // the future font dictionary. A face that fails uses no object number.
    static pdf::CoreResult<Font> create(pdf::PdfDocument& doc, FaceData face);

    Font(Font&&) noexcept;
    Font& operator=(Font&&) noexcept;
    ~Font();

    const std::string& name() const { return name_; }
    // The font dictionary's number; it holds an empty dictionary until embedding.
    pdf::ObjectId id() const { return id_; }
    double units_per_em() const;
    double ascender() const;
    double descender() const;
    OutlineKind outline() const;
    // By CID: for TrueType faces the subset ids 0, 1, 2 ... in first-use order; for CFF
    // faces (which cannot carry a CID to glyph map) the glyph id, or the CID of a
    // CID-keyed face.
    const std::map<uint32_t, UsedGlyph>& used_glyphs() const { return used_; }

    // The operand of a Tj operator: "<" four upper-case hex digits per character ">".
    // Tab and no-break space are drawn as a space; a character without a glyph as glyph 0.
    std::string encode_text(std::string_view text);

    // Width at the size, each character measured with its own glyph (glyph 0 when the face
    // lacks it), nothing replaced; text that needs shaping (see needs_shaping) is as wide
    // as its shaped glyphs.
    double text_width(std::string_view text, double size) const;

    // The operators that show one line of text at the size from the current text position:
    // a Tj of one glyph per character where that sets the text right, else the shaped
    // glyphs in visual order as a TJ with their advances, marks lifted with a text rise, and
    // any cluster whose glyphs do not give its text back marked with its ActualText.
    // `word_spacing` (text space units) is added after each space. Right-to-left text
    // (always shaped) is given in logical order.
    std::string show_text(std::string_view text, double size, double word_spacing = 0,
                          BaseDirection direction = BaseDirection::Auto);

    // The face made ready for shaping on first use; null when HarfBuzz cannot read it.
    const Shaper* shaper() const;

    // Whether the face has its own glyph for the character.
    bool has_glyph(char32_t c) const;

    // For text that names glyphs rather than characters: the face's glyph for a character,
    // a glyph's advance in thousandths of an em (0 when the face has no such glyph), and the
    // four hex digits of a glyph recorded with the text it shows (the first text kept; an id
    // past the face's glyphs becomes glyph 0).
    std::optional<uint32_t> glyph_for(char32_t c) const;
    double glyph_width(uint32_t glyph) const;
    std::string encode_glyph(uint32_t glyph, std::string_view text);

    // The hex digits of a shaped cluster's glyphs, and whether the ToUnicode CMap gives back
    // exactly the cluster's text from them. It does for one glyph that shows this text
    // wherever it is used (the first text drawn with a glyph is kept); a cluster of several
    // glyphs, the missing glyph, or a glyph already standing for other text needs the text
    // beside it (ActualText).
    struct EncodedCluster {
        std::string hex;
        bool text_mapped = false;
    };
    EncodedCluster encode_cluster(std::span<const uint32_t> glyphs, std::string_view text);

    // Writes the subset font file, descriptor, CIDFont, ToUnicode CMap and the Type0
    // dictionary under id(). On failure the document is unchanged.
    pdf::CoreResult<void> embed(pdf::PdfDocument& doc) &&;

private:
    Font();
    uint32_t cid_for(uint32_t glyph);
    void map_cluster_glyphs(std::span<const uint32_t> glyphs, std::string_view text);
    std::optional<uint32_t> missing_cid(std::string_view text);

    std::string name_;
    FontBytes data_;
    uint32_t face_index_ = 0;
    std::unique_ptr<ParsedFace> face_;
    pdf::ObjectId id_;
    std::map<uint32_t, UsedGlyph> used_;
    std::map<uint32_t, uint32_t> cid_of_glyph_;
    // The CIDs of the missing glyph, one per text it stands for; in cid_of_glyph_ under keys
    // past every glyph id.
    static constexpr uint32_t kMissingGlyphKeys = 0x10000;
    std::map<std::string, uint32_t> cid_of_missing_;
    // Every character's CID once it has been encoded: a table or a spreadsheet encodes the
    // same few characters hundreds of thousands of times.
    std::array<uint32_t, 128> cid_of_ascii_;
    std::unordered_map<char32_t, uint32_t> cid_of_char_;
    mutable std::unique_ptr<Shaper> shaper_;
    mutable bool shaper_failed_ = false;
};

// A Font of the face, or of the built-in face when the face cannot be read or embedded.
pdf::CoreResult<Font> font_or_fallback(pdf::PdfDocument& doc, FaceData face);

// Splits at "\n" (trailing "\r" removed), then, with wrapping on (wrap set and max_width
// above 0), breaks each piece at spaces into lines no wider than max_width; a word wider
// than that is cut into the longest prefixes that fit (at least one character).
std::vector<std::string> wrap_lines(const Font& font, std::string_view text, double size, bool wrap,
                                    double max_width);

// The tag of a subset's BaseFont: six capital letters from the object number and glyph count.
std::string subset_tag(uint32_t object_number, size_t glyph_count);

}  // namespace core::fonts
