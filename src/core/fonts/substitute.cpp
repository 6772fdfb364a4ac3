// Substitute fonts of rewritten paragraphs.
#include "core/fonts/substitute.hpp"

#include "core/base/utf.hpp"
#include "core/content/content.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace core::fonts {

namespace {

// Each of the three lists is in order of preference: search_kind takes the first family the
// database has, so moving a name changes the face chosen where several are installed.
constexpr std::array<std::string_view, 6> kSans = {"Arial", "Segoe UI", "Helvetica", "Liberation Sans", "DejaVu Sans",
                                                   "Noto Sans"};
constexpr std::array<std::string_view, 5> kSerif = {"Times New Roman", "Georgia", "Liberation Serif", "DejaVu Serif",
                                                    "Noto Serif"};
constexpr std::array<std::string_view, 4> kMono = {"Courier New", "Consolas", "Liberation Mono", "DejaVu Sans Mono"};
// Tried in turn by load_substitute_font. The order breaks ties, since a later family must cover
// more of the missing characters to replace an earlier one.
constexpr std::array<std::string_view, 18> kFallbacks = {
    "Segoe UI",        "Arial",       "Microsoft YaHei", "Yu Gothic",   "Malgun Gothic",     "SimSun",
    "MS Gothic",       "Nirmala UI",  "Segoe UI Symbol", "Arial Unicode MS", "Noto Sans",   "Noto Sans CJK SC",
    "DejaVu Sans",     "WenQuanYi Zen Hei", "IPAGothic",  "FreeSans",    "Unifont",           "Noto Sans Symbols"};

enum class Kind { Sans, Serif, Mono };

std::span<const std::string_view> kind_list(Kind kind) {
    switch (kind) {
        case Kind::Serif: return kSerif;
        case Kind::Mono: return kMono;
        default: return kSans;
    }
}

// Lower-cases through ICU, so letters outside ASCII fold as well; the result can differ from the
// input in byte length.
std::string lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
        .toLower()
        .toUTF8String(out);
    return out;
}

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }
// This test and the next look for lower-case words, so the name must have gone through lower
// first.
bool bold_word(std::string_view l) { return contains(l, "bold") || contains(l, "black") || contains(l, "heavy"); }
bool italic_word(std::string_view l) { return contains(l, "italic") || contains(l, "oblique"); }

// Guesses the kind from words in a lower-cased name. Mono is tested first, so "dejavu sans mono"
// is Mono, and "serif" is ignored beside "sans", so "ms sans serif" is Sans. A name with none of
// the words is Sans.
Kind keyword_kind(std::string_view l) {
    if (contains(l, "courier") || contains(l, "mono") || contains(l, "consol")) return Kind::Mono;
    if (contains(l, "times") || (contains(l, "serif") && !contains(l, "sans")) || contains(l, "georgia") ||
        contains(l, "garamond") || contains(l, "roman"))
        return Kind::Serif;
    return Kind::Sans;
}

// A style marked both mono and serif counts as mono.
Kind style_kind(const render::GlyphStyle& s) { return s.mono ? Kind::Mono : s.serif ? Kind::Serif : Kind::Sans; }

std::optional<FaceData> look_up(const FontDatabase& db, std::string_view family, bool bold, bool italic) {
    return db.find_face(family, bold, italic ? FaceStyle::Italic : FaceStyle::Normal);
}

// Gives nullopt when no family of the kind is found, which leaves the choice of a last resort to
// the caller.
std::optional<FaceData> search_kind(const FontDatabase& db, Kind kind, bool bold, bool italic) {
    for (std::string_view family : kind_list(kind))
        if (auto face = look_up(db, family, bold, italic)) return face;
    return std::nullopt;
}

// Cuts a style suffix: "Arial,Bold" and "Arial-BoldMT" both give "Arial". The result is a view
// into the argument and must not outlive it.
std::string_view up_to_separator(std::string_view s) {
    const auto cut = s.find_first_of(",-");
    return cut == std::string_view::npos ? s : s.substr(0, cut);
}

// Puts a space before a capital that follows anything but a capital or a space: "TimesNewRoman"
// gives "Times New Roman". Runs of capitals stay together, so "MSGothic" is unchanged.
std::string spaced_name(std::string_view family) {
    const std::u32string chars = base::utf8_decode(family);
    std::string out;
    for (std::size_t k = 0; k < chars.size(); ++k) {
        const auto c = static_cast<UChar32>(chars[k]);
        if (k > 0 && u_isupper(c) && !u_isupper(static_cast<UChar32>(chars[k - 1])) && chars[k - 1] != U' ')
            out += ' ';
        base::append_utf8(out, chars[k]);
    }
    return out;
}

// FreeType handles for reading a face's naming table.
struct NamedFace {
    // Members are destroyed in reverse order, so the library must stay declared before the face
    // that was opened from it.
    FtLibrary library;
    FtFace face;
};

// FreeType reads the face from the caller's bytes without copying them, so `data` has to outlive
// the returned handles.
std::optional<NamedFace> open_face(const FaceData& data) {
    if (!data.data || data.data->empty()) return std::nullopt;
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return std::nullopt;
    // The library gets its owner before the face is tried, so the failure return below releases it
    // too.
    NamedFace out{FtLibrary(lib), nullptr};
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(data.data->data()),
                           static_cast<FT_Long>(data.data->size()), static_cast<FT_Long>(data.index), &face) != 0)
        return std::nullopt;
    out.face.reset(face);
    return out;
}

// Returns the first record with this id that can be decoded, in table order and whatever its
// language; a record in another encoding or with no text is passed over.
std::optional<std::string> name_record(FT_Face face, FT_UShort id) {
    const FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt k = 0; k < count; ++k) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, k, &name) != 0 || name.name_id != id) continue;
        const std::string_view bytes(reinterpret_cast<const char*>(name.string), name.string_len);
        // Unicode and Windows records with these encodings hold UTF-16BE.
        if (name.platform_id == 0 || (name.platform_id == 3 && (name.encoding_id == 1 || name.encoding_id == 10 ||
                                                                 name.encoding_id == 0))) {
            std::string text = base::utf32_to_utf8(base::utf16be_decode(bytes));
            if (!text.empty()) return text;
        } else if (name.platform_id == 1 && name.encoding_id == 0) {
            // Mac Roman agrees with UTF-8 only in the ASCII range, so a record with any high byte
            // is skipped rather than converted.
            bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
            if (ascii && !bytes.empty()) return std::string(bytes);
        }
    }
    return std::nullopt;
}

bool white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// Whether a face's own character map has the character; white space always counts.
bool face_has_char(const Font& font, char32_t c) { return white_space(c) || font.has_glyph(c); }

double char_advance_em(const Font& font, char32_t c) {
    std::string one;
    base::append_utf8(one, c);
    return std::round(font.text_width(one, 1000)) / 1000;
}

}  // namespace

// Filtering works on code points, not bytes, so accented and non-Latin letters are kept.
std::string normalize_font_name(std::string_view name) {
    std::string kept;
    for (char32_t c : base::utf8_decode(name))
        if (u_isalnum(static_cast<UChar32>(c))) base::append_utf8(kept, c);
    return lower(kept);
}

// Only the family is normalized here; the key must be already. The key "arialnarrow" matches
// "Arial", while a family of three letters matches nothing, however the key begins.
bool family_is_prefix(std::string_view key, std::string_view family) {
    const std::string n = normalize_font_name(family);
    return n.size() >= 4 && key.starts_with(n);
}

std::string face_family_name(const FaceData& face) {
    // A face that cannot be opened, or has neither record, falls through to the name it was found
    // with.
    if (auto named = open_face(face)) {
        if (auto typographic = name_record(named->face.get(), 16)) return *typographic;
        if (auto family = name_record(named->face.get(), 1)) return *family;
    }
    return face.name;
}

// Works in stages: a candidate is found from the name, and kept if its own name agrees. Otherwise
// the installed family with the longest matching prefix is tried, then the paragraph's style, and
// the candidate is the last resort.
FaceData substitute_family(const std::optional<std::string>& name, const render::GlyphStyle& style,
                           const FontDatabase& db) {
    if (!name) {
        if (auto face = search_kind(db, style_kind(style), style.bold, style.italic)) return std::move(*face);
        return builtin_face();
    }
    const std::string_view whole = *name;
    const auto plus = whole.find('+');
    const std::string_view base = plus == std::string_view::npos ? whole : whole.substr(plus + 1);
    const std::string low = lower(base);
    const bool word_bold = bold_word(low), word_italic = italic_word(low);
    std::string family(up_to_separator(base));
    // The length tests leave at least three characters: "TimesNewRomanPSMT" becomes
    // "TimesNewRoman", and "ArialMT" becomes "Arial".
    if (family.size() >= 7 && family.ends_with("PSMT")) family.resize(family.size() - 4);
    if (family.size() >= 5 && family.ends_with("MT")) family.resize(family.size() - 2);
    if (family.size() >= 5 && family.ends_with("PS")) family.resize(family.size() - 2);
    // The name is looked up as written, then with spaces between its words, then by the kind its
    // words suggest. The built-in face ends the chain, so the candidate is set from here on.
    std::optional<FaceData> candidate = look_up(db, family, word_bold, word_italic);
    if (!candidate) candidate = look_up(db, spaced_name(family), word_bold, word_italic);
    if (!candidate) candidate = search_kind(db, keyword_kind(low), word_bold, word_italic);
    if (!candidate) candidate = builtin_face();

    std::string key = normalize_font_name(up_to_separator(whole));
    // One suffix at most is removed, and "psmt" has to come before "mt", which would match the
    // same key and leave "ps" behind.
    for (std::string_view suffix : {"psmt", "mt", "ps"})
        if (key.ends_with(suffix)) {
            key.resize(key.size() - suffix.size());
            break;
        }
    // A candidate found merely by kind usually fails this test, which sends the search on. Keys
    // under three bytes prove too little to accept a face.
    if (key.size() >= 3 && normalize_font_name(candidate->name).starts_with(key)) return std::move(*candidate);

    const std::string whole_lower = lower(whole);
    const bool bold2 = style.bold || contains(whole_lower, "bold");
    const bool italic2 = style.italic || contains(whole_lower, "italic") || contains(whole_lower, "oblique");
    const std::string* chosen = nullptr;
    std::size_t longest = 0;
    // `chosen` points into this list, so the list must live until the lookup below.
    const auto names = db.family_names();
    for (const auto& f : names)
        if (family_is_prefix(key, f)) {
            const std::size_t len = normalize_font_name(f).size();
            // The longest family is the most specific: for the key "arialnarrow", "Arial Narrow"
            // with 11 bytes beats "Arial" with 5. Of two equal lengths the later one wins.
            if (!chosen || len >= longest) {
                chosen = &f;
                longest = len;
            }
        }
    if (chosen)
        if (auto face = look_up(db, *chosen, bold2, italic2)) return std::move(*face);
    // A plain style says nothing beyond the default, so only a marked one overrides the candidate.
    if (style.serif || style.mono || style.bold || style.italic) {
        if (auto face = search_kind(db, style_kind(style), style.bold, style.italic)) return std::move(*face);
        return builtin_face();
    }
    return std::move(*candidate);
}

FaceData substitute_family(const std::optional<std::string>& name, const render::GlyphStyle& style) {
    return substitute_family(name, style, font_database());
}

// Null for a character that was not in the text given to load_substitute_font, and for a newline,
// which gets no entry there.
const CharAdvance* ParagraphFonts::entry(char32_t c) const {
    auto found = advances.find(c);
    return found == advances.end() ? nullptr : &found->second;
}

// Shaped text is measured by the fonts and multiplied by `scale`. Other text adds up `advances`
// and `kerning`, which already hold the metrics it is set in, so `scale` must not be applied
// again.
double ParagraphFonts::text_width(std::string_view text, double size) const {
    if (needs_shaping(text)) {
        // Each stretch of one face is as wide as its shaped glyphs.
        const std::u32string chars = base::utf8_decode(text);
        double width = 0;
        for (size_t k = 0; k < chars.size();) {
            // The first character decides the stretch's face and so always joins it, which
            // guarantees that the outer loop moves on.
            const auto* first = entry(chars[k]);
            const bool in_fallback = first && first->use_fallback && fallback;
            std::string piece;
            for (; k < chars.size(); ++k) {
                const auto* e = entry(chars[k]);
                // Spaces stay in a fallback stretch, as the rewrite draws them.
                if ((e && e->use_fallback && fallback) != in_fallback && !(in_fallback && chars[k] == U' ')) break;
                base::append_utf8(piece, chars[k]);
            }
            width += (in_fallback ? *fallback : main).text_width(piece, size);
        }
        return width * scale;
    }
    double em = 0;
    const std::u32string chars = base::utf8_decode(text);
    for (std::size_t k = 0; k < chars.size(); ++k) {
        if (const auto* e = entry(chars[k])) em += e->advance;
        if (k + 1 < chars.size() && !kerning.empty())
            if (auto kern = kerning.find({chars[k], chars[k + 1]}); kern != kerning.end()) em += kern->second;
    }
    return em * size;
}

// Counts occurrences, not distinct characters; one without an entry is not counted.
std::size_t ParagraphFonts::count_unshown(std::string_view text) const {
    std::size_t n = 0;
    for (char32_t c : base::utf8_decode(text))
        if (const auto* e = entry(c); e && !e->shown) ++n;
    return n;
}

// Each Font is moved into its own embed, so this must be the last use of the object.
pdf::CoreResult<void> ParagraphFonts::embed(pdf::PdfDocument& doc) && {
    if (auto done = std::move(main).embed(doc); !done) return done;
    if (fallback)
        if (auto done = std::move(*fallback).embed(doc); !done) return done;
    return {};
}

pdf::CoreResult<ParagraphFonts> load_substitute_font(pdf::PdfDocument& doc, pdf::ObjectId page, FaceData face,
                                                     std::string_view text, const FontDatabase& db) {
    // The face is passed as a copy because its family name is read further down, after a possible
    // switch to the built-in face.
    auto main = Font::create(doc, face);
    if (!main) {
        face = builtin_face();
        main = Font::create(doc, face);
        if (!main) return std::unexpected(main.error());
    }
    auto resource = content::add_page_resource(doc, page, "Font", main->id());
    if (!resource) return std::unexpected(resource.error());
    ParagraphFonts fonts{std::move(*main), std::move(*resource), face_family_name(face)};

    // Distinct characters are enough, since advances do not depend on position.
    std::set<char32_t> chars;
    for (char32_t c : base::utf8_decode(text))
        if (c != U'\n') chars.insert(c);
    std::vector<char32_t> missing;
    for (char32_t c : chars)
        if (c != U' ' && !face_has_char(fonts.main, c)) missing.push_back(c);

    if (!missing.empty()) {
        std::optional<FaceData> best;
        std::size_t best_count = 0;
        // Candidates are only parsed here; the winner alone becomes a Font of the document. One
        // fallback is used, so the face that covers the most missing characters is wanted.
        for (std::string_view family : kFallbacks) {
            auto candidate = look_up(db, family, false, false);
            if (!candidate) continue;
            auto parsed = ParsedFace::parse(candidate->data, candidate->index);
            if (!parsed) continue;
            std::size_t count = 0;
            for (char32_t c : missing)
                if (glyph_index(*parsed, c)) ++count;
            if (count > best_count) {
                best_count = count;
                best = std::move(candidate);
            }
            if (count == missing.size()) break;
        }
        if (best) {
            // A fallback that cannot be loaded is tolerated and its characters end up not shown,
            // but failing to list it on the page is an error.
            if (auto fallback = Font::create(doc, std::move(*best))) {
                auto name = content::add_page_resource(doc, page, "Font", fallback->id());
                if (!name) return std::unexpected(name.error());
                fonts.fallback = std::move(*fallback);
                fonts.fallback_resource = std::move(*name);
            }
        }
    }
    for (char32_t c : chars) {
        CharAdvance a;
        // The main face has priority, so the fallback is used just for what the main face lacks.
        // The values are the advance, use_fallback and shown, in that order.
        if (face_has_char(fonts.main, c)) {
            a = {char_advance_em(fonts.main, c), false, true};
        } else if (fonts.fallback && face_has_char(*fonts.fallback, c)) {
            a = {char_advance_em(*fonts.fallback, c), true, true};
        } else {
            a = {fonts.main.has_glyph(c) ? char_advance_em(fonts.main, c) : 0, false, false};
        }
        a.own = a.advance;
        fonts.advances[c] = a;
    }
    return fonts;
}

pdf::CoreResult<ParagraphFonts> load_substitute_font(pdf::PdfDocument& doc, pdf::ObjectId page, FaceData face,
                                                     std::string_view text) {
    return load_substitute_font(doc, page, std::move(face), text, font_database());
}

}  // namespace core::fonts
