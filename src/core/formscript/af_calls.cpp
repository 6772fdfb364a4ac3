/*
 * Runs the AF functions for form scripts: call_af_function checks the name, wraps the call in an
 * AfCall and hands it to one handler per function or family. A handler reads its arguments through
 * the interpreter, lets the text and number rules decide, and then changes the event through
 * set_value or reject. Errors from the interpreter travel back as unexpected results. Format
 * handlers rewrite the value, while keystroke handlers act only once the event is committing.
 * Handlers that work on the event return undefined, and the others return their result to the
 * script.
 */
#include "core/formscript/af_calls.hpp"

#include "core/base/utf.hpp"
#include "core/forms/input.hpp"
#include "core/formscript/af.hpp"
#include "core/formscript/entries.hpp"
#include "core/formscript/methods.hpp"
#include "core/formscript/numbers.hpp"
#include "core/formscript/objects.hpp"
#include "core/formscript/util.hpp"
#include "core/js/convert.hpp"
#include "core/js/regexp.hpp"
#include "core/pdf/date.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace core::formscript {

namespace {

using js::ScriptValue;
using Call = js::ScriptResult<std::optional<ScriptValue>>;



bool blank(std::string_view text) { return js::trim_white_space(text, true, true).empty(); }

DefaultDate today() {
    auto now = pdf::local_date_time();
    return {now.year, now.month, now.day};
}

// The call's arguments and the event they act on.
struct AfCall {
    FormHost& host;
    js::Interpreter& interpreter;
    std::vector<ScriptValue>& arguments;

    // The fallback stands in only for an argument that was not passed. One passed as undefined
    // still goes through to_number, so callers must be ready for NaN.
    js::ScriptResult<double> number(std::size_t i, double fallback) {
        if (i >= arguments.size()) return fallback;
        return interpreter.to_number(host, arguments[i]);
    }
    js::ScriptResult<std::string> text(std::size_t i, std::string_view name) {
        return text_argument(host, interpreter, arguments, i, name);
    }
    bool flag(std::size_t i) { return i < arguments.size() && to_boolean(arguments[i]); }
    js::ScriptResult<std::string> event_text() { return value_text(host, interpreter, host.event.value); }
    void set_value(std::string text) { host.event.value = ScriptValue::from_string(text); }
    // Refusing leaves the event's value as it is; only the message is queued and rc cleared.
    void reject(std::string message) {
        push_message(host, std::move(message));
        host.event.rc = false;
    }
};

// Declares var and leaves the enclosing function with the error if expr failed. It expands to
// several statements, so it needs a braced block and a name unused in that scope. var stays the
// wrapped result, which is why the handlers read it as *var.
#define TRY(var, expr)                                            \
    auto var = (expr);                                            \
    if (!var) return std::unexpected(std::move(var).error())

// Runs for positive values too, so a field that was red goes back to the plain colour {0} once its
// number is no longer negative. Comparing first avoids rewriting an appearance that already has
// the wanted colour.
void set_negative_colour(FormHost& host, bool red) {
    if (!host.event.target) return;
    auto da = read_default_appearance(host, *host.event.target);
    std::vector<double> wanted = red ? std::vector<double>{1, 0, 0} : std::vector<double>{0};
    if (da.colour == wanted) return;
    da.colour = wanted;
    write_default_appearance(host, *host.event.target, da);
}

Call number_format(AfCall& c, bool percent) {
    TRY(value, c.event_text());
    TRY(decimals_arg, c.number(0, 0));
    // clamp hands NaN straight through, and converting NaN to unsigned is undefined, so NaN
    // becomes 0 first. An argument of 2.7 gives 2 decimals, -1 gives 0 and 50 gives 20.
    double d = std::isnan(*decimals_arg) ? 0 : std::clamp(*decimals_arg, 0.0, 20.0);
    auto decimals = static_cast<unsigned>(std::trunc(d));
    TRY(style_arg, c.number(1, 0));
    int64_t style = whole_number(*style_arg);
    auto separator = static_cast<unsigned>(std::clamp<int64_t>(style, 0, 4));
    auto x = text_to_number(*value);
    // A value that does not read as a number stays in the field unformatted.
    if (!x) return ScriptValue::undefined();
    // Percent formatting takes only decimals and separator, so the negative style and currency
    // arguments are not even converted for it.
    if (percent) {
        c.set_value(af_percent_text(*x, decimals, separator));
        return ScriptValue::undefined();
    }
    TRY(negative_arg, c.number(2, 0));
    int64_t negative_style = whole_number(*negative_arg);
    TRY(currency, c.text(4, "strCurrency"));
    bool prepend = c.arguments.size() >= 6 && c.flag(5);
    auto text = af_number_text(*x, decimals, separator, negative_style, *currency, prepend);
    // Styles 1 and 3 are the ones that also colour the field; the others leave its appearance
    // alone.
    if (negative_style == 1 || negative_style == 3) set_negative_colour(c.host, text.negative);
    c.set_value(std::move(text.text));
    return ScriptValue::undefined();
}

Call number_keystroke(AfCall& c, bool percent) {
    TRY(typed, c.event_text());
    // Keystrokes before the commit are not judged, since a number half typed, such as "-", may not
    // be valid yet. Blank text is accepted so that the field can be emptied.
    if (!c.host.event.will_commit || blank(*typed)) return ScriptValue::undefined();
    TRY(style_arg, c.number(1, 0));
    TRY(currency, c.text(4, "strCurrency"));
    // Accepted text may come back in a different form, and only then is the event's value
    // replaced.
    auto check = af_number_commit(*typed, whole_number(*style_arg), *currency, percent);
    if (!check.accepted)
        c.reject(forms::number_error_text());
    else if (check.value)
        c.set_value(std::move(*check.value));
    return ScriptValue::undefined();
}

Call range_validate(AfCall& c) {
    TRY(value, c.event_text());
    // Arguments come in pairs of flag and bound. Both bounds are converted even when their flag is
    // off, so a failing conversion ends the call either way, but a bound whose flag is off reaches
    // af_range_message as nullopt. With (true, 1, false, 10) only the lower bound 1 is checked.
    const bool has_lower = c.flag(0);
    double lower = 0, upper = 0;
    if (c.arguments.size() >= 2) {
        TRY(l, c.number(1, 0));
        lower = *l;
    }
    const bool has_upper = c.arguments.size() >= 3 && c.flag(2);
    if (c.arguments.size() >= 4) {
        TRY(u, c.number(3, 0));
        upper = *u;
    }
    auto v = text_to_number(*value);
    if (!v) return ScriptValue::undefined();
    auto message = af_range_message(*v, has_lower ? std::optional(lower) : std::nullopt,
                                    has_upper ? std::optional(upper) : std::nullopt);
    if (message) c.reject(std::move(*message));
    return ScriptValue::undefined();
}

Call simple(AfCall& c) {
    TRY(op, c.text(0, "cFunction"));
    double a = 0, b = 0;
    if (c.arguments.size() >= 2) {
        TRY(x, c.number(1, 0));
        a = *x;
    }
    if (c.arguments.size() >= 3) {
        TRY(x, c.number(2, 0));
        b = *x;
    }
    return ScriptValue::from_number(af_simple(*op, a, b));
}

// Collects one number per terminal field named by the second argument and stores their combination
// as the event's value. Work is charged to the interpreter as it goes, because many names times
// many entries could otherwise run long without using up the script's step budget.
Call simple_calculate(AfCall& c) {
    TRY(op, c.text(0, "cFunction"));
    std::vector<std::string> names;
    if (c.arguments.size() >= 2) {
        TRY(list, field_names_from_value(c.host, c.interpreter, &c.arguments[1]));
        names = std::move(*list);
    }
    if (names.size() > 5000) names.resize(5000);
    std::vector<double> values;
    for (const auto& name : names) {
        auto entry = find_field_entry(c.host, name);
        const uint64_t count = c.host.entries.size();
        // A name that matches nothing adds no value at all, which differs from a field that exists
        // but holds no number. The charge covers the search: with 1000 entries it is 1000 / 16 + 8
        // = 70 steps.
        if (!entry) {
            if (auto charged = c.interpreter.charge_steps(count / 16 + 8); !charged)
                return std::unexpected(charged.error());
            continue;
        }
        auto members = field_entry_members(c.host.entries, *entry);
        // A field that is its own only member was found without scanning for members, so it costs
        // a flat 8 steps. A group walks the whole table: with 1000 entries, 1000 / 4 + 8 = 258
        // steps.
        const bool itself = members.size() == 1 && members[0] == *entry;
        if (auto charged = c.interpreter.charge_steps(itself ? 8 : count / 4 + 8); !charged)
            return std::unexpected(charged.error());
        for (uint32_t member : members) {
            const std::string text = field_value_text(c.host, member);
            if (auto charged = c.interpreter.charge_steps(text.size() / 16); !charged)
                return std::unexpected(charged.error());
            // Empty or unreadable text takes part as 0.
            values.push_back(text_to_number(text).value_or(0));
        }
    }
    c.host.event.value = ScriptValue::from_number(af_combine(*op, values));
    return ScriptValue::undefined();
}

Call make_number(AfCall& c) {
    if (c.arguments.empty()) return ScriptValue::null();
    const ScriptValue& v = c.arguments[0];
    // Numbers pass through unchanged. Strings and objects are read as text, and other types,
    // booleans among them, give null rather than being coerced.
    if (v.is_number()) return v;
    if (v.is_string() || v.is_object()) {
        TRY(text, value_text(c.host, c.interpreter, v));
        auto x = text_to_number(*text);
        return x ? ScriptValue::from_number(*x) : ScriptValue::null();
    }
    return ScriptValue::null();
}

js::ScriptResult<std::string> date_format_text(AfCall& c, std::string_view name) {
    // The "Ex" functions carry the picture itself as their first argument; the others carry an
    // index into the fixed tables.
    if (name.ends_with("Ex")) return c.text(0, "cFormat");
    auto n = c.number(0, 0);
    if (!n) return std::unexpected(n.error());
    int64_t index = std::max<int64_t>(0, whole_number(*n));
    return std::string(name.starts_with("AFTime") ? af_time_format(index) : af_date_format(index));
}

Call date_function(AfCall& c, std::string_view name) {
    TRY(format, date_format_text(c, name));
    TRY(value, c.event_text());
    // The name alone tells formatting from checking, so all eight date and time functions share
    // this path. Formatting rewrites the value whenever the picture can read it and otherwise
    // leaves it be.
    if (name.find("Keystroke") == std::string_view::npos) {
        if (auto text = af_date_reformat(*value, *format, today())) c.set_value(std::move(*text));
        return ScriptValue::undefined();
    }
    if (!c.host.event.will_commit) return ScriptValue::undefined();
    if (auto message = af_date_commit_message(*value, *format, name.starts_with("AFTime"), today()))
        c.reject(std::move(*message));
    return ScriptValue::undefined();
}

Call special(AfCall& c, bool keystroke) {
    TRY(kind_arg, c.number(0, 0));
    const int64_t kind = whole_number(*kind_arg);
    TRY(value, c.event_text());
    if (blank(*value)) return ScriptValue::undefined();
    // Formatting does not depend on will_commit; only the keystroke check waits for it.
    if (!keystroke) {
        if (auto text = af_special_text(kind, *value)) c.set_value(std::move(*text));
    } else if (c.host.event.will_commit) {
        if (auto message = af_special_commit_message(kind, *value)) c.reject(std::move(*message));
    }
    return ScriptValue::undefined();
}

Call special_mask(AfCall& c) {
    TRY(mask, c.text(0, "mask"));
    TRY(value, c.event_text());
    if (!c.host.event.will_commit || value->empty()) return ScriptValue::undefined();
    if (auto message = af_mask_commit_message(*mask, *value)) c.reject(std::move(*message));
    return ScriptValue::undefined();
}

// true, false, or nothing when the value is not a RegExp.
js::ScriptResult<std::optional<bool>> matches_whole_number(AfCall& c, const ScriptValue& pattern, std::string_view text) {
    // The kind is checked before the payload is taken out, since std::get throws when the variant
    // holds something else.
    if (!pattern.is_object() || c.interpreter.object(pattern.object).kind != js::ScriptObjectKind::RegExp)
        return std::optional<bool>();
    auto record = std::get<std::shared_ptr<js::RegExpRecord>>(c.interpreter.object(pattern.object).payload);
    // Match positions are compared with the length in characters, so the text is decoded first;
    // one accented letter may be two bytes but counts as 1.
    auto decoded = base::decode_utf8_as_written(text);
    const std::u32string chars(decoded.begin(), decoded.end());
    auto spans = js::regex_exec_at(c.interpreter, *record->pattern, chars, 0);
    if (!spans) return std::unexpected(spans.error());
    if (!*spans || (*spans)->empty()) return std::optional<bool>(false);
    const auto& whole_match = (**spans)[0];
    // A match of only part of the text does not count: for a pattern of digits, "12a" matches from
    // 0 to 2, but the text is 3 long, so the answer is false.
    return std::optional<bool>(whole_match.present && whole_match.start == 0 && whole_match.end == chars.size());
}

Call exact_match(AfCall& c) {
    TRY(text, c.text(1, "cString"));
    ScriptValue first = c.arguments.empty() ? ScriptValue::undefined() : c.arguments[0];
    if (first.is_object() && c.interpreter.object(first.object).kind == js::ScriptObjectKind::Array) {
        // The patterns are copied so that the loop does not depend on the array's storage while
        // the interpreter is at work.
        std::vector<ScriptValue> patterns(c.interpreter.array_slice_at(first.object).begin(),
                                          c.interpreter.array_slice_at(first.object).end());
        for (std::size_t i = 0; i < patterns.size(); ++i) {
            TRY(hit, matches_whole_number(c, patterns[i], *text));
            // The result for an array is a position counted from 1, leaving 0 to mean no match: a
            // hit on the second pattern gives 2. Elements that are not RegExps are passed over but
            // still count in the numbering.
            if (*hit && **hit) return ScriptValue::from_number(static_cast<double>(i + 1));
        }
        return ScriptValue::from_number(0);
    }
    TRY(hit, matches_whole_number(c, first, *text));
    return ScriptValue::from_bool(*hit && **hit);
}

Call extract_nums(AfCall& c) {
    TRY(text, c.text(0, "cString"));
    auto runs = collect_digit_runs(*text);
    // Text without digits gives null, not an empty array, and the array's elements are strings
    // rather than numbers.
    if (runs.empty()) return ScriptValue::null();
    std::vector<ScriptValue> values;
    for (auto& run : runs) values.push_back(ScriptValue::from_string(run));
    TRY(array, c.interpreter.new_array(std::move(values)));
    return *array;
}

Call array_from_list(AfCall& c) {
    std::vector<std::string> names;
    if (!c.arguments.empty()) {
        TRY(list, field_names_from_value(c.host, c.interpreter, &c.arguments[0]));
        names = std::move(*list);
    }
    std::vector<ScriptValue> values;
    for (auto& name : names) values.push_back(ScriptValue::from_string(name));
    TRY(array, c.interpreter.new_array(std::move(values)));
    return *array;
}

#undef TRY

}  // namespace

js::ScriptResult<std::optional<ScriptValue>> call_af_function(FormHost& host, js::Interpreter& interpreter,
                                                              std::string_view name,
                                                              std::vector<ScriptValue>& arguments) {
    // nullopt says the name is not handled here, which is different from a function that returns
    // undefined. This check also makes the final return sound, because AFMakeArrayFromList is the
    // only listed name without a branch of its own. A name added to the list without a branch
    // would run as that function.
    if (std::find(af_function_names.begin(), af_function_names.end(), name) == af_function_names.end()) return std::nullopt;
    AfCall c{host, interpreter, arguments};
    if (name == "AFNumber_Format") return number_format(c, false);
    if (name == "AFPercent_Format") return number_format(c, true);
    if (name == "AFNumber_Keystroke") return number_keystroke(c, false);
    if (name == "AFPercent_Keystroke") return number_keystroke(c, true);
    if (name == "AFRange_Validate") return range_validate(c);
    if (name == "AFSimple") return simple(c);
    if (name == "AFSimple_Calculate") return simple_calculate(c);
    if (name == "AFMakeNumber") return make_number(c);
    if (name.starts_with("AFDate_") || name.starts_with("AFTime_")) return date_function(c, name);
    if (name == "AFSpecial_Format") return special(c, false);
    if (name == "AFSpecial_Keystroke") return special(c, true);
    if (name == "AFSpecial_KeystrokeEx") return special_mask(c);
    if (name == "AFParseDateEx") {
        auto text = c.text(0, "cString");
        if (!text) return std::unexpected(text.error());
        auto format = c.text(1, "cFormat");
        if (!format) return std::unexpected(format.error());
        auto date = scan_date(interpreter, *text, *format);
        if (!date) return std::unexpected(date.error());
        return *date;
    }
    if (name == "AFExactMatch") return exact_match(c);
    if (name == "AFMergeChange") {
        auto text = c.event_text();
        if (!text) return std::unexpected(text.error());
        return ScriptValue::from_string(*text);
    }
    if (name == "AFExtractNums") return extract_nums(c);
    return array_from_list(c);
}

}  // namespace core::formscript
