// Raw start-tag scanning shared by the Word and Excel importers, for the places where they
// read tags straight from the text instead of building a tree.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::docx {

// The entity-decoded value of the first attribute of one start tag's raw text whose name,
// or local name, is `name`; none when the tag has no such attribute.
std::optional<std::string> raw_tag_attribute(std::string_view tag, std::string_view name);

// Each attribute of one start tag's raw text in order: its name and its value as written
// (entities not decoded; empty without "="), until `visit` returns false. One pass, for
// the tags of which a reader wants several attributes.
void for_each_raw_attribute(std::string_view tag, const std::function<bool(std::string_view, std::string_view)>& visit);

// The first tab, line feed, form feed, carriage return, space, "/", "=" or ">" at or after
// `start`, or none when the text ends first.
std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t start);

}  // namespace core::docx
