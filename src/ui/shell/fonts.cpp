// Font faces into ImGui's atlas, and the glyphs loaded on demand for text the UI fonts lack.
// ImGui checks a face only when it builds the atlas, and then by an assertion, so a face is
// tried with the same TrueType reader (the system's stb, which Debian's ImGui uses) before
// it is added.
#include "ui/shell/shell.hpp"

#include "core/pdf/bytes.hpp"
#include "core/pdf/document.hpp"
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"
#include "ui/shell/atlas_cache.hpp"
#include "ui/shell/renderer.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <stb_truetype.h>

namespace ui::shell {
namespace {

ShellError size_not_positive() { return {ShellErrorKind::Font, "the font size must be positive"}; }
ShellError empty_font_file() { return {ShellErrorKind::Font, "the font file is empty"}; }
ShellError no_fonts_in_atlas() { return {ShellErrorKind::Font, "the atlas has no fonts"}; }

struct FaceTweaks {
    ImFont* merge_into = nullptr;  // with merge: this font rather than the last one added
    int oversample_h = 0;          // 0: ImGui's default
};

// With `copy` the atlas gets bytes of its own; without, it reads the caller's, which must stay
// alive as long as it may be built again.
ShellResult<ImFont*> add_config(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, bool copy, float size_pixels,
                                int face_index, const ImWchar* glyph_ranges, bool merge, FaceTweaks tweaks = {}) {
    if (atlas.Locked)
        return std::unexpected(ShellError{ShellErrorKind::Font, "fonts can only be added between frames"});
    if (!(size_pixels > 0))
        return std::unexpected(size_not_positive());
    if (bytes.empty() || face_index < 0)
        return std::unexpected(empty_font_file());
    if (merge && atlas.Fonts.empty())
        return std::unexpected(ShellError{ShellErrorKind::Font, "there is no font to merge into"});
    int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face_index);
    stbtt_fontinfo info{};
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset))
        return std::unexpected(ShellError{ShellErrorKind::Font, "the file holds no usable font face"});

    // The atlas frees a copy with ImGui's allocator.
    void* data = const_cast<std::uint8_t*>(bytes.data());
    if (copy) {
        data = IM_ALLOC(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
    }
    ImFontConfig config;
    config.FontNo = face_index;
    config.MergeMode = merge;
    // Bytes the atlas does not own it copies as it adds them: they are added as its own and
    // then marked as the caller's, so that it neither copies nor frees them.
    config.FontDataOwnedByAtlas = true;
    if (merge) config.DstFont = tweaks.merge_into;
    if (tweaks.oversample_h > 0) config.OversampleH = tweaks.oversample_h;
    ImFont* font = atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size_pixels, &config, glyph_ranges);
    if (!font) return std::unexpected(ShellError{ShellErrorKind::Font, "the font could not be added"});
    if (!copy) atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    return font;
}

}  // namespace

ShellResult<ImFont*> add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, float size_points,
                              float pixels_per_point, int face_index, const ImWchar* glyph_ranges, bool merge) {
    if (!(pixels_per_point > 0))
        return std::unexpected(size_not_positive());
    return add_config(atlas, bytes, true, size_points * pixels_per_point, face_index, glyph_ranges, merge);
}

ShellResult<ImFont*> add_font_in_place(ImFontAtlas& atlas, const core::pdf::SharedBytes& bytes,
                                       float size_points, float pixels_per_point, int face_index,
                                       const ImWchar* glyph_ranges, bool merge) {
    if (!(pixels_per_point > 0))
        return std::unexpected(size_not_positive());
    if (!bytes) return std::unexpected(empty_font_file());
    std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
    return add_config(atlas, view, false, size_points * pixels_per_point, face_index, glyph_ranges, merge);
}

ShellResult<ImFont*> add_font_file(ImFontAtlas& atlas, const std::filesystem::path& path, float size_points,
                                   float pixels_per_point, int face_index, const ImWchar* glyph_ranges, bool merge) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(ShellError{ShellErrorKind::Font, "cannot read " + path.string()});
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return add_font(atlas, bytes, size_points, pixels_per_point, face_index, glyph_ranges, merge);
}

void FontAtlasDeleter::operator()(ImFontAtlas* atlas) const { IM_DELETE(atlas); }

// ImGui's allocator counts allocations in the current context, a plain global: an atlas made
// on a worker while the UI thread has its context miscounts that figure only.
FontAtlas make_font_atlas() {
    FontAtlas atlas(IM_NEW(ImFontAtlas)());
    detail::configure_atlas(*atlas);
    return atlas;
}

ShellResult<void> build_font_atlas(ImFontAtlas& atlas) {
    if (atlas.Fonts.empty()) return std::unexpected(no_fonts_in_atlas());
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels || !atlas.IsBuilt())
        return std::unexpected(ShellError{ShellErrorKind::Font, "the fonts could not be rasterised"});
    return {};
}

ShellResult<void> build_font_atlas(ImFontAtlas& atlas, const std::filesystem::path& kept) {
    if (atlas.Fonts.empty()) return std::unexpected(no_fonts_in_atlas());
    if (kept.empty()) return build_font_atlas(atlas);
    const std::uint64_t key = detail::atlas_key(atlas);
    bool restored = false;
    if (auto record = core::pdf::read_shared_bytes(kept); record && *record)
        restored = detail::restore_atlas(atlas, {(*record)->data(), (*record)->size()}, key);
    auto built = build_font_atlas(atlas);
    if (built && !restored) {
        // Best effort: without it the next start rasterises the glyphs again.
        std::error_code ignored;
        std::filesystem::create_directories(kept.parent_path(), ignored);
        if (std::string record = detail::atlas_record(atlas, key); !record.empty())
            (void)core::pdf::write_file_atomically(kept, record);
    }
    return built;
}

// ---- Glyphs on demand --------------------------------------------------------------------

namespace detail {

// The glyphs fill a little over half of a power-of-two height: the rest would only be sent to
// the GPU as empty rows in the first frame and after each rebuild.
void configure_atlas(ImFontAtlas& atlas) { atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight; }

namespace {

// The supplies of the live ImGui contexts: text helpers reach theirs through the current one.
std::vector<std::pair<ImGuiContext*, GlyphSupply*>>& supplies() {
    static std::vector<std::pair<ImGuiContext*, GlyphSupply*>> all;
    return all;
}

}  // namespace

// A fallback face with the characters taken from it; its ranges are merged into every target.
struct GlyphSupply::Face {
    core::fonts::FaceLocation where;
    core::pdf::SharedBytes bytes;  // read by the atlas in place: a CJK face is megabytes
    stbtt_fontinfo info{};
    bool usable = false;
    std::set<ImWchar> chars;
    std::vector<ImWchar> ranges;  // pairs and a closing 0; ImGui keeps the pointer
    // The atlas configs that use `ranges`, with the font each merges into. Those of fonts
    // no longer registered stay: the atlas still reads their ranges.
    std::vector<std::pair<ImFont*, int>> configs;
    bool changed = false;
};

GlyphSupply::GlyphSupply(ImGuiContext* context, RepaintHandle repaint) : context_(context), repaint_(std::move(repaint)) {
    supplies().emplace_back(context_, this);
}

GlyphSupply::~GlyphSupply() {
    std::erase_if(supplies(), [this](const auto& entry) { return entry.second == this; });
}

void GlyphSupply::set_targets(std::vector<GlyphTarget> targets, std::string preferred_family, std::size_t max_extra) {
    std::erase_if(targets, [](const GlyphTarget& t) { return !t.font || !(t.size_points > 0); });
    targets_ = std::move(targets);
    family_ = std::move(preferred_family);
    max_extra_ = max_extra;
    // New fonts lack what the old ones were given: everything may be asked for again.
    asked_.clear();
    pending_.clear();
}

void GlyphSupply::note(std::string_view text) {
    if (targets_.empty()) return;
    bool wanted = false;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        // The UI faces all carry ASCII: only the rest is looked up.
        if (static_cast<unsigned char>(*at) < 0x80) {
            ++at;
            continue;
        }
        unsigned int c = 0;
        at += std::max(1, ImTextCharFromUtf8(&c, at, end));
        // ImGui here stores characters in 16 bits: the others cannot be drawn at all.
        if (c == IM_UNICODE_CODEPOINT_INVALID || c > IM_UNICODE_CODEPOINT_MAX) continue;
        for (const GlyphTarget& target : targets_) {
            if (target.font->FindGlyphNoFallback(static_cast<ImWchar>(c))) continue;
            if (asked_.insert(c).second) {
                pending_.push_back(c);
                wanted = true;
            }
            break;
        }
    }
    if (wanted) repaint_.request_repaint();
}

GlyphSupply::Face* GlyphSupply::face_for(char32_t ch) {
    for (auto& face : faces_)
        if (face->usable && stbtt_FindGlyphIndex(&face->info, static_cast<int>(ch))) return face.get();
    auto where = core::fonts::face_covering(ch, family_);
    if (!where) return nullptr;
    // A face already read that stb finds no glyph in: fontconfig and stb disagree.
    for (auto& face : faces_)
        if (face->where == *where) return nullptr;
    auto face = std::make_unique<Face>();
    face->where = *where;
    if (auto bytes = core::pdf::read_installed_bytes(where->file)) {
        face->bytes = std::move(*bytes);
        auto* data = reinterpret_cast<const unsigned char*>(face->bytes->data());
        int offset = stbtt_GetFontOffsetForIndex(data, static_cast<int>(where->index));
        face->usable = offset >= 0 && stbtt_InitFont(&face->info, data, offset);
    }
    faces_.push_back(std::move(face));
    Face* added = faces_.back().get();
    return added->usable && stbtt_FindGlyphIndex(&added->info, static_cast<int>(ch)) ? added : nullptr;
}

bool GlyphSupply::supply(ImFontAtlas& atlas, float pixels_per_point) {
    if (pending_.empty() || atlas.Locked) return false;
    std::vector<char32_t> pending = std::exchange(pending_, {});
    std::sort(pending.begin(), pending.end());
    bool any = false;
    auto taken = [&](char32_t ch) {
        return std::any_of(faces_.begin(), faces_.end(),
                           [&](const auto& face) { return face->chars.contains(static_cast<ImWchar>(ch)); });
    };
    for (char32_t ch : pending) {
        // Over the cap, characters stay asked and are not looked for again; those taken
        // before for fonts registered earlier are still given to the new ones.
        if (extra_ >= max_extra_ && !taken(ch)) continue;
        Face* face = face_for(ch);
        if (!face) continue;
        if (face->chars.insert(static_cast<ImWchar>(ch)).second) ++extra_;
        face->changed = true;
        any = true;
    }
    if (!any) return false;

    for (auto& face : faces_) {
        if (!face->changed) continue;
        face->changed = false;
        face->ranges.clear();
        for (ImWchar c : face->chars) {
            if (!face->ranges.empty() && face->ranges.back() + 1 == c)
                face->ranges.back() = c;
            else
                face->ranges.insert(face->ranges.end(), {c, c});
        }
        face->ranges.push_back(0);
        for (auto& [font, index] : face->configs) atlas.ConfigData[index].GlyphRanges = face->ranges.data();
        std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(face->bytes->data()),
                                            face->bytes->size());
        for (const GlyphTarget& target : targets_) {
            auto has_config = [&](const auto& config) { return config.first == target.font; };
            if (std::any_of(face->configs.begin(), face->configs.end(), has_config)) continue;
            // Scripts with many glyphs fill the atlas fast: one sample across keeps it a third
            // of the size, and these glyphs need no sub-pixel placement.
            auto added = add_config(atlas, bytes, false, target.size_points * pixels_per_point,
                                    static_cast<int>(face->where.index), face->ranges.data(), true, {target.font, 1});
            if (added) face->configs.emplace_back(target.font, atlas.ConfigData.Size - 1);
        }
    }
    // Clearing the pixels alone leaves the atlas counted as built: when only the ranges of
    // fonts merged before changed, no back end would build it again.
    atlas.ClearTexData();
    atlas.TexReady = false;
    ++rebuilds_;
    return true;
}

void GlyphSupply::let_pages_go() const {
    for (const auto& face : faces_) face->bytes.let_pages_go();
}

}  // namespace detail

void note_text(std::string_view text) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (!context || text.empty()) return;
    for (auto& [owner, supply] : detail::supplies())
        if (owner == context) return supply->note(text);
}

}  // namespace ui::shell
