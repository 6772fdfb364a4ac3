// String methods. Positions count characters; case mapping is ICU's locale-free full
// mapping (sharp s upper-cases to "SS", a final sigma lower-cases as such).
#include "core/base/utf.hpp"
#include "core/js/convert.hpp"
#include "core/js/library.hpp"
#include "core/js/text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

namespace core::js {

namespace {

using Args = std::vector<ScriptValue>;

constexpr size_t kTextLimit = 4194304;

std::string map_case(std::string_view text, bool upper) {
    if (is_ascii(text)) {
        std::string out(text);
        for (char& c : out) c = char(upper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c));
        return out;
    }
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
    if (upper) u.toUpper(icu::Locale::getRoot());
    else u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

ScriptResult<Text> search_text(Interpreter& in, ScriptHost& host, const Args& a) {
    return value_to_text(in, host, argument_at(a, 0));
}

ScriptResult<double> clamped(Interpreter& in, ScriptHost& host, const Args& a, size_t i, double fallback, double n) {
    auto v = in.integer_argument(host, a, i, fallback);
    if (!v) return v;
    return std::clamp(*v, 0.0, n);
}

}  // namespace

std::optional<ValueResult> string_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& a) {
    // A copy: converting an argument may grow the heap and move a wrapper's payload.
    const Text text = receiver.is_string() ? receiver.text
                                           : std::get<WrapperPayload>(in.heap[receiver.object].payload).value.text;
    std::string_view s = text.view();
    bool ascii = is_ascii(s);
    if (auto c = in.charge_steps(s.size() / (ascii ? 1024 : 64)); !c) return std::unexpected(std::move(c.error()));
    double n = double(ascii ? s.size() : char_count(s));
    auto fail = [](ScriptError e) -> ValueResult { return std::unexpected(std::move(e)); };
#define TRY(var, expr)                        \
    auto var = (expr);                        \
    if (!var) return fail(std::move(var.error()))

    if (name == "valueOf" || name == "toString") return ScriptValue::from_text(text);
    if (name == "charAt" || name == "charCodeAt") {
        TRY(pos, in.integer_argument(host, a, 0, 0));
        bool inside = *pos >= 0 && *pos < n;
        if (name == "charAt")
            return ScriptValue::from_string(inside ? substring_by_chars(s, size_t(*pos), size_t(*pos) + 1) : "");
        if (!inside) return ScriptValue::from_number(NAN);
        auto chars = base::decode_utf8_as_written(substring_by_chars(s, size_t(*pos), size_t(*pos) + 1));
        return ScriptValue::from_number(double(chars[0]));
    }
    if (name == "slice") {
        TRY(start, in.integer_argument(host, a, 0, 0));
        TRY(end, in.integer_argument(host, a, 1, INFINITY));
        return ScriptValue::from_string(
            substring_by_chars(s, size_t(relative_index(*start, n)), size_t(relative_index(*end, n))));
    }
    if (name == "substring") {
        TRY(start, clamped(in, host, a, 0, 0, n));
        TRY(end, clamped(in, host, a, 1, INFINITY, n));
        return ScriptValue::from_string(
            substring_by_chars(s, size_t(std::min(*start, *end)), size_t(std::max(*start, *end))));
    }
    if (name == "substr") {
        TRY(start, in.integer_argument(host, a, 0, 0));
        TRY(length, in.integer_argument(host, a, 1, INFINITY));
        double from = relative_index(*start, n);
        double to = std::min(from + std::max(*length, 0.0), n);
        return ScriptValue::from_string(substring_by_chars(s, size_t(from), size_t(to)));
    }
    if (name == "indexOf" || name == "includes" || name == "startsWith") {
        TRY(searched, search_text(in, host, a));
        TRY(from, clamped(in, host, a, 1, 0, n));
        size_t base = char_to_byte_offset(s, size_t(*from));
        std::string_view tail = s.substr(base);
        if (name == "startsWith") return ScriptValue::from_bool(tail.starts_with(searched->view()));
        auto found = find_text(tail, searched->view());
        if (name == "includes") return ScriptValue::from_bool(found.has_value());
        return ScriptValue::from_number(char_index_of_byte_from(found, size_t(*from), tail));
    }
    if (name == "lastIndexOf") {
        TRY(searched, search_text(in, host, a));
        TRY(pos, clamped(in, host, a, 1, INFINITY, n));
        // An occurrence may start at pos and run past it.
        size_t limit = char_to_byte_offset(s, size_t(*pos));
        size_t found = s.rfind(searched->view(), limit);
        return ScriptValue::from_number(
            char_index_of_byte(found == std::string_view::npos ? std::nullopt : std::optional(found), s));
    }
    if (name == "endsWith") {
        TRY(searched, search_text(in, host, a));
        TRY(end, clamped(in, host, a, 1, INFINITY, n));
        return ScriptValue::from_bool(s.substr(0, char_to_byte_offset(s, size_t(*end))).ends_with(searched->view()));
    }
    if (name == "concat") {
        std::string out(s);
        for (const auto& v : a) {
            TRY(t, value_to_text(in, host, v));
            out += t->view();
            if (out.size() > kTextLimit) return stop(kTooMuchMemory);
        }
        return in.new_string(std::move(out));
    }
    if (name == "repeat") {
        TRY(count, in.integer_argument(host, a, 0, 0));
        double times = std::max(*count, 0.0);
        if (times * double(s.size()) > double(kTextLimit)) return stop(kTooMuchMemory);
        std::string out;
        if (!s.empty())
            for (double i = 0; i < times; ++i) out += s;
        return in.new_string(std::move(out));
    }
    if (name == "padStart" || name == "padEnd") {
        TRY(target, clamped(in, host, a, 0, 0, double(kTextLimit)));
        Text filler(" ");
        if (a.size() >= 2 && !a[1].is_undefined()) {
            TRY(t, value_to_text(in, host, a[1]));
            filler = std::move(*t);
        }
        std::string fill = repeat_chars(filler.view(), size_t(std::max(*target - n, 0.0)));
        return in.new_string(name == "padStart" ? fill + std::string(s) : std::string(s) + fill);
    }
    if (name == "trim") return ScriptValue::from_str(trim_white_space(s, true, true));
    if (name == "trimStart" || name == "trimLeft") return ScriptValue::from_str(trim_white_space(s, true, false));
    if (name == "trimEnd" || name == "trimRight") return ScriptValue::from_str(trim_white_space(s, false, true));
    if (name == "toUpperCase" || name == "toLocaleUpperCase") return in.new_string(map_case(s, true));
    if (name == "toLowerCase" || name == "toLocaleLowerCase") return in.new_string(map_case(s, false));
    if (name == "localeCompare") {
        TRY(other, search_text(in, host, a));
        int c = s.compare(other->view());
        return ScriptValue::from_number(c < 0 ? -1 : c > 0 ? 1 : 0);
    }
    if (name == "split") return string_split(in, host, text, a);
    if (name == "replace") return string_replace(in, host, text, a);
    if (name == "match" || name == "search") return pattern_string_method(in, host, name, text, a);
#undef TRY
    return std::nullopt;
}

}  // namespace core::js
