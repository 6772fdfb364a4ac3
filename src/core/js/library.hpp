// The built-in library's pieces: the method handlers of each receiver class, the native
// functions of each group and the number texts the form-script host shares.
#pragma once

#include "core/js/builtins.hpp"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::js {

// The argument at i, undefined past the end.
const ScriptValue& argument_at(const std::vector<ScriptValue>& arguments, size_t i);
// A negative n counts back from len; the result lies in 0..len.
double relative_index(double n, double len);

// Number texts.
std::string number_to_fixed(double x, unsigned digits);
std::string number_to_precision(bool present, unsigned precision, double x);
std::string number_to_exponential(double x, bool present, unsigned digits);
std::string number_to_radix_text(double x, int radix);

// Class handlers; each declines (nullopt) a name it does not know.
std::optional<ValueResult> number_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments);
std::optional<ValueResult> common_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments);
std::optional<ValueResult> function_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                            const ScriptValue& receiver, std::vector<ScriptValue>& arguments);
std::optional<ValueResult> array_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                         const ScriptValue& receiver, std::vector<ScriptValue>& arguments);
std::optional<ValueResult> string_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments);

std::optional<ValueResult> date_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                        const ScriptValue& receiver, std::vector<ScriptValue>& arguments);
std::optional<ValueResult> regexp_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments);

// The String methods that take a pattern.
ValueResult string_split(Interpreter& interpreter, ScriptHost& host, const Text& text,
                         std::vector<ScriptValue>& arguments);
ValueResult string_replace(Interpreter& interpreter, ScriptHost& host, const Text& text,
                           std::vector<ScriptValue>& arguments);
// match and search.
ValueResult pattern_string_method(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                  const Text& text, std::vector<ScriptValue>& arguments);

// The native functions of the global object, Math and the constructors.
std::span<const NativeFunctionEntry> global_function_entries();

// List operations of arrays.
std::optional<size_t> position_of(std::span<const ScriptValue> values, const ScriptValue& searched);
std::optional<size_t> last_position_of(std::span<const ScriptValue> values, const ScriptValue& searched);
ScriptResult<std::vector<ScriptValue>> sort_values(Interpreter& interpreter, ScriptHost& host,
                                                   std::vector<ScriptValue> values, const ScriptValue& comparator);

}  // namespace core::js
