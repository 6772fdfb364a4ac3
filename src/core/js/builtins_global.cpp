// The global functions and constructors, Math and the functions on the constructors.
#include "core/base/utf.hpp"
#include "core/js/convert.hpp"
#include "core/js/date.hpp"
#include "core/js/library.hpp"

#include <cmath>

namespace core::js {

namespace {

using Args = std::vector<ScriptValue>;

ValueResult text_of(Interpreter& in, ScriptHost& host, const ScriptValue& v) {
    auto t = value_to_text(in, host, v);
    if (!t) return std::unexpected(std::move(t.error()));
    return ScriptValue::from_text(std::move(*t));
}

ValueResult global_parse_int(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto radix = in.integer_argument(host, a, 1, 0);
    if (!radix) return std::unexpected(std::move(radix.error()));
    auto t = value_to_text(in, host, argument_at(a, 0));
    if (!t) return std::unexpected(std::move(t.error()));
    return ScriptValue::from_number(parse_int(t->view(), *radix));
}

ValueResult global_parse_float(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto t = value_to_text(in, host, argument_at(a, 0));
    if (!t) return std::unexpected(std::move(t.error()));
    return ScriptValue::from_number(parse_float(t->view()));
}

ValueResult global_is_nan(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto n = in.to_number(host, argument_at(a, 0));
    if (!n) return std::unexpected(std::move(n.error()));
    return ScriptValue::from_bool(std::isnan(*n));
}

ValueResult global_is_finite(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto n = in.to_number(host, argument_at(a, 0));
    if (!n) return std::unexpected(std::move(n.error()));
    return ScriptValue::from_bool(std::isfinite(*n));
}

ValueResult global_eval(Interpreter& in, ScriptHost& host, Args& a, bool) {
    return in.eval_text(host, a.empty() ? nullptr : &a[0], Interpreter::global);
}

ValueResult construct_string(Interpreter& in, ScriptHost& host, Args& a, bool construct) {
    ScriptValue t = ScriptValue::from_text(Text());
    if (!a.empty()) {
        auto made = text_of(in, host, a[0]);
        if (!made) return made;
        t = std::move(*made);
    }
    return in.wrap_primitive(construct, std::move(t));
}

ValueResult construct_number(Interpreter& in, ScriptHost& host, Args& a, bool construct) {
    double n = 0;
    if (!a.empty()) {
        auto r = in.to_number(host, a[0]);
        if (!r) return std::unexpected(std::move(r.error()));
        n = *r;
    }
    return in.wrap_primitive(construct, ScriptValue::from_number(n));
}

ValueResult construct_boolean(Interpreter& in, ScriptHost&, Args& a, bool construct) {
    return in.wrap_primitive(construct, ScriptValue::from_bool(truthy(argument_at(a, 0))));
}

ValueResult construct_array(Interpreter& in, ScriptHost&, Args& a, bool) {
    if (a.size() == 1 && a[0].is_number()) {
        double n = a[0].number;
        if (!(n >= 0 && n <= 1048576 && n == std::trunc(n)))
            return in.throw_error("RangeError", "a list cannot have that length");
        return in.new_array(repeat_value(ScriptValue::undefined(), size_t(n)));
    }
    return in.new_array(std::move(a));
}

ValueResult construct_object(Interpreter& in, ScriptHost&, Args& a, bool) {
    const ScriptValue& v = argument_at(a, 0);
    if (v.is_nullish()) return in.new_object_with({});
    if (v.is_object()) return v;
    return in.wrap_primitive(true, v);
}

ValueResult construct_date(Interpreter& in, ScriptHost& host, Args& a, bool construct) {
    if (!construct) return ScriptValue::from_string(date_text(in.local_offset_minutes, now_ms()));
    auto t = in.date_from_arguments(host, a);
    if (!t) return std::unexpected(std::move(t.error()));
    return in.new_date(*t);
}

ValueResult construct_regexp(Interpreter& in, ScriptHost& host, Args& a, bool) {
    const ScriptValue& pattern = argument_at(a, 0);
    Text source("(?:)"), flags;
    if (pattern.is_object() && in.heap[pattern.object].kind == ScriptObjectKind::RegExp) {
        const auto& record = *std::get<std::shared_ptr<RegExpRecord>>(in.heap[pattern.object].payload);
        source = record.source;
        flags = record.flags;
    } else if (!pattern.is_undefined()) {
        auto t = value_to_text(in, host, pattern);
        if (!t) return std::unexpected(std::move(t.error()));
        source = std::move(*t);
    }
    if (a.size() >= 2 && !a[1].is_undefined()) {
        auto t = value_to_text(in, host, a[1]);
        if (!t) return std::unexpected(std::move(t.error()));
        flags = std::move(*t);
    }
    return compile_pattern(in, source.view(), flags.view());
}

template <const char* Name>
ValueResult construct_error(Interpreter& in, ScriptHost& host, Args& a, bool) {
    std::string message;
    if (!argument_at(a, 0).is_undefined()) {
        auto t = value_to_text(in, host, a[0]);
        if (!t) return std::unexpected(std::move(t.error()));
        message = std::string(t->view());
    }
    return in.new_error(Name, message);
}
constexpr char kError[] = "Error", kTypeError[] = "TypeError", kRangeError[] = "RangeError",
               kSyntaxError[] = "SyntaxError", kReferenceError[] = "ReferenceError", kEvalError[] = "EvalError";

// Coding texts: the kept characters besides ASCII letters and digits, and the form.
template <int Which>
ValueResult code_text(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto t = value_to_text(in, host, argument_at(a, 0));
    if (!t) return std::unexpected(std::move(t.error()));
    if (auto c = in.charge_steps(t->size() / 8); !c) return std::unexpected(std::move(c.error()));
    std::string out;
    switch (Which) {
        case 0: out = percent_encode(t->view(), "@*_+-./", true); break;
        case 1: out = percent_encode(t->view(), "-_.!~*'();/?:@&=+$,#", false); break;
        case 2: out = percent_encode(t->view(), "-_.!~*'()", false); break;
        case 3: out = percent_decode(t->view(), true); break;
        default: out = percent_decode(t->view(), false); break;
    }
    return in.new_string(std::move(out));
}

// ---- Math: every argument becomes a number first, in order.
ScriptResult<std::vector<double>> numbers_of(Interpreter& in, ScriptHost& host, const Args& a) {
    std::vector<double> out;
    for (const auto& v : a) {
        auto n = in.to_number(host, v);
        if (!n) return std::unexpected(std::move(n.error()));
        out.push_back(*n);
    }
    return out;
}

// Ties toward +Infinity. x + 0.5 would round first (0.49999999999999994 + 0.5 is 1), and
// a negative value that rounds to zero keeps its sign.
double round_half_up(double x) {
    if (std::isnan(x) || x == std::trunc(x)) return x;
    double r = std::floor(x);
    if (x - r >= 0.5) r += 1;  // exact: a double's fraction is itself a double
    return r == 0 && x < 0 ? -0.0 : r;
}

template <int Op>
ValueResult math_function(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto numbers = numbers_of(in, host, a);
    if (!numbers) return std::unexpected(std::move(numbers.error()));
    const auto& n = *numbers;
    double x = n.size() > 0 ? n[0] : NAN, y = n.size() > 1 ? n[1] : NAN;
    double r = NAN;
    switch (Op) {
        case 0: r = std::fabs(x); break;
        case 1: r = std::floor(x); break;
        case 2: r = std::ceil(x); break;
        case 3: r = std::trunc(x); break;
        case 4: r = round_half_up(x); break;
        case 5: r = x < 0 ? -1 : x > 0 ? 1 : x; break;
        case 6: r = std::sqrt(x); break;
        case 7: r = std::sin(x); break;
        case 8: r = std::cos(x); break;
        case 9: r = std::tan(x); break;
        case 10: r = std::asin(x); break;
        case 11: r = std::acos(x); break;
        case 12: r = std::atan(x); break;
        case 13: r = std::exp(x); break;
        case 14: r = std::log(x); break;
        case 15: r = std::atan2(x, y); break;
        case 16: r = std::pow(x, y); break;
        case 17:
        case 18: {
            r = Op == 17 ? -INFINITY : INFINITY;
            for (double v : n) {
                if (std::isnan(r) || std::isnan(v)) r = NAN;
                else if (Op == 17 ? v >= r : v <= r) r = v;
            }
            break;
        }
        default: break;
    }
    return ScriptValue::from_number(r);
}

ValueResult math_random(Interpreter& in, ScriptHost&, Args&, bool) {
    return ScriptValue::from_number(in.next_random());
}

ValueResult string_from_char_code(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto numbers = numbers_of(in, host, a);
    if (!numbers) return std::unexpected(std::move(numbers.error()));
    std::string out;
    for (double n : *numbers) {
        uint32_t code = 0;
        if (std::isfinite(n)) code = uint32_t(uint64_t(int64_t(std::fmod(std::trunc(n), 4294967296.0)))) & 0xFFFF;
        base::append_utf8_unchecked(out, base::is_surrogate(code) ? base::replacement_character : char32_t(code));
    }
    return in.new_string(std::move(out));
}

template <int Op>
ValueResult number_test(Interpreter&, ScriptHost&, Args& a, bool) {
    const ScriptValue& v = argument_at(a, 0);
    if (!v.is_number()) return ScriptValue::from_bool(false);
    double x = v.number;
    bool r = Op == 0 ? std::isnan(x) : Op == 1 ? std::isfinite(x) : std::isfinite(x) && x == std::trunc(x);
    return ScriptValue::from_bool(r);
}

ValueResult object_keys(Interpreter& in, ScriptHost&, Args& a, bool) {
    auto keys = in.enumerable_keys(argument_at(a, 0));
    if (!keys) return std::unexpected(std::move(keys.error()));
    return in.new_array(std::move(*keys));
}

ValueResult array_is_array(Interpreter& in, ScriptHost&, Args& a, bool) {
    const ScriptValue& v = argument_at(a, 0);
    return ScriptValue::from_bool(v.is_object() && in.heap[v.object].kind == ScriptObjectKind::Array);
}

ValueResult date_now(Interpreter&, ScriptHost&, Args&, bool) { return ScriptValue::from_number(now_ms()); }

ValueResult date_parse(Interpreter& in, ScriptHost& host, Args& a, bool) {
    auto t = value_to_text(in, host, argument_at(a, 0));
    if (!t) return std::unexpected(std::move(t.error()));
    return ScriptValue::from_number(parse_date_text(t->view(), in.local_offset_minutes));
}

ValueResult date_utc(Interpreter& in, ScriptHost& host, Args& a, bool) {
    Args parts = a;
    if (parts.size() < 2) parts = {argument_at(a, 0), ScriptValue::from_number(0)};
    int32_t saved = std::exchange(in.local_offset_minutes, 0);
    auto t = in.date_from_arguments(host, parts);
    in.local_offset_minutes = saved;
    if (!t) return std::unexpected(std::move(t.error()));
    return ScriptValue::from_number(*t);
}

constexpr NativeFunctionEntry kEntries[] = {
    {0, "parseInt", global_parse_int},
    {0, "parseFloat", global_parse_float},
    {0, "isNaN", global_is_nan},
    {0, "isFinite", global_is_finite},
    {0, "eval", global_eval},
    {0, "String", construct_string},
    {0, "Number", construct_number},
    {0, "Boolean", construct_boolean},
    {0, "Array", construct_array},
    {0, "Object", construct_object},
    {0, "Date", construct_date},
    {0, "RegExp", construct_regexp},
    {0, "Error", construct_error<kError>},
    {0, "TypeError", construct_error<kTypeError>},
    {0, "RangeError", construct_error<kRangeError>},
    {0, "SyntaxError", construct_error<kSyntaxError>},
    {0, "ReferenceError", construct_error<kReferenceError>},
    {0, "EvalError", construct_error<kEvalError>},
    {0, "escape", code_text<0>},
    {0, "encodeURI", code_text<1>},
    {0, "encodeURIComponent", code_text<2>},
    {0, "unescape", code_text<3>},
    {0, "decodeURI", code_text<4>},
    {0, "decodeURIComponent", code_text<4>},
    {1, "abs", math_function<0>},
    {1, "floor", math_function<1>},
    {1, "ceil", math_function<2>},
    {1, "trunc", math_function<3>},
    {1, "round", math_function<4>},
    {1, "sign", math_function<5>},
    {1, "sqrt", math_function<6>},
    {1, "sin", math_function<7>},
    {1, "cos", math_function<8>},
    {1, "tan", math_function<9>},
    {1, "asin", math_function<10>},
    {1, "acos", math_function<11>},
    {1, "atan", math_function<12>},
    {1, "exp", math_function<13>},
    {1, "log", math_function<14>},
    {1, "atan2", math_function<15>},
    {1, "pow", math_function<16>},
    {1, "max", math_function<17>},
    {1, "min", math_function<18>},
    {1, "random", math_random},
    {2, "fromCharCode", string_from_char_code},
    {3, "isNaN", number_test<0>},
    {3, "isFinite", number_test<1>},
    {3, "isInteger", number_test<2>},
    {3, "parseFloat", global_parse_float},
    {3, "parseInt", global_parse_int},
    {4, "keys", object_keys},
    {5, "isArray", array_is_array},
    {6, "now", date_now},
    {6, "parse", date_parse},
    {6, "UTC", date_utc},
};

}  // namespace

const ScriptValue& argument_at(const std::vector<ScriptValue>& arguments, size_t i) {
    static const ScriptValue undefined;
    return i < arguments.size() ? arguments[i] : undefined;
}

double relative_index(double n, double len) { return n < 0 ? std::max(len + n, 0.0) : std::min(n, len); }

std::span<const NativeFunctionEntry> global_function_entries() { return kEntries; }

}  // namespace core::js
