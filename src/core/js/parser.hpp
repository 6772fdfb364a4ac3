// The recursive-descent parser: tokens into a ScriptProgram.
#pragma once

#include "core/js/lexer.hpp"
#include "core/js/syntax.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace core::js {

// Parses a whole token list. The stack base and allowance guard the recursion: a text
// nested past the allowance fails with the nesting message instead of overflowing.
std::expected<ScriptProgram, std::string> parse_program(std::vector<Token> tokens, uintptr_t stack_base,
                                                        uint64_t stack_allowance);

// The current machine-stack position, for the nesting guards.
uintptr_t stack_position();

}  // namespace core::js
