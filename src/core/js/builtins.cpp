// Built-in support: dispatch of built-in functions and methods, eval, key lists.
#include "core/js/builtins.hpp"

#include "core/js/library.hpp"
#include "core/js/text.hpp"

#include <cmath>
#include <unordered_set>

namespace core::js {

namespace {

const MethodHandlers kMethodHandlers{
    .number = number_methods,
    .string = string_methods,
    .array = array_methods,
    .function = function_methods,
    .date = date_methods,
    .regexp = regexp_methods,
    .common = common_methods,
};

}  // namespace

std::span<const NativeFunctionEntry> native_function_table() { return global_function_entries(); }
const MethodHandlers& method_handlers() { return kMethodHandlers; }

std::vector<ScriptValue> repeat_value(const ScriptValue& value, size_t n) { return std::vector<ScriptValue>(n, value); }
Text empty_text() { return Text(); }

ValueResult Interpreter::call_builtin_function(ScriptHost& host, std::string_view name, uint8_t group,
                                               std::vector<ScriptValue> arguments, bool construct) {
    for (const auto& entry : native_function_table())
        if (entry.group == group && entry.name == name) return entry.body(*this, host, arguments, construct);
    return throw_error("TypeError", "\"" + std::string(name) + "\" is not available in this program");
}

ValueResult call_builtin_method(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                const ScriptValue& this_value, std::vector<ScriptValue> arguments) {
    // The handlers run script code; a receiver held in a heap payload could move meanwhile.
    const ScriptValue receiver = this_value;
    const MethodHandlers& h = method_handlers();
    MethodHandler handler = nullptr;
    if (receiver.is_number()) handler = h.number;
    else if (receiver.is_string()) handler = h.string;
    else if (receiver.is_object()) {
        const ScriptObject& o = interpreter.heap[receiver.object];
        switch (o.kind) {
            case ScriptObjectKind::Wrapper: {
                Tag t = std::get<WrapperPayload>(o.payload).value.tag;
                handler = t == Tag::Number ? h.number : t == Tag::String ? h.string : nullptr;
                break;
            }
            case ScriptObjectKind::Array: handler = h.array; break;
            case ScriptObjectKind::Function:
            case ScriptObjectKind::NativeFunction:
            case ScriptObjectKind::BuiltinMethod:
            case ScriptObjectKind::HostMethod:
            case ScriptObjectKind::Bound: handler = h.function; break;
            case ScriptObjectKind::Date: handler = h.date; break;
            case ScriptObjectKind::RegExp: handler = h.regexp; break;
            default: break;
        }
    }
    if (handler)
        if (auto result = handler(interpreter, host, name, receiver, arguments)) return std::move(*result);
    if (h.common)
        if (auto result = h.common(interpreter, host, name, receiver, arguments)) return std::move(*result);
    return interpreter.throw_error("TypeError", "\"" + std::string(name) + "\" cannot be used on this value");
}

ValueResult Interpreter::eval_text(ScriptHost& host, const ScriptValue* argument, uint32_t scope) {
    if (!argument) return ScriptValue::undefined();
    if (!argument->is_string()) return *argument;
    auto program = compile(argument->text.view());
    if (!program) {
        const ScriptFailure& failure = program.error();
        if (failure.kind != ScriptFailure::Kind::Syntax) return stop(failure.text);
        return throw_error("SyntaxError", failure.text);
    }
    // The evaluated program's completion must not leak into the caller's.
    ScriptValue saved = std::exchange(completion, ScriptValue::undefined());
    auto result = exec_program(host, *program, scope);
    completion = std::move(saved);
    return result;
}

ScriptResult<std::vector<ScriptValue>> Interpreter::enumerable_keys(const ScriptValue& value) {
    std::vector<ScriptValue> keys;
    if (value.is_string()) {
        size_t n = char_count(value.text.view());
        for (size_t i = 0; i < n; ++i) keys.push_back(ScriptValue::from_string(std::to_string(i)));
        return keys;
    }
    if (!value.is_object()) return keys;
    if (heap[value.object].kind == ScriptObjectKind::Array) {
        size_t n = heap[value.object].elements().size();
        for (size_t i = 0; i < n; ++i) keys.push_back(ScriptValue::from_string(std::to_string(i)));
    }
    std::unordered_set<std::string_view> listed;
    uint32_t i = value.object;
    for (int n = 0; n < 64 && i != kNone; ++n) {
        if (n > 0)
            if (auto c = charge_steps(keys.size()); !c) return std::unexpected(std::move(c.error()));
        for (const auto& p : heap[i].properties) {
            std::string_view name = p.name.view();
            if (name == "prototype") continue;
            if (n > 0 && listed.contains(name)) continue;
            listed.insert(name);
            keys.push_back(ScriptValue::from_text(p.name));
        }
        i = heap[i].prototype;
    }
    if (auto c = charge_steps(keys.size() / 4); !c) return std::unexpected(std::move(c.error()));
    return keys;
}

}  // namespace core::js
