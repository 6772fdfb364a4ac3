/*
 * Turns a built font atlas into one byte string and fills an unbuilt atlas back in from it, so
 * that glyphs need not be rasterised again. atlas_key digests the inputs of a build, and has to
 * run before the atlas is built or restored. atlas_record writes that key, a digest of the body
 * and then the body; restore_atlas takes the same fields in the same order. Restoring first parses
 * into local storage and changes pixels and fonts only once the record has passed its checks. A
 * refusal returns false, and the caller then builds as usual.
 */
#include "ui/shell/atlas_cache.hpp"

#include <imgui_internal.h>
#include <stb_truetype.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ui::shell::detail {
namespace {

constexpr std::string_view kMagic = "PLGATLS1";
// Goes into the key, not the record: raising it when the body's layout changes makes earlier
// records fail the key comparison.
constexpr std::uint32_t kFormat = 2;
// Bounds width and height before they are multiplied: at most 16384 * 16384 = 268435456 bytes of
// alpha.
constexpr int kLargestSide = 16384;

std::uint64_t digest_of(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// Plain values one after the other: the record's body, and the key's fields before they are
// digested (a long run, such as a face's bytes, as its digest).
class Writer {
public:
    // Writes as many bytes as the argument's type has, with no tag or padding between values, so
    // Reader must take the same types in the same order.
    template <class T>
    void add(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); }
    void run(std::string_view data) { add(digest_of(data)); }
    std::string out;
};

int font_index(const ImFontAtlas& atlas, const ImFont* font);

// The installed library file a function comes from, as the system has it: an upgrade of the
// rasteriser or of ImGui, which changes the pixels or the tables, makes another key.
void add_library_of(Writer& d, const void* function) {
    // When the library or its file cannot be found, -1 stands in for the details and a key is
    // still made.
    Dl_info info{};
    struct stat st {};
    if (dladdr(function, &info) == 0 || !info.dli_fname || ::stat(info.dli_fname, &st) != 0) {
        d.add(-1);
        return;
    }
    d.run(info.dli_fname);
    d.add(st.st_dev);
    d.add(st.st_ino);
    d.add(st.st_size);
    d.add(st.st_mtim.tv_sec);
    d.add(st.st_mtim.tv_nsec);
}

void add_config(Writer& d, const ImFontAtlas& atlas, const ImFontConfig& c) {
    d.add(c.FontDataSize);
    // A negative size would turn into a huge length in the cast, hence the floor of 0.
    d.run({static_cast<const char*>(c.FontData), static_cast<std::size_t>(std::max(c.FontDataSize, 0))});
    d.add(c.FontNo);
    d.add(c.SizePixels);
    d.add(c.OversampleH);
    d.add(c.OversampleV);
    d.add(c.PixelSnapH);
    d.add(c.GlyphExtraSpacing.x);
    d.add(c.GlyphExtraSpacing.y);
    d.add(c.GlyphOffset.x);
    d.add(c.GlyphOffset.y);
    d.add(c.GlyphMinAdvanceX);
    d.add(c.GlyphMaxAdvanceX);
    d.add(c.MergeMode);
    d.add(c.FontBuilderFlags);
    d.add(c.RasterizerMultiply);
    d.add(c.EllipsisChar);
    // The position in the atlas, since a pointer would differ from run to run and no key would
    // ever match.
    d.add(font_index(atlas, c.DstFont));
    // ImGui declares the default ranges, a static table, on a mutable atlas.
    const ImWchar* ranges = c.GlyphRanges ? c.GlyphRanges : const_cast<ImFontAtlas&>(atlas).GetGlyphRangesDefault();
    // Ranges are first and last pairs closed by a 0: {0x20, 0xFF, 0} adds 0x20, 0xFF and then the
    // 0 below, which keeps the next face's fields from being read as more ranges.
    for (; ranges[0]; ranges += 2) {
        d.add(ranges[0]);
        d.add(ranges[1]);
    }
    d.add(ImWchar(0));
}

// Every read checked against what is left: a short or damaged record is refused.
class Reader {
public:
    explicit Reader(std::span<const char> in) : in_(in) {}
    template <class T>
    bool take(T& v) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (in_.size() < sizeof v) return false;
        // Copied rather than read through a cast pointer, because fields of mixed sizes leave
        // later ones unaligned.
        std::memcpy(&v, in_.data(), sizeof v);
        in_ = in_.subspan(sizeof v);
        return true;
    }
    // Too few bytes left gives an empty span and consumes nothing. A size of 0 gives one too, so
    // callers that expect bytes compare the size.
    std::span<const char> take_bytes(std::size_t size) {
        if (in_.size() < size) return {};
        auto taken = in_.first(size);
        in_ = in_.subspan(size);
        return taken;
    }
    std::size_t left() const { return in_.size(); }

private:
    std::span<const char> in_;
};

int font_index(const ImFontAtlas& atlas, const ImFont* font) {
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (atlas.Fonts[i] == font) return i;
    return -1;
}

// One font's part of the record, held here until the whole record has been checked.
struct CachedFont {
    // Set up by its own face: ImGui's builder skips a face that gave no glyph.
    bool set_up = false;
    float ascent = 0, descent = 0;
    short faces = 0;  // the faces that gave it glyphs
    int surface = 0;
    std::vector<ImFontGlyph> glyphs;
};

// The face that sets a font up rather than merging into it, or null. The pointer goes into
// ConfigData and holds until that vector grows.
ImFontConfig* own_config(ImFontAtlas& atlas, const ImFont* font) {
    for (ImFontConfig& c : atlas.ConfigData)
        if (c.DstFont == font && !c.MergeMode) return &c;
    return nullptr;
}

}  // namespace

std::uint64_t atlas_key(const ImFontAtlas& atlas) {
    Writer d;
    d.add(kFormat);
    d.add(IMGUI_VERSION_NUM);
    d.run(ImGui::GetVersion());
    add_library_of(d, reinterpret_cast<const void*>(&ImGui::GetVersion));
    add_library_of(d, reinterpret_cast<const void*>(&stbtt_InitFont));
    // Glyphs are stored as raw memory, so a build with another character or glyph size must get
    // another key.
    d.add(sizeof(ImWchar));
    d.add(sizeof(ImFontGlyph));
    d.add(atlas.Flags);
    d.add(atlas.TexDesiredWidth);
    d.add(atlas.TexGlyphPadding);
    d.add(atlas.FontBuilderFlags);
    // Only ImGui's own builder is what this record stands in for.
    d.add(atlas.FontBuilderIO == nullptr || atlas.FontBuilderIO == ImFontAtlasGetBuilderForStbTruetype());
    d.add(atlas.Fonts.Size);
    // Counted before ImFontAtlasBuildInit adds ImGui's own rectangles; the count in the record,
    // taken after a build, includes them.
    d.add(atlas.CustomRects.Size);
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        d.add(r.Width);
        d.add(r.Height);
    }
    d.add(atlas.ConfigData.Size);
    for (const ImFontConfig& c : atlas.ConfigData) add_config(d, atlas, c);
    return digest_of(d.out);
}

std::string atlas_record(const ImFontAtlas& atlas, std::uint64_t key) {
    // An empty string means there is nothing to keep: only a built atlas with a plain alpha
    // texture can be recorded.
    if (!atlas.TexPixelsAlpha8 || atlas.TexPixelsUseColors || atlas.TexWidth <= 0 || atlas.TexHeight <= 0) return {};
    Writer body;
    body.add(atlas.TexWidth);
    body.add(atlas.TexHeight);
    body.bytes(atlas.TexPixelsAlpha8, static_cast<std::size_t>(atlas.TexWidth) * atlas.TexHeight);
    body.add(atlas.CustomRects.Size);
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        body.add(r.Width);
        body.add(r.Height);
        body.add(r.X);
        body.add(r.Y);
    }
    body.add(atlas.Fonts.Size);
    for (const ImFont* font : atlas.Fonts) {
        // ImGui sets ContainerAtlas when it sets a font up, so this tells restore_atlas which
        // fonts need that step.
        body.add(static_cast<std::uint8_t>(font->ContainerAtlas == &atlas));
        body.add(font->Ascent);
        body.add(font->Descent);
        body.add(font->ConfigDataCount);
        body.add(font->MetricsTotalSurface);
        body.add(font->Glyphs.Size);
        body.bytes(font->Glyphs.Data, sizeof(ImFontGlyph) * static_cast<std::size_t>(font->Glyphs.Size));
    }
    Writer record;
    record.bytes(kMagic.data(), kMagic.size());
    record.add(key);
    // Covers the body alone; the magic and the key before it are compared directly.
    record.add(digest_of(body.out));
    record.out += body.out;
    return std::move(record.out);
}

bool restore_atlas(ImFontAtlas& atlas, std::span<const char> record, std::uint64_t key) {
    if (atlas.ConfigData.empty() || atlas.Fonts.empty()) return false;
    Reader head(record);
    const auto magic = head.take_bytes(kMagic.size());
    std::uint64_t made_for = 0, digest = 0;
    if (magic.size() != kMagic.size() || std::string_view(magic.data(), magic.size()) != kMagic ||
        !head.take(made_for) || made_for != key || !head.take(digest))
        return false;
    const auto body = record.last(head.left());
    if (digest_of({body.data(), body.size()}) != digest) return false;

    Reader in(body);
    int width = 0, height = 0;
    if (!in.take(width) || !in.take(height) || width <= 0 || height <= 0 || width > kLargestSide ||
        height > kLargestSide)
        return false;
    const auto alpha = in.take_bytes(static_cast<std::size_t>(width) * height);
    if (alpha.empty()) return false;

    // The rectangles ImGui reserves for its own pixels, placed as the last build placed them.
    ImFontAtlasBuildInit(&atlas);
    int rects = 0;
    // Compared after the reserved rectangles were added, as the recorded count includes them.
    if (!in.take(rects) || rects != atlas.CustomRects.Size) return false;
    std::vector<std::pair<unsigned short, unsigned short>> places;
    for (const ImFontAtlasCustomRect& r : atlas.CustomRects) {
        unsigned short w = 0, h = 0, x = 0, y = 0;
        if (!in.take(w) || !in.take(h) || !in.take(x) || !in.take(y)) return false;
        // The rectangle must lie inside the texture, since ImGui draws into it later: with width
        // 512, x 500 and w 20 reach 520 and are refused.
        if (w != r.Width || h != r.Height || int(x) + w > width || int(y) + h > height) return false;
        places.emplace_back(x, y);
    }
    int fonts = 0;
    if (!in.take(fonts) || fonts != atlas.Fonts.Size) return false;
    std::vector<CachedFont> cached(static_cast<std::size_t>(fonts));
    for (CachedFont& font : cached) {
        int glyphs = 0;
        std::uint8_t set_up = 0;
        // Dividing what is left, rather than multiplying the count, avoids overflow and refuses an
        // absurd count before resize allocates for it. With 100 bytes left and 40-byte glyphs, 2
        // pass and 3 do not.
        if (!in.take(set_up) || set_up > 1 || !in.take(font.ascent) || !in.take(font.descent) || !in.take(font.faces) ||
            font.faces < 0 || font.faces > atlas.ConfigData.Size || !in.take(font.surface) || !in.take(glyphs) ||
            glyphs < 0 || static_cast<std::size_t>(glyphs) > in.left() / sizeof(ImFontGlyph))
            return false;
        font.set_up = set_up != 0;
        font.glyphs.resize(static_cast<std::size_t>(glyphs));
        const auto raw = in.take_bytes(sizeof(ImFontGlyph) * font.glyphs.size());
        if (!font.glyphs.empty()) std::memcpy(font.glyphs.data(), raw.data(), raw.size());
        // The lookup tables are indexed by codepoint, so one above ImGui's maximum must not reach
        // them.
        for (const ImFontGlyph& g : font.glyphs)
            if (g.Codepoint > IM_UNICODE_CODEPOINT_MAX) return false;
    }
    // Leftover bytes mean the layout was not the one read here.
    if (in.left() != 0) return false;
    for (const ImFontConfig& c : atlas.ConfigData)
        if (font_index(atlas, c.DstFont) < 0) return false;
    // Makes sure own_config is not null where the set-up below uses its result.
    for (int i = 0; i < atlas.Fonts.Size; ++i)
        if (cached[static_cast<std::size_t>(i)].set_up && !own_config(atlas, atlas.Fonts[i])) return false;

    // As ImGui's builder leaves the atlas, from the same steps after its rasterising.
    atlas.TexID = nullptr;
    // Frees any earlier pixels before the pointer to them is replaced. From here on there is no
    // refusal, so the atlas is not left half filled.
    atlas.ClearTexData();
    atlas.TexWidth = width;
    atlas.TexHeight = height;
    // Turns pixels into texture coordinates: in a 512 wide texture, x 256 becomes 0.5.
    atlas.TexUvScale = ImVec2(1.0f / width, 1.0f / height);
    // The atlas frees its pixels with ImGui's allocator, so they must come from it.
    atlas.TexPixelsAlpha8 = static_cast<unsigned char*>(IM_ALLOC(alpha.size()));
    std::memcpy(atlas.TexPixelsAlpha8, alpha.data(), alpha.size());
    for (int i = 0; i < atlas.CustomRects.Size; ++i) {
        atlas.CustomRects[i].X = places[static_cast<std::size_t>(i)].first;
        atlas.CustomRects[i].Y = places[static_cast<std::size_t>(i)].second;
    }
    for (int i = 0; i < atlas.Fonts.Size; ++i) {
        ImFont* font = atlas.Fonts[i];
        const CachedFont& from = cached[static_cast<std::size_t>(i)];
        // Has to precede the lines below: setting a font up clears its output, glyphs included.
        if (from.set_up) ImFontAtlasBuildSetupFont(&atlas, font, own_config(atlas, font), from.ascent, from.descent);
        font->ConfigDataCount = from.faces;
        font->Glyphs.resize(static_cast<int>(from.glyphs.size()));
        if (!from.glyphs.empty()) std::memcpy(font->Glyphs.Data, from.glyphs.data(), sizeof(ImFontGlyph) * from.glyphs.size());
        font->MetricsTotalSurface = from.surface;
        font->DirtyLookupTables = true;
    }
    // Draws ImGui's own pixels into the reserved rectangles and builds the glyph lookup tables, so
    // it needs the texture, the places and the glyphs set above.
    ImFontAtlasBuildFinish(&atlas);
    // With this and the alpha pixels in place, build_font_atlas only converts them to RGBA and
    // does not rasterise.
    atlas.TexReady = true;
    return true;
}

}  // namespace ui::shell::detail

namespace ui::shell {

// A relative XDG_CACHE_HOME is passed over in favour of HOME, so HOME=/home/u gives a folder under
// /home/u/.cache. With neither usable the path is empty, and build_font_atlas then builds without
// keeping a record.
std::filesystem::path font_atlas_cache_file() {
    std::filesystem::path base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
        base = cache;
    else if (const char* home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".cache";
    else
        return {};
    return base / "pelagrin-pdf" / "ui-fonts.atlas";
}

}  // namespace ui::shell
