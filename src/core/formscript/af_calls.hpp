// The AF functions as form scripts call them: the arguments read from the call, the rules
// applied to the current event's value, and the event's value and rc set from the result.
#pragma once

#include "core/formscript/host.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace core::formscript {

inline constexpr std::array<std::string_view, 24> af_function_names = {
    "AFNumber_Format", "AFNumber_Keystroke", "AFPercent_Format", "AFPercent_Keystroke", "AFDate_Format",
    "AFDate_FormatEx", "AFDate_Keystroke", "AFDate_KeystrokeEx", "AFTime_Format", "AFTime_FormatEx",
    "AFTime_Keystroke", "AFTime_KeystrokeEx", "AFSpecial_Format", "AFSpecial_Keystroke", "AFSpecial_KeystrokeEx",
    "AFRange_Validate", "AFSimple_Calculate", "AFSimple", "AFMakeNumber", "AFMergeChange", "AFParseDateEx",
    "AFExactMatch", "AFMakeArrayFromList", "AFExtractNums"};

// Nothing for a name that is not one of the 24 AF functions; no argument is read then.
js::ScriptResult<std::optional<js::ScriptValue>> call_af_function(FormHost& host, js::Interpreter& interpreter,
                                                                  std::string_view name,
                                                                  std::vector<js::ScriptValue>& arguments);

}  // namespace core::formscript
