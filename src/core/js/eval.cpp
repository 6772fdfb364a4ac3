// Expression evaluation and the operators.
#include "core/js/convert.hpp"
#include "core/js/interpreter.hpp"

#include <cmath>

namespace core::js {

namespace {

// Wraps modulo 2^32 instead of saturating, and turns NaN and infinities into 0. fmod keeps the
// sign of its input, so -1 stays -1 and needs 2^32 added to reach 4294967295.
uint32_t to_uint32(double n) {
    if (!std::isfinite(n)) return 0;
    double t = std::fmod(std::trunc(n), 4294967296.0);
    if (t < 0) t += 4294967296.0;
    return uint32_t(t);
}

// Reuses the same 32 bits as a signed value: 4294967295 becomes -1.
int32_t to_int32(double n) { return int32_t(to_uint32(n)); }

// type_of and instance_of share this list, so a new callable kind has to be added here for both to
// recognise it.
bool is_callable_kind(ScriptObjectKind k) {
    return k == ScriptObjectKind::Function || k == ScriptObjectKind::NativeFunction ||
           k == ScriptObjectKind::BuiltinMethod || k == ScriptObjectKind::HostMethod || k == ScriptObjectKind::Bound;
}

}  // namespace

std::string_view type_of(const Interpreter& interpreter, const ScriptValue& v) {
    switch (v.tag) {
        case Tag::Undefined: return "undefined";
        // The language reports null as "object", so this is not a slip.
        case Tag::Null: return "object";
        case Tag::Boolean: return "boolean";
        case Tag::Number: return "number";
        case Tag::String: return "string";
        case Tag::Object: return is_callable_kind(interpreter.heap[v.object].kind) ? "function" : "object";
    }
    return "undefined";
}

// Walks the expression tree recursively, one call per node. Failures travel as std::unexpected, so
// each nested result must be tested before it is used, and an early return keeps later operands
// from running their side effects.
ValueResult Interpreter::eval_expression(ScriptHost& host, const SharedProgram& program, ExprId id, uint32_t scope) {
    // Every node passes through tick() before doing any work, and a failure there ends the whole
    // evaluation.
    if (auto t = tick(); !t) return std::unexpected(std::move(t.error()));
    const Expr& e = program->expressions[id];
    switch (e.kind) {
        case ExprKind::NumberLiteral: return ScriptValue::from_number(e.number);
        case ExprKind::TextLiteral: return ScriptValue::from_text(e.text);
        case ExprKind::BooleanLiteral: return ScriptValue::from_bool(e.flag);
        case ExprKind::NullLiteral: return ScriptValue::null();
        case ExprKind::This: {
            // Climbs the scope chain to the nearest scope that carries its own this value. If the
            // chain ends, or reaches an object that is not a scope, the global object is used.
            uint32_t i = scope;
            for (;;) {
                const ScriptObject& o = heap[i];
                if (o.kind != ScriptObjectKind::Scope) break;
                const auto& s = std::get<ScopePayload>(o.payload);
                if (s.has_this) return s.this_value;
                if (s.parent == kNone) break;
                i = s.parent;
            }
            return ScriptValue::from_object(global);
        }
        case ExprKind::Identifier: {
            auto v = read_variable(host, scope, e.text.view());
            // Two layers are tested: the outer one reports that the read failed, the inner one
            // that no such name exists.
            if (!v) return std::unexpected(std::move(v.error()));
            if (!*v) return throw_error("ReferenceError", "\"" + std::string(e.text.view()) + "\" is not defined");
            return std::move(**v);
        }
        case ExprKind::PatternLiteral: return compile_pattern(*this, e.text.view(), e.text2.view());
        case ExprKind::ArrayLiteral: {
            std::vector<ScriptValue> values;
            values.reserve(e.list.size());
            for (ExprId element : e.list) {
                // kNone marks an omitted element. A default-made value takes its place so that
                // later elements keep their positions: [1,,3] has three entries.
                if (element == kNone) {
                    values.emplace_back();
                    continue;
                }
                auto v = eval_expression(host, program, element, scope);
                if (!v) return v;
                values.push_back(std::move(*v));
            }
            return new_array(std::move(values));
        }
        case ExprKind::ObjectLiteral: return eval_object_literal(host, program, e, scope);
        case ExprKind::FunctionExpr: return make_function(program, e.a, scope);
        case ExprKind::Member: {
            auto object = eval_expression(host, program, e.a, scope);
            if (!object) return object;
            return get_member(host, *object, PropertyKey::from_text(e.text));
        }
        case ExprKind::Index: {
            auto object = eval_expression(host, program, e.a, scope);
            if (!object) return object;
            auto index = eval_expression(host, program, e.b, scope);
            if (!index) return index;
            // The key is converted after both operands have been evaluated, so side effects of
            // object and index come before those of the conversion.
            auto key = to_property_key(host, *index);
            if (!key) return std::unexpected(std::move(key.error()));
            return get_member(host, *object, *key);
        }
        case ExprKind::Call: return eval_call(host, program, id, scope);
        case ExprKind::New: {
            auto callee = eval_expression(host, program, e.a, scope);
            if (!callee) return callee;
            auto args = eval_arguments(host, program, e.list, scope);
            if (!args) return std::unexpected(std::move(args.error()));
            return construct(host, *callee, std::move(*args));
        }
        case ExprKind::Unary: return eval_unary(host, program, e, scope);
        case ExprKind::TypeOf: {
            ScriptValue v;
            const Expr& operand = program->expressions[e.a];
            // A plain name is looked up directly, not through eval_expression, since typeof on an
            // undefined name must not raise a ReferenceError. In that case v keeps its default
            // value.
            if (operand.kind == ExprKind::Identifier) {
                auto r = read_variable(host, scope, operand.text.view());
                if (!r) return std::unexpected(std::move(r.error()));
                if (*r) v = std::move(**r);
            } else {
                auto r = eval_expression(host, program, e.a, scope);
                if (!r) return r;
                v = std::move(*r);
            }
            return ScriptValue::from_str(type_of(*this, v));
        }
        case ExprKind::Delete: return eval_delete(host, program, e, scope);
        case ExprKind::Update: return eval_update(host, program, e, scope);
        case ExprKind::Binary: {
            auto left = eval_expression(host, program, e.a, scope);
            if (!left) return left;
            auto right = eval_expression(host, program, e.b, scope);
            if (!right) return right;
            return binary_operator(host, BinaryOp(e.op), *left, *right);
        }
        case ExprKind::And:
        case ExprKind::Or: {
            auto left = eval_expression(host, program, e.a, scope);
            if (!left) return left;
            // One test serves both operators: Or stops on a truthy left side, And on a falsy one.
            // The operand itself is returned, not a boolean, so 0 || 5 gives 5, and 0 && f() gives
            // 0 without calling f.
            if (truthy(*left) == (e.kind == ExprKind::Or)) return left;
            return eval_expression(host, program, e.b, scope);
        }
        case ExprKind::Assign: return eval_assign(host, program, e, scope);
        case ExprKind::Conditional: {
            auto test = eval_expression(host, program, e.a, scope);
            if (!test) return test;
            // Only the chosen branch is evaluated, so the other one has no side effects.
            return eval_expression(host, program, truthy(*test) ? e.b : e.c, scope);
        }
        case ExprKind::Sequence: {
            auto first = eval_expression(host, program, e.a, scope);
            if (!first) return first;
            return eval_expression(host, program, e.b, scope);
        }
    }
    return ScriptValue::undefined();
}

// keys and list run in parallel, with list[i] holding the value for keys[i], so list must be at
// least as long as keys.
ValueResult Interpreter::eval_object_literal(ScriptHost& host, const SharedProgram& program, const Expr& e,
                                             uint32_t scope) {
    auto object = alloc_object(ScriptObjectKind::Ordinary, std::monostate{});
    if (!object) return std::unexpected(std::move(object.error()));
    for (size_t i = 0; i < e.keys.size(); ++i) {
        auto v = eval_expression(host, program, e.list[i], scope);
        if (!v) return v;
        // The heap is indexed afresh for each value, because evaluating that value may itself
        // allocate objects. Do not hold a reference to the new object across the loop.
        heap[*object].set_own(e.keys[i], std::move(*v));
    }
    // The charge grows with the number of keys: ten keys cost 640.
    if (auto c = charge_memory(64 * uint64_t(e.keys.size())); !c) return std::unexpected(std::move(c.error()));
    return ScriptValue::from_object(*object);
}

ValueResult Interpreter::eval_unary(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope) {
    auto v = eval_expression(host, program, e.a, scope);
    if (!v) return v;
    switch (UnaryOp(e.op)) {
        // Not and Void are settled before the conversion below, so they work on any value without
        // running an object's conversion to a number.
        case UnaryOp::Not: return ScriptValue::from_bool(!truthy(*v));
        case UnaryOp::Void: return ScriptValue::undefined();
        default: break;
    }
    auto n = to_number(host, *v);
    if (!n) return std::unexpected(std::move(n.error()));
    switch (UnaryOp(e.op)) {
        case UnaryOp::Negate: return ScriptValue::from_number(-*n);
        case UnaryOp::Plus: return ScriptValue::from_number(*n);
        // ~5 gives -6. Because the operand wraps to 32 bits first, ~4294967295 gives 0.
        case UnaryOp::BitNot: return ScriptValue::from_number(double(~to_int32(*n)));
        default: return ScriptValue::undefined();
    }
}

ValueResult Interpreter::eval_delete(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope) {
    ExprKind k = program->expressions[e.a].kind;
    // Anything but a property access yields false without being evaluated, so delete f() does not
    // call f.
    if (k != ExprKind::Member && k != ExprKind::Index) return ScriptValue::from_bool(false);
    auto ref = evaluate_reference(host, program, e.a, scope);
    if (!ref) return std::unexpected(std::move(ref.error()));
    // A base that is not an object has nothing to remove from the heap, and the answer is still
    // true.
    if (!ref->base.is_object()) return ScriptValue::from_bool(true);
    uint32_t index = ref->base.object;
    // The cost follows the number of properties, at one step for every eight, and is charged
    // before anything is removed, so a refusal leaves the object unchanged.
    if (auto c = charge_steps(heap[index].properties.size() / 8); !c) return std::unexpected(std::move(c.error()));
    ScriptObject& o = heap[index];
    if (o.kind == ScriptObjectKind::Array && ref->key.is_index) {
        auto& elements = o.elements();
        // The slot is cleared but not removed, so the length stays the same and later elements do
        // not move. An index past the end changes nothing.
        if (ref->key.index < elements.size()) elements[ref->key.index] = ScriptValue::undefined();
    } else {
        delete_own_property(o, property_key_text(ref->key));
    }
    return ScriptValue::from_bool(true);
}

// Covers the prefix and postfix forms. The reference is evaluated once and then used for both the
// read and the write, so the index in a[f()]++ calls f a single time.
ValueResult Interpreter::eval_update(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope) {
    auto ref = evaluate_reference(host, program, e.a, scope);
    if (!ref) return std::unexpected(std::move(ref.error()));
    auto old = get_reference_value(host, *ref, scope);
    if (!old) return old;
    auto n = to_number(host, *old);
    if (!n) return std::unexpected(std::move(n.error()));
    // e.number holds the signed amount to add, so one path serves both directions.
    double updated = *n + e.number;
    if (auto p = put_value(host, *ref, ScriptValue::from_number(updated), scope); !p)
        return std::unexpected(std::move(p.error()));
    // e.flag picks the new value over the old one. The old value is returned after conversion: for
    // x = "5", a postfix increment yields the number 5 and stores 6.
    return ScriptValue::from_number(e.flag ? updated : *n);
}

// The target is resolved before the right side runs, so in a[i] = (i = 2) the element is chosen by
// the old i.
ValueResult Interpreter::eval_assign(ScriptHost& host, const SharedProgram& program, const Expr& e, uint32_t scope) {
    auto ref = evaluate_reference(host, program, e.a, scope);
    if (!ref) return std::unexpected(std::move(ref.error()));
    ScriptValue result;
    if (e.op == kPlainAssign) {
        auto v = eval_expression(host, program, e.b, scope);
        if (!v) return v;
        result = std::move(*v);
    } else {
        // The old value is read before the right side is evaluated. With x = 1, x += (x = 5)
        // stores 6, not 10.
        auto old = get_reference_value(host, *ref, scope);
        if (!old) return old;
        auto v = eval_expression(host, program, e.b, scope);
        if (!v) return v;
        auto combined = binary_operator(host, BinaryOp(e.op), *old, *v);
        if (!combined) return combined;
        result = std::move(*combined);
    }
    if (auto p = put_value(host, *ref, result, scope); !p) return std::unexpected(std::move(p.error()));
    return result;
}

// Resolves an assignable expression into a name, or a base and key, without reading the current
// value. That lets callers read and write the same place without evaluating its parts twice.
ScriptResult<Reference> Interpreter::evaluate_reference(ScriptHost& host, const SharedProgram& program, ExprId id,
                                                        uint32_t scope) {
    const Expr& e = program->expressions[id];
    Reference r;
    switch (e.kind) {
        case ExprKind::Identifier:
            // A name is not looked up here, so a plain assignment to an unknown name gets as far
            // as put_value instead of failing at this point.
            r.is_name = true;
            r.name = e.text;
            return r;
        case ExprKind::Member: {
            auto object = eval_expression(host, program, e.a, scope);
            if (!object) return std::unexpected(std::move(object.error()));
            r.base = std::move(*object);
            r.key = PropertyKey::from_text(e.text);
            return r;
        }
        case ExprKind::Index: {
            auto object = eval_expression(host, program, e.a, scope);
            if (!object) return std::unexpected(std::move(object.error()));
            auto index = eval_expression(host, program, e.b, scope);
            if (!index) return std::unexpected(std::move(index.error()));
            auto key = to_property_key(host, *index);
            if (!key) return std::unexpected(std::move(key.error()));
            r.base = std::move(*object);
            r.key = std::move(*key);
            return r;
        }
        default: return throw_error("TypeError", "this cannot be given a value");
    }
}

// Unlike typeof, reading an unknown name through a reference is an error, so a compound assignment
// or an increment of an undefined name raises a ReferenceError.
ValueResult Interpreter::get_reference_value(ScriptHost& host, const Reference& reference, uint32_t scope) {
    if (reference.is_name) {
        auto v = read_variable(host, scope, reference.name.view());
        if (!v) return std::unexpected(std::move(v.error()));
        if (!*v) return throw_error("ReferenceError", "\"" + std::string(reference.name.view()) + "\" is not defined");
        return std::move(**v);
    }
    return get_member(host, reference.base, reference.key);
}

ValueResult Interpreter::concat_texts(std::string_view left, std::string_view right) {
    // The limit is 4194304 bytes for the joined text, and exactly that size still passes. It is
    // tested before reserve, so an oversized result allocates nothing here.
    if (left.size() + right.size() > 0x400000) return stop(kTooMuchMemory);
    std::string joined;
    joined.reserve(left.size() + right.size());
    joined.append(left);
    joined.append(right);
    return new_string(std::move(joined));
}

// Takes operands that are already evaluated and does the conversions each operator calls for, left
// before right. A conversion can fail, and the first failure is returned without converting the
// other operand.
ValueResult Interpreter::binary_operator(ScriptHost& host, BinaryOp op, const ScriptValue& left,
                                         const ScriptValue& right) {
    // Converts both operands for the arithmetic and bitwise cases. a and b are written only once
    // both conversions succeed.
    auto numbers = [&](double& a, double& b) -> Status {
        auto x = to_number(host, left);
        if (!x) return std::unexpected(std::move(x.error()));
        auto y = to_number(host, right);
        if (!y) return std::unexpected(std::move(y.error()));
        a = *x;
        b = *y;
        return {};
    };
    double a = 0, b = 0;
    switch (op) {
        case BinaryOp::Add: {
            // Two numbers need no conversion, so the common case skips the steps below.
            if (left.is_number() && right.is_number()) return ScriptValue::from_number(left.number + right.number);
            auto pl = to_primitive(host, left, 0);
            if (!pl) return pl;
            auto pr = to_primitive(host, right, 0);
            if (!pr) return pr;
            // Whether to join or add is decided after objects have been reduced to primitives,
            // since an object may turn into text. 1 + "2" gives "12", while true + 1 gives 2.
            if (pl->is_string() || pr->is_string()) {
                auto tl = value_to_text(*this, host, *pl);
                if (!tl) return std::unexpected(std::move(tl.error()));
                auto tr = value_to_text(*this, host, *pr);
                if (!tr) return std::unexpected(std::move(tr.error()));
                return concat_texts(tl->view(), tr->view());
            }
            auto x = to_number(host, *pl);
            if (!x) return std::unexpected(std::move(x.error()));
            auto y = to_number(host, *pr);
            if (!y) return std::unexpected(std::move(y.error()));
            return ScriptValue::from_number(*x + *y);
        }
        case BinaryOp::Sub:
        case BinaryOp::Mul:
        case BinaryOp::Div:
        case BinaryOp::Mod: {
            if (left.is_number() && right.is_number()) {
                a = left.number;
                b = right.number;
            } else if (auto s = numbers(a, b); !s) {
                return std::unexpected(std::move(s.error()));
            }
            if (op == BinaryOp::Sub) return ScriptValue::from_number(a - b);
            if (op == BinaryOp::Mul) return ScriptValue::from_number(a * b);
            if (op == BinaryOp::Div) return ScriptValue::from_number(a / b);
            // std::fmod gives the result the sign of the left operand, as the language requires:
            // -5 % 3 is -2.
            return ScriptValue::from_number(std::fmod(a, b));
        }
        case BinaryOp::Less:
        case BinaryOp::Greater:
        case BinaryOp::LessEq:
        case BinaryOp::GreaterEq: {
            int c;
            if (left.is_number() && right.is_number()) {
                a = left.number;
                b = right.number;
                // NaN has no place in the three-way result c. Without this early exit it would
                // count as equal, and <= and >= would give true.
                if (std::isnan(a) || std::isnan(b)) return ScriptValue::from_bool(false);
                c = a < b ? -1 : a > b ? 1 : 0;
            } else {
                // Comparison passes 1 to to_primitive where addition and loose equality pass 0.
                auto pl = to_primitive(host, left, 1);
                if (!pl) return pl;
                auto pr = to_primitive(host, right, 1);
                if (!pr) return pr;
                if (pl->is_string() && pr->is_string()) {
                    // Two texts compare byte by byte, so "10" < "9" is true. If either side is not
                    // text, both become numbers and "10" < 9 is false.
                    int r = pl->text.view().compare(pr->text.view());
                    c = r < 0 ? -1 : r > 0 ? 1 : 0;
                } else {
                    auto x = to_number(host, *pl);
                    if (!x) return std::unexpected(std::move(x.error()));
                    auto y = to_number(host, *pr);
                    if (!y) return std::unexpected(std::move(y.error()));
                    if (std::isnan(*x) || std::isnan(*y)) return ScriptValue::from_bool(false);
                    c = *x < *y ? -1 : *x > *y ? 1 : 0;
                }
            }
            switch (op) {
                case BinaryOp::Less: return ScriptValue::from_bool(c < 0);
                case BinaryOp::Greater: return ScriptValue::from_bool(c > 0);
                case BinaryOp::LessEq: return ScriptValue::from_bool(c <= 0);
                default: return ScriptValue::from_bool(c >= 0);
            }
        }
        case BinaryOp::Shl:
        case BinaryOp::Shr:
        case BinaryOp::UShr:
        case BinaryOp::BitAnd:
        case BinaryOp::BitOr:
        case BinaryOp::BitXor: {
            if (auto s = numbers(a, b); !s) return std::unexpected(std::move(s.error()));
            // Both operands are held unsigned, so a left shift cannot overflow a signed type. The
            // cases below cast back to int32_t where the language wants a signed result.
            uint32_t x = to_uint32(a), y = to_uint32(b);
            switch (op) {
                // Masking with 31 keeps the shift count within the width of the type: 1 << 33
                // shifts by 1 and gives 2, and 1 << 31 gives -2147483648.
                case BinaryOp::Shl: return ScriptValue::from_number(double(int32_t(x << (y & 31))));
                case BinaryOp::Shr: return ScriptValue::from_number(double(int32_t(x) >> (y & 31)));
                // The one case that stays unsigned: -1 >>> 0 gives 4294967295, where -1 >> 0 gives
                // -1.
                case BinaryOp::UShr: return ScriptValue::from_number(double(x >> (y & 31)));
                case BinaryOp::BitAnd: return ScriptValue::from_number(double(int32_t(x & y)));
                case BinaryOp::BitOr: return ScriptValue::from_number(double(int32_t(x | y)));
                default: return ScriptValue::from_number(double(int32_t(x ^ y)));
            }
        }
        case BinaryOp::Eq:
        case BinaryOp::NotEq: {
            auto eq = loose_equals(host, left, right);
            if (!eq) return std::unexpected(std::move(eq.error()));
            // Comparing the result with the wanted outcome negates it for NotEq.
            return ScriptValue::from_bool(*eq == (op == BinaryOp::Eq));
        }
        case BinaryOp::StrictEq: return ScriptValue::from_bool(strict_equals(left, right));
        case BinaryOp::StrictNotEq: return ScriptValue::from_bool(!strict_equals(left, right));
        case BinaryOp::In: {
            // The key is converted before the right side is checked, so a failing conversion is
            // reported ahead of the TypeError.
            auto key = to_property_key(host, left);
            if (!key) return std::unexpected(std::move(key.error()));
            if (!right.is_object()) return throw_error("TypeError", "\"in\" needs an object on its right side");
            auto found = get_property(host, right, *key);
            if (!found) return std::unexpected(std::move(found.error()));
            if (*found) return ScriptValue::from_bool(true);
            // Built-in methods are looked up by name and do not appear as properties, hence the
            // second lookup. An index key cannot name one.
            if (key->is_index) return ScriptValue::from_bool(false);
            return ScriptValue::from_bool(builtin_method_table(right, key->text.view()) != nullptr);
        }
        case BinaryOp::InstanceOf: return instance_of(host, left, right);
    }
    return ScriptValue::undefined();
}

// Script functions are matched along the prototype chain, while native constructors are matched by
// the kind of the object. A left side that is not an object gives false on either path.
ValueResult Interpreter::instance_of(ScriptHost& host, const ScriptValue& left, const ScriptValue& right) {
    Callee callee = callee_of(right);
    if (callee.kind == Callee::Kind::Script) {
        auto proto = get_member(host, right, PropertyKey::from_text(Text("prototype")));
        if (!proto) return proto;
        if (!proto->is_object() || !left.is_object()) return ScriptValue::from_bool(false);
        uint32_t p = heap[left.object].prototype;
        // The step limit makes the walk end even if the chain loops. A prototype more than 64
        // links away is not found.
        for (int i = 0; i < 64 && p != kNone; ++i) {
            if (p == proto->object) return ScriptValue::from_bool(true);
            p = heap[p].prototype;
        }
        return ScriptValue::from_bool(false);
    }
    // These constructors are told apart by name, because the kind stored in the object, not its
    // prototype link, shows what it is.
    if (callee.kind == Callee::Kind::Native && callee.native.group == 0) {
        if (!left.is_object()) return ScriptValue::from_bool(false);
        std::string_view name = callee.native.name;
        const ScriptObject& o = heap[left.object];
        if (name == "Object") return ScriptValue::from_bool(true);
        if (name == "Function") return ScriptValue::from_bool(is_callable_kind(o.kind));
        bool match = false;
        if (name == "Array") match = o.kind == ScriptObjectKind::Array;
        else if (name == "Date") match = o.kind == ScriptObjectKind::Date;
        else if (name == "RegExp") match = o.kind == ScriptObjectKind::RegExp;
        else if (name == "Error") match = o.kind == ScriptObjectKind::Error;
        else if (o.kind == ScriptObjectKind::Wrapper) {
            // A wrapper object matches the constructor of the value it holds, so new String("a")
            // is a String, while the bare text "a" was already ruled out above.
            Tag t = std::get<WrapperPayload>(o.payload).value.tag;
            match = (name == "String" && t == Tag::String) || (name == "Number" && t == Tag::Number) ||
                    (name == "Boolean" && t == Tag::Boolean);
        }
        if (match) return ScriptValue::from_bool(true);
        if (o.kind != ScriptObjectKind::Error) return ScriptValue::from_bool(false);
        // Error objects share one kind, so the narrower types are told apart by their own "name"
        // property. An error named "TypeError" matches both TypeError and Error.
        const ScriptValue* n = o.get_own("name");
        return ScriptValue::from_bool(n && n->is_string() && n->text == name);
    }
    return throw_error("TypeError", "\"instanceof\" needs a function on its right side");
}

// Converts one side at a time and calls itself again until the types allow a direct comparison.
// Each call replaces a boolean or an object with a simpler value, so the recursion ends.
ScriptResult<bool> Interpreter::loose_equals(ScriptHost& host, const ScriptValue& a, const ScriptValue& b) {
    // null and undefined equal each other and nothing else, so null == 0 is false. Settling this
    // first keeps them out of the number conversions below.
    if (a.is_nullish()) return b.is_nullish();
    if (b.is_nullish()) return false;
    // Text that is not a number becomes NaN, which equals nothing, so "abc" == 0 is false, while "
    // 12 " == 12 is true after trimming.
    if (a.is_number() && b.is_string()) return a.number == string_to_number(b.text.view());
    if (a.is_string() && b.is_number()) return string_to_number(a.text.view()) == b.number;
    // Booleans become numbers before objects are reduced: true == "1" turns into 1 == "1" and then
    // 1 == 1.
    if (a.tag == Tag::Boolean && b.tag != Tag::Boolean)
        return loose_equals(host, ScriptValue::from_number(a.boolean ? 1 : 0), b);
    if (b.tag == Tag::Boolean && a.tag != Tag::Boolean)
        return loose_equals(host, a, ScriptValue::from_number(b.boolean ? 1 : 0));
    if (a.is_object() && (b.is_number() || b.is_string())) {
        auto p = to_primitive(host, a, 0);
        if (!p) return std::unexpected(std::move(p.error()));
        // A conversion that still yields an object ends the comparison here, since another call
        // would only repeat the same step.
        if (p->is_object()) return false;
        return loose_equals(host, *p, b);
    }
    if (b.is_object() && (a.is_number() || a.is_string())) {
        auto p = to_primitive(host, b, 0);
        if (!p) return std::unexpected(std::move(p.error()));
        if (p->is_object()) return false;
        return loose_equals(host, a, *p);
    }
    // Pairs that get this far with different types have no conversion left to try. Two objects
    // share a tag and go on to strict_equals without being reduced to primitives.
    if (a.tag != b.tag) return false;
    return strict_equals(a, b);
}

}  // namespace core::js
