// Character encodings the core meets in PDF files: PDFDocEncoding, UTF-8 and UTF-16, the
// password preparation of the security handlers, and the characters XML allows.
#pragma once

#include "core/pdf/error.hpp"

#include <string>
#include <string_view>

namespace core::pdf {

inline constexpr char32_t replacement_character = 0xFFFD;

// The character a PDFDocEncoding byte stands for; the two undefined codes give U+FFFD.
char32_t pdf_doc_decode(unsigned char byte);
// Bytes as PDFDocEncoding, to UTF-8.
std::string pdf_doc_to_utf8(std::string_view bytes);
// UTF-8 text as PDFDocEncoding bytes; characters the encoding has no code for are dropped.
std::string utf8_to_pdf_doc(std::string_view text);

// RFC 4013 SASLprep of UTF-8 text, for passwords of the newer security handlers. Fails on
// invalid UTF-8, prohibited or unassigned characters and bad bidirectional text.
CoreResult<std::string> saslprep(std::string_view text);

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
// Code points as UTF-16 big-endian bytes (no byte-order mark), with surrogate pairs.
std::string utf16be_encode(std::u32string_view text);

// Whether XML 1.0 allows the character in a document.
bool xml_valid_char(char32_t c);
// UTF-8 text without the characters XML 1.0 does not allow (invalid UTF-8 is replaced first).
std::string xml_valid_text(std::string_view text);

}  // namespace core::pdf
