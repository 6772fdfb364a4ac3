#include "ui/view/fields.hpp"

#include "core/pdf/text_encoding.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace ui::view {
namespace {

bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::u32string trimmed(std::u32string text) {
    std::size_t from = 0, to = text.size();
    while (from < to && is_space(text[from])) ++from;
    while (to > from && is_space(text[to - 1])) --to;
    return text.substr(from, to - from);
}

bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// WAITING FOR THE FORMS ISSUE: `forms::normalize_input_spaces`, `forms::parse_number_text`,
// `forms::is_number_input` and `forms::format_date_by_pattern` take the place of the four
// helpers below once they land; these follow the same rules.

// A plain decimal number text: white space removed; a lone comma without a point is the
// decimal mark, any other commas separate thousands. Nothing unless it reads as a finite number.
std::optional<std::string> normalize_input_spaces(const std::u32string& typed) {
    std::u32string kept;
    for (char32_t c : typed)
        if (!is_space(c)) kept += c;
    std::size_t commas = 0;
    bool point = false;
    for (char32_t c : kept) commas += c == U',', point = point || c == U'.';
    std::string out;
    for (char32_t c : kept) {
        if (c == U',') {
            if (commas == 1 && !point) out += '.';
            continue;
        }
        if (c >= 0x80) return std::nullopt;
        out += static_cast<char>(c);
    }
    // Sign, digits with an optional point and fraction (at least one digit), optional exponent.
    std::size_t i = 0, n = out.size();
    if (i < n && (out[i] == '+' || out[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(out[i]))) ++i, ++digits;
    if (i < n && out[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(out[i]))) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < n && (out[i] == 'e' || out[i] == 'E')) {
        ++i;
        if (i < n && (out[i] == '+' || out[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < n && std::isdigit(static_cast<unsigned char>(out[i]))) ++i, ++exponent;
        if (exponent == 0) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    double value = 0;
    const char* first = out.data() + (out[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(first, out.data() + n, value);
    if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
    return out;
}

std::optional<double> parse_number_text(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double value = 0;
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool is_number_input(const std::u32string& text, std::u32string_view allowed) {
    for (char32_t c : text)
        if (!digit(c) && allowed.find(c) == std::u32string_view::npos) return false;
    return true;
}

std::string padded(std::uint64_t value, std::size_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
}

std::string format_date_by_pattern(std::string_view pattern, std::uint32_t day, std::uint32_t month, std::uint32_t year) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == pattern[i]) ++run;
        switch (pattern[i]) {
            case 'd': out += padded(day, run >= 2 ? 2 : 1); break;
            case 'm': out += padded(month, run >= 2 ? 2 : 1); break;
            case 'y': out += run <= 2 ? padded(year % 100, 2) : padded(year, 4); break;
            default: out.append(run, pattern[i]); break;
        }
        i += run;
    }
    return out;
}

// The maximal runs of ASCII digits, in order; `skip_overlong` leaves out runs too large for 32
// bits, otherwise such a run makes the whole reading fail.
std::optional<std::vector<std::uint32_t>> numbers_in(const std::u32string& text, bool skip_overlong) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        if (!digit(text[i])) {
            ++i;
            continue;
        }
        std::uint64_t value = 0;
        bool overlong = false;
        for (; i < text.size() && digit(text[i]); ++i) {
            value = value * 10 + (text[i] - U'0');
            if (value > 0xFFFFFFFFull) overlong = true, value = 0xFFFFFFFFull + 1;
        }
        if (!overlong)
            out.push_back(static_cast<std::uint32_t>(value));
        else if (!skip_overlong)
            return std::nullopt;
    }
    return out;
}

std::uint32_t days_in(std::uint32_t month, std::uint32_t year) {
    if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

std::optional<std::string> checked_date(const std::u32string& text, const std::string& pattern) {
    auto numbers = numbers_in(text, true);
    if (!numbers || numbers->size() != 3) return std::nullopt;
    std::string order;
    for (char c : pattern)
        if ((c == 'd' || c == 'm' || c == 'y') && (order.empty() || order.back() != c)) order += c;
    if (order.size() != 3) return std::nullopt;
    std::uint32_t day = 0, month = 0, year = 0;
    for (std::size_t i = 0; i < 3; ++i) (order[i] == 'd' ? day : order[i] == 'm' ? month : year) = (*numbers)[i];
    if (year < 100) year += 2000;
    if (month < 1 || month > 12 || day < 1 || day > days_in(month, year) || year >= 10000) return std::nullopt;
    return format_date_by_pattern(pattern, day, month, year);
}

std::optional<std::string> checked_time(const std::u32string& text, const std::string& pattern) {
    std::optional<char32_t> marker;
    std::u32string lower;
    for (char32_t c : text) {
        const char32_t l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (u_isalpha(static_cast<UChar32>(l)) && l != U'a' && l != U'm' && l != U'p') return std::nullopt;
        if (!marker && (l == U'a' || l == U'p')) marker = l;
        lower += l;
    }
    auto numbers = numbers_in(lower, false);
    if (!numbers || numbers->empty() || numbers->size() > 3 || (numbers->size() == 1 && !marker)) return std::nullopt;
    std::uint32_t hour = (*numbers)[0];
    const std::uint32_t minute = numbers->size() > 1 ? (*numbers)[1] : 0;
    const std::uint32_t second = numbers->size() > 2 ? (*numbers)[2] : 0;
    if (marker) {
        if (hour < 1 || hour > 12) return std::nullopt;
        if (*marker == U'a' && hour == 12) hour = 0;
        if (*marker == U'p' && hour < 12) hour += 12;
    }
    if (hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
    const std::uint32_t twelve = hour % 12 == 0 ? 12 : hour % 12;
    const char* half = hour < 12 ? "am" : "pm";
    if (pattern == "h:MM tt") return std::to_string(twelve) + ":" + padded(minute, 2) + " " + half;
    if (pattern == "HH:MM:ss") return padded(hour, 2) + ":" + padded(minute, 2) + ":" + padded(second, 2);
    if (pattern == "h:MM:ss tt")
        return std::to_string(twelve) + ":" + padded(minute, 2) + ":" + padded(second, 2) + " " + half;
    return padded(hour, 2) + ":" + padded(minute, 2);
}

// The shortest decimal text that reads back as the value, never with an exponent.
std::string plain_decimal(double value) {
    std::array<char, 400> buffer;
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    if (error != std::errc()) return "0";
    return std::string(buffer.data(), end);
}

std::size_t digit_count(const std::u32string& text) {
    std::size_t d = 0;
    for (char32_t c : text) d += digit(c);
    return d;
}

}  // namespace

FieldInput check_field_input(const FieldFormat& format, std::string_view typed) {
    const std::u32string text = trimmed(core::pdf::utf8_decode(typed));
    if (text.empty()) return FieldValue{""};
    const std::string as_typed = core::pdf::utf32_to_utf8(text);
    auto refuse = [](std::string message) -> FieldInput { return FieldRefusal{std::move(message)}; };
    switch (format.kind) {
        case FieldFormat::AnyText:
        case FieldFormat::Scripted:
            return FieldValue{std::string(typed)};
        case FieldFormat::Number:
        case FieldFormat::Amount:
            if (auto n = normalize_input_spaces(text)) return FieldValue{*n};
            return refuse("This field takes a number.");
        case FieldFormat::Money: {
            const std::u32string sign = core::pdf::utf8_decode(format.pattern.empty() ? "$" : format.pattern);
            std::u32string bare = text;
            for (std::size_t at; !sign.empty() && (at = bare.find(sign)) != std::u32string::npos;) bare.erase(at, sign.size());
            if (auto n = normalize_input_spaces(bare)) return FieldValue{*n};
            return refuse("This field takes an amount of money.");
        }
        case FieldFormat::Percent: {
            if (text.back() == U'%') {
                auto n = normalize_input_spaces(text.substr(0, text.size() - 1));
                auto value = n ? parse_number_text(*n) : std::nullopt;
                if (value) return FieldValue{plain_decimal(*value / 100)};
            } else if (auto n = normalize_input_spaces(text)) {
                return FieldValue{*n};
            }
            return refuse("This field takes a percentage.");
        }
        case FieldFormat::Date: {
            const std::string pattern = format.pattern.empty() ? "dd/mm/yyyy" : format.pattern;
            if (auto date = checked_date(text, pattern)) return FieldValue{*date};
            return refuse("Please enter a date as " + pattern + ".");
        }
        case FieldFormat::Time: {
            const std::string pattern = format.pattern.empty() ? "HH:MM" : format.pattern;
            if (auto time = checked_time(text, pattern)) return FieldValue{*time};
            return refuse("Please enter a time as " + pattern + ".");
        }
        case FieldFormat::Zip:
            if (digit_count(text) == 5 && is_number_input(text, U"")) return FieldValue{as_typed};
            return refuse("This field takes a 5-digit ZIP code.");
        case FieldFormat::Phone: {
            const std::size_t d = digit_count(text);
            if ((d == 7 || d == 10) && is_number_input(text, U"()-. ")) return FieldValue{as_typed};
            return refuse("This field takes a phone number with 7 or 10 digits.");
        }
        case FieldFormat::Ssn:
            if (digit_count(text) == 9 && is_number_input(text, U"-. ")) return FieldValue{as_typed};
            return refuse("This field takes a social security number with 9 digits.");
    }
    return FieldValue{std::string(typed)};
}

SignerColours signer_colours(std::uint64_t signer) {
    static constexpr std::array<SignerColours, 6> kColours = {{
        {0xFBEEDC, 0xB06F1D},
        {0xDAEBFD, 0x1052A8},
        {0xE1F5DF, 0x3D8023},
        {0xFCE5EC, 0xC1466B},
        {0xF2E4FB, 0x7A35A1},
        {0xCCF1FF, 0x006594},
    }};
    return kColours[signer % 6];
}

}  // namespace ui::view
