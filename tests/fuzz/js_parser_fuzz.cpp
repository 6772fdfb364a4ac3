// Fuzz target of the script lexer and parser: any input compiles or fails with a text.
// Inputs that compile are run too, under the normal budgets.
#include "core/js/interpreter.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    core::js::Interpreter interpreter;
    core::js::EmptyHost host;
    {
        core::js::Interpreter::RunGuard guard(interpreter);
        auto program = interpreter.compile(text);
        if (!program && program.error().text.empty()) __builtin_trap();
        if (!program) return 0;
    }
    auto result = interpreter.run(host, text);
    if (!result && result.error().text.empty()) __builtin_trap();
    return 0;
}
