/*
 * Answers the method calls that scripts make on the document, field, app, console and util
 * objects. host_call_method picks a handler by object type, and the handler compares the name
 * against those it knows. Arguments go through argument and text_argument, which accept both
 * positional calls and a single object with named properties. Handlers convert their arguments
 * before making their own change or queuing their request, so a failed conversion returns its
 * error with neither done. Printing, navigation, mail and alerts are queued on the host as
 * requests or messages, and the script continues at once with an undefined or computed answer.
 */
#include "core/formscript/methods.hpp"

#include "core/forms/entries.hpp"
#include "core/formscript/af_calls.hpp"
#include "core/formscript/entries.hpp"
#include "core/formscript/fields.hpp"
#include "core/formscript/format.hpp"
#include "core/formscript/objects.hpp"
#include "core/formscript/util.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <cmath>
#include <limits>

namespace core::formscript {

namespace {

using js::ScriptValue;
using Call = js::ScriptResult<std::optional<ScriptValue>>;

// Turns a script number into an index without an out-of-range cast, which C++ leaves undefined.
// NaN, zero and negatives give 0, fractions are cut (2.9 gives 2), and values from 2^64 up,
// including infinity, give the largest uint64_t. Callers that treat negatives as "last" must test
// the sign before calling this.
uint64_t saturating_index(double x) {
    if (std::isnan(x) || x <= 0) return 0;
    if (x >= 1.8446744073709552e19) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(std::trunc(x));
}

// The argument at the position, or an undefined value when fewer were passed. The fallback is
// static because a reference is returned and has to outlive the call.
const ScriptValue& at(const std::vector<ScriptValue>& arguments, std::size_t i) {
    static const ScriptValue undefined;
    return i < arguments.size() ? arguments[i] : undefined;
}

// Reads the first argument by position as an index, without looking for named properties. A
// missing argument means 0; a failing number conversion is passed on as the error.
js::ScriptResult<uint64_t> index_argument(FormHost& host, js::Interpreter& interpreter,
                                          const std::vector<ScriptValue>& arguments) {
    if (arguments.empty()) return 0;
    auto x = interpreter.to_number(host, arguments[0]);
    if (!x) return std::unexpected(x.error());
    return saturating_index(*x);
}

// The answer for a method that was handled but has no result. It differs from std::nullopt, with
// which the handlers say that they have no method of that name.
Call undefined_result() { return ScriptValue::undefined(); }

Call get_field(FormHost& host, js::Interpreter& interpreter, const std::vector<ScriptValue>& arguments) {
    auto name = text_argument(host, interpreter, arguments, 0, "cName");
    if (!name) return std::unexpected(name.error());
    // Charged before the lookup, so a script that calls getField in a loop uses up its step budget
    // even when the names exist.
    if (auto charged = interpreter.charge_steps(4); !charged) return std::unexpected(charged.error());
    if (auto entry = find_field_entry(host, *name)) {
        auto object = field_object(host, interpreter, *entry);
        if (!object) return std::unexpected(object.error());
        return *object;
    }
    // A miss costs extra in proportion to the form's size: with 1,600 entries it adds 100 steps,
    // with fewer than 16 it adds none. The script then gets null instead of an error, so it can
    // test for a missing field.
    if (auto charged = interpreter.charge_steps(host.entries.size() / 16); !charged)
        return std::unexpected(charged.error());
    return ScriptValue::null();
}

Call doc_method(FormHost& host, js::Interpreter& interpreter, std::string_view name,
                std::vector<ScriptValue>& arguments) {
    using K = ViewerRequest::Kind;
    // The comma operator queues the request first and then yields the undefined result; the same
    // one-line form is used for the other calls without arguments.
    if (name == "print") return push_request(host, {K::Print}), undefined_result();
    if (name == "getURL") {
        auto url = text_argument(host, interpreter, arguments, 0, "cURL");
        if (!url) return std::unexpected(url.error());
        push_request(host, {K::OpenWebPage, *url});
        return undefined_result();
    }
    if (name == "saveAs") return push_request(host, {K::NamedAction, "SaveAs"}), undefined_result();
    if (name == "mailDoc" || name == "mailForm") return push_request(host, {K::MailForm}), undefined_result();
    if (name == "getField") return get_field(host, interpreter, arguments);
    if (name == "closeDoc") return push_request(host, {K::NamedAction, "Close"}), undefined_result();
    if (name == "toString") return ScriptValue::from_str("[object Doc]");
    if (name == "resetForm") {
        auto fields = argument(host, interpreter, arguments, 0, "aFields");
        if (!fields) return std::unexpected(fields.error());
        std::vector<std::string> names;
        // Null or a missing argument leaves the name list empty. An array such as ["a", "b"]
        // arrives here whole, because argument does not take arrays for named-argument objects.
        if (!fields->is_nullish()) {
            auto list = field_names_from_value(host, interpreter, &*fields);
            if (!list) return std::unexpected(list.error());
            names = std::move(*list);
        }
        reset_fields(host, names, false);
        return undefined_result();
    }
    if (name == "submitForm") {
        auto url = text_argument(host, interpreter, arguments, 0, "cURL");
        if (!url) return std::unexpected(url.error());
        push_request(host, submit_request(*url));
        return undefined_result();
    }
    if (name == "getPageBox" || name == "getPageRotation") {
        // Both methods share the page lookup below. getPageBox takes the box name first and the
        // page second, while getPageRotation has the page as its first argument, read by position.
        // Without a page number both use page 0.
        uint64_t page = 0;
        std::string box;
        if (name == "getPageBox") {
            auto b = text_argument(host, interpreter, arguments, 0, "cBox");
            if (!b) return std::unexpected(b.error());
            box = std::move(*b);
            auto n = argument(host, interpreter, arguments, 1, "nPage");
            if (!n) return std::unexpected(n.error());
            if (!n->is_undefined()) {
                auto x = interpreter.to_number(host, *n);
                if (!x) return std::unexpected(x.error());
                page = saturating_index(*x);
            }
        } else {
            auto n = index_argument(host, interpreter, arguments);
            if (!n) return std::unexpected(n.error());
            page = *n;
        }
        auto pages = pdf::page_ids(host.document);
        // Must come before pages[page] is read, also because a document without pages fails here
        // even for page 0. A rotation query past the end answers 0, whereas a box query throws an
        // Error that the script can catch.
        if (page >= pages.size()) {
            if (name == "getPageRotation") return ScriptValue::from_number(0);
            return std::unexpected(js::ScriptError::thrown(interpreter.new_error("Error", "there is no such page")));
        }
        auto geometry = pdf::page_geometry(host.document, pages[page]);
        if (name == "getPageRotation") return ScriptValue::from_number(geometry.rotation);
        // "Media" and "Bleed" select the media box; other names, including an empty one, select
        // the crop box.
        const pdf::Rect& r = box == "Media" || box == "Bleed" ? geometry.media_box : geometry.crop_box;
        // The script gets the corners in the order x0, y1, x1, y0, so a box from (0, 0) to (612,
        // 792) reads as [0, 792, 612, 0].
        auto made = interpreter.new_array({ScriptValue::from_number(r.x0), ScriptValue::from_number(r.y1),
                                           ScriptValue::from_number(r.x1), ScriptValue::from_number(r.y0)});
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    if (name == "calculateNow") return host.recalculate(interpreter, std::nullopt), undefined_result();
    if (name == "gotoNamedDest") {
        auto dest = text_argument(host, interpreter, arguments, 0, "cName");
        if (!dest) return std::unexpected(dest.error());
        // A name that leads to no page queues nothing, and the script sees the same undefined
        // result as for a found one.
        if (auto page = named_destination_page(host.document, QPDFObjectHandle::newString(*dest)))
            push_request(host, {K::GoToPage, {}, *page});
        return undefined_result();
    }
    if (name == "getNthFieldName") {
        auto n = index_argument(host, interpreter, arguments);
        if (!n) return std::unexpected(n.error());
        // Counts the entries that have a field object and passes over name-prefix groups. seen
        // goes up just for those, because && evaluates the increment only after entry.object
        // holds. With a group "a" followed by fields "a.b" and "a.c", index 1 gives "a.c"; an
        // index past the last field gives an empty string.
        uint64_t seen = 0;
        for (const auto& entry : host.entries)
            if (entry.object && seen++ == *n) return ScriptValue::from_string(entry.name);
        return ScriptValue::from_str("");
    }
    if (name == "getPageNumWords") return ScriptValue::from_number(0);
    // These names are accepted and do nothing. Returning undefined instead of std::nullopt keeps
    // them known as methods, so scripts that call them can go on.
    if (name == "addScript" || name == "setAction" || name == "exportAsFDF" || name == "importAnFDF" ||
        name == "exportAsXFDF" || name == "exportAsText" || name == "importAnXFDF" || name == "syncAnnotScan" ||
        name == "setPageAction")
        return undefined_result();
    return std::nullopt;
}

// Charges the step budget for one pass over the field's option list: a list of 1,000 items costs
// 1,004 steps.
js::Status item_charge(FormHost& host, js::Interpreter& interpreter, uint32_t entry) {
    return interpreter.charge_steps(4 + field_items(host, entry).size());
}

// Runs a method of the field or group at position entry in the host's entries. Several methods
// take a widget or item position as their first argument, so it is converted once at the top.
Call field_method(FormHost& host, js::Interpreter& interpreter, uint32_t entry, std::string_view name,
                  std::vector<ScriptValue>& arguments) {
    // Stays 0 without arguments, so methods that read a position then mean the first one. The
    // conversion runs before the name is examined, so an argument whose conversion throws ends the
    // call whichever method was meant. Text such as an item name becomes NaN, which insertItemAt
    // ignores.
    double leading = 0;
    if (!arguments.empty()) {
        auto x = interpreter.to_number(host, arguments[0]);
        if (!x) return std::unexpected(x.error());
        leading = *x;
    }
    if (name == "setLock" || name == "setFocus" || name == "setAction" || name == "buttonSetIcon" ||
        name == "buttonSetCaption" || name == "buttonImportIcon" || name == "browseForFileToSubmit" ||
        name == "signatureSetSeedValue")
        return undefined_result();
    if (name == "toString") return ScriptValue::from_str("[object Field]");
    if (name == "getArray") {
        std::vector<ScriptValue> objects;
        // A group yields one field object per member that field_entry_members lists; the first
        // failure ends the call and no array is made.
        for (uint32_t member : field_entry_members(host.entries, entry)) {
            auto object = field_object(host, interpreter, member);
            if (!object) return std::unexpected(object.error());
            objects.push_back(*object);
        }
        auto made = interpreter.new_array(std::move(objects));
        if (!made) return std::unexpected(made.error());
        return *made;
    }
    const bool item_method = name == "setItems" || name == "getItemAt" || name == "clearItems" ||
                             name == "insertItemAt" || name == "deleteItemAt";
    // The five item methods read or rewrite the option list, so its current length is paid for
    // before any of them starts.
    if (item_method)
        if (auto charged = item_charge(host, interpreter, entry); !charged) return std::unexpected(charged.error());
    if (name == "setItems") {
        std::vector<OptionItem> items;
        if (!arguments.empty()) {
            auto read = items_from_value(host, interpreter, arguments[0]);
            if (!read) return std::unexpected(read.error());
            items = std::move(*read);
        }
        // The new list is paid for separately, since the charge above covered the old one. This
        // has to stay ahead of set_field_items so that a spent budget leaves the field's items as
        // they were. Without arguments the list is empty and the field loses its items.
        if (auto charged = interpreter.charge_steps(items.size()); !charged) return std::unexpected(charged.error());
        set_field_items(host, entry, items);
        return undefined_result();
    }
    if (name == "getItemAt") {
        auto items = field_items(host, entry);
        // Has to come first, since items.size() - 1 below would wrap around for an empty list.
        if (items.empty()) return ScriptValue::from_str("");
        // A negative index means the last item and one that is too large is clamped to it. With
        // three items, -1 and 7 both give position 2, 1.8 gives 1 and NaN gives 0.
        std::size_t position = std::isnan(leading) ? 0
                               : leading < 0       ? items.size() - 1
                                                   : std::min<uint64_t>(saturating_index(leading), items.size() - 1);
        // The export value is the default; a second argument that converts to false asks for the
        // display text. Each item pair holds the export value first and the display text second.
        const bool exported = arguments.size() < 2 || to_boolean(arguments[1]);
        return ScriptValue::from_string(exported ? items[position].first : items[position].second);
    }
    if (name == "clearItems") return set_field_items(host, entry, {}), undefined_result();
    if (name == "insertItemAt") {
        auto display = text_argument(host, interpreter, arguments, 0, "cName");
        if (!display) return std::unexpected(display.error());
        auto exported_value = argument(host, interpreter, arguments, 1, "cExport");
        if (!exported_value) return std::unexpected(exported_value.error());
        // The display text doubles as the export value unless the script passes one that is
        // neither null nor undefined.
        std::string exported = *display;
        if (!exported_value->is_nullish()) {
            auto t = value_text(host, interpreter, *exported_value);
            if (!t) return std::unexpected(t.error());
            exported = std::move(*t);
        }
        auto index_value = argument(host, interpreter, arguments, 2, "nIdx");
        if (!index_value) return std::unexpected(index_value.error());
        auto items = field_items(host, entry);
        std::size_t position = 0;
        if (!index_value->is_undefined()) {
            auto x = interpreter.to_number(host, *index_value);
            if (!x) return std::unexpected(x.error());
            // A negative index appends, and one past the end is clamped to the end. With three
            // items, -1 and 9 insert at position 3, and 1 inserts before the second item. A
            // missing index keeps position 0, the front, and NaN ends there as well.
            position = *x < 0 ? items.size() : std::min<uint64_t>(saturating_index(*x), items.size());
        }
        items.insert(items.begin() + static_cast<long>(position), {exported, *display});
        set_field_items(host, entry, items);
        return undefined_result();
    }
    if (name == "deleteItemAt") {
        auto items = field_items(host, entry);
        // No argument or a negative one removes the last item. For an empty list the position is
        // set to 0 to avoid wrapping below zero, and the range check then rejects it. Unlike in
        // getItemAt, an index that is too large is not clamped: deleting item 5 of 3 changes
        // nothing.
        uint64_t position = arguments.empty() || leading < 0 ? (items.empty() ? 0 : items.size() - 1)
                                                               : saturating_index(leading);
        if (position < items.size()) {
            items.erase(items.begin() + static_cast<long>(position));
            set_field_items(host, entry, items);
        }
        return undefined_result();
    }
    if (name == "isBoxChecked" || name == "isDefaultChecked") {
        auto records = entry_widget_records(host, entry);
        uint64_t position = saturating_index(leading);
        // The position selects one widget of the field, such as one button of a radio group; past
        // the last widget the answer is false.
        if (position >= records.size()) return ScriptValue::from_bool(false);
        std::string compared;
        if (name == "isBoxChecked") {
            // A box counts as checked when the field's value equals the widget's own on-state. If
            // two radio buttons have the on-states "A" and "B" and the value is "B", position 1 is
            // checked and position 0 is not.
            compared = field_value_text(host, entry);
        } else if (entry < host.entries.size() && host.entries[entry].object) {
            // The default value may sit on a parent field, so it is looked up with inheritance.
            // Groups have no field object and skip the lookup.
            if (auto dv = forms::inherited_field_entry(host.document, *host.entries[entry].object, "/DV"))
                compared = forms::object_text(host.document, dv->value);
        }
        return ScriptValue::from_bool(records[position].on_state == compared);
    }
    if (name == "checkThisBox") {
        auto records = entry_widget_records(host, entry);
        uint64_t position = saturating_index(leading);
        if (position < records.size()) {
            // A missing second argument means check the box. The change is noted for the whole
            // entry afterwards, and a position past the last widget neither sets nor notes
            // anything.
            set_check_box(host, records[position], arguments.size() < 2 || to_boolean(arguments[1]));
            note_field_change(host, entry);
        }
        return undefined_result();
    }
    if (name == "buttonGetCaption") {
        // Null for an entry without widgets, so it is tested before its object is fetched.
        const forms::FormField* first = first_widget(host, entry);
        if (!first) return ScriptValue::from_str("");
        // The file's objects may be missing, of the wrong type or unreadable, and qpdf reports
        // some of that by throwing. Each such case ends in an empty caption, so a damaged button
        // does not stop the script.
        try {
            auto widget = host.document.qpdf().getObject(first->widget);
            if (!widget.isDictionary()) return ScriptValue::from_str("");
            auto mk = pdf::follow_references(widget.getKey("/MK"));
            if (!mk.isDictionary() || !mk.hasKey("/CA")) return ScriptValue::from_str("");
            return ScriptValue::from_string(forms::object_text(host.document, mk.getKey("/CA")));
        } catch (const std::exception&) {
            return ScriptValue::from_str("");
        }
    }
    return std::nullopt;
}

Call app_method(FormHost& host, js::Interpreter& interpreter, std::string_view name,
                std::vector<ScriptValue>& arguments) {
    using K = ViewerRequest::Kind;
    if (name == "beep" || name == "beginPriv" || name == "endPriv" || name == "clearTimeOut" ||
        name == "clearInterval")
        return undefined_result();
    if (name == "alert") {
        auto message = text_argument(host, interpreter, arguments, 0, "cMsg");
        if (!message) return std::unexpected(message.error());
        auto type = argument(host, interpreter, arguments, 2, "nType");
        if (!type) return std::unexpected(type.error());
        // No dialog waits for the user: the answer is worked out from nType alone. Types of 2 or
        // more answer 4; smaller ones, NaN and a missing type answer 1.
        double result = 1;
        if (!type->is_undefined()) {
            auto x = interpreter.to_number(host, *type);
            if (!x) return std::unexpected(x.error());
            result = *x >= 2 ? 4 : 1;
        }
        // Queued after nType has been converted, so a call that fails on its type leaves no
        // message behind.
        push_message(host, std::move(*message));
        return ScriptValue::from_number(result);
    }
    // These would need an answer from the user while the script runs; null tells the script that
    // there is none.
    if (name == "response" || name == "popUpMenu" || name == "popUpMenuEx") return ScriptValue::null();
    if (name == "goBack") return push_request(host, {K::NamedAction, "GoBack"}), undefined_result();
    if (name == "goForward") return push_request(host, {K::NamedAction, "GoForward"}), undefined_result();
    if (name == "mailMsg") return push_request(host, {K::MailForm}), undefined_result();
    if (name == "launchURL") {
        auto url = text_argument(host, interpreter, arguments, 0, "cURL");
        if (!url) return std::unexpected(url.error());
        push_request(host, {K::OpenWebPage, *url});
        return undefined_result();
    }
    if (name == "execMenuItem") {
        auto item = text_argument(host, interpreter, arguments, 0, "cMenuItem");
        if (!item) return std::unexpected(item.error());
        // "Print" gets the same request kind as the document's print method; other item names are
        // passed on unchanged as named actions.
        push_request(host, *item == "Print" ? ViewerRequest{K::Print} : ViewerRequest{K::NamedAction, *item});
        return undefined_result();
    }
    // The script still gets a fresh object that it can store and later hand to clearTimeOut or
    // clearInterval, which ignore their arguments.
    if (name == "setTimeOut" || name == "setInterval") {
        // Nothing is scheduled: a timer would run scripts outside any event.
        auto made = interpreter.alloc_object(js::ScriptObjectKind::Ordinary, std::monostate{});
        if (!made) return std::unexpected(made.error());
        return ScriptValue::from_object(*made);
    }
    // Hands the given function back unchanged, so the script can call the result like the
    // original. It uses at because argument would look for a named property on a lone function
    // object.
    if (name == "trustedFunction") return at(arguments, 0);
    return std::nullopt;
}

Call util_method(FormHost& host, js::Interpreter& interpreter, std::string_view name,
                 std::vector<ScriptValue>& arguments) {
    if (name == "scand") {
        auto format = text_argument(host, interpreter, arguments, 0, "cFormat");
        if (!format) return std::unexpected(format.error());
        auto text = text_argument(host, interpreter, arguments, 1, "cDate");
        if (!text) return std::unexpected(text.error());
        // The script passes the format before the date text, while scan_date takes the text first.
        auto date = scan_date(interpreter, *text, *format);
        if (!date) return std::unexpected(date.error());
        return *date;
    }
    if (name == "printf") {
        auto format = text_argument(host, interpreter, arguments, 0, "cFormat");
        if (!format) return std::unexpected(format.error());
        // A view of the arguments after the format, empty when there are none. It points into the
        // caller's vector, which therefore has to stay unchanged while util_printf uses it.
        std::span<const ScriptValue> values;
        if (arguments.size() > 1) values = std::span<const ScriptValue>(arguments).subspan(1);
        auto text = util_printf(interpreter, host, *format, values);
        if (!text) return std::unexpected(text.error());
        return *text;
    }
    if (name == "printd") {
        // Read with argument instead of text_argument, so util_printd receives the format as the
        // script's own value, for instance still a number.
        auto format = argument(host, interpreter, arguments, 0, "cFormat");
        if (!format) return std::unexpected(format.error());
        auto date = argument(host, interpreter, arguments, 1, "oDate");
        if (!date) return std::unexpected(date.error());
        auto text = util_printd(interpreter, host, *format, *date);
        if (!text) return std::unexpected(text.error());
        return *text;
    }
    if (name == "printx") {
        auto format = text_argument(host, interpreter, arguments, 0, "cFormat");
        if (!format) return std::unexpected(format.error());
        auto source = text_argument(host, interpreter, arguments, 1, "cSource");
        if (!source) return std::unexpected(source.error());
        return ScriptValue::from_string(util_printx(*format, *source));
    }
    return std::nullopt;
}

}  // namespace

// Finds an argument in either calling style. With alert({cMsg: "Hi", nType: 2}) the lone object is
// searched by name, so cMsg gives "Hi" and nType gives 2 although the call has one argument.
// Arrays, dates and host objects such as fields are values in their own right and stay positional.
// Reading a property can run script code and fail, hence the result type.
js::ValueResult argument(FormHost& host, js::Interpreter& interpreter, const std::vector<ScriptValue>& arguments,
                         std::size_t position, std::string_view name) {
    if (arguments.size() == 1 && arguments[0].is_object()) {
        auto kind = interpreter.object(arguments[0].object).kind;
        if (kind != js::ScriptObjectKind::Array && kind != js::ScriptObjectKind::Date &&
            kind != js::ScriptObjectKind::Host)
            return interpreter.get_member(host, arguments[0], js::PropertyKey::from_text(js::Text(name)));
    }
    return at(arguments, position);
}

// Null and missing arguments become an empty string and not the words "null" or "undefined". A
// method that needs to tell a missing argument from an empty text has to use argument instead.
js::ScriptResult<std::string> text_argument(FormHost& host, js::Interpreter& interpreter,
                                            const std::vector<ScriptValue>& arguments, std::size_t position,
                                            std::string_view name) {
    auto value = argument(host, interpreter, arguments, position, name);
    if (!value) return std::unexpected(value.error());
    if (value->is_nullish()) return std::string();
    return value_text(host, interpreter, *value);
}

// The entry point for method calls on host objects. The index matters just for fields, where it is
// the position in the host's entries. An empty optional means that the object has no such method.
js::ScriptResult<std::optional<ScriptValue>> host_call_method(FormHost& host, js::Interpreter& interpreter,
                                                              uint32_t type, uint32_t index, std::string_view name,
                                                              std::vector<ScriptValue>& arguments) {
    switch (type) {
        case DocType:
            // The document is the global object, so the AF functions are called as its methods.
            // This prefix test runs first, so a document method whose name begins with "AF" would
            // not reach doc_method.
            if (name.size() >= 2 && name.substr(0, 2) == "AF") return call_af_function(host, interpreter, name, arguments);
            return doc_method(host, interpreter, name, arguments);
        case FieldType: return field_method(host, interpreter, index, name, arguments);
        case AppType: return app_method(host, interpreter, name, arguments);
        // Console calls succeed with undefined whatever the method name, and their arguments are
        // dropped.
        case ConsoleType: return ScriptValue::undefined();
        case UtilType: return util_method(host, interpreter, name, arguments);
        // The event object ends up here: it has properties but no methods.
        default: return std::nullopt;
    }
}

}  // namespace core::formscript
