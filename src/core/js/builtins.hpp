// Where the built-in functions and methods plug in. The interpreter core dispatches calls
// of NativeFunction and BuiltinMethod objects through these tables; the built-in library
// (library.hpp) fills them.
#pragma once

#include "core/js/interpreter.hpp"

#include <optional>
#include <span>

namespace core::js {

// A global function, constructor or namespace function, chosen by group and name.
using NativeFunctionBody = ValueResult (*)(Interpreter& interpreter, ScriptHost& host,
                                           std::vector<ScriptValue>& arguments, bool construct);
struct NativeFunctionEntry {
    uint8_t group;
    std::string_view name;
    NativeFunctionBody body;
};
std::span<const NativeFunctionEntry> native_function_table();

// The methods of one receiver class. A handler gives nothing for a name it does not know,
// and the name then goes to the common methods.
using MethodHandler = std::optional<ValueResult> (*)(Interpreter& interpreter, ScriptHost& host,
                                                     std::string_view name, const ScriptValue& receiver,
                                                     std::vector<ScriptValue>& arguments);
struct MethodHandlers {
    MethodHandler number = nullptr;
    MethodHandler string = nullptr;
    MethodHandler array = nullptr;
    MethodHandler function = nullptr;
    MethodHandler date = nullptr;
    MethodHandler regexp = nullptr;
    MethodHandler common = nullptr;
};
const MethodHandlers& method_handlers();

// n copies of a value (texts shared, not copied).
std::vector<ScriptValue> repeat_value(const ScriptValue& value, size_t n);
Text empty_text();

}  // namespace core::js
