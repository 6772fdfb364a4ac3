/*
 * Answers property reads and writes on the script objects Doc, Field, app, event and util.
 * host_get_property and host_set_property pick a handler by object type; a field is named by its
 * index into host.entries. Reads take their values from the PDF dictionaries, the widget records
 * and the current event, and method names read as HostMethod objects. Writes go back through
 * set_object_entry and the field helpers, which also note what changed. A read that yields
 * nothing, or a write that yields false, means the name is not handled here, while an unexpected
 * result carries a script error.
 */
#include "core/formscript/objects.hpp"

#include "core/base/utf.hpp"
#include "core/forms/entries.hpp"
#include "core/forms/script_call.hpp"
#include "core/formscript/af_calls.hpp"
#include "core/formscript/entries.hpp"
#include "core/formscript/numbers.hpp"
#include "core/js/convert.hpp"
#include "core/js/text.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace core::formscript {

namespace {

using js::ScriptValue;
using Read = js::ScriptResult<std::optional<ScriptValue>>;

// A name in these lists reads as a method object made by method_value, so a script can fetch the
// method before calling it.
constexpr std::array<std::string_view, 6> doc_methods = {"getField", "resetForm", "calculateNow", "print",
                                                       "submitForm", "mailDoc"};
constexpr std::array<std::string_view, 8> app_methods = {"alert",      "beep",     "execMenuItem", "launchURL",
                                                         "mailMsg",    "response", "setInterval",  "setTimeOut"};
constexpr std::array<std::string_view, 4> util_methods = {"printd", "printf", "printx", "scand"};

// The bit counts from 0, whereas the PDF standard numbers flag positions from 1: its position 13,
// Multiline, is bit 12 here.
struct Flag {
    std::string_view name;
    int bit;
};
constexpr std::array<Flag, 12> field_flags = {{{"readonly", 0},          {"required", 1},    {"multiline", 12},
                                               {"password", 13},         {"editable", 18},   {"fileSelect", 20},
                                               {"multipleSelection", 21}, {"doNotSpellCheck", 22},
                                               {"doNotScroll", 23},       {"comb", 24},       {"richText", 25},
                                               {"commitOnSelChange", 26}}};

template <size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The pointer leads into the constant table above, so it stays valid; null means the name is no
// flag.
const Flag* flag_named(std::string_view name) {
    for (const auto& f : field_flags)
        if (f.name == name) return &f;
    return nullptr;
}

// The payload keeps the name and the host type, which is what identifies the method when it is
// called later. The index is 0, since Doc, app and util have no entry to point at.
Read method_value(js::Interpreter& interpreter, std::string_view name, uint32_t type) {
    auto made = interpreter.alloc_object(js::ScriptObjectKind::HostMethod, js::HostMethodPayload{js::Text(name), type, 0});
    if (!made) return std::unexpected(made.error());
    return ScriptValue::from_object(*made);
}

// A missing Info dictionary, a missing key and a value that is no string all give "", so scripts
// see an empty title instead of an error.
std::string info_entry(pdf::PdfDocument& doc, std::string_view key) {
    try {
        auto info = pdf::follow_references(doc.qpdf().getTrailer().getKey("/Info"));
        if (!info.isDictionary()) return {};
        auto value = pdf::follow_references(info.getKey(pdf::pdf_key(key)));
        if (value.isString()) return pdf::pdf_text_to_string(value.getStringValue());
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return {};
}

std::optional<double> number_token(std::string_view token) {
    double v = 0;
    const char* first = token.data();
    // std::from_chars takes a leading "-" but not a "+", so the plus is stepped over.
    if (!token.empty() && token[0] == '+') ++first;
    auto [end, error] = std::from_chars(first, token.data() + token.size(), v);
    // The number must fill the whole token: "12" passes, "12pt" does not.
    if (error != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

double round_to(double x, double scale) {
    if (!std::isfinite(x)) return x;
    double r = std::round(x * scale) / scale;
    // Turns a negative zero into plain 0, so that -0.0000001 does not come out as "-0" further on.
    return r == 0 ? 0 : r;
}

// Looks the key up through inheritance, so a value set on a parent field counts too. An entry
// without an object, a missing key and a value that is no integer all read as 0, which for Ff, Q
// and MaxLen is taken as the default.
int64_t entry_integer(FormHost& host, uint32_t entry, std::string_view key) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return 0;
    auto found = forms::inherited_field_entry(host.document, *host.entries[entry].object, pdf::pdf_key(key));
    if (!found || !found->value.isInteger()) return 0;
    return found->value.getIntValue();
}

std::string entry_text(FormHost& host, uint32_t entry, std::string_view key) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return {};
    auto found = forms::inherited_field_entry(host.document, *host.entries[entry].object, pdf::pdf_key(key));
    return found ? forms::object_text(host.document, found->value) : std::string();
}

std::optional<QPDFObjectHandle> widget_dictionary(FormHost& host, pdf::ObjectId widget) {
    try {
        auto dict = host.document.qpdf().getObject(widget);
        if (dict.isDictionary()) return dict;
    } catch (const std::exception&) {
        // Unreadable counts as no widget.
    }
    return std::nullopt;
}

// Takes the colour from the first widget alone, even when the field has several. Items that are no
// numbers are left out, so the length of the result may differ from that of the array, and an
// empty result reads as transparent.
std::vector<double> widget_colour(FormHost& host, uint32_t entry, std::string_view key) {
    std::vector<double> out;
    const forms::FormField* first = first_widget(host, entry);
    if (!first) return out;
    try {
        auto widget = widget_dictionary(host, first->widget);
        if (!widget) return out;
        auto mk = pdf::follow_references(widget->getKey("/MK"));
        if (!mk.isDictionary()) return out;
        for (auto item : pdf::dict_array(mk, key)) {
            item = pdf::follow_references(item);
            if (item.isInteger() || item.isReal()) out.push_back(item.getNumericValue());
        }
    } catch (const std::exception&) {
        // The numbers read so far.
    }
    return out;
}

// The number of components picks the colour space: one is gray, three RGB, four CMYK. Every other
// count, none included, gives the transparent colour ["T"].
js::ValueResult colour_to_value(js::Interpreter& interpreter, const std::vector<double>& c) {
    std::vector<ScriptValue> values;
    auto n = [&](double x) { return ScriptValue::from_number(round_to(x, 1e6)); };
    if (c.size() == 1)
        values = {ScriptValue::from_str("G"), n(c[0])};
    else if (c.size() == 3)
        values = {ScriptValue::from_str("RGB"), n(c[0]), n(c[1]), n(c[2])};
    else if (c.size() == 4)
        values = {ScriptValue::from_str("CMYK"), n(c[0]), n(c[1]), n(c[2]), n(c[3])};
    else
        values = {ScriptValue::from_str("T")};
    return interpreter.new_array(std::move(values));
}

// Reverse of colour_to_value. An empty result stands for transparent and also for a value that is
// no array, so callers cannot tell the two apart.
js::ScriptResult<std::vector<double>> colour_from_value(FormHost& host, js::Interpreter& interpreter,
                                                        const ScriptValue& value) {
    std::vector<double> out;
    if (!value.is_object() || interpreter.object(value.object).kind != js::ScriptObjectKind::Array) return out;
    // Copied out, so the loop does not lean on the array's own storage while to_number works with
    // the interpreter.
    std::vector<ScriptValue> elements(interpreter.array_slice_at(value.object).begin(),
                                      interpreter.array_slice_at(value.object).end());
    // The length decides, not the space name in element 0, which is never looked at. ["RGB", 1, 0,
    // 0] has four elements and gives three components; ["T"] gives none.
    std::size_t count = elements.size() == 2 ? 1 : elements.size() == 4 ? 3 : elements.size() >= 5 ? 4 : 0;
    for (std::size_t i = 1; i <= count; ++i) {
        auto x = interpreter.to_number(host, elements[i]);
        if (!x) return std::unexpected(x.error());
        out.push_back(*x < 0 ? 0 : *x > 1 ? 1 : *x);
    }
    return out;
}

QPDFObjectHandle colour_component(double x) {
    // Whole values such as 0 and 1 are written as integers. The bound keeps the cast to long long
    // in range, and the finite test keeps infinity and NaN out of it.
    if (std::isfinite(x) && x == std::trunc(x) && std::fabs(x) < 1e9)
        return QPDFObjectHandle::newInteger(static_cast<long long>(x));
    return pdf::single_real(x);
}

// Writes the colour to every widget of the entry, whereas widget_colour reads back the first one.
// An empty colour removes the key, which is how transparent is stored.
void set_widget_colour(FormHost& host, uint32_t entry, std::string_view key, const std::vector<double>& c) {
    for (const auto& record : entry_widget_records(host, entry)) {
        auto widget = widget_dictionary(host, record.widget);
        if (!widget) continue;
        auto old = pdf::follow_references(widget->getKey("/MK"));
        // The change is made on a copy, because several widgets may refer to one indirect MK
        // dictionary and the others must keep their colours. A widget without MK starts from an
        // empty dictionary.
        auto mk = old.isDictionary() ? old.shallowCopy() : QPDFObjectHandle::newDictionary();
        if (old.isDictionary() && old.isIndirect()) mk = QPDFObjectHandle::newDictionary(old.getDictAsMap());
        if (c.empty()) {
            mk.removeKey(pdf::pdf_key(key));
        } else {
            auto array = QPDFObjectHandle::newArray();
            for (double x : c) array.appendItem(colour_component(x));
            mk.replaceKey(pdf::pdf_key(key), array);
        }
        set_object_entry(host, record.widget, "MK", mk);
    }
    note_changed_field(host, entry);
}

// Three decimals for numbers in an appearance string: 0.33333 is written as 0.333.
std::string number_text(double x) { return js::number_to_text(round_to(x, 1000)); }


// Unsigned counterpart of whole_number. Negative numbers and NaN become 0, so a caller that must
// tell -1 from 0 has to test before calling. The upper constant is 2^64, from which on the cast
// would be undefined.
uint64_t unwhole_number(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 1.8446744073709552e19) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::trunc(x));
}

// Charges one step for each full 16 bytes, so a script pays for long texts: 1000 bytes cost 62
// steps, fewer than 16 cost none. A failed charge must be passed on as the script's error.
js::Status charge_value(js::Interpreter& interpreter, std::size_t bytes) { return interpreter.charge_steps(bytes / 16); }

// Method names, the AF functions among them, are tested first and then the data properties. An
// unknown name gives nothing instead of undefined, which leaves the lookup to the caller.
Read doc_property(FormHost& host, js::Interpreter& interpreter, std::string_view name) {
    if (listed(af_function_names, name) || listed(doc_methods, name)) return method_value(interpreter, name, DocType);
    // One table serves two spellings: the Doc property is in lower case, while the PDF key, also
    // used as the property name in the info object, starts with a capital.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> info_keys = {
        {{"title", "Title"}, {"author", "Author"}, {"subject", "Subject"}, {"keywords", "Keywords"},
         {"creator", "Creator"}, {"producer", "Producer"}}};
    for (const auto& [property, key] : info_keys)
        if (name == property) return ScriptValue::from_string(info_entry(host.document, key));
    // Builds a new object on each read, filled with the texts as they are now. Changing its
    // properties does not alter the document.
    if (name == "info") {
        std::vector<std::pair<std::string, ScriptValue>> properties;
        for (const auto& [property, key] : info_keys)
            properties.emplace_back(std::string(key), ScriptValue::from_string(info_entry(host.document, key)));
        auto made = interpreter.new_object_with(std::move(properties));
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "numPages") return ScriptValue::from_number(static_cast<double>(pdf::page_ids(host.document).size()));
    // Stands for the page being worked on: that of the first widget of the event's target, or 0
    // when there is no target or it has no widget.
    if (name == "pageNum") {
        const forms::FormField* first = host.event.target ? first_widget(host, *host.event.target) : nullptr;
        return ScriptValue::from_number(first ? static_cast<double>(first->page) : 0);
    }
    // Entries without an object are names that only group other fields, so they are not counted.
    if (name == "numFields")
        return ScriptValue::from_number(static_cast<double>(
            std::count_if(host.entries.begin(), host.entries.end(), [](const auto& e) { return e.object.has_value(); })));
    if (name == "calculate") return ScriptValue::from_bool(host.session.calculate);
    // From here on the answers are constants. host_set_property accepts writes to zoom, layout,
    // dirty and delay, but a later read still gives these values.
    if (name == "zoom") return ScriptValue::from_number(100);
    if (name == "layout") return ScriptValue::from_str("SinglePage");
    if (name == "dirty") return ScriptValue::from_bool(true);
    if (name == "delay" || name == "external") return ScriptValue::from_bool(false);
    if (name == "filesize") return ScriptValue::from_number(0);
    if (name == "path" || name == "URL" || name == "baseURL" || name == "documentFileName")
        return ScriptValue::from_str("");
    return std::nullopt;
}

// A kind that none of the tests match is reported as "signature", so a new field kind needs its
// own test here.
std::string_view kind_text(const forms::FormField& f) {
    if (std::holds_alternative<forms::kind::Text>(f.kind)) return "text";
    if (std::holds_alternative<forms::kind::CheckBox>(f.kind)) return "checkbox";
    if (std::holds_alternative<forms::kind::RadioButton>(f.kind)) return "radiobutton";
    if (const auto* c = std::get_if<forms::kind::Choice>(&f.kind)) return c->combo ? "combobox" : "listbox";
    if (std::holds_alternative<forms::kind::PushButton>(f.kind)) return "button";
    return "signature";
}

// The entry may have no widget, so first can be null. Each property that uses it then has its own
// answer: type and rect are undefined, value is "" and page is -1.
Read field_property(FormHost& host, js::Interpreter& interpreter, uint32_t entry, std::string_view name) {
    const forms::FormField* first = first_widget(host, entry);
    if (name == "doc") {
        auto made = new_doc_object(interpreter);
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "name") return ScriptValue::from_string(entry < host.entries.size() ? host.entries[entry].name : "");
    if (name == "type") return first ? ScriptValue::from_str(kind_text(*first)) : ScriptValue::undefined();
    if (name == "value" || name == "valueAsString") {
        const std::string text = field_value_text(host, entry);
        // Charged before the text is turned into a script value, so a loop that reads a huge field
        // runs into the step limit.
        if (auto charged = charge_value(interpreter, text.size()); !charged) return std::unexpected(charged.error());
        if (name == "valueAsString") return ScriptValue::from_string(text);
        if (!first) return ScriptValue::from_str("");
        // Button states stay text even when they look like numbers, so a script comparing with the
        // export value "01" does not meet 1.
        if (std::holds_alternative<forms::kind::CheckBox>(first->kind) ||
            std::holds_alternative<forms::kind::RadioButton>(first->kind))
            return ScriptValue::from_string(text);
        // Text and choice values that look like plain numbers become numbers: "007" reads as 7
        // here, while valueAsString keeps "007".
        if (std::holds_alternative<forms::kind::Text>(first->kind) ||
            std::holds_alternative<forms::kind::Choice>(first->kind))
            return value_from_text(text);
        return ScriptValue::from_str("");
    }
    if (name == "defaultValue") return ScriptValue::from_string(entry_text(host, entry, "DV"));
    if (name == "userName") return ScriptValue::from_string(entry_text(host, entry, "TU"));
    if (name == "charLimit") return ScriptValue::from_number(static_cast<double>(entry_integer(host, entry, "MaxLen")));
    if (name == "alignment") {
        auto q = entry_integer(host, entry, "Q");
        return ScriptValue::from_str(q == 1 ? "center" : q == 2 ? "right" : "left");
    }
    // Moves the flag's bit down to position 0: with Ff 4098, which is 4096 + 2, bit 12 gives true
    // for multiline and bit 0 false for readonly.
    if (const Flag* flag = flag_named(name))
        return ScriptValue::from_bool((entry_integer(host, entry, "Ff") >> flag->bit) & 1);
    if (name == "display") return ScriptValue::from_number(field_display(host, entry));
    if (name == "hidden") return ScriptValue::from_bool(field_display(host, entry) == 1);
    if (name == "print") {
        int d = field_display(host, entry);
        // Display 0 is visible and 3 is hidden on screen but printed; 1 and 2 do not print.
        return ScriptValue::from_bool(d == 0 || d == 3);
    }
    if (name == "bgColor" || name == "fillColor") {
        auto made = colour_to_value(interpreter, widget_colour(host, entry, "BG"));
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "borderColor" || name == "strokeColor") {
        auto made = colour_to_value(interpreter, widget_colour(host, entry, "BC"));
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "textColor") {
        auto made = colour_to_value(interpreter, read_default_appearance(host, entry).colour);
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "textSize") return ScriptValue::from_number(read_default_appearance(host, entry).font_size);
    if (name == "page") return ScriptValue::from_number(first ? static_cast<double>(first->page) : -1);
    if (name == "rect") {
        if (!first) return ScriptValue::undefined();
        // Scripts get the upper left corner and then the lower right one, so x0 10, y0 20, x1 110,
        // y1 40 reads as [10, 40, 110, 20].
        const auto& r = first->rect;
        auto made = interpreter.new_array({ScriptValue::from_number(r.x0), ScriptValue::from_number(r.y1),
                                           ScriptValue::from_number(r.x1), ScriptValue::from_number(r.y0)});
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "exportValues") {
        std::vector<ScriptValue> values;
        // One text per widget, in the order of the records, so equal states appear more than once.
        for (const auto& record : entry_widget_records(host, entry)) values.push_back(ScriptValue::from_string(record.on_state));
        auto made = interpreter.new_array(std::move(values));
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "numItems" || name == "currentValueIndices") {
        auto items = field_items(host, entry);
        // Both properties build the full item list, so even numItems pays by its length, one step
        // per four items.
        if (auto charged = interpreter.charge_steps(items.size() / 4); !charged) return std::unexpected(charged.error());
        if (name == "numItems") return ScriptValue::from_number(static_cast<double>(items.size()));
        const std::string value = field_value_text(host, entry);
        // Compares the first text of each item with the field's value. The first match wins when
        // items repeat, and -1 means that the value is not in the list.
        auto it = std::find_if(items.begin(), items.end(), [&](const auto& item) { return item.first == value; });
        return ScriptValue::from_number(it == items.end() ? -1 : static_cast<double>(it - items.begin()));
    }
    return std::nullopt;
}

// Reads from the one event held in the host. The value is handed back as the script value it is,
// so a number set by a script stays a number.
Read event_property(FormHost& host, js::Interpreter& interpreter, std::string_view name) {
    const FormEvent& ev = host.event;
    if (name == "name") return ScriptValue::from_string(ev.name);
    if (name == "type") return ScriptValue::from_string(ev.type);
    if (name == "value") return ev.value;
    if (name == "rc") return ScriptValue::from_bool(ev.rc);
    if (name == "willCommit") return ScriptValue::from_bool(ev.will_commit);
    if (name == "target") {
        // An event without a target field, such as one of the document itself, has the Doc object
        // as its target.
        auto made = ev.target ? field_object(host, interpreter, *ev.target) : new_doc_object(interpreter);
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "targetName")
        return ScriptValue::from_string(ev.target && *ev.target < host.entries.size() ? host.entries[*ev.target].name
                                                                                      : std::string());
    if (name == "source") {
        if (!ev.source) return ScriptValue::null();
        auto made = field_object(host, interpreter, *ev.source);
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "change" || name == "changeEx") return ScriptValue::from_str("");
    // Both ends of the selection lie behind the last character, as with a caret at the end of the
    // text. Code points are counted, not bytes, so a two-byte "é" counts once.
    if (name == "selStart" || name == "selEnd") {
        auto text = value_text(host, interpreter, ev.value);
        if (!text) return std::unexpected(text.error());
        return ScriptValue::from_number(static_cast<double>(base::decode_utf8_as_written(*text).size()));
    }
    if (name == "commitKey") return ScriptValue::from_number(1);
    if (name == "shift" || name == "modifier" || name == "fieldFull") return ScriptValue::from_bool(false);
    return std::nullopt;
}

// Needs no host, as each answer is a constant or a method object. Scripts that test the viewer's
// type or version before going on get the same answers for every document.
Read app_property(js::Interpreter& interpreter, std::string_view name) {
    if (listed(app_methods, name)) return method_value(interpreter, name, AppType);
    if (name == "viewerType" || name == "viewerVariation") return ScriptValue::from_str("Reader");
    if (name == "viewerVersion" || name == "formsVersion") return ScriptValue::from_number(11);
    if (name == "platform") return ScriptValue::from_str("WIN");
    if (name == "language") return ScriptValue::from_str("ENU");
    if (name == "numPlugIns") return ScriptValue::from_number(0);
    if (name == "calculate" || name == "focusRect" || name == "runtimeHighlight") return ScriptValue::from_bool(true);
    return std::nullopt;
}

js::ScriptResult<bool> field_write(FormHost& host, js::Interpreter& interpreter, uint32_t entry, std::string_view name,
                                   const ScriptValue& value);

// An entry without an object is a parent name, and a write to it goes to each field below. The
// test on done catches errors alone: a member's false for an unknown name is dropped, so a group
// write reports true.
js::ScriptResult<bool> set_field_property(FormHost& host, js::Interpreter& interpreter, uint32_t entry,
                                          std::string_view name, const ScriptValue& value) {
    if (entry < host.entries.size() && host.entries[entry].object)
        return field_write(host, interpreter, entry, name, value);
    for (uint32_t member : field_entry_members(host.entries, entry))
        if (auto done = field_write(host, interpreter, member, name, value); !done) return done;
    return true;
}

// The entry must exist and have an object, since the first line dereferences it;
// set_field_property sees to that for a direct write. Conversions that can fail come before the
// change, so an error leaves the field as it was.
js::ScriptResult<bool> field_write(FormHost& host, js::Interpreter& interpreter, uint32_t entry, std::string_view name,
                                   const ScriptValue& value) {
    const pdf::ObjectId field = *host.entries[entry].object;
    if (const Flag* flag = flag_named(name)) {
        // Starts from the flags in force, inherited ones included, and stores the whole number on
        // the field itself. The other flags thus survive: clearing multiline in 4098 leaves 2,
        // still required.
        auto ff = entry_integer(host, entry, "Ff");
        if (to_boolean(value))
            ff |= int64_t(1) << flag->bit;
        else
            ff &= ~(int64_t(1) << flag->bit);
        set_object_entry(host, field, "Ff", QPDFObjectHandle::newInteger(ff));
        for (const auto& record : entry_widget_records(host, entry)) add_touched(host, record.widget);
        return true;
    }
    if (name == "value") {
        std::string text;
        // An array sets the field to its first element. An empty array, null and undefined all
        // clear the value.
        if (value.is_object() && interpreter.object(value.object).kind == js::ScriptObjectKind::Array) {
            auto elements = interpreter.array_slice_at(value.object);
            if (!elements.empty()) {
                // Copied, so that value_text does not work on a reference into the array's
                // storage.
                ScriptValue element = elements[0];
                if (!element.is_nullish()) {
                    auto t = value_text(host, interpreter, element);
                    if (!t) return std::unexpected(t.error());
                    text = std::move(*t);
                }
            }
        } else if (!value.is_nullish()) {
            auto t = value_text(host, interpreter, value);
            if (!t) return std::unexpected(t.error());
            text = std::move(*t);
        }
        // The old text counts as well as the new one, and the charge comes before the write, so
        // running out of steps leaves the value unchanged.
        if (auto charged = interpreter.charge_steps((field_value_text(host, entry).size() + text.size()) / 16);
            !charged)
            return std::unexpected(charged.error());
        set_field_value_text(host, entry, text);
        return true;
    }
    if (name == "print") {
        const bool on = to_boolean(value);
        int d = field_display(host, entry);
        // Switches between visible (0) and not printed (2). The other states are passed through as
        // they are, so setting print on a hidden field does not make it appear.
        set_field_display(host, entry, on && d == 2 ? 0 : !on && d == 0 ? 2 : d);
        return true;
    }
    if (name == "hidden") {
        // Clearing hidden gives display 0, visible and printed, even if the field was set to no
        // print before.
        set_field_display(host, entry, to_boolean(value) ? 1 : 0);
        return true;
    }
    if (name == "display") {
        auto x = interpreter.to_number(host, value);
        if (!x) return std::unexpected(x.error());
        // Cut to a whole number first, so 1.9 hides the field and NaN counts as 0.
        set_field_display(host, entry, whole_number(*x));
        return true;
    }
    if (name == "bgColor" || name == "fillColor" || name == "borderColor" || name == "strokeColor") {
        auto c = colour_from_value(host, interpreter, value);
        if (!c) return std::unexpected(c.error());
        set_widget_colour(host, entry, name == "bgColor" || name == "fillColor" ? "BG" : "BC", *c);
        return true;
    }
    if (name == "textColor") {
        auto c = colour_from_value(host, interpreter, value);
        if (!c) return std::unexpected(c.error());
        // write_default_appearance writes gray and RGB colours, so CMYK is converted: [0, 1, 1, 0]
        // becomes red, 1 0 0, and with black at 0.5 it becomes 0.5 0 0. The new list is fully
        // computed before the assignment, so reading through k is sound.
        if (c->size() == 4) {
            const auto& k = *c;
            *c = {(1 - k[0]) * (1 - k[3]), (1 - k[1]) * (1 - k[3]), (1 - k[2]) * (1 - k[3])};
        }
        // Text has no transparent colour to store, so ["T"] or a value that is no colour array
        // changes nothing, yet the name counts as handled.
        if (c->empty()) return true;
        auto da = read_default_appearance(host, entry);
        da.colour = *c;
        write_default_appearance(host, entry, da);
        return true;
    }
    if (name == "textSize") {
        auto x = interpreter.to_number(host, value);
        if (!x) return std::unexpected(x.error());
        auto da = read_default_appearance(host, entry);
        // Held to 0 to 1000. In an appearance string, size 0 asks the viewer to fit the text size
        // to the field.
        da.font_size = *x < 0 ? 0 : *x > 1000 ? 1000 : *x;
        write_default_appearance(host, entry, da);
        return true;
    }
    if (name == "charLimit") {
        auto x = interpreter.to_number(host, value);
        if (!x) return std::unexpected(x.error());
        // The bounds are applied to the double before the conversion. NaN passes both tests and
        // becomes 0 in whole_number; 12.7 becomes 12.
        double limited = *x < 0 ? 0 : *x > 1'000'000 ? 1'000'000 : *x;
        set_object_entry(host, field, "MaxLen", QPDFObjectHandle::newInteger(whole_number(limited)));
        return true;
    }
    if (name == "alignment") {
        auto t = value_text(host, interpreter, value);
        if (!t) return std::unexpected(t.error());
        // The reverse of the read in field_property; any text other than "center" and "right" sets
        // 0, which is left.
        int q = *t == "center" ? 1 : *t == "right" ? 2 : 0;
        set_object_entry(host, field, "Q", QPDFObjectHandle::newInteger(q));
        note_changed_field(host, entry);
        return true;
    }
    if (name == "defaultValue" || name == "userName") {
        auto t = value_text(host, interpreter, value);
        if (!t) return std::unexpected(t.error());
        set_object_entry(host, field, name == "defaultValue" ? "DV" : "TU", pdf::string_to_pdf_text(*t));
        return true;
    }
    if (name == "currentValueIndices") {
        auto x = interpreter.to_number(host, value);
        if (!x) return std::unexpected(x.error());
        auto items = field_items(host, entry);
        uint64_t position = unwhole_number(*x);
        // Sets the value to the first text of the chosen item, the same text the read compares. A
        // position past the end changes nothing and still counts as handled.
        if (position < items.size()) set_field_value_text(host, entry, items[position].first);
        return true;
    }
    return false;
}

}  // namespace

bool to_boolean(const ScriptValue& value) { return js::truthy(value); }

// Conversion may fail with a script error. The text is copied into a std::string, so the caller
// does not depend on the interpreter's own text.
js::ScriptResult<std::string> value_text(FormHost& host, js::Interpreter& interpreter, const ScriptValue& value) {
    auto text = js::value_to_text(interpreter, host, value);
    if (!text) return std::unexpected(text.error());
    return std::string(text->view());
}

// plain_number sets the limits: "12.50" becomes 12.5, while "", "1e5" and "1,5" stay text.
ScriptValue value_from_text(std::string_view text) {
    if (auto x = plain_number(text)) return ScriptValue::from_number(*x);
    return ScriptValue::from_str(text);
}

// Splits the appearance string into a size, a colour and the remaining tokens. Colour operators
// are taken out of tokens, so that the writer can add the new colour at the end without leaving
// the old one. For "/Helv 12 Tf 0 0 1 rg" the size is 12, the colour 0 0 1 and the tokens are
// /Helv 12 Tf.
DefaultAppearance read_default_appearance(FormHost& host, uint32_t entry) {
    std::string da;
    try {
        std::optional<QPDFObjectHandle> value;
        if (entry < host.entries.size() && host.entries[entry].object)
            if (auto found = forms::inherited_field_entry(host.document, *host.entries[entry].object, "/DA");
                found && found->value.isString())
                value = found->value;
        // The form's common string stands in when neither the field nor a parent has one, or when
        // what was found is no string.
        if (!value)
            if (auto acroform = acroform_dictionary(host.document))
                if (auto form_da = pdf::follow_references(acroform->getKey("/DA")); form_da.isString())
                    value = form_da;
        if (value) da = pdf::pdf_text_to_string(value->getStringValue());
    } catch (const std::exception&) {
        // No default appearance: the defaults below stand.
    }
    DefaultAppearance out;
    std::vector<std::string> pending;
    std::vector<std::string> split;
    std::string current;
    for (char32_t ch : base::decode_utf8_as_written(da)) {
        if (forms::is_unicode_space(ch)) {
            if (!current.empty()) split.push_back(std::move(current));
            // A string that was moved from has no defined content, so it is emptied before it
            // collects the next token.
            current.clear();
            // Caps the work on a long string at 64 tokens; what follows is not read.
            if (split.size() == 64) break;
        } else {
            base::append_utf8_unchecked(current, ch);
        }
    }
    if (!current.empty() && split.size() < 64) split.push_back(std::move(current));
    for (const auto& token : split) {
        // Empty tokens are never stored, so there is a first character to look at.
        char c = token[0];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            // Operands come before their operator, so numbers wait here until the operator tells
            // what they are for.
            pending.push_back(token);
        } else if (token == "g" || token == "k" || token == "rg") {
            // A later colour operator replaces an earlier one, as it would when the string is
            // carried out.
            out.colour.clear();
            for (const auto& p : pending)
                if (auto v = number_token(p)) out.colour.push_back(*v);
            pending.clear();
        } else {
            // The size is the operand right before Tf; without one, or with an unreadable one, it
            // is 0. The operands are also kept in tokens, where the writer finds the size to
            // replace.
            if (token == "Tf") out.font_size = pending.empty() ? 0 : number_token(pending.back()).value_or(0);
            out.tokens.insert(out.tokens.end(), pending.begin(), pending.end());
            pending.clear();
            out.tokens.push_back(token);
        }
    }
    return out;
}

// Counterpart of read_default_appearance: callers read, change the size or colour, and pass the
// result back. An entry without an object is left alone.
void write_default_appearance(FormHost& host, uint32_t entry, const DefaultAppearance& appearance) {
    if (entry >= host.entries.size() || !host.entries[entry].object) return;
    auto tokens = appearance.tokens;
    const std::string size = number_text(appearance.font_size);
    auto tf = std::find(tokens.begin(), tokens.end(), "Tf");
    // The size sits one token before Tf, so Tf must exist and not come first. Otherwise the token
    // list is replaced by a plain Helvetica setting with the wanted size.
    if (tf == tokens.end() || tf == tokens.begin())
        tokens = {"/Helv", size, "Tf"};
    else
        *(tf - 1) = size;
    std::string text;
    for (const auto& t : tokens) text += (text.empty() ? "" : " ") + t;
    const auto& c = appearance.colour;
    if (c.size() == 1) text += " " + number_text(c[0]) + " g";
    if (c.size() == 3) text += " " + number_text(c[0]) + " " + number_text(c[1]) + " " + number_text(c[2]) + " rg";
    const pdf::ObjectId field = *host.entries[entry].object;
    set_object_entry(host, field, "DA", QPDFObjectHandle::newString(text));
    for (const auto& record : entry_widget_records(host, entry)) {
        // When field and widget are one object, the string was stored just above. A separate
        // widget is rewritten only if it has its own DA, which would otherwise hide the field's
        // new one.
        if (record.widget == field) continue;
        if (auto widget = widget_dictionary(host, record.widget); widget && widget->hasKey("/DA"))
            set_object_entry(host, record.widget, "DA", QPDFObjectHandle::newString(text));
    }
    note_changed_field(host, entry);
}

// Turns the annotation flags of the first widget into the script's display number: 0 visible, 1
// hidden, 2 not printed, 3 printed but not shown. No widget or no flags gives 2, since the print
// flag is then not set.
int field_display(const FormHost& host, uint32_t entry) {
    const forms::FormField* first = first_widget(host, entry);
    if (!first) return 2;
    try {
        auto widget = host.document.qpdf().getObject(first->widget);
        if (!widget.isDictionary()) return 2;
        auto f = widget.getKey("/F");
        if (!f.isInteger()) return 2;
        auto bits = f.getIntValue();
        // The order matters: hidden overrides the rest, and the no-view bit (32) is tested before
        // print (4), because display 3 is stored with both.
        if (bits & 2) return 1;
        if (bits & 32) return 3;
        if (bits & 4) return 0;
    } catch (const std::exception&) {
        // Unreadable flags count as visible.
    }
    return 2;
}

// Applies to each widget of each member, so a parent name changes all the fields below it. Numbers
// other than 1, 2 and 3 act as 0.
void set_field_display(FormHost& host, uint32_t entry, int64_t display) {
    for (uint32_t member : field_entry_members(host.entries, entry))
        for (const auto& record : entry_widget_records(host, member)) {
            auto widget = widget_dictionary(host, record.widget);
            if (!widget) continue;
            auto f = widget->getKey("/F");
            const long long old = f.isInteger() ? f.getIntValue() : 0;
            // Clears just the three bits that display controls and keeps the others. Old flags
            // 132, which is 128 + 4, become 130 for display 1: hidden, with 128 still set.
            long long bits = old & ~(2LL | 4LL | 32LL);
            if (display == 1)
                bits |= 2;
            else if (display == 3)
                bits |= 32 | 4;
            else if (display != 2)
                bits |= 4;
            // Widgets whose flags stay the same are neither written nor noted as touched.
            if (bits != old) {
                set_object_entry(host, record.widget, "F", QPDFObjectHandle::newInteger(bits));
                add_touched(host, record.widget);
            }
        }
}

// Each call allocates a new object that holds no more than its type; the document's data is read
// from the host at each property access.
js::ValueResult new_doc_object(js::Interpreter& interpreter) {
    auto made = interpreter.alloc_object(js::ScriptObjectKind::Host, js::HostPayload{DocType, 0});
    if (!made) return std::unexpected(made.error());
    return ScriptValue::from_object(*made);
}

// The index matters for fields alone, where it is the entry's position; the other types have one
// object each. An unknown type is treated like an unknown name.
js::ScriptResult<std::optional<ScriptValue>> host_get_property(FormHost& host, js::Interpreter& interpreter,
                                                               uint32_t type, uint32_t index, std::string_view name) {
    switch (type) {
        case DocType: return doc_property(host, interpreter, name);
        case FieldType: return field_property(host, interpreter, index, name);
        case AppType: return app_property(interpreter, name);
        case EventType: return event_property(host, interpreter, name);
        case UtilType:
            if (listed(util_methods, name)) return method_value(interpreter, name, UtilType);
            return std::nullopt;
        default: return std::nullopt;
    }
}

// True means that the name was taken care of, even if the write had no effect; false leaves it to
// the caller. Writes to app and util objects fall through to false.
js::ScriptResult<bool> host_set_property(FormHost& host, js::Interpreter& interpreter, uint32_t type, uint32_t index,
                                         std::string_view name, const ScriptValue& value) {
    if (type == DocType) {
        // Accepted and dropped, so scripts that set the view do not fail.
        if (name == "zoom" || name == "zoomType" || name == "layout" || name == "dirty" || name == "delay")
            return true;
        if (name == "pageNum") {
            auto x = interpreter.to_number(host, value);
            if (!x) return std::unexpected(x.error());
            // Tested first because unwhole_number would turn -1 or NaN into page 0. A position
            // past the last page is ignored, and 2.7 asks for page 2, counted from 0.
            if (*x >= 0) {
                uint64_t n = unwhole_number(*x);
                if (n < pdf::page_ids(host.document).size())
                    push_request(host, {ViewerRequest::Kind::GoToPage, {}, static_cast<std::size_t>(n)});
            }
            return true;
        }
        if (name == "calculate") {
            // Kept in the session, where doc_property reads it back.
            host.session.calculate = to_boolean(value);
            return true;
        }
        return false;
    }
    if (type == FieldType) return set_field_property(host, interpreter, index, name, value);
    if (type == EventType) {
        if (name == "rc") {
            host.event.rc = to_boolean(value);
            return true;
        }
        if (name == "value") {
            // Stored without conversion, so a later read of event.value returns the same kind of
            // value.
            host.event.value = value;
            return true;
        }
        // These three may be assigned but the value is not kept; event_property goes on answering
        // from the event's text. Other names, target among them, are not handled.
        return name == "change" || name == "selStart" || name == "selEnd";
    }
    return false;
}

}  // namespace core::formscript
