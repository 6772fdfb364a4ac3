// The AF functions as form scripts call them: the arguments read from the call, the rules
// applied to the current event's value, and the event's value and rc set from the result.
#pragma once

#include "core/formscript/host.hpp"

#include <string_view>
#include <vector>

namespace core::formscript {

// Nothing for a name that is not one of the 24 AF functions; no argument is read then.
js::ScriptResult<std::optional<js::ScriptValue>> call_af_function(FormHost& host, js::Interpreter& interpreter,
                                                                  std::string_view name,
                                                                  std::vector<js::ScriptValue>& arguments);

}  // namespace core::formscript
