// The font of a glyph run: a font part of the package (plain, or obfuscated as XPS allows)
// loaded once per document and face, else an installed face standing in for it.
#pragma once

#include "core/xps/page.hpp"

#include <optional>
#include <string>

namespace core::xps {

inline constexpr uint64_t max_font_part = uint64_t{256} << 20;

// Undoes the obfuscation keyed by the GUID in the part's name; false when the name holds no
// GUID or the bytes are too short.
bool deobfuscate_font(std::string_view part_name, std::string& bytes);

// The font's number in the conversion, or none when not even a fallback can be had.
std::optional<size_t> select_glyph_font(XpsConversion& conversion, std::string_view base_folder, std::string_view uri,
                                        bool bold, bool italic);

}  // namespace core::xps
