/*
 * Turns text from office packages into colours, font families and numbers, and words the counts
 * and lists of notices. The functions keep no state and do not call one another. The parsers
 * return none for text they refuse, so a caller can tell an unreadable value from a real zero or
 * black. The theme lookup walks a tree that is already parsed.
 */
#include "core/package/values.hpp"

#include "core/base/utf.hpp"
#include "core/package/package.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>

namespace core::package {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr std::array monospace_words = {"courier", "consol", "mono", "menlo", "typewriter", "lucida console", "source code", "fixed"};
constexpr std::array sans_words = {"sans",   "arial", "helvet", "calibri", "verdana", "tahoma",
                                   "segoe",  "roboto", "gothic", "grotesk", "aptos",   "inter"};
constexpr std::array serif_words = {"serif",   "times",   "roman",     "georgia",    "garamond", "cambria",
                                    "palatino", "antiqua", "century",   "bookman",    "baskerville", "didot",
                                    "caslon",  "minion",  "constantia", "charter",   "mincho"};

}  // namespace

std::optional<flow::Colour> parse_hex_color(std::string_view text) {
    text = base::trim_unicode_white_space(text);
    while (text.starts_with('#')) text.remove_prefix(1);
    // The leading alpha pair is dropped without being looked at: "#FF336699" becomes 336699, whose
    // red 0x33 is 51, stored as 51 / 255 = 0.2.
    if (text.size() == 8) {
        text.remove_prefix(2);
    } else if (text.size() != 6) {
        return std::nullopt;
    }
    flow::Colour colour{};
    for (size_t i = 0; i < 3; ++i) {
        const int high = hex_digit(text[2 * i]);
        const int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        colour[i] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    return colour;
}

FontClass font_class(std::optional<std::string_view> font_name, FontClass fallback) {
    if (!font_name) return fallback;
    std::string lower;
    for (char32_t c : base::utf8_decode(*font_name)) base::append_utf8(lower, static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))));
    auto any = [&](const auto& words) {
        for (std::string_view word : words) {
            if (lower.find(word) != std::string::npos) return true;
        }
        return false;
    };
    // The order settles names that match several lists: "DejaVu Sans Mono" is monospace despite
    // its "sans", and "MS Sans Serif" is sans despite its "serif". A name that matches nothing,
    // even an empty one, is sans too, not the fallback.
    if (any(monospace_words)) return FontClass::Monospace;
    if (any(sans_words)) return FontClass::SansSerif;
    if (any(serif_words)) return FontClass::Serif;
    return FontClass::SansSerif;
}

std::optional<std::string> theme_font(std::span<const xml::XmlNode> root_children, std::string_view which) {
    const auto* elements = first_element(root_children, "themeElements");
    const auto* scheme = elements ? first_element(elements->children, "fontScheme") : nullptr;
    const auto* font = scheme ? first_element(scheme->children, which) : nullptr;
    const auto* latin = font ? first_element(font->children, "latin") : nullptr;
    if (!latin) return std::nullopt;
    const auto typeface = xml::attribute(latin->attributes, "typeface");
    if (!typeface || typeface->empty()) return std::nullopt;
    return std::string(*typeface);
}

std::optional<double> parse_decimal(std::string_view text) {
    // from_chars takes no leading plus, so one is dropped here. "+-5" keeps its plus and is
    // refused; without it the text would read as -5.
    if (text.starts_with('+') && !text.starts_with("+-") && !text.starts_with("++")) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    // from_chars also reads "inf", "nan" and hexadecimal forms, which no cell writes.
    for (char c : text) {
        if (!is_digit(c) && c != '.' && c != '-' && c != '+' && c != 'e' && c != 'E') return std::nullopt;
    }
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // The end check refuses text that is a number only at its start, such as "1.5-2"; "1e999"
    // fails as out of range.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (!is_digit(c)) return std::nullopt;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a 5 still fits and gives the largest 64-bit value, while a 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::string counted(size_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string listed(std::span<const std::string> parts) {
    std::string text;
    // The first part is tested before the last, so a lone part gets no " and "; an empty list
    // gives an empty text.
    for (size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
    return text;
}

}  // namespace core::package
