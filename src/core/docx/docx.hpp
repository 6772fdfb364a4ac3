// Raw start-tag scanning shared by the Word and Excel importers, for the places where they
// read tags straight from the text instead of building a tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace core::docx {

// The entity-decoded value of the first attribute of one start tag's raw text whose name,
// or local name, is `name`; none when the tag has no such attribute.
std::optional<std::string> raw_tag_attribute(std::string_view tag, std::string_view name);

// The first tab, line feed, form feed, carriage return, space, "/", "=" or ">" at or after
// `start`, or none when the text ends first.
std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t start);

}  // namespace core::docx
