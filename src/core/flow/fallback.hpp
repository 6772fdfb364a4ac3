// Choosing fonts for text: a run's own font from its style (named family, else its generic
// family's list, else the built-in face), and per-character fallback over the installed
// faces in a fixed order of preferred families, so every character some installed face
// can show is shown. Everything is cached in the layout, so each style and character is
// resolved once per conversion.
#pragma once

#include "core/flow/layout.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace core::flow {

// The face index of the face in the layout's font table, loading it on first use. A face
// that cannot be made into a font is answered with font 0 from then on.
size_t add_font_face(FlowLayout& layout, const fonts::FaceData& face);

size_t font_for_style(FlowLayout& layout, const StyleFontKey& style);
StyleFontKey run_style(const FlowRun& run);

struct CharFont {
    size_t font = 0;
    float advance = 0;  // em
};

// The run's font when it has the character; else a fallback font that has it; else the
// run's font with its missing-glyph advance. Searches of the installed faces stop after
// 300 of them found nothing; characters from U+30000 on are never searched for.
CharFont font_for_char(FlowLayout& layout, size_t run_font, char32_t c);

inline constexpr unsigned max_failed_searches = 300;

// The fallback rank of a family: lower is tried first.
int fallback_rank(std::string_view family);

// The ranked fallback list of the faces fontconfig lists under these folders, or (without
// folders) of the system's configuration, which FONTCONFIG_FILE may pin.
std::vector<FallbackFace> fallback_faces_in(const std::vector<std::filesystem::path>& folders);
std::vector<FallbackFace> system_fallback_faces();

// The face read from its file when it maps the character, else nothing.
std::optional<fonts::FaceData> open_fallback_face(const FallbackFace& face, char32_t c);

}  // namespace core::flow
