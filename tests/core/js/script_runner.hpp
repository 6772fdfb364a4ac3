// Runs a script in a fresh interpreter and gives the result as text, or "error: " and
// the failure text, as the probe prints it.
#pragma once

#include "core/js/interpreter.hpp"

#include <string>

namespace js_test {

inline std::string result_text(core::js::Interpreter& interpreter, core::js::ScriptHost& host,
                               const std::string& source) {
    auto result = interpreter.run(host, source);
    if (!result) return "error: " + result.error().text;
    core::js::Interpreter::RunGuard guard(interpreter);
    auto text = core::js::value_to_text(interpreter, host, *result);
    if (!text) return "error: " + core::js::error_text(interpreter, text.error());
    return std::string(text->view());
}

// Math.round over the doubles where rounding is easy to get wrong, each answer as text with
// the sign of zero shown; builtins_test.cpp holds node's answer and node_compare_test.cpp
// asks node again.
inline constexpr const char* kRoundTable =
    "var xs = [0.49999999999999994, -0.49999999999999994, 0.5, -0.5, 0.5000000000000001, -0.5000000000000001,"
    " 1.5, -1.5, 2.5, -2.5, -0.4, -0, 0, 5e-324, -5e-324, 4503599627370495.5, -4503599627370495.5,"
    " 4503599627370497, 9007199254740991, -9007199254740993, 1.7976931348623157e308, -1.7976931348623157e308,"
    " Infinity, -Infinity, NaN, 2147483647.5, -2147483648.5, 1e15 + 0.5];"
    " var out = []; for (var i = 0; i < xs.length; i++) { var r = Math.round(xs[i]);"
    " out.push(r === 0 ? (1 / r > 0 ? '0' : '-0') : String(r)) } out.join(' ')";

inline std::string run_fresh(const std::string& source) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    return result_text(interpreter, host, source);
}

}  // namespace js_test
