// The lexer: a script text into tokens.
#pragma once

#include "core/js/value.hpp"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core::js {

enum class TokenKind : uint8_t { Number, Text, Name, Punctuator, Pattern, End };

struct Token {
    TokenKind kind = TokenKind::End;
    uint32_t line = 1;
    bool newline_before = false;
    double number = 0;
    Text text;                   // Text, Name, Pattern body
    Text flags;                  // Pattern flags
    std::string_view punctuator; // static text
};

// The whole text as tokens ending with End, or "line N: message".
Checked<std::vector<Token>, std::string> lex(std::string_view source);

// The next n characters read as a hexadecimal number; a leading "+" counts as one of them.
std::optional<uint32_t> parse_hex_digits(const std::vector<char32_t>& chars, size_t& position, size_t n);

// Unicode properties the lexer and the text conversions share.
bool is_white_space(char32_t c);
bool is_name_start(char32_t c);
bool is_name_part(char32_t c);

}  // namespace core::js
