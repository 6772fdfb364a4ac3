/*
 * Reads typed text as numbers and turns numbers into the texts and messages of the AF functions.
 * Reading runs in layers: af_number_commit strips currency and separators, text_to_number turns
 * commas into points, and plain_number checks the shape before js::string_to_number converts it.
 * Writing goes through format_number for the digits, with sign, parentheses and currency added
 * here. The functions keep no state, so their order of calls is free.
 */
#include "core/formscript/numbers.hpp"

#include "core/base/utf.hpp"
#include "core/formscript/format.hpp"
#include "core/js/convert.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace core::formscript {

std::optional<double> plain_number(std::string_view text) {
    std::string_view trimmed = js::trim_white_space(text, true, true);
    std::string_view body = trimmed;
    if (!body.empty() && (body[0] == '+' || body[0] == '-')) body.remove_prefix(1);
    // The 30 counts digits and points together, without the sign.
    if (body.empty() || body.size() > 30) return std::nullopt;
    size_t digits = 0, points = 0;
    for (char c : body) {
        // Letters are refused here, so "1e5", "0x10" and "Infinity" stay text whatever
        // string_to_number would make of them.
        if (c >= '0' && c <= '9')
            ++digits;
        else if (c == '.')
            ++points;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1) return std::nullopt;
    return js::string_to_number(trimmed);
}

std::optional<double> text_to_number(std::string_view text) {
    std::string s(text);
    // Each comma becomes a point, so "1,5" reads as 1.5 while "1,234.5" ends up with two points
    // and is refused. Callers remove thousands separators first.
    std::ranges::replace(s, ',', '.');
    auto x = plain_number(s);
    if (!x || !std::isfinite(*x)) return std::nullopt;
    return x;
}

int64_t whole_number(double x) {
    if (std::isnan(x)) return 0;
    x = std::trunc(x);
    // The constant is 2^63, one above the largest int64_t. The test includes equality because
    // casting an out-of-range double is undefined behaviour.
    if (x >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (x <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(x);
}

bool has_nonzero_digit(std::string_view text) {
    return std::ranges::any_of(text, [](char c) { return c >= '1' && c <= '9'; });
}

void remove_chars(std::string& text, std::string_view characters) {
    // Both texts are compared by code point, so a no-break space, two bytes in UTF-8, is matched
    // whole and not byte by byte.
    auto removed = base::decode_utf8_as_written(characters);
    std::string out;
    for (char32_t c : base::decode_utf8_as_written(text))
        if (std::ranges::find(removed, c) == removed.end()) base::append_utf8_unchecked(out, c);
    text = std::move(out);
}

NumberText af_number_text(double x, unsigned decimals, unsigned separator_style, long long negative_style,
                          std::string_view currency, bool prepend) {
    std::string digits = format_number(x, decimals, separator_style);
    // The sign follows the digits shown: when -0.001 rounds to nothing but zeros, it gets neither
    // "-" nor parentheses.
    bool negative = x < 0 && has_nonzero_digit(digits);
    std::string_view prefix, suffix;
    if (negative && negative_style == 0) prefix = "-";
    if (negative && (negative_style == 2 || negative_style == 3)) prefix = "(", suffix = ")";
    std::string text(prefix);
    if (prepend)
        text.append(currency).append(digits);
    else
        text.append(digits).append(currency);
    text.append(suffix);
    return {std::move(text), negative};
}

std::string af_percent_text(double x, unsigned decimals, unsigned separator_style) {
    std::string digits = format_number(x * 100, decimals, separator_style);
    std::string text = x < 0 && has_nonzero_digit(digits) ? "-" : "";
    return text + digits + "%";
}

KeystrokeCheck af_number_commit(std::string_view typed, long long separator_style, std::string_view currency,
                                bool percent_field) {
    std::string work(js::trim_white_space(typed, true, true));
    if (work.empty()) return {};
    std::string_view symbol = js::trim_white_space(currency, true, true);
    if (!symbol.empty())
        for (size_t at = work.find(symbol); at != std::string::npos; at = work.find(symbol, at))
            work.erase(at, symbol.size());
    // Noted before remove_chars takes the "%" away.
    bool percent = percent_field && !work.empty() && work.back() == '%';
    bool comma_decimals = separator_style == 2 || separator_style == 3;
    // With comma decimals "1.234,5" becomes "1234,5", read as 1234.5; otherwise "1,234.5" becomes
    // "1234.5". The stored text keeps its decimal comma.
    remove_chars(work, comma_decimals ? ". \u00a0%" : ",' \u00a0%");
    auto number = text_to_number(work);
    if (!number) return {false, std::nullopt};
    if (percent) return {true, js::number_to_text(*number / 100)};
    if (work != typed) return {true, work};
    return {};
}

std::optional<std::string> af_range_message(double value, std::optional<double> lower, std::optional<double> upper) {
    if (lower && upper) {
        if (*lower > value || value > *upper)
            return "Please enter a value between " + js::number_to_text(*lower) + " and " + js::number_to_text(*upper) +
                   ".";
        return std::nullopt;
    }
    if (lower && *lower > value) return "Please enter a value of " + js::number_to_text(*lower) + " or more.";
    if (upper && value > *upper) return "Please enter a value of " + js::number_to_text(*upper) + " or less.";
    return std::nullopt;
}

double af_simple(std::string_view operation, double a, double b) {
    if (operation == "PRD") return a * b;
    if (operation == "MIN" || operation == "MAX") {
        // Tested by hand because std::min and std::max give a result that depends on operand order
        // when one is NaN.
        if (std::isnan(a)) return b;
        if (std::isnan(b)) return a;
        return operation == "MIN" ? std::min(a, b) : std::max(a, b);
    }
    return a + b;
}

double af_combine(std::string_view operation, std::span<const double> values) {
    double result = 0;
    if (operation == "PRD") {
        result = 1;
        for (double v : values) result *= v;
    } else if ((operation == "MIN" || operation == "MAX") && !values.empty()) {
        // Starts from the first value, as a start of 0 would win the MIN of 3 and 5.
        result = values[0];
        for (double v : values.subspan(1)) result = af_simple(operation, result, v);
    } else if (operation != "MIN" && operation != "MAX") {
        for (double v : values) result += v;
        if (operation == "AVG" && !values.empty()) result /= static_cast<double>(values.size());
    }
    // Sums of decimal texts leave binary noise (0.1 + 0.2); six decimals hide it.
    if (std::fabs(result) < 1e15) result = std::round(result * 1e6) / 1e6;
    return result;
}

}  // namespace core::formscript
