#include "core/fonts/shape.hpp"

#include "core/base/utf.hpp"
#include "core/fonts/harfbuzz.hpp"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace core::fonts {

void HbFontDeleter::operator()(hb_font_t* font) const { harfbuzz()->hb_font_destroy(font); }

namespace {

struct BidiDeleter {
    void operator()(UBiDi* bidi) const { ubidi_close(bidi); }
};
struct HbBufferDeleter {
    void operator()(hb_buffer_t* buffer) const { harfbuzz()->hb_buffer_destroy(buffer); }
};
using Bidi = std::unique_ptr<UBiDi, BidiDeleter>;
using HbBuffer = std::unique_ptr<hb_buffer_t, HbBufferDeleter>;

// The paragraph as code points, with the byte each starts at (one more entry: the end) and
// its UTF-16 form for the bidirectional algorithm, whose units map back to code points.
struct Decoded {
    std::vector<uint32_t> points;
    std::vector<size_t> byte_at;
    std::vector<UChar> utf16;
    std::vector<int32_t> point_of_unit;
};

Decoded decode(std::string_view text) {
    Decoded d;
    for (size_t i = 0; i < text.size();) {
        d.byte_at.push_back(i);
        const base::Utf8At at = base::utf8_at(text, i);
        const auto c = static_cast<UChar32>(at.c);
        i = at.next;
        const auto index = static_cast<int32_t>(d.points.size());
        d.points.push_back(c == U'\t' || c == 0xA0 ? U' ' : static_cast<uint32_t>(c));
        if (U_IS_BMP(c)) {
            d.utf16.push_back(static_cast<UChar>(c));
            d.point_of_unit.push_back(index);
        } else {
            d.utf16.push_back(U16_LEAD(c));
            d.utf16.push_back(U16_TRAIL(c));
            d.point_of_unit.insert(d.point_of_unit.end(), 2, index);
        }
    }
    d.byte_at.push_back(text.size());
    return d;
}

struct Run {
    size_t begin = 0;  // code points
    size_t end = 0;
    bool rtl = false;
};

// The direction runs in visual order; nothing when ICU refuses the text (then the whole
// paragraph is one run in the base direction).
std::vector<Run> direction_runs(const Decoded& d, BaseDirection direction, bool& rtl) {
    UErrorCode status = U_ZERO_ERROR;
    const auto units = static_cast<int32_t>(d.utf16.size());
    Bidi bidi(ubidi_openSized(units, 0, &status));
    UBiDiLevel level = direction == BaseDirection::LeftToRight   ? UBiDiLevel{0}
                       : direction == BaseDirection::RightToLeft ? UBiDiLevel{1}
                                                                 : UBiDiLevel{UBIDI_DEFAULT_LTR};
    if (U_SUCCESS(status)) ubidi_setPara(bidi.get(), d.utf16.data(), units, level, nullptr, &status);
    int32_t count = U_SUCCESS(status) ? ubidi_countRuns(bidi.get(), &status) : 0;
    if (U_FAILURE(status)) {
        rtl = direction == BaseDirection::RightToLeft;
        return {Run{0, d.points.size(), rtl}};
    }
    rtl = (ubidi_getParaLevel(bidi.get()) & 1) != 0;
    auto point = [&](int32_t unit) { return unit >= units ? d.points.size() : static_cast<size_t>(d.point_of_unit[unit]); };
    std::vector<Run> runs;
    for (int32_t i = 0; i < count; ++i) {
        int32_t start = 0, length = 0;
        UBiDiDirection dir = ubidi_getVisualRun(bidi.get(), i, &start, &length);
        runs.push_back(Run{point(start), point(start + length), dir == UBIDI_RTL});
    }
    return runs;
}

// Each code point's script, with Common and Inherited ones (spaces, digits, punctuation,
// marks) taking the script of the text before them, or after them at the start.
std::vector<UScriptCode> resolved_scripts(const Decoded& d) {
    std::vector<UScriptCode> scripts(d.points.size(), USCRIPT_COMMON);
    UScriptCode last = USCRIPT_INVALID_CODE;
    for (size_t i = 0; i < d.points.size(); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        UScriptCode s = uscript_getScript(static_cast<UChar32>(d.points[i]), &status);
        bool weak = U_FAILURE(status) || s == USCRIPT_COMMON || s == USCRIPT_INHERITED || s == USCRIPT_UNKNOWN;
        if (!weak) {
            if (last == USCRIPT_INVALID_CODE) std::fill(scripts.begin(), scripts.begin() + static_cast<long>(i), s);
            last = s;
        }
        scripts[i] = last == USCRIPT_INVALID_CODE ? USCRIPT_COMMON : last;
    }
    return scripts;
}

hb_script_t hb_script(const HbCalls& hb, UScriptCode script) {
    const char* name = uscript_getShortName(script);
    return name ? hb.hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

}  // namespace

bool needs_shaping(std::string_view text) {
    // 0xD6 leads U+0580 to U+05BF; every later lead byte starts a character above them.
    if (std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xD6; }))
        return false;
    for (size_t i = 0; i < text.size();) {
        const base::Utf8At at = base::utf8_at(text, i);
        const auto c = static_cast<UChar32>(at.c);
        i = at.next;
        if (c < 0x590) continue;
        switch (u_charDirection(c)) {
            case U_RIGHT_TO_LEFT:
            case U_RIGHT_TO_LEFT_ARABIC:
            case U_RIGHT_TO_LEFT_EMBEDDING:
            case U_RIGHT_TO_LEFT_OVERRIDE:
            case U_RIGHT_TO_LEFT_ISOLATE:
            case U_ARABIC_NUMBER: return true;
            default: break;
        }
        UErrorCode status = U_ZERO_ERROR;
        // Scripts set one glyph per character keep that path, and their widths with it.
        switch (uscript_getScript(c, &status)) {
            case USCRIPT_COMMON:
            case USCRIPT_INHERITED:
            case USCRIPT_UNKNOWN:
            case USCRIPT_LATIN:
            case USCRIPT_GREEK:
            case USCRIPT_CYRILLIC:
            case USCRIPT_ARMENIAN:
            case USCRIPT_GEORGIAN:
            case USCRIPT_ETHIOPIC:
            case USCRIPT_CHEROKEE:
            case USCRIPT_HAN:
            case USCRIPT_HIRAGANA:
            case USCRIPT_KATAKANA:
            case USCRIPT_HANGUL:
            case USCRIPT_BOPOMOFO:
            case USCRIPT_YI: break;
            default:
                if (U_SUCCESS(status)) return true;
        }
    }
    return false;
}

double ShapedText::width() const {
    double sum = 0;
    for (const ShapedGlyph& g : glyphs) sum += g.advance;
    return sum;
}

pdf::CoreResult<Shaper> Shaper::create(FontBytes bytes, uint32_t index) {
    if (!bytes || bytes->empty()) return std::unexpected(malformed_font());
    const HbCalls* hb = harfbuzz();
    if (!hb) return std::unexpected(harfbuzz_missing());
    HbBlob blob(hb->hb_blob_create_or_fail(bytes->data(), static_cast<unsigned>(bytes->size()), HB_MEMORY_MODE_READONLY,
                                       nullptr, nullptr));
    if (!blob) return std::unexpected(malformed_font());
    HbFace face(hb->hb_face_create(blob.get(), index));
    if (hb->hb_face_get_glyph_count(face.get()) == 0) return std::unexpected(malformed_font());
    Shaper shaper;
    shaper.bytes_ = std::move(bytes);
    shaper.units_per_em_ = hb->hb_face_get_upem(face.get());
    shaper.font_.reset(hb->hb_font_create(face.get()));
    // Positions in font units, the units of the face's own tables.
    const int upem = static_cast<int>(shaper.units_per_em_);
    hb->hb_font_set_scale(shaper.font_.get(), upem, upem);
    hb->hb_font_make_immutable(shaper.font_.get());
    // A face whose missing glyph has no width would pile unknown characters on one spot.
    shaper.missing_advance_ = hb->hb_font_get_glyph_h_advance(shaper.font_.get(), 0);
    if (shaper.missing_advance_ <= 0) shaper.missing_advance_ = shaper.units_per_em_ / 2;
    return shaper;
}

ShapedText Shaper::shape(std::string_view text, BaseDirection direction) const {
    ShapedText out;
    out.rtl = direction == BaseDirection::RightToLeft;
    if (text.empty()) return out;
    const Decoded d = decode(text);
    const std::vector<Run> runs = direction_runs(d, direction, out.rtl);
    const std::vector<UScriptCode> scripts = resolved_scripts(d);
    const double scale = 1000.0 / units_per_em_;
    // Only create() makes a shaper, and only with HarfBuzz loaded.
    const HbCalls& hb = *harfbuzz();

    auto shape_piece = [&](size_t begin, size_t end, bool rtl) {
        HbBuffer buffer(hb.hb_buffer_create());
        // The whole paragraph goes in as context, so joining looks across run edges.
        hb.hb_buffer_add_codepoints(buffer.get(), d.points.data(), static_cast<int>(d.points.size()),
                                 static_cast<unsigned>(begin), static_cast<int>(end - begin));
        hb.hb_buffer_set_direction(buffer.get(), rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb.hb_buffer_set_script(buffer.get(), hb_script(hb, scripts[begin]));
        hb.hb_buffer_set_language(buffer.get(), hb.hb_language_get_default());
        hb.hb_shape(font_.get(), buffer.get(), nullptr, 0);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb.hb_buffer_get_glyph_infos(buffer.get(), &count);
        const hb_glyph_position_t* pos = hb.hb_buffer_get_glyph_positions(buffer.get(), &count);

        // A cluster runs from its first code point to the next cluster's, in text order.
        std::vector<uint32_t> starts;
        for (unsigned i = 0; i < count; ++i) starts.push_back(info[i].cluster);
        std::sort(starts.begin(), starts.end());
        starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
        auto cluster_end = [&](uint32_t start) {
            auto next = std::upper_bound(starts.begin(), starts.end(), start);
            return next == starts.end() ? end : size_t{*next};
        };

        for (unsigned i = 0; i < count; ++i) {
            if (i == 0 || info[i].cluster != info[i - 1].cluster)
                out.clusters.push_back(ShapedCluster{d.byte_at[info[i].cluster], d.byte_at[cluster_end(info[i].cluster)], rtl});
            ShapedGlyph g{info[i].codepoint, pos[i].x_advance * scale, pos[i].x_offset * scale, pos[i].y_offset * scale,
                          static_cast<uint32_t>(out.clusters.size() - 1)};
            // A missing character keeps its box's width even where the shaper took it for a
            // mark to hang on its neighbour.
            if (g.glyph == 0 && g.advance <= 0) g = ShapedGlyph{0, missing_advance_ * scale, 0, 0, g.cluster};
            out.glyphs.push_back(g);
        }
    };

    for (const Run& run : runs) {
        // Script pieces in text order, then set in the run's visual order.
        std::vector<std::pair<size_t, size_t>> pieces;
        for (size_t i = run.begin; i < run.end;) {
            size_t j = i + 1;
            while (j < run.end && scripts[j] == scripts[i]) ++j;
            pieces.emplace_back(i, j);
            i = j;
        }
        if (run.rtl) std::reverse(pieces.begin(), pieces.end());
        for (auto [begin, end] : pieces) shape_piece(begin, end, run.rtl);
    }
    return out;
}

}  // namespace core::fonts
