/*
 * Resolves styles and characters to indices into the layout's font table. Styles go through
 * font_for_style and single characters through font_for_char; both keep their own cache and load
 * new faces through add_font_face, which makes sure a face enters the table once. Character
 * fallback walks a list of installed faces that is sorted by rank beforehand and opens a font file
 * only when the listed coverage promises the character. Failures are cached like successes, so an
 * unusable face or an absent character costs its search once per layout.
 */
#include "core/flow/fallback.hpp"

#include <unicode/uscript.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace core::flow {

namespace {

// Each Windows family with the faces that stand for it here.
struct RankedFamily {
    std::string_view family;
    int rank;
};
// Names are matched whole and with their letter case. Faces of equal rank, such as Arial and
// Liberation Sans at 1, are ordered by the sort in ranked_fallback_faces.
constexpr std::array<RankedFamily, 20> kRanks = {{
    {"Segoe UI", 0},          {"Arial", 1},           {"Liberation Sans", 1},    {"Segoe UI Symbol", 2},
    {"Noto Sans Symbols", 2}, {"Noto Sans Symbols2", 2}, {"Microsoft YaHei", 3}, {"Noto Sans CJK SC", 3},
    {"Yu Gothic", 4},         {"Noto Sans CJK JP", 4},   {"Malgun Gothic", 5},   {"Noto Sans CJK KR", 5},
    {"MS Gothic", 6},         {"SimSun", 7},             {"Nirmala UI", 8},      {"Arial Unicode MS", 9},
    {"Noto Sans", 10},        {"DejaVu Sans", 11},       {"FreeSans", 12},       {"FreeSerif", 13},
}};

std::vector<FallbackFace> ranked_fallback_faces(std::vector<fonts::CoveredFace> listed) {
    std::vector<FallbackFace> faces;
    faces.reserve(listed.size());
    for (fonts::CoveredFace& covered : listed) {
        FallbackFace face;
        if (!covered.face.families.empty()) face.family = std::move(covered.face.families.front());
        face.postscript_name = std::move(covered.face.postscript_name);
        face.file = std::move(covered.face.file);
        face.index = covered.face.index;
        // One bit per block of 256 characters, a quick filter ahead of the exact lookup: U+4E2D
        // sets or tests bit 0x4E. It has to be filled before the blocks are moved away on the next
        // line.
        for (const auto& block : covered.blocks) face.coverage.set(block.first >> 8);
        face.blocks = std::move(covered.blocks);
        face.non_regular = !covered.regular;
        face.rank = fallback_rank(face.family);
        faces.push_back(std::move(face));
    }
    // The database's order (by file, then face index) decides between equals.
    std::stable_sort(faces.begin(), faces.end(), [](const FallbackFace& a, const FallbackFace& b) {
        // false sorts before true, so within a rank the regular faces come ahead of bold or
        // otherwise styled ones.
        return std::tie(a.rank, a.non_regular) < std::tie(b.rank, b.non_regular);
    });
    return faces;
}

// Font files read for fallback, shared while any font made from them lives.
fonts::FontBytes shared_file_bytes(const std::filesystem::path& file) {
    static std::mutex mutex;
    // Weak pointers let the cache share a file's bytes without keeping them in memory once the
    // last font using them is gone.
    static std::map<std::filesystem::path, std::weak_ptr<const std::string>> cache;
    // Held during the read as well, so two threads asking for the same file do not both load it.
    std::lock_guard lock(mutex);
    // An entry whose bytes have been released falls through to a new read, which then replaces it.
    // A failed read is not remembered, so a later call tries the file again.
    if (auto it = cache.find(file); it != cache.end())
        if (auto bytes = it->second.lock()) return bytes;
    auto read = pdf::read_file_bytes(file);
    if (!read) return nullptr;
    auto bytes = std::make_shared<const std::string>(std::move(*read));
    cache[file] = bytes;
    return bytes;
}

// Compares the data pointer, not the bytes, so it recognises a face that shares the buffer handed
// out by builtin_face. A face without data is not the built-in one.
bool is_builtin(const fonts::FaceData& face) {
    const fonts::FaceData builtin = fonts::builtin_face();
    return face.data && face.data == builtin.data && face.index == builtin.index;
}

fonts::FamilyKind generic_kind(uint8_t generic) {
    switch (generic) {
        case 1: return fonts::FamilyKind::SansSerif;
        case 2: return fonts::FamilyKind::Monospace;
        default: return fonts::FamilyKind::Serif;
    }
}

std::optional<fonts::FaceData> find(FlowLayout& layout, std::string_view family, bool bold, bool italic) {
    return layout.source->database->find_face(family, bold, italic ? fonts::FaceStyle::Italic : fonts::FaceStyle::Normal);
}

}  // namespace

// Needs the blocks sorted by their first character, each with a 256-bit map in 32-bit words. For
// U+4E2D the base is 0x4E00 and the bit 0x2D, or 45, found in word 1 at bit 13.
bool FallbackFace::has(char32_t c) const {
    const auto base = static_cast<uint32_t>(c) & ~0xFFu;
    auto it = std::lower_bound(blocks.begin(), blocks.end(), base, [](const auto& block, uint32_t b) { return block.first < b; });
    if (it == blocks.end() || it->first != base) return false;
    const uint32_t bit = static_cast<uint32_t>(c) & 0xFF;
    return (it->second[bit >> 5] >> (bit & 31)) & 1u;
}

// The table is asked first, so "Noto Sans Symbols" keeps its 2 and plain "Noto Sans" its 10. "Noto
// Sans Thai" then gets 8 by its prefix, while an unlisted CJK or Mono variant drops to 14 with the
// unknown families.
int fallback_rank(std::string_view family) {
    for (const auto& ranked : kRanks)
        if (ranked.family == family) return ranked.rank;
    // The faces of single scripts stand beside the Windows font that gathers those scripts.
    if (family.starts_with("Noto Sans ") && !family.starts_with("Noto Sans CJK") && !family.starts_with("Noto Sans Mono"))
        return 8;
    return 14;
}

std::vector<FallbackFace> fallback_faces_in(const std::vector<std::filesystem::path>& folders) {
    return ranked_fallback_faces(fonts::covered_faces_in(folders));
}

std::vector<FallbackFace> system_fallback_faces() { return ranked_fallback_faces(fonts::system_covered_faces()); }

const FontSource& system_fonts() {
    // Built on the first call and kept for the life of the program. The source below points to
    // this list, so the list has to be static too.
    static const std::vector<FallbackFace> faces = system_fallback_faces();
    static const FontSource source{&fonts::font_database(), &faces};
    return source;
}

std::optional<fonts::FaceData> open_fallback_face(const FallbackFace& face, char32_t c) {
    fonts::FontBytes bytes = shared_file_bytes(face.file);
    if (!bytes) return std::nullopt;
    auto parsed = fonts::ParsedFace::parse(bytes, face.index);
    // The listing is not taken at its word: the parsed file itself must map the character,
    // otherwise the caller moves on to the next candidate.
    if (!parsed || !fonts::glyph_index(*parsed, c)) return std::nullopt;
    std::string name = face.postscript_name.empty() ? face.family : face.postscript_name;
    return fonts::FaceData{std::move(name), std::move(bytes), face.index};
}

size_t add_font_face(FlowLayout& layout, const fonts::FaceData& face) {
    // The built-in face gets one fixed key whatever name it arrives under; other faces are told
    // apart by name and index within their file.
    std::pair<std::string, uint32_t> key{is_builtin(face) ? std::string(builtin_face_name) : face.name, face.index};
    if (auto it = layout.face_index.find(key); it != layout.face_index.end()) return it->second;
    auto font = new_flow_font(layout.output.document(), face);
    size_t index = 0;
    if (font) {
        layout.fonts.push_back(std::move(*font));
        index = layout.fonts.size() - 1;
    }
    layout.face_index.emplace(std::move(key), index);
    return index;
}

StyleFontKey run_style(const FlowRun& run) {
    return StyleFontKey{run.font_family, run.bold, run.italic, run.generic_family};
}

size_t font_for_style(FlowLayout& layout, const StyleFontKey& style) {
    if (auto it = layout.style_cache.find(style); it != layout.style_cache.end()) return it->second;
    if (style.family) {
        if (auto face = find(layout, *style.family, style.bold, style.italic)) {
            size_t index = add_font_face(layout, *face);
            layout.style_cache.emplace(style, index);
            return index;
        }
    }
    // A second cache key without the family. Two missing families with the same weight, slant and
    // generic kind share one search of the candidate list. For a run that names no family this key
    // equals the style itself, and the last emplace changes nothing.
    StyleFontKey generic{std::nullopt, style.bold, style.italic, style.generic_family};
    size_t index = 0;
    if (auto it = layout.style_cache.find(generic); it != layout.style_cache.end()) {
        index = it->second;
    } else {
        std::optional<fonts::FaceData> face;
        for (std::string_view family : fonts::family_candidates(generic_kind(style.generic_family)))
            if ((face = find(layout, family, style.bold, style.italic))) break;
        index = add_font_face(layout, face ? *face : fonts::builtin_face());
        layout.style_cache.emplace(generic, index);
    }
    layout.style_cache.emplace(style, index);
    return index;
}

CharFont font_for_char(FlowLayout& layout, size_t run_font, char32_t c) {
    if (float advance = layout.fonts[run_font].advance(c); advance >= 0) return {run_font, advance};
    // The cache stores which font was chosen, not the advance, because a character without any
    // font takes the missing-glyph width of the run's own font, which differs from run to run.
    auto answer = [&](std::pair<bool, size_t> outcome) -> CharFont {
        if (!outcome.first) return {run_font, layout.fonts[run_font].missing_advance};
        FlowFont& font = layout.fonts[outcome.second];
        float advance = font.advance(c);
        return {outcome.second, advance >= 0 ? advance : font.missing_advance};
    };
    if (auto it = layout.char_cache.find(c); it != layout.char_cache.end()) return answer(it->second);

    std::pair<bool, size_t> outcome{false, 0};
    // Fonts already serving as fallback are tried first, even ahead of a better ranked face, which
    // keeps down the number of fonts loaded.
    for (size_t used : layout.fallback_used)
        if (layout.fonts[used].has_glyph(c)) {
            outcome = {true, used};
            break;
        }
    if (!outcome.first) {
        if (c >= 0x30000) {
            ++layout.failed_searches;
        } else if (layout.failed_searches < max_failed_searches) {
            // The first face in rank order whose character map has it: a face of the
            // character's own script wherever one is installed.
            for (const FallbackFace& candidate : *layout.source->fallback) {
                if (!candidate.coverage.test(c >> 8) || !candidate.has(c)) continue;
                auto face = open_fallback_face(candidate, c);
                if (!face) continue;
                size_t index = add_font_face(layout, *face);
                // A face that could not be made into a font comes back as index 0, which may lack
                // the character, so the loaded font is checked again.
                if (!layout.fonts[index].has_glyph(c)) continue;
                if (std::find(layout.fallback_used.begin(), layout.fallback_used.end(), index) ==
                    layout.fallback_used.end())
                    layout.fallback_used.push_back(index);
                outcome = {true, index};
                break;
            }
            if (!outcome.first) ++layout.failed_searches;
        }
    }
    // Records what could not be shown by script name: a Thai letter adds "Thai", while characters
    // shared between scripts, such as U+2603, add "symbol".
    if (!outcome.first) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
        const char* name = U_SUCCESS(status) ? uscript_getName(script) : nullptr;
        layout.scripts_without_face.insert(
            !name || script == USCRIPT_COMMON || script == USCRIPT_INHERITED || script == USCRIPT_UNKNOWN ? "symbol"
                                                                                                        : name);
    }
    // Stored for failures too, so the failure count grows once per distinct character and not once
    // per occurrence.
    layout.char_cache.emplace(c, outcome);
    return answer(outcome);
}

}  // namespace core::flow
