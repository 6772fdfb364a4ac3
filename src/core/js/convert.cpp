/*
 * Turns numbers into text and text into numbers by a scripting language's rules, and codes text
 * with percent escapes. The decimal readers trim white space, measure how much of the text is a
 * literal and pass that slice to one shared reader, so whole-text and prefix reading differ in
 * what they accept, not in how digits become a value. Text that holds no number gives NaN rather
 * than an error. The percent decoder gathers UTF-16 units or UTF-8 bytes, depending on the style,
 * before it builds characters. No state is kept between calls.
 */
#include "core/js/convert.hpp"

#include "core/base/utf.hpp"
#include "core/js/lexer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace core::js {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// 99 lies above the largest radix of 36, so callers reject a non-digit with the same comparison
// that rejects a digit too large for their radix.
int digit_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'z') return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return int(c - 'A' + 10);
    return 99;
}

double read_decimal(std::string_view literal) {
    double value = 0;
    const char* first = literal.data();
    // std::from_chars accepts a leading minus but not a plus, so the plus is stepped over.
    if (!literal.empty() && literal[0] == '+') ++first;
    auto [end, ec] = std::from_chars(first, literal.data() + literal.size(), value);
    // An out-of-range literal leaves value untouched, which would read as 0 even for a huge
    // number. strtod tells the cases apart: "1e999" gives infinity and "1e-999" gives 0.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(literal).c_str(), nullptr);
    return value;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// Takes the shortest round-trip digits from std::to_chars and lays them out again by the size of
// the exponent. The zero test also catches negative zero, which therefore prints without a sign.
std::string number_to_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (x == 0) return "0";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    std::string_view sci(buf, size_t(end - buf));
    size_t epos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, epos))
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    int e = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    // k is the count of significant digits and n the position of the decimal point counted from
    // the first digit. 123.45 gives digits "12345", e = 2, k = 5 and n = 3.
    int k = int(digits.size());
    int n = e + 1;
    std::string out = x < 0 ? "-" : "";
    if (k <= n && n <= 21) {
        // Whole numbers up to 21 digits are padded with zeros: 1500 has digits "15" and n = 4, so
        // two zeros follow.
        out += digits;
        out.append(size_t(n - k), '0');
    } else if (0 <= e && e <= 20) {
        // Here k is greater than n, so digits remain for the fraction: "12345" with n = 3 becomes
        // "123.45".
        out += digits.substr(0, size_t(n));
        out += '.';
        out += digits.substr(size_t(n));
    } else if (-6 <= e && e <= -1) {
        out += "0.";
        // 0.00015 has e = -4, so three zeros go between the point and "15".
        out.append(size_t(-e - 1), '0');
        out += digits;
    } else {
        out += digits[0];
        // A single digit gets no point: 1e21 prints as "1e+21", while 1.5e21 prints as "1.5e+21".
        if (k > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += e >= 0 ? '+' : '-';
        out += std::to_string(std::abs(e));
    }
    return out;
}

// Returns a view into the caller's text, so the result lives no longer than that text. Text made
// up of white space alone gives an empty view.
std::string_view trim_white_space(std::string_view text, bool leading, bool trailing) {
    auto chars = base::decode_utf8_as_written(text);
    size_t from = 0, to = chars.size();
    if (leading)
        while (from < to && is_white_space(chars[from])) ++from;
    if (trailing)
        while (to > from && is_white_space(chars[to - 1])) --to;
    // Byte offsets of the kept characters.
    size_t byte_from = 0, byte_to = 0, index = 0, i = 0;
    // from and to count decoded characters, so this walk turns them back into byte offsets by
    // reading lengths from the lead bytes. It must split the text just as the decoder did. A byte
    // that is no valid lead counts as one character.
    while (i <= text.size()) {
        if (index == from) byte_from = i;
        if (index == to) {
            byte_to = i;
            break;
        }
        if (i == text.size()) break;
        unsigned char b = static_cast<unsigned char>(text[i]);
        size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
        i = std::min(text.size(), i + len);
        ++index;
    }
    return text.substr(byte_from, byte_to - byte_from);
}

// Measures without converting. "12.5px" gives 4, "5." and ".5" give 2, and a lone sign or point
// gives 0.
size_t decimal_prefix_length(std::string_view t) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t before = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    size_t int_digits = i - before;
    size_t frac_digits = 0;
    if (i < t.size() && t[i] == '.') {
        size_t p = i + 1;
        while (p < t.size() && is_digit(t[p])) ++p;
        frac_digits = p - i - 1;
        if (int_digits + frac_digits > 0) i = p;
    }
    if (int_digits + frac_digits == 0) return 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t p = i + 1;
        if (p < t.size() && (t[p] == '+' || t[p] == '-')) ++p;
        // The exponent is taken only if a digit follows it, so "1e" and "1e+" both stop after the
        // "1".
        if (p < t.size() && is_digit(t[p])) {
            while (p < t.size() && is_digit(t[p])) ++p;
            i = p;
        }
    }
    return i;
}

// The whole trimmed text must be a number: "12px" is NaN here, though parse_float reads 12 from
// it. Blank text counts as 0.
double string_to_number(std::string_view text) {
    std::string_view t = trim_white_space(text, true, true);
    if (t.empty()) return 0;
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        std::string_view digits = t.substr(2);
        // Sixteen hex digits fill the 64 bits of value, so the loop below cannot overflow.
        if (digits.empty() || digits.size() > 16) return NAN;
        uint64_t value = 0;
        for (char c : digits) {
            int d = digit_value(char32_t(static_cast<unsigned char>(c)));
            if (d > 15) return NAN;
            value = value * 16 + uint64_t(d);
        }
        return double(value);
    }
    if (t == "Infinity" || t == "+Infinity") return INFINITY;
    if (t == "-Infinity") return -INFINITY;
    if (decimal_prefix_length(t) != t.size()) return NAN;
    return read_decimal(t);
}

// Trailing text is ignored, so there is no need to trim the end: " 3.14abc" gives 3.14.
double parse_float(std::string_view text) {
    std::string_view t = trim_white_space(text, true, false);
    if (t.starts_with("Infinity") || t.starts_with("+Infinity")) return INFINITY;
    if (t.starts_with("-Infinity")) return -INFINITY;
    size_t n = decimal_prefix_length(t);
    if (n == 0) return NAN;
    return read_decimal(t.substr(0, n));
}

// Reads a sign, settles the radix, then takes digits until the first one that does not fit. "12px"
// gives 12, and "-0x10" gives -16 because the sign is removed before the prefix test.
double parse_int(std::string_view text, double radix_number) {
    std::string_view t = trim_white_space(text, true, false);
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    int64_t radix = 0;
    if (!std::isnan(radix_number) && !std::isinf(radix_number)) {
        double r = std::trunc(radix_number);
        // Casting a double outside the int64_t range is undefined, so huge values are pinned
        // first. The range check below then rejects them.
        if (r >= 9.2e18) radix = std::numeric_limits<int64_t>::max();
        else if (r <= -9.2e18) radix = std::numeric_limits<int64_t>::min();
        else radix = int64_t(r);
    }
    // The prefix counts only when the radix is unset or 16. In radix 36, "0x1" is read as three
    // ordinary digits.
    if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && (radix == 0 || radix == 16)) {
        if (t.size() == 2) return NAN;
        t.remove_prefix(2);
        radix = 16;
    } else if (radix == 0) {
        radix = 10;
    }
    if (radix < 2 || radix > 36 || t.empty()) return NAN;
    auto digit = [&](char c) -> int {
        int d = radix <= 10 ? (is_digit(c) ? c - '0' : 99) : digit_value(char32_t(static_cast<unsigned char>(c)));
        return d < radix ? d : -1;
    };
    if (digit(t[0]) < 0) return NAN;
    double value = 0;
    for (char c : t) {
        int d = digit(c);
        if (d < 0) break;
        value = value * double(radix) + d;
    }
    return negative ? -value : value;
}

// Text without an "e", or whose exponent is negative such as "1e-7", comes back unchanged.
std::string insert_exponent_plus(std::string_view text) {
    size_t e = text.find('e');
    if (e == std::string_view::npos || (e + 1 < text.size() && text[e + 1] == '-')) return std::string(text);
    return std::string(text.substr(0, e)) + "e+" + std::string(text.substr(e + 1));
}

std::string percent_encode(std::string_view text, std::string_view keep, bool escape_style) {
    std::string out;
    for (char32_t c : base::decode_utf8_as_written(text)) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The ASCII test comes before the cast to char, so a wider character cannot be cut down to
        // one that keep happens to list.
        if (alnum || (c < 0x80 && keep.find(char(c)) != std::string_view::npos)) {
            out.push_back(char(c));
            continue;
        }
        if (escape_style) {
            // U+00E9 becomes "%E9" in this style and "%C3%A9" in the other. Characters above
            // U+FFFF are written as two %u units, one for each surrogate.
            if (c <= 0xFF) {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
                continue;
            }
            auto unit = [&](uint32_t u) {
                out += "%u";
                for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 15];
            };
            std::u16string units;
            base::append_utf16_unchecked(units, c);
            for (char16_t u : units) unit(u);
        } else {
            std::string bytes;
            base::append_utf8_unchecked(bytes, c);
            for (unsigned char b : bytes) {
                out += '%';
                out += kHex[b >> 4];
                out += kHex[b & 15];
            }
        }
    }
    return out;
}

std::optional<uint32_t> parse_hex_chars(const std::vector<char32_t>& chars, size_t n) {
    if (chars.size() < n) return std::nullopt;
    size_t position = 0;
    std::vector<char32_t> head(chars.begin(), chars.begin() + long(n));
    return parse_hex_digits(head, position, n);
}

// Undoes percent_encode. A "%" without enough hex digits after it is no error and stays in the
// text as written, so "%zz" comes back as "%zz".
std::string percent_decode(std::string_view text, bool escape_style) {
    auto chars = base::decode_utf8_as_written(text);
    auto hex_at = [&](size_t from, size_t n) -> std::optional<uint32_t> {
        if (from + n > chars.size()) return std::nullopt;
        std::vector<char32_t> part(chars.begin() + long(from), chars.begin() + long(from + n));
        return parse_hex_chars(part, n);
    };
    std::string out;
    if (escape_style) {
        // Every unit fits 16 bits: %u takes four hex digits, % two.
        std::u16string units;
        // Units are collected first and decoded together, so that two %u escapes holding the
        // halves of a surrogate pair join into one character.
        for (size_t i = 0; i < chars.size();) {
            if (chars[i] == '%' && i + 1 < chars.size() && chars[i + 1] == 'u') {
                if (auto v = hex_at(i + 2, 4)) {
                    units.push_back(static_cast<char16_t>(*v));
                    i += 6;
                    continue;
                }
            }
            if (chars[i] == '%') {
                if (auto v = hex_at(i + 1, 2)) {
                    units.push_back(static_cast<char16_t>(*v));
                    i += 3;
                    continue;
                }
            }
            base::append_utf16_unchecked(units, chars[i++]);
        }
        return base::utf32_to_utf8(base::utf16_decode(units));
    }
    // One character may span several escapes, as in "%C3%A9", so the bytes are decoded only once
    // all of them are in place.
    std::string bytes;
    for (size_t i = 0; i < chars.size();) {
        if (chars[i] == '%') {
            if (auto v = hex_at(i + 1, 2)) {
                bytes.push_back(char(*v));
                i += 3;
                continue;
            }
        }
        base::append_utf8_unchecked(bytes, chars[i++]);
    }
    // Invalid UTF-8 becomes U+FFFD, one per maximal bad sequence start.
    for (char32_t c : base::decode_utf8_as_written(bytes)) base::append_utf8_unchecked(out, c);
    return out;
}

}  // namespace core::js
