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

// Whether the value is a Date object.
bool is_date_object(const js::Interpreter& interpreter, const js::ScriptValue& value);

// util.scand: the text read by the picture format as local time (the interpreter's zone),
// the date parts not in the format taken from today there; Null when the text does not match.
js::ValueResult scan_date(js::Interpreter& interpreter, std::string_view text, std::string_view format);

// util.printd: a Date's local time by a picture, or by the number 0 ("D:yyyymmddHHMMss"),
// 1 ("yyyy.mm.dd HH:MM:ss") or any other number ("yyyy/mm/dd HH:MM:ss"); "" for anything
// but a Date with a finite time.
js::ValueResult util_printd(js::Interpreter& interpreter, js::ScriptHost& host, const js::ScriptValue& format,
                            const js::ScriptValue& date);

}  // namespace core::formscript
