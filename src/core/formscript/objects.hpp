// The host objects' properties: what scripts read of Doc, Field, app, event and util, and
// what their writes change in the event, the session and the document.
#pragma once

#include "core/formscript/host.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace core::formscript {

js::ScriptResult<std::optional<js::ScriptValue>> host_get_property(FormHost& host, js::Interpreter& interpreter,
                                                                   uint32_t type, uint32_t index,
                                                                   std::string_view name);
// False: not handled, the interpreter keeps the value as an own property.
js::ScriptResult<bool> host_set_property(FormHost& host, js::Interpreter& interpreter, uint32_t type, uint32_t index,
                                         std::string_view name, const js::ScriptValue& value);

bool to_boolean(const js::ScriptValue& value);
// A value's text through the interpreter (toString of objects may run and fail).
js::ScriptResult<std::string> value_text(FormHost& host, js::Interpreter& interpreter, const js::ScriptValue& value);
// A Number when the trimmed text is a plain decimal number (at most 30 characters after the
// sign), else the text as given.
js::ScriptValue value_from_text(std::string_view text);

struct DefaultAppearance {
    std::vector<std::string> tokens;  // all but the colour operators and their operands
    std::vector<double> colour;       // the last colour operator's operands
    double font_size = 0;
};
DefaultAppearance read_default_appearance(FormHost& host, uint32_t entry);
void write_default_appearance(FormHost& host, uint32_t entry, const DefaultAppearance& appearance);

// 0 visible, 1 hidden, 2 no print, 3 no view.
int field_display(const FormHost& host, uint32_t entry);
void set_field_display(FormHost& host, uint32_t entry, int64_t display);

js::ValueResult new_doc_object(js::Interpreter& interpreter);

}  // namespace core::formscript
