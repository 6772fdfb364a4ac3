/*
 * Looks up form fields by name for scripts and carries out the changes scripts make to them. An
 * entry of host.entries is either a real field, which has a PDF object, or a group such as "a"
 * standing for "a.b" and "a.c", which has none. Callers turn a name into an index with
 * find_field_entry and expand it with field_entry_members to reach the real fields. Indices are
 * kept in by_name and field_objects, so entries are appended and never reordered here. Changes go
 * both to the PDF objects and to the records or change notes in the host.
 */
#include "core/formscript/entries.hpp"

#include "core/forms/entries.hpp"
#include "core/formscript/fields.hpp"
#include "core/formscript/objects.hpp"
#include "core/js/convert.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <set>

namespace core::formscript {

namespace {

// Both limits apply to script arrays and cut off further elements without an error.
constexpr std::size_t kMaxNames = 5000;
constexpr std::size_t kMaxItems = 10000;

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// Known names come from the by_name map. Otherwise a name that is a parent of some entry gets a
// group entry of its own, made on first use and remembered, so the table can grow during a lookup.
std::optional<uint32_t> find_field_entry(FormHost& host, std::string_view name) {
    if (auto it = host.by_name.find(std::string(name)); it != host.by_name.end()) return it->second;
    if (name.empty()) return std::nullopt;
    // The dot keeps "tot" from being taken for a parent of "total"; only names like "tot.a" count.
    const std::string prefix = std::string(name) + ".";
    for (const auto& entry : host.entries)
        if (starts_with(entry.name, prefix)) {
            // The index is taken before the push, and the function returns right after it, because
            // push_back may move the entries the loop is walking.
            const auto index = static_cast<uint32_t>(host.entries.size());
            host.entries.push_back({std::string(name), {}, std::nullopt});
            host.by_name.emplace(std::string(name), index);
            return index;
        }
    return std::nullopt;
}

// The script object for an entry is made once and then reused, so a script that asks twice for the
// same field gets the same object and can compare the two with ===.
js::ValueResult field_object(FormHost& host, js::Interpreter& interpreter, uint32_t entry) {
    if (auto it = host.field_objects.find(entry); it != host.field_objects.end()) return it->second;
    auto made = interpreter.alloc_object(js::ScriptObjectKind::Host, js::HostPayload{FieldType, entry});
    if (!made) return std::unexpected(made.error());
    auto value = js::ScriptValue::from_object(*made);
    host.field_objects.emplace(entry, value);
    return value;
}

std::vector<uint32_t> field_entry_members(const std::vector<FieldEntry>& entries, uint32_t entry) {
    if (entry >= entries.size()) return {};
    // A real field stands for itself alone, even if other names begin with its own plus a dot.
    // Only groups are expanded, and groups inside them are left out since they have no object.
    if (entries[entry].object) return {entry};
    std::vector<uint32_t> members;
    const std::string prefix = entries[entry].name + ".";
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (entries[i].object && starts_with(entries[i].name, prefix)) members.push_back(i);
    return members;
}

// Accepts the two ways scripts give a list of fields. Array elements are taken whole, with commas
// and spaces kept, while any other value is read as text and split at commas. A null pointer gives
// an empty list.
js::ScriptResult<std::vector<std::string>> field_names_from_value(FormHost& host, js::Interpreter& interpreter,
                                                                  const js::ScriptValue* value) {
    std::vector<std::string> names;
    if (!value) return names;
    if (value->is_object() && interpreter.object(value->object).kind == js::ScriptObjectKind::Array) {
        auto elements = interpreter.array_slice_at(value->object);
        // A copy is walked because value_text works through the interpreter while the array's
        // storage belongs to it.
        std::vector<js::ScriptValue> copies(elements.begin(),
                                            elements.begin() + static_cast<long>(std::min(elements.size(), kMaxNames)));
        for (const auto& element : copies) {
            auto text = value_text(host, interpreter, element);
            if (!text) return std::unexpected(text.error());
            names.push_back(std::move(*text));
        }
        return names;
    }
    auto text = value_text(host, interpreter, *value);
    if (!text) return std::unexpected(text.error());
    std::string_view rest = *text;
    // Pieces are trimmed and empty ones dropped, so "a, b,,c" gives a, b and c. On the last piece
    // comma is npos, and substr then takes all that is left.
    while (true) {
        auto comma = rest.find(',');
        auto piece = js::trim_white_space(rest.substr(0, comma), true, true);
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

void reset_fields(FormHost& host, const std::vector<std::string>& names, bool exclude) {
    // The names are resolved completely before the loop over entries, since a lookup may append a
    // group. Collecting indices in a set means a field named both directly and through its group
    // is reset once.
    std::set<uint32_t> selected;
    for (const auto& name : names)
        if (auto entry = find_field_entry(host, name))
            for (uint32_t member : field_entry_members(host.entries, *entry)) selected.insert(member);
    for (uint32_t i = 0; i < host.entries.size(); ++i) {
        if (!host.entries[i].object) continue;
        const bool in = selected.contains(i);
        // With no names every field is reset, whatever exclude says. Otherwise exclude false skips
        // the fields outside the set and exclude true skips those inside it. Names that match
        // nothing still count as names, so with exclude false nothing is reset.
        if (!names.empty() && in == exclude) continue;
        const forms::FormField* first = first_widget(host, i);
        if (!first) continue;
        // The default may sit on a parent field, hence the inherited lookup. Without one, check
        // boxes and radio buttons go to "Off" and text and choice fields to empty text; other
        // kinds keep their state.
        std::optional<std::string> dv;
        if (auto entry = forms::inherited_field_entry(host.document, *host.entries[i].object, "/DV"))
            dv = forms::object_text(host.document, entry->value);
        if (std::holds_alternative<forms::kind::CheckBox>(first->kind) ||
            std::holds_alternative<forms::kind::RadioButton>(first->kind))
            set_field_value_text(host, i, dv.value_or("Off"));
        else if (std::holds_alternative<forms::kind::Text>(first->kind) ||
                 std::holds_alternative<forms::kind::Choice>(first->kind))
            set_field_value_text(host, i, dv.value_or(""));
    }
}

std::vector<OptionItem> field_items(const FormHost& host, uint32_t entry) {
    const forms::FormField* first = first_widget(host, entry);
    if (!first) return {};
    if (const auto* choice = std::get_if<forms::kind::Choice>(&first->kind)) return choice->options;
    return {};
}

// Turns a script array into list items. An element may be plain text, used for both parts, or an
// array holding the display text and then the export value. [["Red", "r"], "Blue"] gives the items
// ("r", "Red") and ("Blue", "Blue"). Anything but an array gives no items.
js::ScriptResult<std::vector<OptionItem>> items_from_value(FormHost& host, js::Interpreter& interpreter,
                                                           const js::ScriptValue& value) {
    std::vector<OptionItem> items;
    if (!value.is_object() || interpreter.object(value.object).kind != js::ScriptObjectKind::Array) return items;
    auto elements = interpreter.array_slice_at(value.object);
    std::vector<js::ScriptValue> copies(elements.begin(),
                                        elements.begin() + static_cast<long>(std::min(elements.size(), kMaxItems)));
    for (const auto& element : copies) {
        if (element.is_object() && interpreter.object(element.object).kind == js::ScriptObjectKind::Array &&
            !interpreter.array_slice_at(element.object).empty()) {
            std::vector<js::ScriptValue> pair(interpreter.array_slice_at(element.object).begin(),
                                              interpreter.array_slice_at(element.object).end());
            auto display = value_text(host, interpreter, pair[0]);
            if (!display) return std::unexpected(display.error());
            std::string exported = *display;
            if (pair.size() >= 2) {
                auto text = value_text(host, interpreter, pair[1]);
                if (!text) return std::unexpected(text.error());
                exported = std::move(*text);
            }
            // The order turns round here: scripts put the display text first, while an OptionItem
            // holds the export value first, as Opt in the PDF does.
            items.emplace_back(std::move(exported), std::move(*display));
        } else {
            auto text = value_text(host, interpreter, element);
            if (!text) return std::unexpected(text.error());
            items.emplace_back(*text, *text);
        }
    }
    return items;
}

// Writes the items to the field's Opt entry and to the records of its widgets. Groups and indices
// out of range are ignored.
void set_field_items(FormHost& host, uint32_t entry, const std::vector<OptionItem>& items) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return;
    auto opt = QPDFObjectHandle::newArray();
    for (const auto& [exported, display] : items) {
        // An item whose two parts agree is written as a single string, and only differing parts
        // need the two-element array.
        if (exported == display) {
            opt.appendItem(pdf::string_to_pdf_text(display));
        } else {
            auto pair = QPDFObjectHandle::newArray();
            pair.appendItem(pdf::string_to_pdf_text(exported));
            pair.appendItem(pdf::string_to_pdf_text(display));
            opt.appendItem(pair);
        }
    }
    set_object_entry(host, *host.entries[entry].object, "Opt", opt);
    // field_items reads the widget records, not the PDF, so without this step a script would still
    // see the old list after changing it.
    for (uint32_t position : host.entries[entry].widgets)
        if (position < host.widgets.size())
            if (auto* choice = std::get_if<forms::kind::Choice>(&host.widgets[position].kind)) choice->options = items;
    note_changed_field(host, entry);
}

void set_check_box(FormHost& host, const forms::FormField& record, bool on) {
    // Lists the objects the change may touch: the field, its widgets, the form dictionary and the
    // catalog. A direct AcroForm has no id of its own, but it is stored inside the catalog, which
    // is listed as well.
    std::vector<pdf::ObjectId> ids;
    forms::collect_widgets(host.document, record.field, ids, 0);
    ids.push_back(record.field);
    try {
        auto root = host.document.qpdf().getTrailer().getKey("/Root");
        if (auto acroform = host.document.qpdf().getRoot().getKey("/AcroForm"); acroform.isIndirect())
            ids.push_back(acroform.getObjGen());
        if (root.isIndirect()) ids.push_back(root.getObjGen());
    } catch (const std::exception&) {
        // A catalog that cannot be read cannot be changed by the check box either.
    }
    // The originals have to be remembered before set_checked_state runs, as afterwards the old
    // state would be gone.
    for (const auto& id : ids) remember_original_object(host, id);
    if (auto done = forms::set_checked_state(host.document, record, on); !done) {
        report_script_failure(host.session.problems, host.session.reported, "A check box",
                              pdf::core_error_text(done.error()));
    } else {
        host.outcome.document_changed = true;
    }
    // All widgets of the field are marked as touched, not just the one in record, because they
    // share its value. This happens after a reported failure too.
    if (auto entry = entry_of_object(host, record.field))
        for (const auto& w : entry_widget_records(host, *entry)) add_touched(host, w.widget);
}

}  // namespace core::formscript
