/*
 * Turns a cell's number into the text its format code asks for, or into nothing when the code
 * holds something not handled here. The code is split into sections, the value's sign picks one,
 * and that section's tokens go to date formatting if one of them is a date token and to number
 * formatting otherwise. Number formatting works on the absolute value with a layout computed once
 * per section, and General has its own routine. The last code is kept per thread; its sections and
 * tokens are views into the kept string, so all of them must be replaced together.
 */
#include "core/xlsx/numbers.hpp"

#include "core/base/calendar.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace core::xlsx {

namespace {

// Widths a section may ask for; beyond them a code only makes text longer, never different
// in a way a reader could use.
constexpr size_t max_width = 65'535;

// A token borrows its text, so the string it was cut from must outlive it.
struct Token {
    enum class Kind : uint8_t { Literal, Digit, Point, Comma, Percent, Exponent, Slash, TextPlaceholder, General, DatePart, AmPm, Elapsed };
    Kind kind = Kind::Literal;
    std::string_view text;  // Literal: a slice of the code, or of a constant
    char letter = 0;   // Digit: '0', '#' or '?'; DatePart and Elapsed: y m d h s
    size_t count = 0;  // DatePart: the run's length; AmPm: 1 short, 2 long
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A semicolon inside quotes or brackets, or after a backslash, does not split: `0;"a;b"` gives two
// sections.
std::vector<std::string_view> split_sections(std::string_view code) {
    std::vector<std::string_view> sections;
    bool quoted = false;
    bool bracket = false;
    size_t start = 0;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (quoted) {
            if (c == '"') quoted = false;
        } else if (bracket) {
            if (c == ']') bracket = false;
        } else if (c == '\\') {
            ++i;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '[') {
            bracket = true;
        } else if (c == ';') {
            sections.push_back(code.substr(start, i - start));
            start = i + 1;
        }
    }
    // The rest is added even when empty, so the result has at least one entry and the caller can
    // index it without a check.
    sections.push_back(code.substr(start));
    return sections;
}

bool is_date_letter(char c) { return c == 'y' || c == 'm' || c == 'd' || c == 'h' || c == 's'; }

// Gives nothing for a section that cannot be followed: one with an unclosed bracket or with a
// condition. Several branches step two characters and may pass the end, which the loop test allows
// for.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> tokens;
    auto literal = [&](std::string_view text) { tokens.push_back({Token::Kind::Literal, text}); };
    auto simple = [&](Token::Kind kind) { tokens.push_back({kind}); };
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"') {
            // A quote that is never closed takes the rest of the section as literal text.
            const auto close = s.find('"', i + 1);
            const size_t end = close == std::string_view::npos ? s.size() : close;
            literal(s.substr(i + 1, end - i - 1));
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else if (c == '#' || c == '0' || c == '?') {
            tokens.push_back({Token::Kind::Digit, {}, c});
            ++i;
        } else if (c == '%' || c == ',' || c == '.' || c == '/' || c == '@') {
            simple(c == '%'   ? Token::Kind::Percent
                   : c == ',' ? Token::Kind::Comma
                   : c == '.' ? Token::Kind::Point
                   : c == '/' ? Token::Kind::Slash
                              : Token::Kind::TextPlaceholder);
            ++i;
        } else if (c == '*') {
            // The star asks for the next character to fill the cell's width; text has no such
            // width, so both are skipped.
            i += 2;
        } else if (c == '\\') {
            if (i + 1 < s.size()) literal(s.substr(i + 1, 1));
            i += 2;
        } else if (c == '_') {
            // The underscore asks for a gap as wide as the next character; a single space stands
            // for it and that character is not written.
            literal(" ");
            i += 2;
        } else if (c == '[') {
            const auto close = s.find(']', i + 1);
            if (close == std::string_view::npos) return std::nullopt;
            const auto content = s.substr(i + 1, close - i - 1);
            std::string low;
            for (char k : content) low += lower(k);
            if (low == "h" || low == "hh" || low == "m" || low == "mm" || low == "s" || low == "ss") {
                tokens.push_back({Token::Kind::Elapsed, {}, low[0]});
            } else if (!low.empty() && (low[0] == '=' || low[0] == '<' || low[0] == '>')) {
                // A condition such as [>100] decides when a section applies, but sections are
                // chosen here by sign alone, so the section is refused.
                return std::nullopt;
            } else if (!low.empty() && low[0] == '$') {
                const auto rest = content.substr(1);
                // Keeps the currency symbol and drops the locale after the dash: [$€-407] gives
                // "€". Without a dash the whole rest is kept.
                literal(rest.substr(0, rest.find('-')));
            }
            // Other bracketed content, such as a colour, has added no token and is dropped.
            i = close + 1;
        } else if ((c == 'E' || c == 'e') && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
            simple(Token::Kind::Exponent);
            i += 2;
        } else {
            std::string ahead;
            // Seven characters are enough for the longest word tested. The words are matched
            // before single letters, or the m in "am/pm" would become a date part and its slash a
            // fraction.
            for (size_t k = i; k < s.size() && k < i + 7; ++k) ahead += lower(s[k]);
            if (ahead.starts_with("general")) {
                simple(Token::Kind::General);
                i += 7;
            } else if (ahead.starts_with("am/pm")) {
                tokens.push_back({Token::Kind::AmPm, {}, 0, 2});
                i += 5;
            } else if (ahead.starts_with("a/p")) {
                tokens.push_back({Token::Kind::AmPm, {}, 0, 1});
                i += 3;
            } else if (is_date_letter(lower(c))) {
                size_t n = 0;
                while (i + n < s.size() && lower(s[i + n]) == lower(c)) ++n;
                // A run of one letter is a single token whatever its case, because its length
                // picks the form: "yyyy" has count 4.
                tokens.push_back({Token::Kind::DatePart, {}, lower(c), n});
                i += n;
            } else {
                literal(s.substr(i, 1));
                ++i;
            }
        }
    }
    return tokens;
}

struct Civil {
    int64_t year;
    unsigned month;
    unsigned day;
    unsigned weekday;  // 0 Sunday
};

// The date of a count of days from 1970-01-01, a Thursday.
Civil civil_from_days(int64_t z) {
    int64_t year = 0;
    int month = 0, day = 0;
    base::civil_from_days(z, year, month, day);
    // The remainder is negative for days before 1970, so 7 is added before the 4 that stands for
    // Thursday: day -1 gives (-1 + 7 + 4) % 7 = 3, a Wednesday.
    const auto weekday = static_cast<unsigned>(((z % 7) + 7 + 4) % 7);
    return {year, static_cast<unsigned>(month), static_cast<unsigned>(day), weekday};
}

Civil serial_date(int64_t days, bool date1904) {
    if (date1904) return civil_from_days(base::days_from_civil(1904, 1, 1) + days);
    // The 1900 system counts a 29 February 1900 that never was.
    if (days == 60) return {1900, 2, 29, 3};
    // Below the invented day serial 1 is 1 January 1900. Above it the base moves back one day to
    // make up for it, so 61 is 1 March 1900.
    if (days < 60) return civil_from_days(base::days_from_civil(1899, 12, 31) + days);
    return civil_from_days(base::days_from_civil(1899, 12, 30) + days);
}

constexpr std::array<const char*, 12> month_names = {"January", "February", "March",     "April",   "May",      "June",
                                                     "July",    "August",   "September", "October", "November", "December"};
constexpr std::array<const char*, 7> weekday_names = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Pads but never cuts, and expects a number that is not negative.
std::string two_digits(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

bool is_date_token(const Token& t) {
    return t.kind == Token::Kind::DatePart || t.kind == Token::Kind::AmPm || t.kind == Token::Kind::Elapsed;
}

// An m is minutes when the nearest date token before it is an hour, as in "h:mm", or the nearest
// one after it is seconds, as in "mm:ss". Literals and other tokens between them are passed over.
// In "yyyy-mm-dd" neither holds, so it is the month.
bool m_means_minutes(const std::vector<Token>& tokens, size_t at) {
    for (size_t k = at; k-- > 0;) {
        if (!is_date_token(tokens[k])) continue;
        if (tokens[k].letter == 'h' && tokens[k].kind != Token::Kind::AmPm) return true;
        break;
    }
    for (size_t k = at + 1; k < tokens.size(); ++k) {
        if (!is_date_token(tokens[k])) continue;
        return tokens[k].kind == Token::Kind::DatePart && tokens[k].letter == 's';
    }
    return false;
}

std::optional<std::string> format_date(double value, const std::vector<Token>& tokens, bool date1904) {
    if (!(value >= 0 && value < 2'958'466)) return std::nullopt;
    // Rounded to whole seconds before the day is split off, so the carry reaches the date:
    // 1.999999 becomes 172800 seconds, which is day 2 at midnight rather than day 1 at 24:00.
    const auto seconds = static_cast<int64_t>(std::round(value * 86'400));
    const int64_t days = seconds / 86'400;
    const int64_t time = seconds % 86'400;
    const Civil date = serial_date(days, date1904);
    int64_t hour = time / 3600;
    const int64_t minute = (time % 3600) / 60;
    const int64_t second = time % 60;
    bool twelve_hour = false;
    // The whole section is searched first, since the AM/PM mark usually stands after the hour it
    // changes.
    for (const auto& t : tokens) twelve_hour |= t.kind == Token::Kind::AmPm;
    // Maps 0 to 12, 12 to 12 and 13 to 1.
    if (twelve_hour) hour = (hour + 11) % 12 + 1;
    std::string out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        switch (t.kind) {
            case Token::Kind::Literal: out += t.text; break;
            case Token::Kind::Digit: out += '0'; break;
            case Token::Kind::Point: out += '.'; break;
            case Token::Kind::Comma: out += ','; break;
            case Token::Kind::Slash: out += '/'; break;
            case Token::Kind::AmPm:
                // Tests the time of day, not `hour`, which has already been brought into 1 to 12;
                // 43,200 seconds is noon.
                out += time < 43'200 ? (t.count == 2 ? "AM" : "A") : (t.count == 2 ? "PM" : "P");
                break;
            case Token::Kind::Elapsed:
                // Counts from the whole value, days included: 1.5 under [h] gives 36.
                out += std::to_string(t.letter == 'h' ? seconds / 3600 : t.letter == 'm' ? seconds / 60 : seconds);
                break;
            case Token::Kind::DatePart: {
                const size_t n = t.count;
                switch (t.letter) {
                    case 'y': out += n <= 2 ? two_digits(date.year % 100) : std::to_string(date.year); break;
                    case 'm':
                        if (m_means_minutes(tokens, k)) {
                            out += n == 1 ? std::to_string(minute) : two_digits(minute);
                        } else {
                            const std::string name = month_names[date.month - 1];
                            // Five letters ask for the initial alone; four, or more than five,
                            // give the full name.
                            out += n == 1   ? std::to_string(date.month)
                                   : n == 2 ? two_digits(date.month)
                                   : n == 3 ? name.substr(0, 3)
                                   : n == 5 ? name.substr(0, 1)
                                            : name;
                        }
                        break;
                    case 'd': {
                        const std::string name = weekday_names[date.weekday];
                        out += n == 1 ? std::to_string(date.day) : n == 2 ? two_digits(date.day) : n == 3 ? name.substr(0, 3) : name;
                        break;
                    }
                    case 'h': out += n == 1 ? std::to_string(hour) : two_digits(hour); break;
                    case 's': out += n == 1 ? std::to_string(second) : two_digits(second); break;
                }
                break;
            }
            default: break;
        }
    }
    return out;
}

// Rounded half away from zero to `decimals` places (nudged up by one part in 1e14, so a
// value stored just below the half rounds as written), then written with exactly that many.
std::string fixed(double m, size_t decimals) {
    const double scale = std::pow(10.0, static_cast<double>(decimals));
    // With 1.005 and two decimals the scaled value lies just under 100.5; the nudge lifts it over,
    // giving 1.01. Larger products are left alone, as a double has hardly any fraction left there,
    // and so is an infinite scale, for which the test is false.
    if (std::fabs(m * scale) < 1e15) m = std::round(m * scale * 1.00000000000001) / scale;
    // The largest double has 309 digits before the point, so the extra 400 leave room for them,
    // the sign and the point, and the conversion cannot run out of space.
    std::string buffer(decimals + 400, '\0');
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), m, std::chars_format::fixed, static_cast<int>(decimals));
    buffer.resize(result.ptr - buffer.data());
    return buffer;
}

bool is_number_token(const Token& t) {
    return t.kind == Token::Kind::Digit || t.kind == Token::Kind::Point || t.kind == Token::Kind::Comma ||
           t.kind == Token::Kind::Exponent;
}

// What a section's number tokens ask for, worked out once per section.
struct NumberLayout {
    // The '0' placeholders before the point, which set the least number of integer digits.
    size_t zeros = 0;
    bool grouping = false;
    size_t scaling = 0;  // thousands divided out
    size_t decimals = 0;
    // Decimals kept even when they are zero, counted up to the last '0' placeholder: "0.0#" has 2
    // decimals, 1 of them required.
    size_t required = 0;
    bool scientific = false;
    size_t exponent_digits = 0;
};

NumberLayout number_layout(const std::vector<Token>& tokens) {
    NumberLayout layout;
    std::vector<const Token*> number;
    for (const auto& t : tokens) {
        if (is_number_token(t)) number.push_back(&t);
    }
    // Positions in `number` split it into integer part, decimals and exponent. A missing exponent
    // is placed at the end and a missing point at the exponent, so the loops below run over empty
    // ranges instead of needing special cases.
    size_t exponent = number.size();
    for (size_t k = 0; k < number.size(); ++k) {
        if (number[k]->kind == Token::Kind::Exponent) {
            exponent = k;
            break;
        }
    }
    size_t point = exponent;
    for (size_t k = 0; k < exponent; ++k) {
        if (number[k]->kind == Token::Kind::Point) {
            point = k;
            break;
        }
    }
    size_t zeros = 0;
    size_t last_integer_digit = SIZE_MAX;
    for (size_t k = 0; k < point; ++k) {
        if (number[k]->kind != Token::Kind::Digit) continue;
        last_integer_digit = k;
        zeros += number[k]->letter == '0';
    }
    bool grouping = false;
    // A comma with an integer digit somewhere after it asks for grouping.
    for (size_t k = 0; last_integer_digit != SIZE_MAX && k < last_integer_digit; ++k) grouping |= number[k]->kind == Token::Kind::Comma;
    size_t last_digit = SIZE_MAX;
    for (size_t k = 0; k < exponent; ++k) {
        if (number[k]->kind == Token::Kind::Digit) last_digit = k;
    }
    // Each comma after the last digit divides by a thousand. "#,##0," both groups and scales, so
    // 1234567 is written "1,235".
    for (size_t k = last_digit == SIZE_MAX ? 0 : last_digit + 1; k < exponent; ++k) {
        if (number[k]->kind == Token::Kind::Comma) ++layout.scaling;
    }
    size_t decimals = 0;
    size_t required = 0;
    for (size_t k = point; k < exponent; ++k) {
        if (number[k]->kind != Token::Kind::Digit) continue;
        ++decimals;
        if (number[k]->letter == '0') required = decimals;
    }
    size_t exponent_digits = 0;
    for (size_t k = exponent; k < number.size(); ++k) exponent_digits += number[k]->kind == Token::Kind::Digit;
    // These counts become string lengths, so they are capped to keep a very long code from asking
    // for huge padding.
    layout.zeros = std::min(zeros, max_width);
    layout.grouping = grouping;
    layout.decimals = std::min(decimals, max_width);
    layout.required = std::min(required, layout.decimals);
    layout.exponent_digits = std::min(exponent_digits, max_width);
    layout.scientific = exponent < number.size();
    return layout;
}

// Expects a value that is not negative; the caller puts the sign in front.
std::string number_text(double x, const NumberLayout& layout) {
    for (size_t k = 0; k < layout.scaling; ++k) x /= 1000;
    const size_t zeros = layout.zeros;
    const bool grouping = layout.grouping;
    const size_t decimals = layout.decimals;
    const size_t required = layout.required;
    const size_t exponent_digits = layout.exponent_digits;

    const bool scientific = layout.scientific;
    int64_t e = 0;
    double m = x;
    if (scientific && x > 0) {
        e = static_cast<int64_t>(std::floor(std::log10(x)));
        m = x / std::pow(10.0, static_cast<double>(e));
        // Rounding can push the mantissa up to ten. With one decimal 9.99 would be written "10.0",
        // so the exponent goes up by one and the mantissa becomes 0.999, written "1.0".
        if (fixed(m, decimals).starts_with("10")) {
            ++e;
            m /= 10;
        }
    }
    const std::string written = fixed(m, decimals);
    const auto dot = written.find('.');
    std::string integer = written.substr(0, dot);
    // Written with all decimals first, then trailing zeros are removed down to the required count:
    // 1.5 under "0.0##" goes from "1.500" to "1.5".
    std::string fraction = dot == std::string::npos ? std::string() : written.substr(dot + 1);
    while (fraction.size() > required && fraction.ends_with('0')) fraction.pop_back();
    // Padding comes before grouping so that the added zeros are grouped too: 12 under "0,000"
    // becomes "0012" and then "0,012".
    if (integer.size() < zeros) integer.insert(0, zeros - integer.size(), '0');
    // Without a '0' before the point, a lone zero gives way to the fraction: 0.5 under "#.##" is
    // ".5".
    if (integer == "0" && zeros == 0 && !fraction.empty()) integer.clear();
    if (grouping) {
        std::string grouped;
        for (size_t k = 0; k < integer.size(); ++k) {
            // A comma goes in wherever the digits still to come are a multiple of three, but not
            // at the front.
            if (k > 0 && (integer.size() - k) % 3 == 0) grouped += ',';
            grouped += integer[k];
        }
        integer = std::move(grouped);
    }
    std::string out = integer;
    if (!fraction.empty()) out += "." + fraction;
    if (scientific) {
        std::string digits = std::to_string(e < 0 ? -e : e);
        // The exponent has at least one digit, and more if the code asks: 12345 under "0.00E+00"
        // is "1.23E+04".
        if (digits.size() < std::max<size_t>(exponent_digits, 1)) digits.insert(0, std::max<size_t>(exponent_digits, 1) - digits.size(), '0');
        out += e < 0 ? "E-" : "E+";
        out += digits;
    }
    return out;
}

std::optional<std::string> format_number(double value, const std::vector<Token>& tokens, const NumberLayout& layout,
                                         bool several_sections) {
    size_t percents = 0;
    for (const auto& t : tokens) {
        // Fractions are not written here, so a slash gives up the whole section.
        if (t.kind == Token::Kind::Slash) return std::nullopt;
        percents += t.kind == Token::Kind::Percent;
    }
    double x = std::fabs(value);
    // Each percent sign multiplies by 100, and this must be done before the number is written,
    // wherever the sign stands: 0.25 under "0%" is "25%".
    for (size_t k = 0; k < percents; ++k) x *= 100;
    std::string out;
    bool number_written = false;
    bool general_written = false;
    for (const auto& t : tokens) {
        if (t.kind == Token::Kind::Literal) {
            out += t.text;
        } else if (t.kind == Token::Kind::Percent) {
            out += '%';
        } else if (t.kind == Token::Kind::General || t.kind == Token::Kind::TextPlaceholder) {
            if (!number_written && !general_written) out += format_general_number(x);
            general_written = true;
        } else if (is_number_token(t)) {
            // The layout already covers all number tokens, so the first one writes the whole
            // number and the others add nothing.
            if (!number_written && !general_written) out += number_text(x, layout);
            number_written = true;
        }
    }
    // With several sections the code shows the sign in its own way. With one, a minus goes before
    // everything, literals included, unless no digit but zero was written: -0.001 under "0.00"
    // stays "0.00".
    if (value < 0 && !several_sections && out.find_first_of("123456789") != std::string::npos) out.insert(0, "-");
    return out;
}

}  // namespace

std::optional<std::string> format_cell_number(double value, std::string_view code, bool date1904) {
    if (!std::isfinite(value)) return std::nullopt;
    // A workbook formats thousands of cells with the same few codes; the last code read is
    // kept, its tokens pointing into the kept copy.
    thread_local std::string kept_code;
    thread_local std::vector<std::string_view> sections;
    // The outer optional is empty until a section is first needed; the inner one is empty when the
    // section was refused, so a refusal is remembered too.
    thread_local std::vector<std::optional<std::optional<std::vector<Token>>>> kept_tokens;
    thread_local std::vector<NumberLayout> kept_layouts;
    // The test for no sections covers a thread's first call, when an empty code would already
    // equal the empty kept one. After the copy, the views into the old string must not be used, so
    // everything is rebuilt.
    if (sections.empty() || kept_code != code) {
        kept_code = std::string(code);
        sections = split_sections(kept_code);
        kept_tokens.assign(sections.size(), std::nullopt);
        kept_layouts.assign(sections.size(), NumberLayout{});
    }
    size_t chosen = 0;
    // With two sections zero shares the first with positive values; with three or more it has the
    // third. A fourth is never chosen for a number.
    if (sections.size() == 2 && value < 0) chosen = 1;
    if (sections.size() >= 3) chosen = value > 0 ? 0 : value < 0 ? 1 : 2;
    if (!kept_tokens[chosen]) {
        kept_tokens[chosen] = tokenize(sections[chosen]);
        if (*kept_tokens[chosen]) kept_layouts[chosen] = number_layout(**kept_tokens[chosen]);
    }
    const auto& tokens = *kept_tokens[chosen];
    if (!tokens) return std::nullopt;
    for (const auto& t : *tokens) {
        // One date token makes the whole section a date. The value goes in with its sign, so a
        // negative one gives no text.
        if (is_date_token(t)) return format_date(value, *tokens, date1904);
    }
    return format_number(value, *tokens, kept_layouts[chosen], sections.size() > 1);
}

// Zero and values that are not finite give "0", which also keeps them away from the logarithm
// below.
std::string format_general_number(double value) {
    if (value == 0 || !std::isfinite(value)) return "0";
    const double a = std::fabs(value);
    if (a >= 1e-9 && a < 1e11) {
        // `k` is one less than the number of integer digits, so 9 - k decimals make ten digits in
        // all: 1234.5678912 has k = 3 and is written 1234.567891. Below 1, k stays 0 and nine
        // decimals are written.
        const int k = std::max(0, static_cast<int>(std::floor(std::log10(a))));
        std::string text = fixed(a, k <= 9 ? static_cast<size_t>(9 - k) : 0);
        // Zeros are removed only after a point; those that end a whole number such as 20000000000
        // belong to its value.
        if (text.find('.') != std::string::npos) {
            while (text.ends_with('0')) text.pop_back();
            if (text.ends_with('.')) text.pop_back();
        }
        return value < 0 ? "-" + text : text;
    }
    std::array<char, 64> buffer{};
    // Without a precision this gives the shortest digits that read back as the same value, with
    // the sign in the mantissa.
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string_view text(buffer.data(), result.ptr - buffer.data());
    const auto e_at = text.find('e');
    std::string mantissa(text.substr(0, e_at));
    if (mantissa.find('.') != std::string::npos) {
        while (mantissa.ends_with('0')) mantissa.pop_back();
        if (mantissa.ends_with('.')) mantissa.pop_back();
    }
    int exponent = 0;
    // from_chars does not accept a leading plus, so it is stepped over; a minus is read as part of
    // the number.
    std::from_chars(text.data() + e_at + 1 + (text[e_at + 1] == '+'), text.data() + text.size(), exponent);
    const int magnitude = exponent < 0 ? -exponent : exponent;
    return mantissa + (exponent < 0 ? "E-" : "E+") + (magnitude < 10 ? "0" : "") + std::to_string(magnitude);
}

}  // namespace core::xlsx
