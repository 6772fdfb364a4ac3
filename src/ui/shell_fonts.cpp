// Font faces into ImGui's atlas. ImGui checks a face only when it builds the atlas, and then
// by an assertion, so a face is tried with the same TrueType reader (the system's stb, which
// Debian's ImGui uses) before it is added.
#include "ui/shell.hpp"

#include <cstring>
#include <fstream>
#include <iterator>

#include <stb_truetype.h>

namespace ui::shell {

ShellResult<ImFont*> add_font(ImFontAtlas& atlas, std::span<const std::uint8_t> bytes, float size_points,
                              float pixels_per_point, int face_index, const ImWchar* glyph_ranges, bool merge) {
    if (atlas.Locked)
        return std::unexpected(ShellError{ShellErrorKind::Font, "fonts can only be added between frames"});
    if (!(size_points > 0) || !(pixels_per_point > 0))
        return std::unexpected(ShellError{ShellErrorKind::Font, "the font size must be positive"});
    if (bytes.empty() || face_index < 0)
        return std::unexpected(ShellError{ShellErrorKind::Font, "the font file is empty"});
    if (merge && atlas.Fonts.empty())
        return std::unexpected(ShellError{ShellErrorKind::Font, "there is no font to merge into"});
    int offset = stbtt_GetFontOffsetForIndex(bytes.data(), face_index);
    stbtt_fontinfo info{};
    if (offset < 0 || !stbtt_InitFont(&info, bytes.data(), offset))
        return std::unexpected(ShellError{ShellErrorKind::Font, "the file holds no usable font face"});

    // The atlas frees the copy with ImGui's allocator.
    void* copy = IM_ALLOC(bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    ImFontConfig config;
    config.FontNo = face_index;
    config.MergeMode = merge;
    config.FontDataOwnedByAtlas = true;
    ImFont* font = atlas.AddFontFromMemoryTTF(copy, static_cast<int>(bytes.size()), size_points * pixels_per_point,
                                              &config, glyph_ranges);
    if (!font) return std::unexpected(ShellError{ShellErrorKind::Font, "the font could not be added"});
    return font;
}

ShellResult<ImFont*> add_font_file(ImFontAtlas& atlas, const std::filesystem::path& path, float size_points,
                                   float pixels_per_point, int face_index, const ImWchar* glyph_ranges, bool merge) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::unexpected(ShellError{ShellErrorKind::Font, "cannot read " + path.string()});
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return add_font(atlas, bytes, size_points, pixels_per_point, face_index, glyph_ranges, merge);
}

}  // namespace ui::shell
