// Conversions between values that may run script code: to text, to a primitive, to a
// number, the built-in text of objects, and the Date constructor's time value.
#include "core/js/convert.hpp"
#include "core/js/date.hpp"
#include "core/js/interpreter.hpp"

#include <cmath>

namespace core::js {

ScriptResult<Text> value_to_text(Interpreter& interpreter, ScriptHost& host, const ScriptValue& value) {
    switch (value.tag) {
        case Tag::Undefined: return Text("undefined");
        case Tag::Null: return Text("null");
        case Tag::Boolean: return Text(value.boolean ? "true" : "false");
        case Tag::Number: return Text(number_to_text(value.number));
        case Tag::String: return value.text;
        case Tag::Object: break;
    }
    auto primitive = interpreter.to_primitive(host, value, 2);
    if (!primitive) return std::unexpected(std::move(primitive.error()));
    if (primitive->is_object()) return Text("[object Object]");
    return value_to_text(interpreter, host, *primitive);
}

ValueResult Interpreter::to_primitive(ScriptHost& host, const ScriptValue& value, int hint) {
    if (!value.is_object()) return value;
    uint32_t index = value.object;
    const ScriptObject& o = heap[index];
    if (o.kind == ScriptObjectKind::Date && hint == 1)
        return ScriptValue::from_number(std::get<DatePayload>(o.payload).time);
    if (o.kind == ScriptObjectKind::Wrapper) return std::get<WrapperPayload>(o.payload).value;
    if (o.kind != ScriptObjectKind::Date) {
        const char* order[2] = {"valueOf", "toString"};
        if (hint == 2) std::swap(order[0], order[1]);
        for (const char* name : order) {
            auto found = chain_lookup(value, name);
            if (!found) return std::unexpected(std::move(found.error()));
            if (!*found || !is_callable(**found)) continue;
            auto result = call_value(host, **found, value, {});
            if (!result) return result;
            if (!result->is_object()) return result;
        }
    }
    auto text = object_text(host, index);
    if (!text) return std::unexpected(std::move(text.error()));
    return ScriptValue::from_text(std::move(*text));
}

ScriptResult<double> Interpreter::to_number(ScriptHost& host, const ScriptValue& value) {
    switch (value.tag) {
        case Tag::Undefined: return NAN;
        case Tag::Null: return 0.0;
        case Tag::Boolean: return value.boolean ? 1.0 : 0.0;
        case Tag::Number: return value.number;
        case Tag::String: return string_to_number(value.text.view());
        case Tag::Object: break;
    }
    auto primitive = to_primitive(host, value, 1);
    if (!primitive) return std::unexpected(std::move(primitive.error()));
    if (primitive->is_object()) return NAN;
    return to_number(host, *primitive);
}

ScriptResult<double> Interpreter::integer_argument(ScriptHost& host, const std::vector<ScriptValue>& args, size_t i,
                                                   double fallback) {
    if (i >= args.size() || args[i].is_undefined()) return fallback;
    auto n = to_number(host, args[i]);
    if (!n) return n;
    if (std::isnan(*n)) return 0.0;
    return std::trunc(*n);
}

ScriptResult<Text> Interpreter::object_text(ScriptHost& host, uint32_t index) {
    if (auto t = tick(); !t) return std::unexpected(std::move(t.error()));
    switch (heap[index].kind) {
        case ScriptObjectKind::Array: {
            std::vector<ScriptValue> elements = heap[index].elements();
            return join_values(host, elements, ",");
        }
        case ScriptObjectKind::Date:
            return Text(date_text(local_offset_minutes, std::get<DatePayload>(heap[index].payload).time));
        case ScriptObjectKind::RegExp: {
            const auto& r = *std::get<std::shared_ptr<RegExpRecord>>(heap[index].payload);
            return Text("/" + std::string(r.source.view()) + "/" + std::string(r.flags.view()));
        }
        case ScriptObjectKind::Wrapper: {
            ScriptValue inner = std::get<WrapperPayload>(heap[index].payload).value;
            return value_to_text(*this, host, inner);
        }
        case ScriptObjectKind::Error: {
            std::string name = own_text_property(*this, index, "name");
            std::string message = own_text_property(*this, index, "message");
            return Text(message.empty() ? name : name + ": " + message);
        }
        case ScriptObjectKind::Host: {
            const auto h = std::get<HostPayload>(heap[index].payload);
            std::vector<ScriptValue> none;
            auto answer = host.call_method(*this, h.type, h.index, "toString", none);
            if (!answer) return std::unexpected(std::move(answer.error()));
            if (*answer && (*answer)->is_string()) return (*answer)->text;
            return Text("[object Object]");
        }
        case ScriptObjectKind::Function:
        case ScriptObjectKind::NativeFunction:
        case ScriptObjectKind::BuiltinMethod:
        case ScriptObjectKind::HostMethod:
        case ScriptObjectKind::Bound: return Text("function () { [code] }");
        default: return Text("[object Object]");
    }
}

ScriptResult<Text> Interpreter::join_values(ScriptHost& host, const std::vector<ScriptValue>& values,
                                            std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) out.append(separator);
        if (!values[i].is_nullish()) {
            auto t = value_to_text(*this, host, values[i]);
            if (!t) return std::unexpected(std::move(t.error()));
            out.append(t->view());
        }
        if (out.size() > 0x400000) return stop(kTooMuchMemory);
    }
    if (auto c = charge_steps(values.size()); !c) return std::unexpected(std::move(c.error()));
    if (auto c = charge_memory(out.size()); !c) return std::unexpected(std::move(c.error()));
    return Text(out);
}

ScriptResult<double> Interpreter::date_from_arguments(ScriptHost& host, const std::vector<ScriptValue>& args) {
    double t;
    if (args.empty()) {
        t = now_ms();
    } else if (args.size() == 1) {
        auto p = to_primitive(host, args[0], 1);
        if (!p) return std::unexpected(std::move(p.error()));
        if (p->is_string()) {
            t = parse_date_text(p->text.view(), local_offset_minutes);
        } else {
            auto n = to_number(host, *p);
            if (!n) return n;
            t = std::trunc(*n);
        }
    } else {
        double parts[7] = {0, 0, 1, 0, 0, 0, 0};
        for (size_t i = 0; i < 7 && i < args.size(); ++i) {
            auto n = to_number(host, args[i]);
            if (!n) return n;
            parts[i] = *n;
        }
        double year = std::trunc(parts[0]);
        if (year >= 0 && year <= 99) parts[0] = 1900 + year;
        t = make_time(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], parts[6]) -
            double(local_offset_minutes) * 60000.0;
    }
    if (!(std::fabs(t) <= 8.64e15)) return NAN;
    return t;
}

}  // namespace core::js
