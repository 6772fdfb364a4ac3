// UTF-8 and UTF-16, read and written by two rules. The strict one is for text the core takes
// in and gives out: every invalid sequence becomes U+FFFD, and no surrogate or value past
// U+10FFFF is ever written. The script interpreter's strings keep what the script wrote,
// lone surrogates too, so it reads and writes by the lenient one (the "as written" and
// "unchecked" names).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace core::base {

inline constexpr char32_t replacement_character = 0xFFFD;

constexpr bool is_high_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
constexpr bool is_surrogate(char32_t u) { return u >= 0xD800 && u <= 0xDFFF; }
// What UTF-8 and UTF-16 may carry: no surrogate, nothing past U+10FFFF.
constexpr bool is_scalar_value(char32_t c) { return c <= 0x10FFFF && !is_surrogate(c); }
// The code point of a high and a low surrogate.
constexpr char32_t joined_surrogates(char32_t high, char32_t low) {
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// ---- strict ----

// One character of UTF-8 text at a byte offset below its size: the code point (U+FFFD for the
// longest invalid prefix) and the offset after it.
struct Utf8At {
    char32_t c = 0;
    size_t next = 0;
};
// Inline for the text layout and shaping, which step every character: ASCII takes no call.
Utf8At utf8_sequence_at(std::string_view text, size_t offset);
inline Utf8At utf8_at(std::string_view text, size_t offset) {
    const auto b = static_cast<unsigned char>(text[offset]);
    if (b < 0x80) return {b, offset + 1};
    return utf8_sequence_at(text, offset);
}
// Decodes UTF-8 into code points; every invalid sequence gives one U+FFFD.
std::u32string utf8_decode(std::string_view text);
// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool utf8_valid(std::string_view text);
// The text without Unicode white space at either end; invalid bytes are never white space.
std::string_view trim_unicode_white_space(std::string_view text);
// Makes UTF-8 valid, replacing invalid sequences with U+FFFD.
std::string utf8_sanitise(std::string_view text);
// A code point as UTF-8, U+FFFD for a surrogate or a value past U+10FFFF.
void append_utf8(std::string& out, char32_t code_point);
std::string utf32_to_utf8(std::u32string_view text);

// UTF-16 bytes to code points; an odd last byte is ignored, unpaired surrogates give U+FFFD.
std::u32string utf16be_decode(std::string_view bytes);
std::u32string utf16le_decode(std::string_view bytes);
// UTF-16 code units to code points; unpaired surrogates give U+FFFD.
std::u32string utf16_decode(std::u16string_view units);
// Code points as UTF-16 big-endian bytes (no byte-order mark), with surrogate pairs.
std::string utf16be_encode(std::u32string_view text);

// ---- lenient, as the script interpreter keeps its strings ----

// Code points of UTF-8 text, read leniently: overlong forms and surrogates decode as
// written; a bad lead byte, or a lead without all its continuation bytes, gives one U+FFFD.
std::vector<char32_t> decode_utf8_as_written(std::string_view text);
// A code point as UTF-8 bytes, unchecked: a surrogate gets its three bytes.
void append_utf8_unchecked(std::string& out, char32_t c);

// A code point as UTF-16 code units, unchecked: past U+FFFF a surrogate pair, high first.
void append_utf16_unchecked(std::u16string& out, char32_t c);

}  // namespace core::base
