// The util object's printf: numbers and texts by a C-like format, run under the
// interpreter's step budget and with a cap on the text it builds.
#pragma once

#include "core/js/interpreter.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace core::formscript {

// Up to 4 decimal digits at the cursor, which moves past them; nullopt (cursor kept) when
// there is no digit there.
std::optional<uint32_t> read_digits(const std::vector<char32_t>& chars, size_t& cursor);

inline constexpr size_t printf_output_limit = 1'048'576;
inline constexpr std::string_view printf_too_long = "the text is too long";

// util.printf: directives %[,style][flags][width][.precision]conversion with d, f, s, x
// and %%; the values are consumed in order, Undefined when they run out.
js::ValueResult util_printf(js::Interpreter& interpreter, js::ScriptHost& host, std::string_view format,
                            std::span<const js::ScriptValue> values);

}  // namespace core::formscript
