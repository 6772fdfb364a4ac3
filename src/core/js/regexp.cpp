// RegExp objects (test, exec) and the String methods that take a pattern: match, search,
// split and replace.
#include "core/js/library.hpp"
#include "core/js/regexp.hpp"
#include "core/js/text.hpp"

#include <algorithm>
#include <cmath>

namespace core::js {

namespace {

using Args = std::vector<ScriptValue>;
using Spans = std::vector<CaptureSpan>;

// Runs compiled patterns over text for script code. Arguments are converted, the subject is
// decoded into char32 characters, and regex_exec_at returns spans that index those characters, not
// the UTF-8 bytes; the spans then become strings, match arrays or replaced text. The state that
// lasts between calls is last_index in a RegExp's record, which test and exec read and write for
// global patterns. Thrown errors and spent budgets come back as unexpected values and end the
// method at once.
constexpr size_t kTextLimit = 4194304;

// Null for anything but a RegExp object, so this doubles as the type test in split and replace.
// The pointer is borrowed from the heap object, so callers copy the shared pattern out of it
// before they go on.
RegExpRecord* regexp_of(Interpreter& in, const ScriptValue& v) {
    if (!v.is_object() || in.heap[v.object].kind != ScriptObjectKind::RegExp) return nullptr;
    return std::get<std::shared_ptr<RegExpRecord>>(in.heap[v.object].payload).get();
}

// Undefined becomes the empty pattern (?:). Other values that are not RegExp objects are turned to
// text and compiled without flags, so a plain string gives a program that is not global.
ScriptResult<std::shared_ptr<const PatternProgram>> pattern_of_value(Interpreter& in, ScriptHost& host,
                                                                     const ScriptValue& v) {
    if (auto* r = regexp_of(in, v)) return r->pattern;
    Text source("(?:)");
    if (!v.is_undefined()) {
        auto t = value_to_text(in, host, v);
        if (!t) return std::unexpected(std::move(t.error()));
        source = std::move(*t);
    }
    auto made = compile_pattern(in, source.view(), "");
    if (!made) return std::unexpected(std::move(made.error()));
    // The object was just made as a RegExp, so the lookup is not null here. The shared pointer
    // keeps the program alive without that object.
    return regexp_of(in, *made)->pattern;
}

std::u32string_view span_text(std::u32string_view chars, const CaptureSpan& s) {
    return chars.substr(s.start, s.end - s.start);
}

// Element 0 is the whole match and element k is group k, undefined if the group took no part. For
// /a(b)?/ on "xa" the elements are "a" and undefined, with index 1.
ValueResult new_match_array(Interpreter& in, const Spans& spans, std::u32string_view chars, const Text& input) {
    Args elements;
    for (const auto& s : spans)
        elements.push_back(s.present ? ScriptValue::from_string(from_chars32(span_text(chars, s)))
                                     : ScriptValue::undefined());
    auto array = in.new_array(std::move(elements));
    if (!array) return array;
    in.set_property(*array, "index", ScriptValue::from_number(spans[0].present ? double(spans[0].start) : 0));
    in.set_property(*array, "input", ScriptValue::from_text(input));
    return array;
}

// The replacement template with one match's spans; group_count 0 in text mode.
void expand_template(std::string& out, std::u32string_view tpl, std::u32string_view chars, const Spans& spans) {
    // Span 0 is the whole match. A text pattern supplies one span, so groups is 0 and $1 stays as
    // written.
    size_t groups = spans.size() - 1;
    auto group = [&](size_t k) {
        if (spans[k].present) out += from_chars32(span_text(chars, spans[k]));
    };
    for (size_t i = 0; i < tpl.size(); ++i) {
        char32_t c = tpl[i];
        if (c != '$' || i + 1 == tpl.size()) {
            out += from_chars32(tpl.substr(i, 1));
            continue;
        }
        char32_t d = tpl[i + 1];
        if (d == '$') out += '$', ++i;
        else if (d == '&') group(0), ++i;
        else if (d == '`') out += from_chars32(chars.substr(0, spans[0].start)), ++i;
        else if (d == '\'') out += from_chars32(chars.substr(spans[0].end)), ++i;
        else if (d >= '0' && d <= '9') {
            size_t one = size_t(d - '0');
            // Two digits are tried before one. With 1 group, $12 gives group 1 and a literal 2;
            // with 12 groups it gives group 12. $01 means group 1, and $0 is copied as it stands.
            if (i + 2 < tpl.size() && tpl[i + 2] >= '0' && tpl[i + 2] <= '9') {
                size_t two = one * 10 + size_t(tpl[i + 2] - '0');
                if (two >= 1 && two <= groups) {
                    group(two);
                    i += 2;
                    continue;
                }
            }
            if (one >= 1 && one <= groups) {
                group(one);
                ++i;
            } else {
                out += '$';
                out += char(d);
                ++i;
            }
        } else {
            out += '$';
        }
    }
}

}  // namespace

std::optional<ValueResult> regexp_methods(Interpreter& in, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    // An empty optional says the name is not handled here, which is different from a handled call
    // that fails or returns null.
    if (name != "test" && name != "exec") return std::nullopt;
    auto text = value_to_text(in, host, argument_at(arguments, 0));
    if (!text) return std::unexpected(std::move(text.error()));
    std::u32string chars = to_chars32(text->view());
    if (auto c = in.charge_steps(chars.size() / 8); !c) return std::unexpected(std::move(c.error()));
    // The record may move if the heap grows; hold the record itself.
    auto record = std::get<std::shared_ptr<RegExpRecord>>(in.heap[receiver.object].payload);
    const PatternProgram& program = *record->pattern;
    double start = program.global ? record->last_index : 0;
    // Starts as a successful "no match". A last_index past the end skips the search, so the call
    // gives false or null and resets last_index to 0.
    ScriptResult<std::optional<Spans>> found = std::nullopt;
    if (start <= double(chars.size())) found = regex_exec_at(in, program, chars, size_t(start));
    if (!found) return std::unexpected(std::move(found.error()));
    // The next call resumes where this match ended: /a/g on "aba" stores 1, then 3, then finds
    // nothing and stores 0.
    if (program.global) record->last_index = *found ? double((**found)[0].end) : 0;
    if (name == "test") return ScriptValue::from_bool(found->has_value());
    if (!*found) return ScriptValue::null();
    return new_match_array(in, **found, chars, *text);
}

ValueResult pattern_string_method(Interpreter& in, ScriptHost& host, std::string_view name, const Text& text,
                                  std::vector<ScriptValue>& arguments) {
    auto program = pattern_of_value(in, host, argument_at(arguments, 0));
    if (!program) return std::unexpected(std::move(program.error()));
    std::u32string chars = to_chars32(text.view());
    // search ignores the global flag and gives the first start or -1. match without the flag gives
    // one match array with groups; with it, the loop below keeps just the whole matches.
    if (name == "search" || !(*program)->global) {
        auto found = regex_exec_at(in, **program, chars, 0);
        if (!found) return std::unexpected(std::move(found.error()));
        if (name == "search") return ScriptValue::from_number(*found ? double((**found)[0].start) : -1);
        if (!*found) return ScriptValue::null();
        return new_match_array(in, **found, chars, text);
    }
    Args matches;
    for (size_t p = 0; p <= chars.size();) {
        auto found = regex_exec_at(in, **program, chars, p);
        if (!found) return std::unexpected(std::move(found.error()));
        if (!*found) break;
        const CaptureSpan& whole = (**found)[0];
        matches.push_back(ScriptValue::from_string(from_chars32(span_text(chars, whole))));
        p = whole.end + (whole.end == whole.start ? 1 : 0);
    }
    if (matches.empty()) return ScriptValue::null();
    return in.new_array(std::move(matches));
}

ValueResult string_split(Interpreter& in, ScriptHost& host, const Text& text, std::vector<ScriptValue>& arguments) {
    double limit = 1048576;
    if (arguments.size() >= 2 && !arguments[1].is_undefined()) {
        auto n = in.to_number(host, arguments[1]);
        if (!n) return std::unexpected(std::move(n.error()));
        // Wraps like a conversion to an unsigned 32-bit number: 2.9 gives 2, -1 gives 4294967295,
        // and NaN or infinity gives 0, which leaves an empty list.
        limit = std::isfinite(*n) ? std::fmod(std::trunc(*n), 4294967296.0) : 0;
        if (limit < 0) limit += 4294967296.0;
    }
    const ScriptValue& separator = argument_at(arguments, 0);
    std::string_view s = text.view();
    Args list;
    if (separator.is_undefined()) {
        list.push_back(ScriptValue::from_text(text));
    } else if (auto* record = regexp_of(in, separator)) {
        auto program = record->pattern;
        std::u32string chars = to_chars32(s);
        auto piece = [&](size_t from, size_t to) {
            return ScriptValue::from_string(from_chars32(std::u32string_view(chars).substr(from, to - from)));
        };
        // Empty text gives an empty list if the pattern matches it, and a list of one empty string
        // if not.
        if (chars.empty()) {
            auto found = regex_exec_at(in, *program, chars, 0);
            if (!found) return std::unexpected(std::move(found.error()));
            if (!*found) list.push_back(ScriptValue::from_text(Text()));
        } else {
            size_t p = 0, q = 0;
            while (q < chars.size()) {
                auto found = regex_exec_at(in, *program, chars, q);
                if (!found) return std::unexpected(std::move(found.error()));
                if (!*found) break;
                const Spans& spans = **found;
                size_t b = spans[0].start, e = spans[0].end;
                // A match that ends where the piece began, or starts at the end of the text, cuts
                // nothing and is passed over. Splitting "ab" on an empty pattern skips the match
                // at 0, cuts "a" at 1, skips 1 when found again, and leaves "b" as the remainder.
                if (e == p || b == chars.size()) {
                    q = b + 1;
                    continue;
                }
                list.push_back(piece(p, b));
                // Groups go into the list between the pieces: "a1b" split on /(\d)/ gives "a",
                // "1", "b".
                for (size_t k = 1; k < spans.size(); ++k)
                    list.push_back(spans[k].present ? piece(spans[k].start, spans[k].end) : ScriptValue::undefined());
                p = q = e;
            }
            list.push_back(piece(p, chars.size()));
        }
    } else {
        auto t = value_to_text(in, host, separator);
        if (!t) return std::unexpected(std::move(t.error()));
        std::string_view sep = t->view();
        // Pieces past the limit, or past one more than a list may hold, change nothing:
        // they are dropped, or the list fails at its size either way.
        size_t enough = size_t(std::min(limit, 1048577.0));
        if (sep.empty()) {
            for (char32_t c : to_chars32(s)) {
                if (list.size() >= enough) break;
                list.push_back(ScriptValue::from_string(from_chars32({&c, 1})));
            }
        } else {
            size_t from = 0;
            for (size_t at; list.size() < enough && (at = s.find(sep, from)) != std::string_view::npos;
                 from = at + sep.size())
                list.push_back(ScriptValue::from_str(s.substr(from, at - from)));
            // The rest after the last separator is a piece even when empty, so "a," split on ","
            // gives "a" and "".
            if (list.size() < enough) list.push_back(ScriptValue::from_str(s.substr(from)));
        }
    }
    if (double(list.size()) > limit) list.resize(size_t(limit));
    if (auto c = in.charge_steps(list.size()); !c) return std::unexpected(std::move(c.error()));
    if (auto c = in.charge_memory(s.size()); !c) return std::unexpected(std::move(c.error()));
    return in.new_array(std::move(list));
}

ValueResult string_replace(Interpreter& in, ScriptHost& host, const Text& text, std::vector<ScriptValue>& arguments) {
    const ScriptValue& pattern = argument_at(arguments, 0);
    const ScriptValue& replacement = argument_at(arguments, 1);
    bool replacer = in.is_callable(replacement);
    std::u32string tpl;
    if (!replacer) {
        auto t = value_to_text(in, host, replacement);
        if (!t) return std::unexpected(std::move(t.error()));
        tpl = to_chars32(t->view());
    }
    size_t tpl_bytes = from_chars32(tpl).size();
    std::shared_ptr<const PatternProgram> program;
    std::u32string searched;
    if (auto* record = regexp_of(in, pattern)) {
        program = record->pattern;
    } else {
        auto t = value_to_text(in, host, pattern);
        if (!t) return std::unexpected(std::move(t.error()));
        searched = to_chars32(t->view());
    }
    std::u32string chars = to_chars32(text.view());
    std::u32string_view all(chars);
    std::string out;
    // c is the end of the text already copied and q the place to search from. After an empty match
    // q is one ahead of c, so the character stepped over is still copied with the next gap or the
    // tail.
    size_t c = 0, q = 0;
    while (q <= chars.size()) {
        Spans spans;
        if (program) {
            auto found = regex_exec_at(in, *program, chars, q);
            if (!found) return std::unexpected(std::move(found.error()));
            if (!*found) break;
            spans = std::move(**found);
        } else {
            size_t at = all.find(searched, q);
            if (at == std::u32string_view::npos) break;
            // One span and no groups, so text and RegExp patterns share the rest of the loop.
            spans.push_back({true, at, at + searched.size()});
        }
        out += from_chars32(all.substr(c, spans[0].start - c));
        if (replacer) {
            // The function gets the match, its groups, the start and the full text: /b(c)?/ on
            // "abd" passes "b", undefined, 1 and "abd". Its result is added as it is, without $
            // expansion.
            Args call_args;
            for (const auto& s : spans)
                call_args.push_back(s.present ? ScriptValue::from_string(from_chars32(span_text(all, s)))
                                              : ScriptValue::undefined());
            call_args.push_back(ScriptValue::from_number(double(spans[0].start)));
            call_args.push_back(ScriptValue::from_text(text));
            auto r = in.call_value(host, replacement, ScriptValue::undefined(), std::move(call_args));
            if (!r) return r;
            auto t = value_to_text(in, host, *r);
            if (!t) return std::unexpected(std::move(t.error()));
            out += t->view();
        } else {
            expand_template(out, tpl, all, spans);
        }
        // Tested after each match, so a global replacement with a long template stops while it
        // grows and not after the last match.
        if (out.size() > kTextLimit) return stop(kTooMuchMemory);
        if (auto s = in.charge_steps(tpl_bytes / 16 + 1); !s) return std::unexpected(std::move(s.error()));
        c = spans[0].end;
        if (!program || !program->global) break;
        q = spans[0].end + (spans[0].end == spans[0].start ? 1 : 0);
    }
    out += from_chars32(all.substr(c));
    return in.new_string(std::move(out));
}

}  // namespace core::js
