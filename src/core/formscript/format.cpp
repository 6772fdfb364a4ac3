/*
 * Turns numbers, templates and dates into text and reads dates back from text. Format strings are
 * decoded to code points first, so limits, runs of a letter and escapes are counted in characters
 * rather than bytes. parse_date does not match the text against the format position by position:
 * it collects digit groups and words from the text, asks date_fields which fields the format names
 * and in what order, and pairs groups with fields. No state is kept between calls.
 */
#include "core/formscript/format.hpp"

#include "core/base/utf.hpp"
#include "core/js/convert.hpp"
#include "core/js/library.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include <fmt/format.h>

namespace core::formscript {

namespace {

constexpr std::array<std::string_view, 12> month_names = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_alphabetic(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Wider than 0-9 and letters: a character such as ½ has a numeric value and passes, while
// is_ascii_digit refuses it.
bool is_alphanumeric(char32_t c) {
    return is_alphabetic(c) || u_getNumericValue(static_cast<UChar32>(c)) != U_NO_NUMERIC_VALUE;
}

// An index outside the list is clamped, so weekday 9 gives Saturday instead of reading past the
// array. names must not be empty, as the upper bound would then be -1.
std::string_view name_at(std::span<const std::string_view> names, int64_t i) {
    return names[static_cast<size_t>(std::clamp<int64_t>(i, 0, static_cast<int64_t>(names.size()) - 1))];
}

std::string two_digits(int64_t n) { return fmt::format("{:02}", n); }

}  // namespace

std::string format_number(double x, unsigned decimals, unsigned style) {
    // Rounding comes before grouping, so the separators fit the rounded digits: 999.996 with two
    // decimals is first 1000.00 and then 1,000.00.
    std::string fixed = js::number_to_fixed(std::fabs(x), std::min(decimals, 20u));
    auto point = fixed.find('.');
    // Without a point, point is npos and substr takes the whole text.
    std::string_view integer = std::string_view(fixed).substr(0, point);
    std::string_view group = style == 0 ? "," : style == 2 ? "." : style >= 4 ? "'" : "";
    std::string_view decimal_mark = (style == 2 || style == 3) ? "," : ".";

    std::string out;
    // A result that is not plain digits, such as an exponent form, goes out ungrouped.
    bool all_digits = !integer.empty() && std::ranges::all_of(integer, [](char c) { return c >= '0' && c <= '9'; });
    // For 1234567 the counts of digits still to come reach 6 and 3 at the 2 and the 5, which gives
    // 1,234,567.
    for (size_t i = 0; i < integer.size(); ++i) {
        // A separator goes before each digit with a multiple of three digits still to come.
        if (i > 0 && all_digits && !group.empty() && (integer.size() - i) % 3 == 0) out += group;
        out += integer[i];
    }
    if (point != std::string::npos) {
        out += decimal_mark;
        out += fixed.substr(point + 1);
    }
    return out;
}

void push_case_char(std::string& out, char32_t c, char32_t mode) {
    if (mode != U'<' && mode != U'>') {
        base::append_utf8_unchecked(out, c);
        return;
    }
    // The mapping works on a string because one character can become several: ß in upper case is
    // SS.
    icu::UnicodeString s(static_cast<UChar32>(c));
    if (mode == U'>')
        s.toUpper();
    else
        s.toLower();
    s.toUTF8String(out);
}

std::string util_printx(std::string_view format, std::string_view source) {
    constexpr size_t template_limit = 1000;
    auto pattern = base::decode_utf8_as_written(format);
    auto from = base::decode_utf8_as_written(source);
    size_t limit = std::min(pattern.size(), template_limit);
    // The read position in the source is shared by all template characters and only moves forward.
    size_t s = 0;
    char32_t mode = U'=';
    std::string out;

    // Source characters that do not fit are skipped for good. The template 99 on the source a1b2
    // passes over a and b and gives 12. When the source runs out nothing is added, and the
    // template goes on.
    auto take_matching = [&](auto&& accepts) {
        while (s < from.size() && !accepts(from[s])) ++s;
        if (s < from.size()) push_case_char(out, from[s++], mode);
    };

    for (size_t i = 0; i < limit; ++i) {
        char32_t c = pattern[i];
        switch (c) {
        case U'?':
            if (s < from.size()) push_case_char(out, from[s++], mode);
            break;
        case U'X': take_matching(is_alphanumeric); break;
        case U'A': take_matching(is_alphabetic); break;
        case U'9': take_matching(is_ascii_digit); break;
        case U'*':
            while (s < from.size()) push_case_char(out, from[s++], mode);
            break;
        case U'\\':
            // The quoted character is copied without the case mode. A backslash at the end of the
            // template adds nothing.
            if (i + 1 < limit) base::append_utf8_unchecked(out, pattern[++i]);
            break;
        case U'>':
        case U'<':
        // The mode holds until the next mode character and applies to source characters only, not
        // to template literals. The template >?<* on aBC gives Abc.
        case U'=': mode = c; break;
        default: base::append_utf8_unchecked(out, c);
        }
    }
    return out;
}

std::string format_date(std::string_view format, const js::DateFields& parts) {
    auto all = base::decode_utf8_as_written(format);
    std::vector<char32_t> chars(all.begin(), all.begin() + static_cast<ptrdiff_t>(std::min<size_t>(all.size(), 500)));
    std::string out;
    size_t i = 0;
    while (i < chars.size()) {
        char32_t c = chars[i];
        size_t run = 1;
        while (i + run < chars.size() && chars[i + run] == c) ++run;
        // used is how far i moves. A run longer than the form written is taken up again from its
        // rest, so mmmmm for March gives the name and then a 3.
        size_t used = 1;
        // Hours 0 and 12 both show as 12, and 15 shows as 3.
        int64_t hour12 = parts.hours % 12 == 0 ? 12 : parts.hours % 12;
        switch (c) {
        case U'y':
            if (run >= 4) {
                out += fmt::format("{:04}", parts.year), used = 4;
            } else if (run >= 2) {
                // In C++ the remainder of a negative year is negative; adding 100 brings it back
                // into 0-99, so year -1 gives 99.
                out += two_digits(((parts.year % 100) + 100) % 100), used = 2;
            } else {
                // A single y is written as a letter, so yyy gives two digits followed by y.
                out += 'y';
            }
            break;
        case U'm': {
            // month counts from 0 here, unlike in ParsedDate and DefaultDate: it indexes the names
            // directly and needs 1 added for the numeric forms.
            auto name = name_at(month_names, parts.month);
            if (run >= 4)
                out += name, used = 4;
            else if (run == 3)
                out += name.substr(0, 3), used = 3;
            else if (run == 2)
                out += two_digits(parts.month + 1), used = 2;
            else
                out += std::to_string(parts.month + 1);
            break;
        }
        case U'd': {
            // The name comes from weekday and the number from day, and nothing checks that they
            // agree, so the caller must pass parts that belong together.
            auto name = name_at(day_names, parts.weekday);
            if (run >= 4)
                out += name, used = 4;
            else if (run == 3)
                out += name.substr(0, 3), used = 3;
            else if (run == 2)
                out += two_digits(parts.day), used = 2;
            else
                out += std::to_string(parts.day);
            break;
        }
        case U'H':
        case U'h':
        case U'M':
        case U's': {
            int64_t n = c == U'H' ? parts.hours : c == U'h' ? hour12 : c == U'M' ? parts.minutes : parts.seconds;
            if (run >= 2)
                out += two_digits(n), used = 2;
            else
                out += std::to_string(n);
            break;
        }
        case U't':
            if (run >= 2)
                out += parts.hours < 12 ? "am" : "pm", used = 2;
            else
                out += parts.hours < 12 ? 'a' : 'p';
            break;
        case U'\\':
            // A backslash at the very end is written out, whereas util_printx drops it.
            if (i + 1 < chars.size()) {
                base::append_utf8_unchecked(out, chars[i + 1]);
                used = 2;
            } else {
                out += '\\';
            }
            break;
        default: base::append_utf8_unchecked(out, c);
        }
        i += used;
    }
    return out;
}

namespace {

enum class Field { Year, Month, Day, Hour, Minute, Second };

struct FieldSpec {
    Field field;
    size_t width;
};

// Lists the fields in the order in which the format first names them; a repeated field is ignored.
// The format dd.mm.yyyy gives Day 2, Month 2, Year 4. The widths serve only to cut packed digits
// in parse_date.
std::vector<FieldSpec> date_fields(std::string_view format) {
    auto all = base::decode_utf8_as_written(format);
    size_t n = std::min<size_t>(all.size(), 200);
    std::vector<FieldSpec> fields;
    auto add = [&](Field f, size_t width) {
        if (std::ranges::none_of(fields, [f](const FieldSpec& s) { return s.field == f; })) fields.push_back({f, width});
    };
    size_t i = 0;
    while (i < n) {
        char32_t c = all[i];
        if (c == U'\\') {
            // The quoted character is skipped as well, so an escaped letter is not taken for a
            // field.
            i += 2;
            continue;
        }
        size_t run = 1;
        while (i + run < n && all[i + run] == c) ++run;
        switch (c) {
        case U'y': add(Field::Year, run >= 4 ? 4 : 2); break;
        // Month names in the format count too, since the text may still give the month as a
        // number.
        case U'm': add(Field::Month, 2); break;
        case U'd':
            // Longer runs are day names in format_date and have no number to read.
            if (run <= 2) add(Field::Day, 2);
            break;
        case U'H':
        case U'h': add(Field::Hour, 2); break;
        case U'M': add(Field::Minute, 2); break;
        case U's': add(Field::Second, 2); break;
        default: break;
        }
        i += run;
    }
    return fields;
}

// word must already be lower case, because only name is lowered here. An empty word would match
// every name; the callers ask for two or three letters first.
bool is_prefix_of(std::string_view word, std::string_view name) {
    if (word.size() > name.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (word[i] != static_cast<char>(std::tolower(static_cast<unsigned char>(name[i])))) return false;
    return true;
}

// month must be 1-12, as it indexes the table. By the century rule February has 28 days in 1900
// and 29 in 2000.
int days_in_month(int64_t year, int month) {
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<size_t>(month - 1)];
}

}  // namespace

// Each early return of an empty result means the text does not match. For "5 March 2024" with
// dd.mm.yyyy the word settles the month and its field is dropped, which leaves 5 for the day and
// 2024 for the year.
ParsedDate parse_date(std::string_view text, std::string_view format, DefaultDate fallback) {
    icu::UnicodeString lowered = icu::UnicodeString::fromUTF8(js::trim_white_space(text, true, true));
    lowered.toLower();
    std::string lowered_text;
    lowered.toUTF8String(lowered_text);
    auto all = base::decode_utf8_as_written(lowered_text);
    size_t n = std::min<size_t>(all.size(), 100);

    std::vector<std::string> numbers;
    int named_month = 0;  // 1-12 when a month name was read
    enum class Half { None, Morning, Afternoon } half = Half::None;
    // std::isalpha is asked only below 0x80, where its argument is valid. From 0xAA upwards ICU
    // decides, and the code points between count as separators.
    auto is_letter = [](char32_t c) {
        return (c < 0x80 && std::isalpha(static_cast<int>(c))) || (c >= 0xAA && is_alphabetic(c));
    };
    size_t i = 0;
    while (i < n) {
        if (is_ascii_digit(all[i])) {
            std::string token;
            while (i < n && is_ascii_digit(all[i])) token += static_cast<char>(all[i++]);
            numbers.push_back(std::move(token));
        } else if (is_letter(all[i])) {
            std::string word;
            size_t letters = 0;
            while (i < n && is_letter(all[i])) base::append_utf8_unchecked(word, all[i++]), ++letters;
            int month = 0;
            // Three letters tell all twelve months apart; two do not, as "ma" fits both March and
            // May.
            if (letters >= 3)
                for (size_t m = 0; m < month_names.size() && month == 0; ++m)
                    if (is_prefix_of(word, month_names[m])) month = static_cast<int>(m) + 1;
            if (month != 0) {
                named_month = month;
            } else if (word == "am" || word == "a") {
                half = Half::Morning;
            } else if (word == "pm" || word == "p") {
                half = Half::Afternoon;
            } else if (letters >= 2 && std::ranges::any_of(day_names, [&](auto d) { return is_prefix_of(word, d); })) {
                // A day name says nothing the date does not.
            } else {
                return {};
            }
        } else {
            ++i;
        }
    }

    auto fields = date_fields(format);
    if (named_month != 0) std::erase_if(fields, [](const FieldSpec& f) { return f.field == Field::Month; });

    // Digits typed without separators are cut by the field widths if the total fits exactly.
    // 24122023 with ddmmyyyy has 2 + 2 + 4 digits and becomes 24, 12 and 2023. With seven digits
    // it stays one number, which the length test below refuses.
    if (numbers.size() == 1 && fields.size() >= 2) {
        size_t widths = 0;
        for (const auto& f : fields) widths += f.width;
        if (numbers[0].size() == widths) {
            std::string packed = numbers[0];
            numbers.clear();
            size_t at = 0;
            for (const auto& f : fields) numbers.push_back(packed.substr(at, f.width)), at += f.width;
        }
    }
    // Fewer numbers than fields are accepted, and the fields left over keep their defaults.
    if (numbers.size() > fields.size() || (numbers.empty() && named_month == 0)) return {};

    ParsedDate d;
    d.year = static_cast<double>(fallback.year);
    bool has_date_field = std::ranges::any_of(
        fields, [](const FieldSpec& f) { return f.field == Field::Year || f.field == Field::Month || f.field == Field::Day; });
    // Where the format has a date field, a missing day is 1, not the fallback's: 5/2024 with
    // mm/yyyy is 1 May 2024. A format with times only takes the whole fallback date.
    if (has_date_field) {
        d.day = 1;
        d.month = named_month != 0 ? named_month : fallback.month;
    } else if (named_month != 0) {
        // Reached when the month was the format's only date field and was removed above because
        // the text named it.
        d.day = 1;
        d.month = named_month;
    } else {
        d.day = fallback.day;
        d.month = fallback.month;
    }

    for (size_t k = 0; k < numbers.size(); ++k) {
        const std::string& token = numbers[k];
        // Six digits at most also keep stod from failing on a value out of range.
        if (token.size() > 6) return {};
        double value = std::stod(token);
        switch (fields[k].field) {
        case Field::Year:
            // Typed years of one or two digits fall in 1950-2049: 49 is 2049 and 50 is 1950. The
            // test counts digits, so 0049 stays 49.
            if (token.size() <= 2) value += value < 50 ? 2000 : 1900;
            d.year = value;
            break;
        case Field::Month: d.month = value; break;
        case Field::Day: d.day = value; break;
        case Field::Hour: d.hour = value; break;
        case Field::Minute: d.minute = value; break;
        case Field::Second: d.second = value; break;
        }
    }
    // The remainder turns 12 into 0 before the half day is added, so 12 am is 0, 12 pm is 12 and 3
    // pm is 15. If no hour was read it is still 0, and the text is refused.
    if (half != Half::None) {
        if (d.hour < 1 || d.hour > 12) return {};
        d.hour = std::fmod(d.hour, 12) + (half == Half::Afternoon ? 12 : 0);
    }
    // The ranges wait until all fields are in, as the last day depends on month and year. The
    // month must be tested before days_in_month uses it as an index.
    if (d.year < 1 || d.year > 9999 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days_in_month(static_cast<int64_t>(d.year), static_cast<int>(d.month)) || d.hour >= 24 ||
        d.minute >= 60 || d.second >= 60)
        return {};
    d.found = true;
    return d;
}

}  // namespace core::formscript
