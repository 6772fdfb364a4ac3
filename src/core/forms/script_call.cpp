/*
 * Parses a script by recursive descent over decoded code points, with one cursor passed by
 * reference through the readers. parse_script_call takes the name, the open parenthesis, then the
 * arguments one after another; read_argument picks the reader by the first character or word. A
 * reader that succeeds leaves the cursor just past what it read, while one that fails may leave it
 * part way, so a failure ends the whole parse instead of trying another reading.
 */
#include "core/forms/script_call.hpp"

#include "core/base/utf.hpp"

#include <charconv>
#include <cmath>
#include <cwctype>

namespace core::forms {

namespace {

// Checked against the raw bytes before decoding, which for plain ASCII takes four times the
// memory; a script of exactly 65536 bytes still passes.
constexpr std::size_t kMaxScriptBytes = 65536;

void skip_spaces(ScriptCursor& c) {
    while (c.pos < c.chars.size() && is_unicode_space(c.chars[c.pos])) ++c.pos;
}

bool at_end(const ScriptCursor& c) { return c.pos >= c.chars.size(); }

// Signs and the point belong to a token so that "-1.5e+3" comes out as one piece. Whether a token
// is a name or a number is decided later, by the caller.
bool token_char(char32_t ch) {
    if (ch < 0x80) return std::isalnum(static_cast<int>(ch)) || ch == '+' || ch == '-' || ch == '.' || ch == '_';
    return std::iswalnum(static_cast<wint_t>(ch));
}

std::optional<double> decimal_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::string_view body = text;
    // from_chars takes no leading plus, so it is dropped here. A second sign after it is refused,
    // since "+-5" would otherwise read as -5.
    if (body.front() == '+') {
        body.remove_prefix(1);
        if (body.empty() || body.front() == '-' || body.front() == '+') return std::nullopt;
    }
    // Only the plain notation: no "inf", "nan" or hexadecimal.
    for (char ch : body)
        if (!(std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == 'e' || ch == 'E' || ch == '-' ||
              ch == '+'))
            return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
    // The number must use up the whole token: "1.2.3" stops after "1.2" and is refused. This comes
    // before the range check, so an overflow with something after it is refused too.
    if (end != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small a magnitude still is a number in the script language.
        bool negative = body.front() == '-';
        // from_chars leaves value untouched when the result is out of range, so it is worked out
        // from the sign and the exponent: "-1e999" gives minus infinity, "1e-999" gives 0.
        auto e = body.find_first_of("eE");
        bool tiny = e != std::string_view::npos && body.substr(e + 1).starts_with('-');
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (ec != std::errc()) return std::nullopt;
    return value;
}

std::optional<ScriptArgument> read_argument(ScriptCursor& c) {
    skip_spaces(c);
    if (at_end(c)) return std::nullopt;
    char32_t first = c.chars[c.pos];
    if (first == '\'' || first == '"') {
        auto text = read_script_string(c);
        if (!text) return std::nullopt;
        return ScriptString{std::move(*text)};
    }
    if (first == '[') {
        ++c.pos;
        auto list = read_script_string_list(c, ']');
        if (!list) return std::nullopt;
        return ScriptStringList{std::move(*list)};
    }
    std::string token = read_script_token(c);
    if (token == "true") return ScriptBoolean{true};
    if (token == "false") return ScriptBoolean{false};
    if (token == "new") {
        // The word must be read before the parenthesis is looked for. "new Array('a', 'b')" and
        // "['a', 'b']" give the same list.
        if (read_script_token(c) != "Array" || !expect_open_paren(c)) return std::nullopt;
        auto list = read_script_string_list(c, ')');
        if (!list) return std::nullopt;
        return ScriptStringList{std::move(*list)};
    }
    auto number = decimal_number(token);
    if (!number) return std::nullopt;
    return ScriptNumeric{*number};
}

}  // namespace

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string read_script_token(ScriptCursor& c) {
    skip_spaces(c);
    std::string out;
    while (!at_end(c) && token_char(c.chars[c.pos])) base::append_utf8(out, c.chars[c.pos++]);
    return out;
}

std::optional<std::string> read_script_string(ScriptCursor& c) {
    skip_spaces(c);
    if (at_end(c)) return std::nullopt;
    char32_t quote = c.chars[c.pos];
    if (quote != '\'' && quote != '"') return std::nullopt;
    ++c.pos;
    std::string out;
    while (true) {
        if (at_end(c)) return std::nullopt;
        char32_t ch = c.chars[c.pos++];
        if (ch == quote) return out;
        if (ch != '\\') {
            base::append_utf8(out, ch);
            continue;
        }
        if (at_end(c)) return std::nullopt;
        char32_t next = c.chars[c.pos++];
        if (next != 'u') {
            base::append_utf8(out, next);
            continue;
        }
        // pos never passes the size, so the subtraction cannot wrap.
        if (c.chars.size() - c.pos < 4) return std::nullopt;
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            char32_t h = c.chars[c.pos++];
            int digit = h >= '0' && h <= '9' ? int(h - '0')
                        : h >= 'a' && h <= 'f' ? int(h - 'a' + 10)
                        : h >= 'A' && h <= 'F' ? int(h - 'A' + 10)
                                               : -1;
            if (digit < 0) return std::nullopt;
            // The digits build the code from the left: for 20AC it goes 2, 32, 522, 8364.
            code = code * 16 + static_cast<char32_t>(digit);
        }
        // A surrogate half has no UTF-8 form, so the string is refused rather than written with
        // broken bytes.
        if (base::is_surrogate(code)) return std::nullopt;
        base::append_utf8(out, code);
    }
}

std::optional<std::vector<std::string>> read_script_string_list(ScriptCursor& c, char32_t closing) {
    std::vector<std::string> items;
    while (true) {
        skip_spaces(c);
        if (at_end(c)) return std::nullopt;
        // Tested before an item is read, so an empty list is accepted, and so is a comma right
        // before the end: "['a',]" gives one item.
        if (c.chars[c.pos] == closing) {
            ++c.pos;
            return items;
        }
        auto item = read_script_string(c);
        if (!item) return std::nullopt;
        items.push_back(std::move(*item));
        skip_spaces(c);
        if (at_end(c)) return std::nullopt;
        if (c.chars[c.pos] == ',') {
            ++c.pos;
        } else if (c.chars[c.pos] != closing) {
            return std::nullopt;
        }
    }
}

bool expect_open_paren(ScriptCursor& c) {
    skip_spaces(c);
    if (at_end(c) || c.chars[c.pos] != '(') return false;
    ++c.pos;
    return true;
}

std::optional<ScriptCall> parse_script_call(std::string_view script) {
    if (script.size() > kMaxScriptBytes) return std::nullopt;
    ScriptCursor c{base::utf8_decode(script), 0};
    ScriptCall call;
    call.name = read_script_token(c);
    if (call.name.empty()) return std::nullopt;
    if (!expect_open_paren(c)) return std::nullopt;
    while (true) {
        skip_spaces(c);
        if (at_end(c)) return std::nullopt;
        if (c.chars[c.pos] == ')') {
            ++c.pos;
            skip_spaces(c);
            // One semicolon at most may follow: "f(1);" passes, "f(1);;" and "f(1); g()" do not.
            if (!at_end(c) && c.chars[c.pos] == ';') ++c.pos;
            skip_spaces(c);
            if (!at_end(c)) return std::nullopt;
            return call;
        }
        auto argument = read_argument(c);
        if (!argument) return std::nullopt;
        call.arguments.push_back(std::move(*argument));
        skip_spaces(c);
        if (at_end(c)) return std::nullopt;
        if (c.chars[c.pos] == ',') {
            ++c.pos;
        } else if (c.chars[c.pos] != ')') {
            return std::nullopt;
        }
    }
}

}  // namespace core::forms
