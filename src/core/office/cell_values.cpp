/*
 * Decides whether a whole cell text is a number and builds its value and number format.
 * read_number peels the text from the outside in: parentheses or sign, currency, percent, then it
 * splits the rest at the point and has integer_digits check the groups. A character left over at
 * any step means no number. The value is parsed once, from decimal text put together again without
 * signs and commas.
 */
#include "core/office/cell_values.hpp"

#include "core/base/utf.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace core::office {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Leaves s untouched when the prefix does not match, so calls can be chained with ||.
bool take(std::string_view& s, std::string_view prefix) {
    if (!s.starts_with(prefix)) return false;
    s.remove_prefix(prefix.size());
    return true;
}

// Minus as typed or as typeset.
bool take_minus(std::string_view& s) { return take(s, "-") || take(s, "\u2212"); }

std::optional<std::string_view> take_currency(std::string_view& s) {
    static constexpr std::array<std::string_view, 4> signs = {"$", "\u20AC", "\u00A3", "\u00A5"};
    for (std::string_view sign : signs)
        if (take(s, sign)) {
            // "$ 1,234.00" is how many statements set it.
            while (s.starts_with(' ') || s.starts_with("\u00A0")) s.remove_prefix(s.starts_with(' ') ? 1 : 2);
            // The view points into the static array, so it stays valid after s moves on.
            return sign;
        }
    return std::nullopt;
}

// Digits of the integer part with their "," groups checked; none when a group is malformed.
std::optional<std::string> integer_digits(std::string_view part, bool& grouped) {
    std::string digits;
    grouped = part.find(',') != std::string_view::npos;
    std::size_t group = 0, groups = 0;
    for (char c : part) {
        if (c == ',') {
            // The first group may have one to three digits, later ones exactly three: "1,234"
            // passes, "1234,567" and ",123" stop here, and "12,34" fails at the check after the
            // loop.
            if (group == 0 || (groups == 0 ? group > 3 : group != 3)) return std::nullopt;
            group = 0;
            ++groups;
        } else if (is_digit(c)) {
            digits += c;
            ++group;
        } else {
            return std::nullopt;
        }
    }
    if (grouped && group != 3) return std::nullopt;
    if (groups == 0 && group == 0 && !part.empty()) return std::nullopt;
    return digits;
}

}  // namespace

std::optional<CellNumber> read_number(std::string_view whole) {
    std::string_view s = base::trim_unicode_white_space(whole);
    bool negative = false, parentheses = false;
    if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
        // No sign is looked for inside parentheses, so "(-5)" ends as no number.
        parentheses = negative = true;
        s = s.substr(1, s.size() - 2);
    }
    if (!parentheses) {
        if (take_minus(s)) negative = true;
        else take(s, "+");
    }
    const auto currency = take_currency(s);
    // Lets the sign follow the currency, as in "$-5".
    if (currency && !parentheses && !negative) {
        if (take_minus(s)) negative = true;
        else take(s, "+");
    }
    // With a currency the "%" stays in the text and fails the digit check, so "$5%" is no number.
    const bool percent = !currency && s.ends_with('%');
    if (percent) s.remove_suffix(1);

    const auto point = s.find('.');
    const std::string_view int_part = s.substr(0, point);
    const std::string_view frac_part = point == std::string_view::npos ? std::string_view{} : s.substr(point + 1);
    // "5." is refused, while ".5" passes with an empty integer part.
    if (point != std::string_view::npos && frac_part.empty()) return std::nullopt;
    for (char c : frac_part)
        if (!is_digit(c)) return std::nullopt;
    bool grouped = false;
    const auto digits = integer_digits(int_part, grouped);
    if (!digits || (digits->empty() && frac_part.empty())) return std::nullopt;
    // "007" is a code, not seven.
    if (digits->size() > 1 && digits->front() == '0') return std::nullopt;
    // Formats carry at most 30 decimals; a double holds 15 significant digits exactly.
    if (frac_part.size() > 30) return std::nullopt;
    const std::string all = *digits + std::string(frac_part);
    const auto first = all.find_first_not_of('0');
    // Zeros at both ends do not count: "0.00120" has two significant digits.
    if (first != std::string::npos && all.find_last_not_of('0') - first + 1 > 15) return std::nullopt;

    // The decimal text scaled by the exponent keeps the value correctly rounded (12% is 0.12,
    // not 12 / 100).
    std::string decimal = (digits->empty() ? std::string("0") : *digits);
    if (!frac_part.empty()) decimal += "." + std::string(frac_part);
    if (percent) decimal += "e-2";
    double value = 0;
    const auto [end, ec] = std::from_chars(decimal.data(), decimal.data() + decimal.size(), value);
    if (ec != std::errc{} || end != decimal.data() + decimal.size() || !std::isfinite(value)) return std::nullopt;
    // Zero keeps its positive sign, so "(0)" does not become negative zero.
    if (negative && value != 0) value = -value;

    CellNumber out;
    out.value = value;
    const bool plain = !grouped && frac_part.empty() && !percent && !currency && !parentheses;
    if (plain) return out;
    // "$1,234.50" gives "$"#,##0.00 with the sign quoted as a literal. "(1,234.50)" gives
    // #,##0.00;(#,##0.00), whose second section applies to negative values.
    std::string format = grouped ? "#,##0" : "0";
    if (!frac_part.empty()) format += "." + std::string(frac_part.size(), '0');
    if (percent) format += "%";
    if (currency) format = "\"" + std::string(*currency) + "\"" + format;
    if (parentheses) format += ";(" + format + ")";
    out.format = std::move(format);
    return out;
}

}  // namespace core::office
