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
Checked<ScriptProgram, std::string> parse_program(std::vector<Token> tokens, uintptr_t stack_base,
                                                        uint64_t stack_allowance);

// The current machine-stack position, for the nesting guards.
uintptr_t stack_position();

// How much more stack a nesting level takes in this build: AddressSanitizer's red zones
// make every frame several times larger, so the same allowance would stop a shallow script.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr uint64_t kStackGrowth = 8;
#else
inline constexpr uint64_t kStackGrowth = 1;
#endif

}  // namespace core::js
