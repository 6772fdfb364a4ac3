// Calls and construction.
#include "core/js/interpreter.hpp"

namespace core::js {

Callee Interpreter::callee_of(const ScriptValue& value) const {
    Callee c;
    if (!value.is_object()) return c;
    const ScriptObject& o = heap[value.object];
    switch (o.kind) {
        case ScriptObjectKind::Function:
            c.kind = Callee::Kind::Script;
            c.script = std::get<FunctionPayload>(o.payload);
            break;
        case ScriptObjectKind::NativeFunction:
            c.kind = Callee::Kind::Native;
            c.native = std::get<NativePayload>(o.payload);
            break;
        case ScriptObjectKind::BuiltinMethod:
            c.kind = Callee::Kind::BuiltinMethod;
            c.method = std::get<MethodPayload>(o.payload).name;
            break;
        case ScriptObjectKind::HostMethod:
            c.kind = Callee::Kind::HostMethod;
            c.host_method = std::get<HostMethodPayload>(o.payload);
            break;
        case ScriptObjectKind::Bound: {
            const auto& b = *std::get<std::unique_ptr<BoundPayload>>(o.payload);
            c.kind = Callee::Kind::Bound;
            c.target = b.target;
            c.bound_this = b.this_value;
            c.bound_arguments = b.arguments;
            break;
        }
        default: break;
    }
    return c;
}

bool Interpreter::is_global_eval(const ScriptValue& value) const {
    if (!value.is_object() || heap[value.object].kind != ScriptObjectKind::NativeFunction) return false;
    const auto& n = std::get<NativePayload>(heap[value.object].payload);
    return n.group == 0 && std::string_view(n.name) == "eval";
}

bool Interpreter::is_callable(const ScriptValue& value) const {
    if (!value.is_object()) return false;
    switch (heap[value.object].kind) {
        case ScriptObjectKind::Function:
        case ScriptObjectKind::NativeFunction:
        case ScriptObjectKind::BuiltinMethod:
        case ScriptObjectKind::HostMethod:
        case ScriptObjectKind::Bound: return true;
        default: return false;
    }
}

ValueResult Interpreter::call_value(ScriptHost& host, const ScriptValue& callee, const ScriptValue& this_value,
                                    std::vector<ScriptValue> arguments) {
    // Dispatch on the kind directly: this frame sits on every nested call, so it stays
    // small (no full Callee copy).
    if (callee.is_object()) {
        const ScriptObject& o = heap[callee.object];
        switch (o.kind) {
            case ScriptObjectKind::Function: {
                FunctionPayload f = std::get<FunctionPayload>(o.payload);
                return call_script_function(host, f, this_value, callee, std::move(arguments));
            }
            case ScriptObjectKind::NativeFunction: {
                NativePayload n = std::get<NativePayload>(o.payload);
                return call_builtin_function(host, n.name, n.group, std::move(arguments), false);
            }
            case ScriptObjectKind::BuiltinMethod:
                return call_builtin_method(*this, host, std::get<MethodPayload>(o.payload).name, this_value,
                                           std::move(arguments));
            case ScriptObjectKind::HostMethod: return call_host_method(host, callee.object, arguments);
            case ScriptObjectKind::Bound: return call_bound(host, callee.object, std::move(arguments));
            default: break;
        }
    }
    return throw_error("TypeError", "something that is not a function was called");
}

ValueResult Interpreter::call_host_method(ScriptHost& host, uint32_t index, std::vector<ScriptValue>& arguments) {
    HostMethodPayload m = std::get<HostMethodPayload>(heap[index].payload);
    auto answer = host.call_method(*this, m.type, m.index, m.name.view(), arguments);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (*answer) return std::move(**answer);
    return throw_error("TypeError", "\"" + std::string(m.name.view()) + "\" is not available in this program");
}

ValueResult Interpreter::call_bound(ScriptHost& host, uint32_t index, std::vector<ScriptValue> arguments) {
    const BoundPayload& b = *std::get<std::unique_ptr<BoundPayload>>(heap[index].payload);
    std::vector<ScriptValue> all = b.arguments;
    for (auto& a : arguments) all.push_back(std::move(a));
    ScriptValue target = b.target, bound_this = b.this_value;
    return call_value(host, target, bound_this, std::move(all));
}

ValueResult Interpreter::call_script_function(ScriptHost& host, const FunctionPayload& function,
                                              const ScriptValue& this_value, const ScriptValue& called,
                                              std::vector<ScriptValue> arguments) {
    if (auto t = tick(); !t) return std::unexpected(std::move(t.error()));
    if (call_depth > 399) return stop(kTooManyCalls);
    ScopePayload payload;
    payload.parent = function.scope;
    payload.has_this = true;
    payload.this_value = this_value.is_nullish() ? ScriptValue::from_object(global) : this_value;
    auto made = alloc_object(ScriptObjectKind::Scope, std::move(payload));
    if (!made) return std::unexpected(std::move(made.error()));
    uint32_t scope = *made;
    // Keep the program alive for the body even if the function object is collected meanwhile.
    SharedProgram program = function.program;
    const FunctionDef& def = program->functions[function.function];
    if (def.has_name) heap[scope].set_own(def.name, called);
    for (size_t i = 0; i < def.params.size(); ++i)
        heap[scope].set_own(def.params[i], i < arguments.size() ? arguments[i] : ScriptValue::undefined());
    for (const Text& var : def.vars)
        if (!heap[scope].find_own(var.view()) || (def.has_name && var == def.name))
            heap[scope].set_own(var, ScriptValue::undefined());
    if (def.needs_arguments) {
        auto list = new_array(std::move(arguments));
        if (!list) return list;
        heap[scope].set_own(Text("arguments"), std::move(*list));
    }
    for (const auto& [name, id] : def.functions) {
        capture_chain(scope);
        auto f = alloc_object(ScriptObjectKind::Function, FunctionPayload{program, id, scope});
        if (!f) return std::unexpected(std::move(f.error()));
        heap[scope].set_own(name, ScriptValue::from_object(*f));
    }
    ++call_depth;
    CompletionResult outcome = Completion::normal();
    for (StmtId id : def.body) {
        outcome = run_statement(host, program, id, scope);
        if (!outcome || outcome->type != Completion::Type::Normal) break;
    }
    --call_depth;
    release_scope(scope);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (outcome->type == Completion::Type::Return) return std::move(outcome->value);
    return ScriptValue::undefined();
}

ScriptResult<std::vector<ScriptValue>> Interpreter::eval_arguments(ScriptHost& host, const SharedProgram& program,
                                                                   const std::vector<ExprId>& list, uint32_t scope) {
    std::vector<ScriptValue> values;
    values.reserve(list.size());
    for (ExprId id : list) {
        auto v = eval_expression(host, program, id, scope);
        if (!v) return std::unexpected(std::move(v.error()));
        values.push_back(std::move(*v));
    }
    return values;
}

ValueResult Interpreter::eval_call(ScriptHost& host, const SharedProgram& program, ExprId id, uint32_t scope) {
    const Expr& e = program->expressions[id];
    const Expr& callee = program->expressions[e.a];
    switch (callee.kind) {
        case ExprKind::Identifier: {
            std::optional<ScriptValue> found;
            uint32_t i = scope;
            for (;;) {
                const ScriptObject& o = heap[i];
                if (auto p = o.find_own(callee.text.view())) {
                    found = o.properties[*p].value;
                    break;
                }
                if (o.kind != ScriptObjectKind::Scope) break;
                uint32_t parent = std::get<ScopePayload>(o.payload).parent;
                if (parent == kNone) break;
                i = parent;
            }
            auto args = eval_arguments(host, program, e.list, scope);
            if (!args) return std::unexpected(std::move(args.error()));
            std::string_view name = callee.text.view();
            if (found) {
                if (is_global_eval(*found)) return eval_text(host, args->empty() ? nullptr : &(*args)[0], scope);
                return call_found_value(host, *found, ScriptValue::undefined(), std::move(*args), name);
            }
            auto answer = host.call_method(*this, 0, 0, name, *args);
            if (!answer) return std::unexpected(std::move(answer.error()));
            if (*answer) return std::move(**answer);
            auto value = host.get_property(*this, 0, 0, name);
            if (!value) return std::unexpected(std::move(value.error()));
            if (*value) return call_found_value(host, **value, ScriptValue::undefined(), std::move(*args), name);
            return throw_error("ReferenceError", "\"" + std::string(name) + "\" is not defined");
        }
        case ExprKind::Member:
        case ExprKind::Index: {
            auto object = eval_expression(host, program, callee.a, scope);
            if (!object) return object;
            PropertyKey key;
            if (callee.kind == ExprKind::Member) {
                key = PropertyKey::from_text(callee.text);
            } else {
                auto index = eval_expression(host, program, callee.b, scope);
                if (!index) return index;
                auto k = to_property_key(host, *index);
                if (!k) return std::unexpected(std::move(k.error()));
                key = std::move(*k);
            }
            auto args = eval_arguments(host, program, e.list, scope);
            if (!args) return std::unexpected(std::move(args.error()));
            return call_method(host, *object, key, std::move(*args));
        }
        default: {
            auto f = eval_expression(host, program, e.a, scope);
            if (!f) return f;
            auto args = eval_arguments(host, program, e.list, scope);
            if (!args) return std::unexpected(std::move(args.error()));
            return call_value(host, *f, ScriptValue::undefined(), std::move(*args));
        }
    }
}

ValueResult Interpreter::call_method(ScriptHost& host, const ScriptValue& receiver, const PropertyKey& key,
                                     std::vector<ScriptValue> arguments) {
    std::string name = property_key_text(key);
    if (receiver.is_object()) {
        auto own = chain_lookup(receiver, name);
        if (!own) return std::unexpected(std::move(own.error()));
        if (*own) return call_found_value(host, **own, receiver, std::move(arguments), name);
        if (heap[receiver.object].kind == ScriptObjectKind::Host) {
            const auto h = std::get<HostPayload>(heap[receiver.object].payload);
            auto answer = host.call_method(*this, h.type, h.index, name, arguments);
            if (!answer) return std::unexpected(std::move(answer.error()));
            if (*answer) return std::move(**answer);
        }
    }
    auto found = get_property(host, receiver, key);
    if (!found) return std::unexpected(std::move(found.error()));
    if (*found) return call_found_value(host, **found, receiver, std::move(arguments), name);
    if (const char* method = key.is_index ? nullptr : builtin_method_table(receiver, name))
        return call_builtin_method(*this, host, method, receiver, std::move(arguments));
    bool host_object = receiver.is_object() && heap[receiver.object].kind == ScriptObjectKind::Host;
    return throw_error("TypeError", "\"" + name + (host_object ? "\" is not available in this program" : "\" is not a function"));
}

ValueResult Interpreter::call_found_value(ScriptHost& host, const ScriptValue& value, const ScriptValue& this_value,
                                          std::vector<ScriptValue> arguments, std::string_view name) {
    if (!is_callable(value)) return throw_error("TypeError", "\"" + std::string(name) + "\" is not a function");
    return call_value(host, value, this_value, std::move(arguments));
}

ValueResult Interpreter::construct(ScriptHost& host, const ScriptValue& callee, std::vector<ScriptValue> arguments) {
    Callee c = callee_of(callee);
    switch (c.kind) {
        case Callee::Kind::Script: {
            auto proto = get_member(host, callee, PropertyKey::from_text(Text("prototype")));
            if (!proto) return proto;
            auto object = alloc_object(ScriptObjectKind::Ordinary, std::monostate{},
                                       proto->is_object() ? proto->object : kNone);
            if (!object) return std::unexpected(std::move(object.error()));
            ScriptValue made = ScriptValue::from_object(*object);
            auto result = call_script_function(host, c.script, made, callee, std::move(arguments));
            if (!result) return result;
            return result->is_object() ? std::move(*result) : made;
        }
        case Callee::Kind::Native:
            return call_builtin_function(host, c.native.name, c.native.group, std::move(arguments), true);
        case Callee::Kind::Bound: {
            std::vector<ScriptValue> all = std::move(c.bound_arguments);
            for (auto& a : arguments) all.push_back(std::move(a));
            return construct(host, c.target, std::move(all));
        }
        default: return throw_error("TypeError", "\"new\" was used with something that cannot create objects");
    }
}

}  // namespace core::js
