// The common methods every receiver has, the Function methods, the Array methods and the
// list operations behind them (sort, search).
#include "core/js/library.hpp"

#include <algorithm>
#include <cmath>

namespace core::js {

namespace {

using Args = std::vector<ScriptValue>;

constexpr uint64_t kMaxElements = 0x100000;

bool is_index_text(std::string_view key) {
    if (key.empty() || key.size() > 9) return false;
    if (key.size() > 1 && key[0] == '0') return false;
    return std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Does b sort before a?
ScriptResult<bool> goes_first(Interpreter& in, ScriptHost& host, const ScriptValue& a, const ScriptValue& b,
                              const ScriptValue& comparator, bool callable) {
    if (callable) {
        auto r = in.call_value(host, comparator, ScriptValue::undefined(), {a, b});
        if (!r) return std::unexpected(std::move(r.error()));
        auto n = in.to_number(host, *r);
        if (!n) return std::unexpected(std::move(n.error()));
        return *n > 0;
    }
    auto tb = value_to_text(in, host, b);
    if (!tb) return std::unexpected(std::move(tb.error()));
    auto ta = value_to_text(in, host, a);
    if (!ta) return std::unexpected(std::move(ta.error()));
    return tb->view() < ta->view();
}

}  // namespace

std::optional<size_t> position_of(std::span<const ScriptValue> values, const ScriptValue& searched) {
    for (size_t i = 0; i < values.size(); ++i)
        if (strict_equals(values[i], searched)) return i;
    return std::nullopt;
}

std::optional<size_t> last_position_of(std::span<const ScriptValue> values, const ScriptValue& searched) {
    for (size_t i = values.size(); i-- > 0;)
        if (strict_equals(values[i], searched)) return i;
    return std::nullopt;
}

// A stable bottom-up merge sort; undefined elements go last, unsorted.
ScriptResult<std::vector<ScriptValue>> sort_values(Interpreter& in, ScriptHost& host, std::vector<ScriptValue> values,
                                                   const ScriptValue& comparator) {
    std::vector<ScriptValue> list;
    size_t undefined = 0;
    for (auto& v : values) {
        if (v.is_undefined()) ++undefined;
        else list.push_back(std::move(v));
    }
    bool callable = in.is_callable(comparator);
    size_t n = list.size();
    for (size_t w = 1; w < n; w *= 2) {
        std::vector<ScriptValue> out;
        out.reserve(n);
        for (size_t i = 0; i < n; i += 2 * w) {
            size_t l = i, le = std::min(i + w, n), r = le, re = std::min(i + 2 * w, n);
            while (l < le && r < re) {
                if (auto t = in.tick(); !t) return std::unexpected(std::move(t.error()));
                auto first = goes_first(in, host, list[l], list[r], comparator, callable);
                if (!first) return std::unexpected(std::move(first.error()));
                out.push_back(*first ? list[r++] : list[l++]);
            }
            while (l < le) out.push_back(list[l++]);
            while (r < re) out.push_back(list[r++]);
        }
        list = std::move(out);
    }
    list.insert(list.end(), undefined, ScriptValue::undefined());
    return list;
}

std::optional<ValueResult> common_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    if (name == "valueOf") return receiver;
    if (name == "toString" || name == "toLocaleString") {
        auto t = receiver.is_object() ? in.object_text(host, receiver.object) : value_to_text(in, host, receiver);
        if (!t) return std::unexpected(std::move(t.error()));
        return ScriptValue::from_text(std::move(*t));
    }
    if (name == "hasOwnProperty" && receiver.is_object()) {
        auto key = value_to_text(in, host, argument_at(arguments, 0));
        if (!key) return std::unexpected(std::move(key.error()));
        const ScriptObject& o = in.heap[receiver.object];
        if (o.kind == ScriptObjectKind::Array && is_index_text(key->view()) &&
            std::stoull(std::string(key->view())) < o.elements().size())
            return ScriptValue::from_bool(true);
        return ScriptValue::from_bool(o.find_own(key->view()).has_value());
    }
    return std::nullopt;
}

std::optional<ValueResult> function_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                            const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    if (name == "call") {
        Args rest;
        if (arguments.size() > 1) rest.assign(arguments.begin() + 1, arguments.end());
        return in.call_value(host, receiver, argument_at(arguments, 0), std::move(rest));
    }
    if (name == "apply") {
        Args list;
        if (arguments.size() >= 2)
            if (auto elements = in.array_elements(arguments[1])) list = std::move(*elements);
        return in.call_value(host, receiver, argument_at(arguments, 0), std::move(list));
    }
    if (name == "bind") {
        auto bound = std::make_unique<BoundPayload>();
        bound->target = receiver;
        bound->this_value = argument_at(arguments, 0);
        if (arguments.size() > 1) bound->arguments.assign(arguments.begin() + 1, arguments.end());
        auto made = in.alloc_object(ScriptObjectKind::Bound, std::move(bound));
        if (!made) return std::unexpected(std::move(made.error()));
        return ScriptValue::from_object(*made);
    }
    return std::nullopt;
}

namespace {

// forEach, map, filter, some and every walk a copy of the elements.
ValueResult walk_with_callback(Interpreter& in, ScriptHost& host, std::string_view name, const ScriptValue& array,
                               std::vector<ScriptValue> elements, Args& arguments) {
    const ScriptValue& callback = argument_at(arguments, 0);
    ScriptValue this_value = arguments.size() >= 2 ? arguments[1] : ScriptValue::undefined();
    Args out;
    for (size_t i = 0; i < elements.size(); ++i) {
        auto r = in.call_value(host, callback, this_value,
                               {elements[i], ScriptValue::from_number(double(i)), array});
        if (!r) return r;
        if (name == "map") out.push_back(std::move(*r));
        else if (name == "filter" && truthy(*r)) out.push_back(elements[i]);
        else if (name == "some" && truthy(*r)) return ScriptValue::from_bool(true);
        else if (name == "every" && !truthy(*r)) return ScriptValue::from_bool(false);
    }
    if (name == "some") return ScriptValue::from_bool(false);
    if (name == "every") return ScriptValue::from_bool(true);
    if (name == "forEach") return ScriptValue::undefined();
    return in.new_array(std::move(out));
}

ValueResult array_reduce(Interpreter& in, ScriptHost& host, const ScriptValue& array,
                         const std::vector<ScriptValue>& elements, Args& arguments) {
    size_t i = 0;
    ScriptValue accumulator;
    if (arguments.size() >= 2) {
        accumulator = arguments[1];
    } else {
        if (elements.empty())
            return in.throw_error("TypeError", "\"reduce\" was used on an empty list without a starting value");
        accumulator = elements[0];
        i = 1;
    }
    for (; i < elements.size(); ++i) {
        auto r = in.call_value(host, argument_at(arguments, 0), ScriptValue::undefined(),
                               {accumulator, elements[i], ScriptValue::from_number(double(i)), array});
        if (!r) return r;
        accumulator = std::move(*r);
    }
    return accumulator;
}

ValueResult array_insert(Interpreter& in, uint32_t index, Args& items, bool at_end) {
    auto& elements = in.heap[index].elements();
    uint64_t length = elements.size() + items.size();
    if (length > kMaxElements) return stop(kTooMuchMemory);
    if (auto c = in.charge_memory(16 * items.size()); !c) return std::unexpected(std::move(c.error()));
    auto& live = in.heap[index].elements();
    live.insert(at_end ? live.end() : live.begin(), items.begin(), items.end());
    return ScriptValue::from_number(double(length));
}

}  // namespace

std::optional<ValueResult> array_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                         const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    uint32_t index = receiver.object;
    if (name == "push") return array_insert(in, index, arguments, true);
    if (name == "pop") {
        auto& elements = in.heap[index].elements();
        if (elements.empty()) return ScriptValue::undefined();
        ScriptValue last = std::move(elements.back());
        elements.pop_back();
        return last;
    }
    double len = double(in.heap[index].elements().size());
    if (auto c = in.charge_steps(uint64_t(len) / 64); !c) return std::unexpected(std::move(c.error()));
    if (name == "shift") {
        auto& elements = in.heap[index].elements();
        if (elements.empty()) return ScriptValue::undefined();
        ScriptValue first = std::move(elements.front());
        elements.erase(elements.begin());
        return first;
    }
    if (name == "unshift") return array_insert(in, index, arguments, false);
    if (name == "reverse") {
        auto& elements = in.heap[index].elements();
        std::reverse(elements.begin(), elements.end());
        return receiver;
    }
    if (name == "join" || name == "toString") {
        Text separator(",");
        if (name == "join" && !argument_at(arguments, 0).is_undefined()) {
            auto t = value_to_text(in, host, arguments[0]);
            if (!t) return std::unexpected(std::move(t.error()));
            separator = std::move(*t);
        }
        std::vector<ScriptValue> elements = in.heap[index].elements();
        auto t = in.join_values(host, elements, separator.view());
        if (!t) return std::unexpected(std::move(t.error()));
        return ScriptValue::from_text(std::move(*t));
    }
    if (name == "sort") {
        auto sorted = sort_values(in, host, in.heap[index].elements(), argument_at(arguments, 0));
        if (!sorted) return std::unexpected(std::move(sorted.error()));
        if (auto s = in.set_array_elements(index, std::move(*sorted)); !s) return std::unexpected(std::move(s.error()));
        return receiver;
    }
    if (name == "slice" || name == "splice") {
        auto start = in.integer_argument(host, arguments, 0, 0);
        if (!start) return std::unexpected(std::move(start.error()));
        double from = relative_index(*start, len);
        std::vector<ScriptValue> elements = in.heap[index].elements();
        if (name == "slice") {
            auto end = in.integer_argument(host, arguments, 1, INFINITY);
            if (!end) return std::unexpected(std::move(end.error()));
            double to = std::max(from, relative_index(*end, len));
            return in.new_array(Args(elements.begin() + ptrdiff_t(from), elements.begin() + ptrdiff_t(to)));
        }
        auto count = in.integer_argument(host, arguments, 1, INFINITY);
        if (!count) return std::unexpected(std::move(count.error()));
        double removed_count = std::clamp(*count, 0.0, len - from);
        auto first = elements.begin() + ptrdiff_t(from), last = first + ptrdiff_t(removed_count);
        Args removed(first, last);
        first = elements.erase(first, last);
        if (arguments.size() > 2) elements.insert(first, arguments.begin() + 2, arguments.end());
        if (auto s = in.set_array_elements(index, std::move(elements)); !s) return std::unexpected(std::move(s.error()));
        return in.new_array(std::move(removed));
    }
    if (name == "concat") {
        std::vector<ScriptValue> out = in.heap[index].elements();
        for (const auto& a : arguments) {
            if (a.is_object() && in.heap[a.object].kind == ScriptObjectKind::Array) {
                const auto& more = in.heap[a.object].elements();
                if (out.size() + more.size() > kMaxElements) return stop(kTooMuchMemory);
                out.insert(out.end(), more.begin(), more.end());
            } else {
                out.push_back(a);
            }
        }
        if (auto c = in.charge_steps(out.size() / 16); !c) return std::unexpected(std::move(c.error()));
        return in.new_array(std::move(out));
    }
    if (name == "indexOf") {
        auto from = in.integer_argument(host, arguments, 1, 0);
        if (!from) return std::unexpected(std::move(from.error()));
        std::vector<ScriptValue> elements = in.heap[index].elements();
        size_t start = size_t(relative_index(*from, len));
        auto found = position_of(std::span(elements).subspan(start), argument_at(arguments, 0));
        return ScriptValue::from_number(found ? double(*found + start) : -1);
    }
    if (name == "lastIndexOf") {
        auto found = last_position_of(in.heap[index].elements(), argument_at(arguments, 0));
        return ScriptValue::from_number(found ? double(*found) : -1);
    }
    if (name == "forEach" || name == "map" || name == "filter" || name == "some" || name == "every")
        return walk_with_callback(in, host, name, receiver, in.heap[index].elements(), arguments);
    if (name == "reduce") {
        std::vector<ScriptValue> elements = in.heap[index].elements();
        return array_reduce(in, host, receiver, elements, arguments);
    }
    return std::nullopt;
}

}  // namespace core::js
