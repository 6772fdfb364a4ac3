// Reading a script that is exactly one call of a function with simple arguments, the way
// the standard form functions are written into field actions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::forms {

struct ScriptNumeric {
    double value = 0;
    friend bool operator==(const ScriptNumeric& a, const ScriptNumeric& b) { return a.value == b.value; }
};
struct ScriptString {
    std::string text;
    friend bool operator==(const ScriptString&, const ScriptString&) = default;
};
struct ScriptBoolean {
    bool value = false;
    friend bool operator==(const ScriptBoolean&, const ScriptBoolean&) = default;
};
struct ScriptStringList {
    std::vector<std::string> items;
    friend bool operator==(const ScriptStringList&, const ScriptStringList&) = default;
};

// Equality compares numbers as doubles: a NaN equals nothing and 0 equals -0.
using ScriptArgument = std::variant<ScriptNumeric, ScriptString, ScriptBoolean, ScriptStringList>;

struct ScriptCall {
    std::string name;
    std::vector<ScriptArgument> arguments;
};

// The characters of a script and a read position that the pieces below move forward.
struct ScriptCursor {
    std::u32string chars;
    std::size_t pos = 0;
};

// Nothing unless the whole text is one call (an optional ";" after it). Texts longer than
// 65536 bytes are refused unread.
std::optional<ScriptCall> parse_script_call(std::string_view script);

std::string read_script_token(ScriptCursor& cursor);
std::optional<std::string> read_script_string(ScriptCursor& cursor);
std::optional<std::vector<std::string>> read_script_string_list(ScriptCursor& cursor, char32_t closing);
bool expect_open_paren(ScriptCursor& cursor);

// Unicode White_Space.
bool is_unicode_space(char32_t c);

}  // namespace core::forms
