// Runs a script in a fresh interpreter and gives the result as text, or "error: " and
// the failure text, as the probe prints it.
#pragma once

#include "core/js/interpreter.hpp"

#include <string>

namespace js_test {

inline std::string result_text(core::js::Interpreter& interpreter, core::js::ScriptHost& host,
                               const std::string& source) {
    auto result = interpreter.run(host, source);
    if (!result) return "error: " + result.error();
    core::js::Interpreter::RunGuard guard(interpreter);
    auto text = core::js::value_to_text(interpreter, host, *result);
    if (!text) return "error: " + core::js::error_text(interpreter, text.error());
    return std::string(text->view());
}

inline std::string run_fresh(const std::string& source) {
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    return result_text(interpreter, host, source);
}

}  // namespace js_test
