// UTF-8 as the script interpreter keeps its strings (lone surrogates pass through), and
// UTF-16 code units.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::base {

// Code points of UTF-8 text, read leniently: overlong forms and surrogates decode as
// written; a bad lead byte, or a lead without all its continuation bytes, gives one U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);
// A code point as UTF-8 bytes, unchecked: a surrogate gets its three bytes.
void append_utf8(std::string& out, char32_t c);

// A code point as UTF-16 code units, unchecked: past U+FFFF a surrogate pair, high first.
void append_utf16(std::u16string& out, char32_t c);

}  // namespace core::base
