/*
 * Turns typed text into plain decimal text and doubles, and writes dates from patterns.
 * normalize_input_spaces drops white space, splits the text at the style's decimal mark, lets
 * ungroup clear the integer part and has read_decimal confirm the joined result; parse_number_text
 * goes straight to read_decimal. A refusal travels up as an empty optional without a reason, and
 * the error sentences are kept apart from the checks. Nothing here keeps state between calls.
 */
#include "core/forms/input.hpp"

#include "core/base/utf.hpp"
#include "core/forms/script_call.hpp"

#include <charconv>
#include <cmath>
#include <vector>

namespace core::forms {

namespace {

// Optional sign, digits with an optional point and fraction, optional exponent.
bool decimal_syntax(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
    // fail.
    std::size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exponent;
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (exponent == 0) return false;
    }
    return i == s.size();
}

std::optional<double> read_decimal(std::string_view s) {
    // Checking the syntax first keeps out "inf" and "nan", which std::from_chars would accept.
    if (!decimal_syntax(s)) return std::nullopt;
    // std::from_chars takes a leading minus but no leading plus.
    if (s.starts_with('+')) s.remove_prefix(1);
    double value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Overflow and underflow share this error code, so the exponent's sign decides: "1e-999" reads
    // as 0 and "1e999" as infinity, which normalize_input_spaces then refuses.
    if (ec == std::errc::result_out_of_range) return s.find_first_of("eE") != std::string_view::npos &&
                                                          s.substr(s.find_first_of("eE") + 1).starts_with('-')
                                                      ? 0.0
                                                      : HUGE_VAL;
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The integer part with its grouping marks taken out, when every group after the first has
// exactly three digits and the first has one to three.
std::optional<std::string> ungroup(std::string_view integer, char group) {
    // Without a grouping mark the text goes back unchecked, letters included; read_decimal judges
    // it later.
    if (integer.find(group) == std::string_view::npos) return std::string(integer);
    std::string out;
    std::size_t start = 0;
    bool first = true;
    if (!integer.empty() && (integer[0] == '+' || integer[0] == '-')) {
        out += integer[0];
        start = 1;
    }
    while (true) {
        std::size_t mark = integer.find(group, start);
        std::string_view piece = integer.substr(start, mark == std::string_view::npos ? std::string_view::npos : mark - start);
        for (char c : piece)
            if (c < '0' || c > '9') return std::nullopt;
        // "1,234" gives pieces of one and three digits and passes; "12,5" fails on its second
        // piece, and ",123" on its empty first one.
        if (first ? (piece.empty() || piece.size() > 3) : piece.size() != 3) return std::nullopt;
        out += piece;
        first = false;
        if (mark == std::string_view::npos) return out;
        start = mark + 1;
    }
}

}  // namespace

std::optional<std::string> normalize_input_spaces(std::string_view typed, SeparatorStyle style) {
    std::string text;
    for (char32_t c : base::utf8_decode(typed))
        if (!is_unicode_space(c)) base::append_utf8(text, c);
    // Dot and Comma differ from their grouped partners only in name here: both still accept
    // well-formed grouping.
    const bool comma_decimal = style == SeparatorStyle::DotComma || style == SeparatorStyle::Comma;
    const char decimal = comma_decimal ? ',' : '.';
    const char group = comma_decimal ? '.' : ',';
    // The exponent may only follow the plain form; grouping marks never stand after it.
    std::size_t mark = text.find(decimal);
    // A second decimal mark makes the number ambiguous, so it is refused.
    if (mark != std::string::npos && text.find(decimal, mark + 1) != std::string::npos) return std::nullopt;
    std::string_view whole = text;
    std::string_view integer = whole.substr(0, mark);
    std::string_view rest = mark == std::string::npos ? std::string_view{} : whole.substr(mark + 1);
    if (rest.find(group) != std::string_view::npos) return std::nullopt;
    auto plain = ungroup(integer, group);
    if (!plain) return std::nullopt;
    std::string result = *plain;
    // The result carries a point whatever the style: "1.234,56" in DotComma becomes "1234.56".
    if (mark != std::string::npos) result += "." + std::string(rest);
    auto value = read_decimal(result);
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return result;
}

std::optional<double> parse_number_text(std::string text) { return read_decimal(text); }

bool is_number_input(std::string_view text, std::string_view allowed) {
    // Empty text passes, since there is no character to object to.
    for (char32_t c : base::utf8_decode(text)) {
        if (c >= '0' && c <= '9') continue;
        // The range test must come before the cast, which would otherwise cut a wide code point
        // down to some unrelated char.
        if (c >= 0x80 || allowed.find(static_cast<char>(c)) == std::string_view::npos) return false;
    }
    return true;
}

std::string percent_error_text() { return "This field takes a percentage."; }
std::string number_error_text() { return "This field takes a number."; }
std::string zip_code_error_text() { return "This field takes a 5-digit ZIP code."; }
std::string phone_error_text() { return "This field takes a phone number with 7 or 10 digits."; }
std::string social_security_error_text() { return "This field takes a social security number with 9 digits."; }

std::string format_date_by_pattern(std::string_view pattern, uint32_t day, uint32_t month, uint32_t year) {
    std::string out;
    auto padded = [](uint32_t v, std::size_t width) {
        std::string s = std::to_string(v);
        return s.size() < width ? std::string(width - s.size(), '0') + s : s;
    };
    // Working on code points keeps a separator of several bytes whole when it is copied.
    auto chars = base::utf8_decode(pattern);
    for (std::size_t i = 0; i < chars.size();) {
        std::size_t j = i;
        while (j < chars.size() && chars[j] == chars[i]) ++j;
        const std::size_t run = j - i;
        // Run length picks the width: for 5 March 2024, "d/m/yy" gives "5/3/24" and "dd.mm.yyyy"
        // gives "05.03.2024". Other characters, capital letters included, are copied as they
        // stand.
        switch (chars[i]) {
        case 'd': out += run == 1 ? std::to_string(day) : padded(day, 2); break;
        case 'm': out += run == 1 ? std::to_string(month) : padded(month, 2); break;
        case 'y': out += run <= 2 ? padded(year % 100, 2) : padded(year, 4); break;
        default:
            for (std::size_t k = 0; k < run; ++k) base::append_utf8(out, chars[i]);
        }
        i = j;
    }
    return out;
}

}  // namespace core::forms
