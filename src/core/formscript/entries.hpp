// Finding fields by name, the Field objects scripts hold, resetting fields, the option items
// of list and combo boxes, and check boxes, all through the form-script host.
#pragma once

#include "core/formscript/host.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace core::formscript {

using OptionItem = std::pair<std::string, std::string>;  // (export text, display text)

// An exact full name, or a prefix of full names for which a group entry is made.
std::optional<uint32_t> find_field_entry(FormHost& host, std::string_view name);
// The one Field object of the entry for the life of the host.
js::ValueResult field_object(FormHost& host, js::Interpreter& interpreter, uint32_t entry);
// The entry itself, or for a group every field whose name starts with the group's and a dot.
std::vector<uint32_t> field_entry_members(const std::vector<FieldEntry>& entries, uint32_t entry);
// An Array's first 5,000 texts, or a text split at commas with the pieces trimmed.
js::ScriptResult<std::vector<std::string>> field_names_from_value(FormHost& host, js::Interpreter& interpreter,
                                                                  const js::ScriptValue* value);
void reset_fields(FormHost& host, const std::vector<std::string>& names, bool exclude);
std::vector<OptionItem> field_items(const FormHost& host, uint32_t entry);
js::ScriptResult<std::vector<OptionItem>> items_from_value(FormHost& host, js::Interpreter& interpreter,
                                                           const js::ScriptValue& value);
void set_field_items(FormHost& host, uint32_t entry, const std::vector<OptionItem>& items);
// Switches the record's field on or off; a failure becomes a problem message.
void set_check_box(FormHost& host, const forms::FormField& record, bool on);

}  // namespace core::formscript
