// Program and statement execution, loops and variable scopes.
#include "core/js/interpreter.hpp"

namespace core::js {

namespace {

bool same_label(const Completion& c, const Text* label) { return c.has_label && label && c.label == *label; }

}  // namespace

ValueResult Interpreter::exec_program(ScriptHost& host, const SharedProgram& program, uint32_t scope) {
    if (program->functions.empty()) return ScriptValue::undefined();
    const FunctionDef& main = program->functions.back();
    uint32_t target = scope;
    for (;;) {
        const ScriptObject& o = heap[target];
        if (o.kind != ScriptObjectKind::Scope) break;
        const auto& s = std::get<ScopePayload>(o.payload);
        if (s.has_this || s.parent == kNone) break;
        target = s.parent;
    }
    for (const Text& name : main.vars)
        if (!heap[target].find_own(name.view())) heap[target].set_own(name, ScriptValue::undefined());
    for (const auto& [name, id] : main.functions) {
        auto f = make_function(program, id, scope);
        if (!f) return f;
        heap[target].set_own(name, std::move(*f));
    }
    completion = ScriptValue::undefined();
    for (StmtId id : main.body) {
        auto c = run_statement(host, program, id, scope);
        if (!c) return std::unexpected(std::move(c.error()));
        if (c->type == Completion::Type::Return) return std::move(c->value);
        if (c->type != Completion::Type::Normal) break;
    }
    return std::exchange(completion, ScriptValue::undefined());
}

ValueResult Interpreter::make_function(const SharedProgram& program, FunctionId function, uint32_t scope) {
    capture_chain(scope);
    auto i = alloc_object(ScriptObjectKind::Function, FunctionPayload{program, function, scope});
    if (!i) return std::unexpected(i.error());
    return ScriptValue::from_object(*i);
}

void Interpreter::capture_chain(uint32_t scope) {
    uint32_t i = scope;
    while (i != kNone) {
        ScriptObject& o = heap[i];
        bool was = o.captured;
        o.captured = true;
        if (was || o.kind != ScriptObjectKind::Scope) return;
        i = std::get<ScopePayload>(o.payload).parent;
    }
}

void Interpreter::release_scope(uint32_t scope) {
    if (!heap[scope].captured) free_object(scope);
}

CompletionResult Interpreter::run_statements(ScriptHost& host, const SharedProgram& program,
                                             const std::vector<StmtId>& list, uint32_t scope) {
    for (StmtId id : list) {
        auto c = run_statement(host, program, id, scope);
        if (!c || c->type != Completion::Type::Normal) return c;
    }
    return Completion::normal();
}

CompletionResult Interpreter::run_statement(ScriptHost& host, const SharedProgram& program, StmtId id, uint32_t scope) {
    if (auto t = tick(); !t) return std::unexpected(std::move(t.error()));
    const Stmt& s = program->statements[id];
    switch (s.kind) {
        case StmtKind::Empty: return Completion::normal();
        case StmtKind::Expression: {
            auto v = eval_expression(host, program, s.a, scope);
            if (!v) return std::unexpected(std::move(v.error()));
            completion = std::move(*v);
            return Completion::normal();
        }
        case StmtKind::Var:
            for (const auto& d : s.declarators) {
                if (d.init == kNone) continue;
                auto v = eval_expression(host, program, d.init, scope);
                if (!v) return std::unexpected(std::move(v.error()));
                if (auto a = assign_variable(host, scope, d.name, std::move(*v)); !a)
                    return std::unexpected(std::move(a.error()));
            }
            return Completion::normal();
        case StmtKind::If: {
            auto test = eval_expression(host, program, s.a, scope);
            if (!test) return std::unexpected(std::move(test.error()));
            if (truthy(*test)) return run_statement(host, program, s.b, scope);
            if (s.c != kNone) return run_statement(host, program, s.c, scope);
            return Completion::normal();
        }
        case StmtKind::For:
        case StmtKind::ForIn:
        case StmtKind::While:
        case StmtKind::DoWhile: return run_loop(host, program, id, scope, nullptr);
        case StmtKind::Return: {
            Completion c;
            c.type = Completion::Type::Return;
            if (s.a != kNone) {
                auto v = eval_expression(host, program, s.a, scope);
                if (!v) return std::unexpected(std::move(v.error()));
                c.value = std::move(*v);
            }
            return c;
        }
        case StmtKind::Break:
        case StmtKind::Continue: {
            Completion c;
            c.type = s.kind == StmtKind::Break ? Completion::Type::Break : Completion::Type::Continue;
            c.has_label = s.has_label;
            c.label = s.label;
            return c;
        }
        case StmtKind::Throw: {
            auto v = eval_expression(host, program, s.a, scope);
            if (!v) return std::unexpected(std::move(v.error()));
            return std::unexpected(ScriptError::thrown(std::move(*v)));
        }
        case StmtKind::Try: return run_try(host, program, s, scope);
        case StmtKind::Switch: return run_switch(host, program, s, scope);
        case StmtKind::Block: return run_statements(host, program, s.body, scope);
        case StmtKind::Labelled: {
            auto c = run_loop(host, program, s.c, scope, &s.label);
            if (c && c->type == Completion::Type::Break && same_label(*c, &s.label)) return Completion::normal();
            return c;
        }
    }
    return Completion::normal();
}

CompletionResult Interpreter::run_try(ScriptHost& host, const SharedProgram& program, const Stmt& s, uint32_t scope) {
    CompletionResult pending = run_statements(host, program, s.body, scope);
    if (!pending && !pending.error().is_thrown()) return pending;
    if (!pending && s.has_catch) {
        ScriptValue thrown = std::move(pending.error().value);
        auto catch_scope = alloc_object(ScriptObjectKind::Scope, ScopePayload{scope, false, {}});
        if (!catch_scope) return std::unexpected(std::move(catch_scope.error()));
        if (s.has_param) heap[*catch_scope].set_own(s.catch_param, std::move(thrown));
        pending = run_statements(host, program, s.catch_body, *catch_scope);
        release_scope(*catch_scope);
        if (!pending && !pending.error().is_thrown()) return pending;
    }
    if (s.has_finally) {
        auto f = run_statements(host, program, s.finally_body, scope);
        if (!f || f->type != Completion::Type::Normal) return f;
    }
    return pending;
}

CompletionResult Interpreter::run_switch(ScriptHost& host, const SharedProgram& program, const Stmt& s, uint32_t scope) {
    auto disc = eval_expression(host, program, s.a, scope);
    if (!disc) return std::unexpected(std::move(disc.error()));
    size_t start = s.cases.size();
    for (size_t i = 0; i < s.cases.size(); ++i) {
        if (s.cases[i].test == kNone) continue;
        auto t = eval_expression(host, program, s.cases[i].test, scope);
        if (!t) return std::unexpected(std::move(t.error()));
        if (strict_equals(*disc, *t)) {
            start = i;
            break;
        }
    }
    if (start == s.cases.size())
        for (size_t i = 0; i < s.cases.size(); ++i)
            if (s.cases[i].test == kNone) {
                start = i;
                break;
            }
    for (size_t i = start; i < s.cases.size(); ++i)
        for (StmtId id : s.cases[i].body) {
            auto c = run_statement(host, program, id, scope);
            if (!c) return c;
            if (c->type == Completion::Type::Break && !c->has_label) return Completion::normal();
            if (c->type != Completion::Type::Normal) return c;
        }
    return Completion::normal();
}

LoopStep filter_loop_completion(const Completion& c, const Text* label) {
    switch (c.type) {
        case Completion::Type::Normal: return LoopStep::GoOn;
        case Completion::Type::Continue:
            return !c.has_label || same_label(c, label) ? LoopStep::GoOn : LoopStep::LeaveWith;
        case Completion::Type::Break:
            return !c.has_label || same_label(c, label) ? LoopStep::LeaveNormal : LoopStep::LeaveWith;
        case Completion::Type::Return: return LoopStep::LeaveWith;
    }
    return LoopStep::LeaveWith;
}

CompletionResult Interpreter::run_loop(ScriptHost& host, const SharedProgram& program, StmtId id, uint32_t scope,
                                       const Text* label) {
    const Stmt& s = program->statements[id];
    auto body_step = [&](CompletionResult& c) -> std::optional<CompletionResult> {
        if (!c) return std::move(c);
        switch (filter_loop_completion(*c, label)) {
            case LoopStep::GoOn: return std::nullopt;
            case LoopStep::LeaveNormal: return CompletionResult(Completion::normal());
            case LoopStep::LeaveWith: return std::move(c);
        }
        return std::nullopt;
    };
    switch (s.kind) {
        case StmtKind::For: {
            if (s.d != kNone)
                if (auto init = run_statement(host, program, s.d, scope); !init) return init;
            for (;;) {
                if (auto t = tick(); !t) return std::unexpected(std::move(t.error()));
                if (s.a != kNone) {
                    auto test = eval_expression(host, program, s.a, scope);
                    if (!test) return std::unexpected(std::move(test.error()));
                    if (!truthy(*test)) return Completion::normal();
                }
                auto c = run_statement(host, program, s.c, scope);
                if (auto leave = body_step(c)) return std::move(*leave);
                if (s.b != kNone)
                    if (auto u = eval_expression(host, program, s.b, scope); !u) return std::unexpected(std::move(u.error()));
            }
        }
        case StmtKind::While:
            for (;;) {
                auto test = eval_expression(host, program, s.a, scope);
                if (!test) return std::unexpected(std::move(test.error()));
                if (!truthy(*test)) return Completion::normal();
                auto c = run_statement(host, program, s.c, scope);
                if (auto leave = body_step(c)) return std::move(*leave);
            }
        case StmtKind::DoWhile:
            for (;;) {
                auto c = run_statement(host, program, s.c, scope);
                if (auto leave = body_step(c)) return std::move(*leave);
                auto test = eval_expression(host, program, s.a, scope);
                if (!test) return std::unexpected(std::move(test.error()));
                if (!truthy(*test)) return Completion::normal();
            }
        case StmtKind::ForIn: return run_for_in(host, program, s, scope, label);
        default: return run_statement(host, program, id, scope);
    }
}

CompletionResult Interpreter::run_for_in(ScriptHost& host, const SharedProgram& program, const Stmt& s,
                                         uint32_t scope, const Text* label) {
    auto object = eval_expression(host, program, s.b, scope);
    if (!object) return std::unexpected(std::move(object.error()));
    std::vector<ScriptValue> items;
    if (!s.flag) {
        auto keys = enumerable_keys(*object);
        if (!keys) return std::unexpected(std::move(keys.error()));
        items = std::move(*keys);
    } else if (object->is_string()) {
        size_t cursor = 0;
        bool end = false;
        for (;;) {
            ScriptValue c = next_char_text(object->text.view(), cursor, end);
            if (end) break;
            items.push_back(std::move(c));
        }
    } else if (auto elements = array_elements(*object)) {
        items = std::move(*elements);
    } else {
        return throw_error("TypeError", "\"for ... of\" needs a list");
    }
    for (auto& item : items) {
        auto ref = evaluate_reference(host, program, s.a, scope);
        if (!ref) return std::unexpected(std::move(ref.error()));
        if (auto p = put_value(host, *ref, std::move(item), scope); !p) return std::unexpected(std::move(p.error()));
        auto c = run_statement(host, program, s.c, scope);
        if (!c) return c;
        switch (filter_loop_completion(*c, label)) {
            case LoopStep::GoOn: break;
            case LoopStep::LeaveNormal: return Completion::normal();
            case LoopStep::LeaveWith: return c;
        }
    }
    return Completion::normal();
}

ScriptResult<std::optional<ScriptValue>> Interpreter::read_variable(ScriptHost& host, uint32_t scope,
                                                                    std::string_view name) {
    uint32_t i = scope;
    for (;;) {
        const ScriptObject& o = heap[i];
        if (auto p = o.find_own(name)) return std::optional<ScriptValue>(o.properties[*p].value);
        if (o.kind != ScriptObjectKind::Scope) break;
        uint32_t parent = std::get<ScopePayload>(o.payload).parent;
        if (parent == kNone) break;
        i = parent;
    }
    return host.get_property(*this, 0, 0, name);
}

Status Interpreter::assign_variable(ScriptHost& host, uint32_t scope, const Text& name, ScriptValue value) {
    uint32_t i = scope;
    for (;;) {
        ScriptObject& o = heap[i];
        if (auto p = o.find_own(name.view())) {
            o.properties[*p].value = std::move(value);
            return {};
        }
        if (o.kind != ScriptObjectKind::Scope) break;
        uint32_t parent = std::get<ScopePayload>(o.payload).parent;
        if (parent == kNone) break;
        i = parent;
    }
    auto handled = host.set_property(*this, 0, 0, name.view(), value);
    if (!handled) return std::unexpected(std::move(handled.error()));
    if (*handled) return {};
    if (heap[global].set_own(name, std::move(value))) return charge_memory(64);
    return {};
}

ScriptValue next_char_text(std::string_view text, size_t& cursor, bool& at_end) {
    if (cursor >= text.size()) {
        at_end = true;
        return {};
    }
    unsigned char lead = static_cast<unsigned char>(text[cursor]);
    size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    len = std::min(len, text.size() - cursor);
    ScriptValue v = ScriptValue::from_str(text.substr(cursor, len));
    cursor += len;
    at_end = false;
    return v;
}

}  // namespace core::js
