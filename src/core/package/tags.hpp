// Raw start-tag scanning shared by the Word and Excel importers, for the places where they
// read tags straight from the text instead of building a tree.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core::package {

// The entity-decoded value of the first attribute of one start tag's raw text whose name,
// or local name, is `name`; none when the tag has no such attribute.
std::optional<std::string> raw_tag_attribute(std::string_view tag, std::string_view name);

// One attribute of a start tag's raw text: its name and its value as written (entities not
// decoded; empty without "=").
struct RawAttribute {
    std::string_view name;
    std::string_view value;
};

// The attribute at or after `at` in one start tag's raw text (`at` 0: the first), moving
// `at` past it; none at the tag's end.
std::optional<RawAttribute> next_raw_attribute(std::string_view tag, std::size_t& at);

// Each attribute of one start tag's raw text in order, until `visit` returns false. One
// pass, for the tags of which a reader wants several attributes; a worksheet has one such
// tag per cell, so the visitor is called directly.
template <class Visit>
void for_each_raw_attribute(std::string_view tag, Visit&& visit) {
    std::size_t at = 0;
    while (const auto attribute = next_raw_attribute(tag, at))
        if (!visit(attribute->name, attribute->value)) return;
}

// The first tab, line feed, form feed, carriage return, space, "/", "=" or ">" at or after
// `start`, or none when the text ends first.
std::optional<std::size_t> tag_name_end(std::string_view text, std::size_t start);

}  // namespace core::package
