// The host objects' methods: Doc, Field, app and util calls, and the arguments they read by
// position or by name.
#pragma once

#include "core/formscript/host.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core::formscript {

// Nothing: not handled, the interpreter goes on with its own lookup.
js::ScriptResult<std::optional<js::ScriptValue>> host_call_method(FormHost& host, js::Interpreter& interpreter,
                                                                  uint32_t type, uint32_t index, std::string_view name,
                                                                  std::vector<js::ScriptValue>& arguments);

// The argument at the position, or the named property when the only argument is a plain
// object (named arguments).
js::ValueResult argument(FormHost& host, js::Interpreter& interpreter, const std::vector<js::ScriptValue>& arguments,
                         std::size_t position, std::string_view name);
// The same as text; missing, undefined and null read as "".
js::ScriptResult<std::string> text_argument(FormHost& host, js::Interpreter& interpreter,
                                            const std::vector<js::ScriptValue>& arguments, std::size_t position,
                                            std::string_view name);

}  // namespace core::formscript
