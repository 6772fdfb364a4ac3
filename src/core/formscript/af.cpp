/*
 * Reads and rewrites dates, checks digit counts and masks, and picks out runs of digits, all on
 * plain text without touching the event or the host. The functions for committed text return a
 * message to show, or nullopt when the text is accepted. The two that build new text return
 * nullopt when there is nothing to write. Digits are counted and matched as ASCII, while the mask
 * signs A and O go by Unicode properties.
 */
#include "core/formscript/af.hpp"

#include "core/base/utf.hpp"
#include "core/forms/input.hpp"
#include "core/js/convert.hpp"
#include "core/js/date.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace core::formscript {

namespace {

constexpr std::array<std::string_view, 14> date_formats = {
    "m/d",      "m/d/yy",   "mm/dd/yy",    "mm/yy",        "d-mmm",          "d-mmm-yy",      "dd-mmm-yy",
    "yy-mm-dd", "mmm-yy",   "mmmm-yy",     "mmm d, yyyy",  "mmmm d, yyyy",   "m/d/yy h:MM tt", "m/d/yy HH:MM"};
constexpr std::array<std::string_view, 4> time_formats = {"HH:MM", "h:MM tt", "HH:MM:ss", "h:MM:ss tt"};

template <size_t N>
std::string_view entry(const std::array<std::string_view, N>& table, int64_t index) {
    // The sign is tested before the cast, since a negative index would otherwise become a huge
    // unsigned one. In date_formats index 4 gives "d-mmm", while 14 and -1 both fall back to
    // "m/d".
    return index >= 0 && static_cast<uint64_t>(index) < N ? table[static_cast<size_t>(index)] : table[0];
}

bool is_blank(std::string_view text) { return js::trim_white_space(text, true, true).empty(); }

bool is_ascii_digit(char32_t c) { return c >= U'0' && c <= U'9'; }

bool is_letter(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

// Wider than is_ascii_digit: it also takes decimal digits of other scripts, Roman numeral
// characters and fraction signs.
bool is_number_char(char32_t c) {
    auto type = u_charType(static_cast<UChar32>(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string_view af_date_format(int64_t index) { return entry(date_formats, index); }
std::string_view af_time_format(int64_t index) { return entry(time_formats, index); }

std::optional<std::string> af_date_reformat(std::string_view value, std::string_view picture, DefaultDate today) {
    ParsedDate d = parse_date(value, picture, today);
    if (!d.found) return std::nullopt;
    // make_time counts months from 0, hence the - 1: March is read as 3 and passed as 2.
    double t = js::make_time(d.year, d.month - 1, d.day, d.hour, d.minute, d.second, 0);
    return format_date(picture, js::time_to_fields(t));
}

std::optional<std::string> af_date_commit_message(std::string_view typed, std::string_view picture, bool time,
                                                  DefaultDate today) {
    if (is_blank(typed) || parse_date(typed, picture, today).found) return std::nullopt;
    return std::string("Please enter a ") + (time ? "time" : "date") + " as " + std::string(picture) + ".";
}

size_t count_digits(std::string_view text) {
    return static_cast<size_t>(std::ranges::count_if(text, [](char c) { return c >= '0' && c <= '9'; }));
}

bool has_only_phone_characters(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '(' || c == ')' || c == '-' || c == '.';
    });
}

bool matches_mask(std::string_view mask, std::string_view text) {
    // Lengths and positions are compared by character, not by byte, so an accented letter stored
    // as two bytes still fills one A. With the mask "AA-99", "ab-12" fits, "ab-1" fails on length
    // and "ab 12" fails at the dash.
    auto m = base::decode_utf8_as_written(mask);
    auto t = base::decode_utf8_as_written(text);
    if (m.size() != t.size()) return false;
    for (size_t i = 0; i < m.size(); ++i) {
        char32_t c = t[i];
        bool ok = m[i] == U'9'   ? is_ascii_digit(c)
                  : m[i] == U'A' ? is_letter(c)
                  : m[i] == U'O' ? is_letter(c) || is_number_char(c)
                  : m[i] == U'X' ? true
                                 : c == m[i];
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string> collect_digit_runs(std::string_view text) {
    std::vector<std::string> runs;
    size_t i = 0;
    // Runs stay text, so leading zeros survive: "a007b12" gives "007" and "12".
    while (i < text.size() && runs.size() < 1000) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        runs.emplace_back(text.substr(start, i - start));
    }
    return runs;
}

std::string_view af_special_mask(int64_t kind, size_t digits) {
    if (kind == 0) return "99999";
    if (kind == 1) return "99999-9999";
    // Only the phone kind looks at the digit count: 7 digits take the short mask, 10 the one with
    // an area code.
    if (kind == 2) return digits < 10 ? "999-9999" : "(999) 999-9999";
    return "999-99-9999";
}

std::optional<std::string> af_special_text(int64_t kind, std::string_view value) {
    if (is_blank(value)) return std::nullopt;
    return util_printx(af_special_mask(kind, count_digits(value)), value);
}

std::optional<std::string> af_special_commit_message(int64_t kind, std::string_view typed) {
    if (is_blank(typed)) return std::nullopt;
    size_t digits = count_digits(typed);
    // The count and the characters must both fit. For kind 0, "12345" passes, "1234" fails the
    // count, and "12345x" has its five digits but fails on the x.
    bool counted = kind == 0 ? digits == 5 : kind == 1 ? digits == 9 : kind == 2 ? digits == 7 || digits == 10 : digits == 9;
    if (counted && has_only_phone_characters(typed)) return std::nullopt;
    if (kind == 0) return forms::zip_code_error_text();
    if (kind == 1) return "This field takes a 9-digit ZIP code, like 12345-6789.";
    if (kind == 2) return forms::phone_error_text();
    return forms::social_security_error_text();
}

std::optional<std::string> af_mask_commit_message(std::string_view mask, std::string_view typed) {
    // Only empty text is let through unchecked. A single space is held against the mask like any
    // other character, unlike in the date and special checks, which skip blank text.
    if (typed.empty() || matches_mask(mask, typed)) return std::nullopt;
    return "This field takes a value that looks like " + std::string(mask) + " (9 stands for a digit, A for a letter).";
}

}  // namespace core::formscript
