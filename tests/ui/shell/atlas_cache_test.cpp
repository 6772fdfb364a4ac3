// The UI atlas kept between starts: taken back only for the very fonts and settings it was
// built from, and then the same atlas as a build.
#include "ui/shell/atlas_cache.hpp"
#include "ui/shell/shell.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstring>

namespace {

using namespace ui::shell;

const char* const kRegular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
// Latin, Greek and Cyrillic and some signs, as the UI asks.
const ImWchar kRanges[] = {0x0020, 0x024F, 0x0370, 0x052F, 0x2190, 0x21FF, 0};
// ImGui reads ranges as pairs of first and last character, ended by a zero.
const ImWchar kFewerRanges[] = {0x0020, 0x007F, 0};

// The inputs that a test may vary, each of which must lead to a different key. The defaults are
// the base setup, and a case changes one of them at a time.
struct Faces {
    float regular = 13.5f, bold = 20;
    const char* bold_file = kBold;
    const ImWchar* ranges = kRanges;
    int oversample = 0;
};

// Makes an atlas that is set up but not yet built: two fonts from three sources. The order
// matters, because ImGui merges a source into the font added last, so the arrows must follow the
// regular face and come before the bold one. `kRanges + 4` skips two pairs and starts at the
// arrows, 0x2190 to 0x21FF.
FontAtlas atlas_of(const Faces& faces) {
    FontAtlas atlas = make_font_atlas();
    EXPECT_TRUE(add_font_file(*atlas, kRegular, faces.regular, 1.0f, 0, faces.ranges));
    // The arrows merged into the regular face from the bold one, as a fallback face merges.
    EXPECT_TRUE(add_font_file(*atlas, faces.bold_file, faces.regular, 1.0f, 0, kRanges + 4, true));
    EXPECT_TRUE(add_font_file(*atlas, faces.bold_file, faces.bold, 1.0f, 0, faces.ranges));
    // Changes the last source alone, the bold face, which is enough to make another atlas. Zero
    // leaves the value as `add_font_file` set it.
    if (faces.oversample) atlas->ConfigData.back().OversampleH = faces.oversample;
    return atlas;
}

// Compares what drawing and measuring read from an atlas. Sizes are asserted before the bytes are
// compared, so that a mismatch ends the helper and `memcmp` does not run past the shorter buffer.
// The caller goes on after such a stop.
void expect_same_atlas(const ImFontAtlas& a, const ImFontAtlas& b) {
    ASSERT_EQ(a.TexWidth, b.TexWidth);
    ASSERT_EQ(a.TexHeight, b.TexHeight);
    const std::size_t texels = static_cast<std::size_t>(a.TexWidth) * a.TexHeight;
    ASSERT_TRUE(a.TexPixelsRGBA32 && b.TexPixelsRGBA32);
    // Four bytes for each texel: red, green, blue and alpha.
    EXPECT_EQ(std::memcmp(a.TexPixelsRGBA32, b.TexPixelsRGBA32, texels * 4), 0);
    EXPECT_EQ(a.TexUvWhitePixel.x, b.TexUvWhitePixel.x);
    EXPECT_EQ(a.TexUvWhitePixel.y, b.TexUvWhitePixel.y);
    EXPECT_EQ(std::memcmp(a.TexUvLines, b.TexUvLines, sizeof a.TexUvLines), 0);
    EXPECT_TRUE(b.IsBuilt());
    ASSERT_EQ(a.CustomRects.Size, b.CustomRects.Size);
    for (int i = 0; i < a.CustomRects.Size; ++i) {
        EXPECT_EQ(a.CustomRects[i].X, b.CustomRects[i].X);
        EXPECT_EQ(a.CustomRects[i].Y, b.CustomRects[i].Y);
    }
    ASSERT_EQ(a.Fonts.Size, b.Fonts.Size);
    for (int i = 0; i < a.Fonts.Size; ++i) {
        SCOPED_TRACE(i);
        const ImFont& x = *a.Fonts[i];
        const ImFont& y = *b.Fonts[i];
        EXPECT_EQ(x.FontSize, y.FontSize);
        EXPECT_EQ(x.Ascent, y.Ascent);
        EXPECT_EQ(x.Descent, y.Descent);
        EXPECT_EQ(x.ConfigDataCount, y.ConfigDataCount);
        EXPECT_EQ(x.MetricsTotalSurface, y.MetricsTotalSurface);
        EXPECT_EQ(x.EllipsisChar, y.EllipsisChar);
        EXPECT_EQ(x.DotChar, y.DotChar);
        EXPECT_EQ(x.FallbackAdvanceX, y.FallbackAdvanceX);
        // The two pointers lead into different atlases and can never be equal, so the glyphs they
        // lead to are compared by character.
        ASSERT_TRUE(x.FallbackGlyph && y.FallbackGlyph);
        EXPECT_EQ(x.FallbackGlyph->Codepoint, y.FallbackGlyph->Codepoint);
        ASSERT_EQ(x.Glyphs.Size, y.Glyphs.Size);
        // Raw bytes, so placement, texture coordinates, advance and flags must all agree exactly,
        // with no tolerance for rounding.
        EXPECT_EQ(std::memcmp(x.Glyphs.Data, y.Glyphs.Data, sizeof(ImFontGlyph) * x.Glyphs.Size), 0);
        ASSERT_EQ(x.IndexLookup.Size, y.IndexLookup.Size);
        EXPECT_EQ(std::memcmp(x.IndexLookup.Data, y.IndexLookup.Data, sizeof(ImWchar) * x.IndexLookup.Size), 0);
        ASSERT_EQ(x.IndexAdvanceX.Size, y.IndexAdvanceX.Size);
        EXPECT_EQ(std::memcmp(x.IndexAdvanceX.Data, y.IndexAdvanceX.Data, sizeof(float) * x.IndexAdvanceX.Size), 0);
    }
}

// Tells whether a file was replaced: one that is merely read keeps its inode, while a new file put
// in its place has another. Returns 0 when there is no such file.
ino_t inode_of(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(AtlasCache, AKeptAtlasIsTheBuildItself) {
    test::TempDir dir;
    // The "cache" folder does not exist yet, so keeping the first build includes making it.
    const auto kept = dir.path() / "cache" / "ui-fonts.atlas";
    FontAtlas built = atlas_of({});
    ASSERT_TRUE(build_font_atlas(*built, kept));
    const ino_t written = inode_of(kept);
    ASSERT_NE(written, 0u) << "a build is kept for the next start";

    // Set up afresh from the same faces, since the key comes from the fonts and settings and has
    // to match that of the first atlas.
    FontAtlas taken = atlas_of({});
    ASSERT_TRUE(build_font_atlas(*taken, kept));
    EXPECT_EQ(inode_of(kept), written) << "taken back, not built and written again";
    expect_same_atlas(*built, *taken);

    // What the frames draw with: the same text measures the same either way.
    for (int i = 0; i < built->Fonts.Size; ++i) {
        // The text draws on Latin, Greek and Cyrillic, and on the arrows that the regular face has
        // from the merge.
        const char* text = "Pelagrin — Ελληνικά, кириллица ← →";
        const ImVec2 a = built->Fonts[i]->CalcTextSizeA(built->Fonts[i]->FontSize, FLT_MAX, 0, text);
        const ImVec2 b = taken->Fonts[i]->CalcTextSizeA(taken->Fonts[i]->FontSize, FLT_MAX, 0, text);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
}

TEST(AtlasCache, ARecordOfOtherFontsOrDamagedIsBuiltAgainAndReplaced) {
    FontAtlas first = atlas_of({});
    ASSERT_TRUE(build_font_atlas(*first));
    // The key is taken from an atlas that is not built yet, because that is its state when a
    // record is looked up at a start.
    const std::string record = detail::atlas_record(*first, detail::atlas_key(*atlas_of({})));
    ASSERT_FALSE(record.empty());

    struct Case {
        const char* what;
        Faces faces;
        std::string record;
    };
    std::string flipped = record;
    // Flips one bit in the middle, so the length and the head stay right and just the content is
    // wrong.
    flipped[flipped.size() / 2] ^= 0x20;
    std::string magic = record;
    magic[0] = 'X';
    // The first four cases pair a sound record with other fonts or settings, so the key must
    // refuse it. The last five keep the faces and damage the record itself.
    const std::vector<Case> cases = {
        {"another size", {.regular = 14}, record},
        {"other ranges", {.ranges = kFewerRanges}, record},
        {"another face's bytes", {.bold_file = kRegular}, record},
        {"another oversampling", {.oversample = 1}, record},
        {"cut short", {}, record.substr(0, record.size() - 7)},
        {"only its head", {}, record.substr(0, 24)},
        {"a byte changed", {}, flipped},
        {"not a record", {}, magic},
        {"empty", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FontAtlas atlas = atlas_of(c.faces);
        const std::uint64_t key = detail::atlas_key(*atlas);
        EXPECT_FALSE(detail::restore_atlas(*atlas, {c.record.data(), c.record.size()}, key));
        // A refused record must leave the atlas as it was set up, because the same atlas is built
        // further down.
        EXPECT_FALSE(atlas->IsBuilt());

        // Through the file: built as without a record, and the file then holds this build.
        test::TempDir dir;
        const auto kept = dir.path() / "ui-fonts.atlas";
        test::write_file(kept, c.record);
        const ino_t stale = inode_of(kept);
        ASSERT_TRUE(build_font_atlas(*atlas, kept));
        EXPECT_NE(inode_of(kept), stale);
        // Built without a cache file, this is the reference for what the build should give.
        FontAtlas plain = atlas_of(c.faces);
        ASSERT_TRUE(build_font_atlas(*plain));
        expect_same_atlas(*plain, *atlas);
        FontAtlas again = atlas_of(c.faces);
        auto bytes = test::read_file(kept);
        // The file must now hold a record under the key of this case's faces, which a fresh atlas
        // can take back.
        EXPECT_TRUE(detail::restore_atlas(*again, {bytes.data(), bytes.size()}, detail::atlas_key(*again)));
    }
}

TEST(AtlasCache, ACacheThatCannotBeWrittenLeavesTheBuildAsItIs) {
    test::TempDir dir;
    // A folder where the file would go: neither read nor replaced.
    const auto kept = dir.path() / "ui-fonts.atlas";
    // The folder inside keeps `kept` from being empty, so it could not be removed or replaced by a
    // simple rename.
    std::filesystem::create_directories(kept / "inside");
    FontAtlas atlas = atlas_of({});
    // Failing to keep the atlas costs time at the next start but is no failure of the build, so
    // the call still returns true.
    ASSERT_TRUE(build_font_atlas(*atlas, kept));
    EXPECT_TRUE(atlas->IsBuilt());
    EXPECT_TRUE(std::filesystem::is_directory(kept));
}

}  // namespace
