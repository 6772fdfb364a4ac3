// Property access: keys, the read order, the built-in method tables and stores.
#include "core/js/convert.hpp"
#include "core/js/interpreter.hpp"
#include "core/js/text.hpp"

#include <algorithm>
#include <cmath>

namespace core::js {

namespace {

constexpr const char* kObjectMethods[] = {"hasOwnProperty", "toString", "toLocaleString", "valueOf"};
constexpr const char* kNumberMethods[] = {"toFixed", "toString", "toPrecision", "toExponential", "valueOf",
                                          "toLocaleString"};
constexpr const char* kStringMethods[] = {
    "charAt", "charCodeAt", "indexOf", "lastIndexOf", "substring", "substr", "slice", "split", "replace",
    "match", "search", "toUpperCase", "toLowerCase", "toLocaleUpperCase", "toLocaleLowerCase", "trim",
    "trimLeft", "trimRight", "trimStart", "trimEnd", "concat", "localeCompare", "startsWith", "endsWith",
    "includes", "repeat", "padStart", "padEnd", "toString", "valueOf"};
constexpr const char* kArrayMethods[] = {"push", "pop", "shift", "unshift", "join", "slice", "splice",
                                         "concat", "reverse", "sort", "indexOf", "lastIndexOf", "forEach",
                                         "map", "filter", "some", "every", "reduce", "toString"};
constexpr const char* kFunctionMethods[] = {"call", "apply", "bind"};
constexpr const char* kDateMethods[] = {
    "getTime", "valueOf", "getTimezoneOffset", "getFullYear", "getYear", "getMonth", "getDate", "getDay",
    "getHours", "getMinutes", "getSeconds", "getMilliseconds", "getUTCFullYear", "getUTCMonth", "getUTCDate",
    "getUTCDay", "getUTCHours", "getUTCMinutes", "getUTCSeconds", "getUTCMilliseconds", "setTime",
    "setFullYear", "setYear", "setMonth", "setDate", "setHours", "setMinutes", "setSeconds", "setMilliseconds",
    "setUTCFullYear", "setUTCMonth", "setUTCDate", "setUTCHours", "setUTCMinutes", "setUTCSeconds",
    "setUTCMilliseconds", "toString", "toDateString", "toTimeString", "toISOString", "toJSON", "toUTCString",
    "toGMTString", "toLocaleDateString", "toLocaleTimeString", "toLocaleString"};
constexpr const char* kRegExpMethods[] = {"test", "exec", "toString"};

template <size_t N>
const char* find_in(const char* const (&table)[N], std::string_view name) {
    for (const char* m : table)
        if (name == m) return m;
    return nullptr;
}

bool is_function_kind(ScriptObjectKind k) {
    return k == ScriptObjectKind::Function || k == ScriptObjectKind::NativeFunction ||
           k == ScriptObjectKind::BuiltinMethod || k == ScriptObjectKind::HostMethod || k == ScriptObjectKind::Bound;
}

bool is_index_text(std::string_view t) {
    if (t.empty() || t.size() > 9) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return t.size() == 1 || t[0] != '0';
}

}  // namespace

const char* Interpreter::builtin_method_table(const ScriptValue& receiver, std::string_view name) const {
    enum Table { Object, Number, String, Array, Function, Date, RegExp, None };
    Table first = Object;
    bool common = true;
    switch (receiver.tag) {
        case Tag::Undefined:
        case Tag::Null: return nullptr;
        case Tag::Boolean: break;
        case Tag::Number: first = Number, common = false; break;
        case Tag::String: first = String, common = false; break;
        case Tag::Object: {
            uint32_t i = receiver.object;
            const ScriptObject& o = heap[i];
            if (i == array_prototype) first = Array, common = false;
            else if (i == string_prototype) first = String, common = false;
            else if (i == number_prototype) first = Number, common = false;
            else if (i == date_prototype) first = Date, common = false;
            else if (i == regexp_prototype) first = RegExp, common = false;
            else if (i == function_prototype) first = Function, common = false;
            else if (o.kind == ScriptObjectKind::Array) first = Array;
            else if (is_function_kind(o.kind)) first = Function;
            else if (o.kind == ScriptObjectKind::Date) first = Date;
            else if (o.kind == ScriptObjectKind::RegExp) first = RegExp;
            else if (o.kind == ScriptObjectKind::Wrapper) {
                Tag t = std::get<WrapperPayload>(o.payload).value.tag;
                if (t == Tag::Number) first = Number;
                else if (t == Tag::String) first = String;
            }
            break;
        }
    }
    const char* found = nullptr;
    switch (first) {
        case Number: found = find_in(kNumberMethods, name); break;
        case String: found = find_in(kStringMethods, name); break;
        case Array: found = find_in(kArrayMethods, name); break;
        case Function: found = find_in(kFunctionMethods, name); break;
        case Date: found = find_in(kDateMethods, name); break;
        case RegExp: found = find_in(kRegExpMethods, name); break;
        case Object: return find_in(kObjectMethods, name);
        case None: break;
    }
    if (found || !common) return found;
    return find_in(kObjectMethods, name);
}

ScriptResult<PropertyKey> Interpreter::to_property_key(ScriptHost& host, const ScriptValue& value) {
    if (value.is_number()) {
        double n = value.number;
        if (n >= 0 && n < 1e9 && n == std::floor(n)) return PropertyKey::from_index(uint32_t(n));
    }
    if (value.is_string() && is_index_text(value.text.view()))
        return PropertyKey::from_index(uint32_t(std::stoul(std::string(value.text.view()))));
    auto text = value_to_text(*this, host, value);
    if (!text) return std::unexpected(std::move(text.error()));
    if (is_index_text(text->view())) return PropertyKey::from_index(uint32_t(std::stoul(std::string(text->view()))));
    return PropertyKey::from_text(std::move(*text));
}

// Own properties of the object and its prototypes, at most 64 objects.
ScriptResult<std::optional<ScriptValue>> Interpreter::chain_lookup(const ScriptValue& receiver,
                                                                   std::string_view name) const {
    uint32_t i = receiver.object;
    for (int n = 0; n < 64 && i != kNone; ++n) {
        const ScriptObject& o = heap[i];
        if (auto p = o.find_own(name)) return std::optional<ScriptValue>(o.properties[*p].value);
        i = o.prototype;
    }
    return std::optional<ScriptValue>();
}

ScriptResult<std::optional<ScriptValue>> Interpreter::get_property(ScriptHost& host, const ScriptValue& receiver,
                                                                   const PropertyKey& key) {
    if (receiver.is_nullish())
        return throw_error("TypeError", "cannot read \"" + property_key_text(key) + "\" of " +
                                            (receiver.tag == Tag::Null ? "null" : "undefined"));
    std::string key_text_storage;
    auto key_text = [&]() -> std::string_view {
        if (!key.is_index) return key.text.view();
        if (key_text_storage.empty()) key_text_storage = std::to_string(key.index);
        return key_text_storage;
    };
    const Text* text = nullptr;
    if (receiver.is_string()) text = &receiver.text;
    else if (receiver.is_object() && heap[receiver.object].kind == ScriptObjectKind::Wrapper) {
        const auto& w = std::get<WrapperPayload>(heap[receiver.object].payload).value;
        if (w.is_string()) text = &w.text;
    }
    if (text) {
        std::string_view t = text->view();
        bool ascii = is_ascii(t);
        if (auto c = charge_steps(t.size() >> (ascii ? 10 : 6)); !c) return std::unexpected(std::move(c.error()));
        if (!key.is_index && key.text == "length") return std::optional(ScriptValue::from_number(double(char_count(t))));
        if (key.is_index) {
            size_t from = char_to_byte_offset(t, key.index);
            if (from >= t.size()) return std::optional<ScriptValue>();
            size_t to = char_to_byte_offset(t, size_t(key.index) + 1);
            return std::optional(ScriptValue::from_str(t.substr(from, to - from)));
        }
    }
    uint32_t type_prototype = kNone;
    if (receiver.is_object()) {
        uint32_t index = receiver.object;
        ScriptObjectKind kind = heap[index].kind;
        switch (kind) {
            case ScriptObjectKind::Array: {
                const auto& elements = heap[index].elements();
                if (key.is_index) {
                    if (key.index < elements.size()) return std::optional(elements[key.index]);
                    return std::optional<ScriptValue>();
                }
                if (key.text == "length") return std::optional(ScriptValue::from_number(double(elements.size())));
                break;
            }
            case ScriptObjectKind::Function:
                if (!key.is_index) {
                    const auto& f = std::get<FunctionPayload>(heap[index].payload);
                    const FunctionDef& def = f.program->functions[f.function];
                    if (key.text == "name") return std::optional(ScriptValue::from_text(def.name));
                    if (key.text == "length") return std::optional(ScriptValue::from_number(double(def.params.size())));
                    if (key.text == "prototype") {
                        if (const ScriptValue* p = heap[index].get_own("prototype")) return std::optional(*p);
                        auto made = alloc_object(ScriptObjectKind::Ordinary, std::monostate{});
                        if (!made) return std::unexpected(std::move(made.error()));
                        heap[index].set_own(Text("prototype"), ScriptValue::from_object(*made));
                        return std::optional(ScriptValue::from_object(*made));
                    }
                }
                break;
            case ScriptObjectKind::RegExp:
                if (!key.is_index) {
                    const auto& r = *std::get<std::shared_ptr<RegExpRecord>>(heap[index].payload);
                    if (key.text == "source") return std::optional(ScriptValue::from_text(r.source));
                    if (key.text == "global") return std::optional(ScriptValue::from_bool(r.global));
                    if (key.text == "ignoreCase") return std::optional(ScriptValue::from_bool(r.ignore_case));
                    if (key.text == "multiline") return std::optional(ScriptValue::from_bool(r.multiline));
                    if (key.text == "lastIndex") return std::optional(ScriptValue::from_number(r.last_index));
                }
                break;
            default: break;
        }
        auto own = chain_lookup(receiver, key_text());
        if (!own || *own) return own;
        if (kind == ScriptObjectKind::Host) {
            const auto& h = std::get<HostPayload>(heap[index].payload);
            auto answer = host.get_property(*this, h.type, h.index, key_text());
            if (!answer || *answer) return answer;
        }
        switch (heap[index].kind) {
            case ScriptObjectKind::Array: type_prototype = array_prototype; break;
            case ScriptObjectKind::Date: type_prototype = date_prototype; break;
            case ScriptObjectKind::RegExp: type_prototype = regexp_prototype; break;
            case ScriptObjectKind::Wrapper: {
                Tag t = std::get<WrapperPayload>(heap[index].payload).value.tag;
                type_prototype = t == Tag::Number ? number_prototype : t == Tag::String ? string_prototype : object_prototype;
                break;
            }
            default:
                type_prototype = is_function_kind(heap[index].kind) ? function_prototype : object_prototype;
        }
    } else if (receiver.is_number()) {
        type_prototype = number_prototype;
    } else if (receiver.is_string()) {
        type_prototype = string_prototype;
    }
    if (type_prototype != kNone) {
        auto found = chain_lookup(ScriptValue::from_object(type_prototype), key_text());
        if (!found || *found) return found;
    }
    if (receiver.is_object()) return chain_lookup(ScriptValue::from_object(object_prototype), key_text());
    return std::optional<ScriptValue>();
}

ValueResult Interpreter::get_member(ScriptHost& host, const ScriptValue& receiver, const PropertyKey& key) {
    auto found = get_property(host, receiver, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) return std::move(**found);
    if (key.is_index) return ScriptValue::undefined();
    const char* method = builtin_method_table(receiver, key.text.view());
    if (!method) return ScriptValue::undefined();
    auto made = alloc_object(ScriptObjectKind::BuiltinMethod, MethodPayload{method});
    if (!made) return std::unexpected(std::move(made.error()));
    return ScriptValue::from_object(*made);
}

Status Interpreter::resize_array(uint32_t index, uint64_t length) {
    if (length > 0x100000) return stop(kTooMuchMemory);
    size_t old = heap[index].elements().size();
    if (length > old)
        if (auto c = charge_memory(16 * (length - old)); !c) return c;
    heap[index].elements().resize(size_t(length));
    return {};
}

Status Interpreter::put_value(ScriptHost& host, const Reference& reference, ScriptValue value, uint32_t scope) {
    if (reference.is_name) return assign_variable(host, scope, reference.name, std::move(value));
    const ScriptValue& base = reference.base;
    const PropertyKey& key = reference.key;
    if (base.is_nullish())
        return throw_error("TypeError",
                           "cannot set \"" + property_key_text(key) + "\" of something that does not exist");
    if (!base.is_object()) return {};
    uint32_t index = base.object;
    ScriptObjectKind kind = heap[index].kind;
    if (kind == ScriptObjectKind::RegExp && !key.is_index && key.text == "lastIndex") {
        auto& r = *std::get<std::shared_ptr<RegExpRecord>>(heap[index].payload);
        double n = value.is_number() && value.number > 0 ? std::trunc(value.number) : 0;
        r.last_index = std::min(n, 18446744073709551615.0);
        return {};
    }
    if (kind == ScriptObjectKind::Host) {
        std::string name = property_key_text(key);
        if (auto p = heap[index].find_own(name)) {
            heap[index].properties[*p].value = std::move(value);
            return {};
        }
        const auto h = std::get<HostPayload>(heap[index].payload);
        auto handled = host.set_property(*this, h.type, h.index, name, value);
        if (!handled) return std::unexpected(std::move(handled.error()));
        if (*handled) return {};
        if (heap[index].set_own(Text(name), std::move(value))) return charge_memory(64);
        return {};
    }
    if (kind == ScriptObjectKind::Array) {
        if (key.is_index) {
            if (key.index >= heap[index].elements().size())
                if (auto r = resize_array(index, uint64_t(key.index) + 1); !r) return r;
            heap[index].elements()[key.index] = std::move(value);
            return {};
        }
        if (key.text == "length") {
            if (value.is_number() && value.number >= 0) {
                double length = std::trunc(value.number);
                if (!(length <= 0x100000)) return stop(kTooMuchMemory);
                return resize_array(index, uint64_t(length));
            }
            return {};
        }
    }
    if (heap[index].set_own(key.is_index ? Text(std::to_string(key.index)) : key.text, std::move(value)))
        return charge_memory(64);
    return {};
}

}  // namespace core::js
