// Character-indexed helpers over UTF-8 texts: scripts count characters (Unicode scalar
// values), the texts are stored as bytes.
#pragma once

#include "core/js/value.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::js {

bool is_ascii(std::string_view text);
Text new_shared_text(std::string_view bytes);
size_t char_to_byte_offset(std::string_view text, size_t n);
std::string substring_by_chars(std::string_view text, size_t from, size_t to);
size_t char_count(std::string_view text);
std::optional<size_t> find_text(std::string_view text, std::string_view searched);
std::optional<size_t> find_last_text(std::string_view text, std::string_view searched);
double char_index_of_byte(std::optional<size_t> found, std::string_view text);
double char_index_of_byte_from(std::optional<size_t> found, size_t base, std::string_view tail);
std::string repeat_chars(std::string_view filler, size_t n);
std::string text_from_chars(const std::vector<char32_t>& chars, size_t start, size_t end);

}  // namespace core::js
