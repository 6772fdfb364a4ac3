// The UI font atlas as the last start built it, kept in the user's cache: rasterising every
// glyph of the UI faces is the largest piece of work before the first frame, and it gives the
// same pixels and glyph tables for the same faces, sizes, ranges and settings every time.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace ui::shell::detail {

// What the atlas is built from: every setting of the atlas and of each face that the build
// reads, the glyph ranges and a digest of each face's bytes. Fonts added, none built.
std::uint64_t atlas_key(const ImFontAtlas& atlas);

// The built atlas as a record for `restore_atlas`: the alpha texture, the placed custom
// rectangles, each font's metrics and glyphs.
std::string atlas_record(const ImFontAtlas& atlas, std::uint64_t key);

// Builds `atlas` (fonts added, none built) from `record` when it was made for `key` and is
// whole; false leaves the atlas unbuilt.
bool restore_atlas(ImFontAtlas& atlas, std::span<const char> record, std::uint64_t key);

}  // namespace ui::shell::detail
