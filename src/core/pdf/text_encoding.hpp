// Character encodings of PDF's own: PDFDocEncoding, the password preparation of the security
// handlers, and the characters XML allows. UTF-8 and UTF-16 are core/base's (utf.hpp).
#pragma once

#include "core/pdf/error.hpp"

#include <string>
#include <string_view>

namespace core::pdf {

// The character a PDFDocEncoding byte stands for; the two undefined codes give U+FFFD.
char32_t pdf_doc_decode(unsigned char byte);
// Bytes as PDFDocEncoding, to UTF-8.
std::string pdf_doc_to_utf8(std::string_view bytes);
// UTF-8 text as PDFDocEncoding bytes; characters the encoding has no code for are dropped.
std::string utf8_to_pdf_doc(std::string_view text);

// RFC 4013 SASLprep of UTF-8 text, for passwords of the newer security handlers. Fails on
// invalid UTF-8, prohibited or unassigned characters and bad bidirectional text.
CoreResult<std::string> saslprep(std::string_view text);

// Whether XML 1.0 allows the character in a document.
bool xml_valid_char(char32_t c);
// UTF-8 text without the characters XML 1.0 does not allow (invalid UTF-8 is replaced first).
std::string xml_valid_text(std::string_view text);

}  // namespace core::pdf
