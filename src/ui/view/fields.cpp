/*
 * Checks what is typed into a form field and answers the view's questions about fields and their
 * signers. check_field_input decodes and trims the text, picks a branch by the field's format and
 * returns either the value to store or a refusal with a message. Dates and times go through a
 * common reading of digit runs and are then written out in the field's pattern. The later
 * functions choose colours, labels and the next field to visit, and tell whose field it is. They
 * all work on their arguments alone and keep no state.
 */
#include "ui/view/fields.hpp"

#include "core/base/utf.hpp"
#include "core/esign/request.hpp"
#include "core/forms/input.hpp"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

namespace ui::view {
namespace {

// Covers the no-break spaces as well, but not zero-width characters such as U+200B.
bool is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// For blank text both ends meet at the same index, giving an empty string.
std::u32string trimmed(std::u32string text) {
    std::size_t from = 0, to = text.size();
    while (from < to && is_space(text[from])) ++from;
    while (to > from && is_space(text[to - 1])) --to;
    return text.substr(from, to - from);
}

// ASCII only, because numbers_in subtracts U'0' to get the digit's value.
bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }

// The callers treat an empty result as a refusal.
std::optional<std::string> normalize_input_spaces(const std::u32string& typed) {
    return core::forms::normalize_input_spaces(core::base::utf32_to_utf8(typed));
}

bool is_number_input(const std::u32string& text, std::string_view allowed) {
    return core::forms::is_number_input(core::base::utf32_to_utf8(text), allowed);
}

// Only lengthens: 5 in width 2 becomes "05", while 123 stays "123".
std::string padded(std::uint64_t value, std::size_t width) {
    std::string s = std::to_string(value);
    if (s.size() < width) s.insert(0, width - s.size(), '0');
    return s;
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
            // Pinning the value just above 32 bits keeps a long run from overflowing 64. Further
            // digits stay over the limit, and the run is still consumed as one.
            if (value > 0xFFFFFFFFull) overlong = true, value = 0xFFFFFFFFull + 1;
        }
        if (!overlong)
            out.push_back(static_cast<std::uint32_t>(value));
        else if (!skip_overlong)
            return std::nullopt;
    }
    return out;
}

// 2000 and 2024 have a February of 29 days, 1900 one of 28. Other month numbers also give 31, so
// the caller checks the month first.
std::uint32_t days_in(std::uint32_t month, std::uint32_t year) {
    if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
    if (month == 4 || month == 6 || month == 9 || month == 11) return 30;
    return 31;
}

// Separators are free, since only the digit runs count: "3.2.24" under "dd/mm/yyyy" is 3 February
// 2024. A month written as a word leaves two numbers and is refused.
std::optional<std::string> checked_date(const std::u32string& text, const std::string& pattern) {
    auto numbers = numbers_in(text, true);
    if (!numbers || numbers->size() != 3) return std::nullopt;
    // Repeated letters collapse, so "dd/mm/yyyy" becomes "dmy" and "mm/dd/yyyy" becomes "mdy";
    // this tells which number is which.
    std::string order;
    for (char c : pattern)
        if ((c == 'd' || c == 'm' || c == 'y') && (order.empty() || order.back() != c)) order += c;
    if (order.size() != 3) return std::nullopt;
    std::uint32_t day = 0, month = 0, year = 0;
    for (std::size_t i = 0; i < 3; ++i) (order[i] == 'd' ? day : order[i] == 'm' ? month : year) = (*numbers)[i];
    // Two-digit years always fall in this century: 99 becomes 2099.
    if (year < 100) year += 2000;
    if (month < 1 || month > 12 || day < 1 || day > days_in(month, year) || year >= 10000) return std::nullopt;
    return core::forms::format_date_by_pattern(pattern, day, month, year);
}

// Reads one to three numbers and an optional am or pm in either case, works in 24 hours and only
// then writes the pattern's form: "2:30 PM" under "HH:MM" gives "14:30".
std::optional<std::string> checked_time(const std::u32string& text, const std::string& pattern) {
    std::optional<char32_t> marker;
    std::u32string lower;
    for (char32_t c : text) {
        const char32_t l = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (u_isalpha(static_cast<UChar32>(l)) && l != U'a' && l != U'm' && l != U'p') return std::nullopt;
        // The first a or p decides the half of the day; an m alone sets no marker.
        if (!marker && (l == U'a' || l == U'p')) marker = l;
        lower += l;
    }
    // Unlike in a date, an overlong run fails the whole time.
    auto numbers = numbers_in(lower, false);
    // A lone number is a time only with a marker: "9 am" passes, "9" does not.
    if (!numbers || numbers->empty() || numbers->size() > 3 || (numbers->size() == 1 && !marker)) return std::nullopt;
    std::uint32_t hour = (*numbers)[0];
    const std::uint32_t minute = numbers->size() > 1 ? (*numbers)[1] : 0;
    const std::uint32_t second = numbers->size() > 2 ? (*numbers)[2] : 0;
    if (marker) {
        if (hour < 1 || hour > 12) return std::nullopt;
        // 12 am is hour 0, 12 pm stays 12 and 1 pm becomes 13.
        if (*marker == U'a' && hour == 12) hour = 0;
        if (*marker == U'p' && hour < 12) hour += 12;
    }
    if (hour >= 24 || minute >= 60 || second >= 60) return std::nullopt;
    // The reverse step for twelve-hour patterns: 0 and 12 show as 12, 13 as 1.
    const std::uint32_t twelve = hour % 12 == 0 ? 12 : hour % 12;
    const char* half = hour < 12 ? "am" : "pm";
    if (pattern == "h:MM tt") return std::to_string(twelve) + ":" + padded(minute, 2) + " " + half;
    if (pattern == "HH:MM:ss") return padded(hour, 2) + ":" + padded(minute, 2) + ":" + padded(second, 2);
    if (pattern == "h:MM:ss tt")
        return std::to_string(twelve) + ":" + padded(minute, 2) + ":" + padded(second, 2) + " " + half;
    // Every pattern not matched above is written like this, without the seconds.
    return padded(hour, 2) + ":" + padded(minute, 2);
}

// The shortest decimal text that reads back as the value, never with an exponent.
std::string plain_decimal(double value) {
    // The largest double has 309 digits before the point and the smallest needs 324 places after
    // it, so any finite value fits.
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
    namespace f = core::forms::format;
    const std::u32string text = trimmed(core::base::utf8_decode(typed));
    // Blank input empties the field whatever its format, even where free text would otherwise keep
    // its spaces.
    if (text.empty()) return FieldValue{""};
    const std::string as_typed = core::base::utf32_to_utf8(text);
    auto refuse = [](std::string message) -> FieldInput { return FieldRefusal{std::move(message)}; };
    if (std::holds_alternative<f::Number>(format) || std::holds_alternative<f::Amount>(format)) {
        if (auto n = normalize_input_spaces(text)) return FieldValue{*n};
        return refuse(core::forms::number_error_text());
    }
    if (const auto* money = std::get_if<f::Money>(&format)) {
        const std::u32string sign = core::base::utf8_decode(money->currency);
        std::u32string bare = text;
        // The test for an empty sign must come first: find would report an empty string at 0 each
        // time, erase would remove nothing and the loop would never end.
        for (std::size_t at; !sign.empty() && (at = bare.find(sign)) != std::u32string::npos;) bare.erase(at, sign.size());
        if (auto n = normalize_input_spaces(bare)) return FieldValue{*n};
        return refuse("This field takes an amount of money.");
    }
    if (std::holds_alternative<f::Percent>(format)) {
        // The stored value is the fraction: "12.5%" becomes 0.125. Without the sign the number is
        // stored unchanged, so "0.125" means the same and "50" stays 50. The text is not empty
        // here, so back() is valid.
        if (text.back() == U'%') {
            auto n = normalize_input_spaces(text.substr(0, text.size() - 1));
            auto value = n ? core::forms::parse_number_text(*n) : std::nullopt;
            if (value) return FieldValue{plain_decimal(*value / 100)};
        } else if (auto n = normalize_input_spaces(text)) {
            return FieldValue{*n};
        }
        return refuse(core::forms::percent_error_text());
    }
    if (const auto* date = std::get_if<f::Date>(&format)) {
        // The default serves both the check and the message, so the user is told the pattern that
        // was applied.
        const std::string pattern = date->pattern.empty() ? "dd/mm/yyyy" : date->pattern;
        if (auto written = checked_date(text, pattern)) return FieldValue{*written};
        return refuse("Please enter a date as " + pattern + ".");
    }
    if (const auto* time = std::get_if<f::Time>(&format)) {
        const std::string pattern = time->pattern.empty() ? "HH:MM" : time->pattern;
        if (auto written = checked_time(text, pattern)) return FieldValue{*written};
        return refuse("Please enter a time as " + pattern + ".");
    }
    if (std::holds_alternative<f::ZipCode>(format)) {
        if (digit_count(text) == 5 && is_number_input(text, "")) return FieldValue{as_typed};
        return refuse(core::forms::zip_code_error_text());
    }
    if (std::holds_alternative<f::Phone>(format)) {
        // Only digits are counted, and the separators stay in the stored text as typed.
        const std::size_t d = digit_count(text);
        if ((d == 7 || d == 10) && is_number_input(text, "()-. ")) return FieldValue{as_typed};
        return refuse(core::forms::phone_error_text());
    }
    if (std::holds_alternative<f::SocialSecurity>(format)) {
        if (digit_count(text) == 9 && is_number_input(text, "-. ")) return FieldValue{as_typed};
        return refuse(core::forms::social_security_error_text());
    }
    // Any text, and formats scripted by their author, are the scripts' to judge.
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
    // Colours repeat after six signers: signers 0 and 6 share a pair.
    return kColours[signer % 6];
}

}  // namespace ui::view

namespace ui::view {

std::uint32_t field_colour(const FormField& field) {
    // Tests whether a signer is set, not its number, so signer 0 gets its own colour too.
    return field.signer ? signer_colours(*field.signer).strong : kFieldGreen;
}

// The number indexes kRoleLabels and selects the cases in request_field_empty; reordering the
// underlying kinds means changing both.
std::optional<std::uint8_t> signer_field_kind(std::string_view role) {
    if (auto kind = core::esign::signer_field_kind(role)) return static_cast<std::uint8_t>(*kind);
    return std::nullopt;
}

const char* field_kind_label(const FormField& field) {
    static constexpr std::array<const char*, 6> kRoleLabels = {"Signature", "Initials", "Date signed",
                                                                "Full name", "Text",     "Check box"};
    // A signer role takes precedence over the field's own kind, so a text field with such a role
    // is not labelled by its format.
    if (auto role = signer_field_kind(field.role)) return kRoleLabels[*role];
    namespace k = core::forms::kind;
    if (const auto* text = std::get_if<k::Text>(&field.kind)) {
        if (text->multiline) return "Multi-line";
        // Indexed by the position of the format within its variant: the order must match, and a
        // new alternative needs a label here or the lookup runs past the end.
        static constexpr std::array<const char*, 11> kFormatLabels = {
            "Text", "Number", "Date", "Amount", "Money", "Percent", "Time", "ZIP code", "Phone", "SSN", "Scripted"};
        return kFormatLabels[field.format.index()];
    }
    if (std::holds_alternative<k::CheckBox>(field.kind)) return "Check";
    if (std::holds_alternative<k::RadioButton>(field.kind)) return "Radio";
    if (const auto* choice = std::get_if<k::Choice>(&field.kind)) return choice->combo ? "Dropdown" : "List";
    if (std::holds_alternative<k::PushButton>(field.kind)) return "Button";
    return "Signature";
}

// Push buttons and signature fields are left out, so moving from field to field skips them.
bool is_fillable(const FormField& field) {
    namespace k = core::forms::kind;
    if (field.read_only || field.hidden) return false;
    return std::holds_alternative<k::Text>(field.kind) || std::holds_alternative<k::CheckBox>(field.kind) ||
           std::holds_alternative<k::RadioButton>(field.kind) || std::holds_alternative<k::Choice>(field.kind);
}

std::optional<std::size_t> next_fillable_field(const std::vector<FormField>& fields,
                                               const std::vector<std::size_t>& order, core::pdf::ObjectId current,
                                               bool backwards) {
    std::vector<std::size_t> fillable;
    std::optional<std::size_t> at;
    for (std::size_t i : order) {
        // The bounds check comes before the access, so an index in `order` beyond the fields is
        // ignored.
        if (i >= fields.size() || !is_fillable(fields[i])) continue;
        // Records the position within `fillable`, which is why it is taken before the push; the
        // first match counts.
        if (fields[i].widget == current && !at) at = fillable.size();
        fillable.push_back(i);
    }
    if (fillable.empty()) return std::nullopt;
    const std::size_t n = fillable.size();
    // A current field that is not fillable itself counts as standing before the first.
    std::size_t next;
    // Steps wrap at both ends. Adding n before subtracting keeps the unsigned value from wrapping
    // below zero: backwards from 0 of 3 gives (0 + 3 - 1) % 3 = 2.
    if (!at)
        next = backwards ? n - 1 : 0;
    else
        next = backwards ? (*at + n - 1) % n : (*at + 1) % n;
    // The only fillable field is already the current one, so there is nowhere to go.
    if (fields[fillable[next]].widget == current) return std::nullopt;
    return fillable[next];
}

std::optional<std::string> signer_name_at(std::optional<SignatureRequest> request, std::uint64_t signer) {
    if (!request || signer >= request->signers.size()) return std::nullopt;
    // The request is a by-value parameter, so the move empties only this function's own object.
    return std::move(request->signers[signer].name);
}

bool is_acting_signer(const SignatureRequest& request, std::optional<std::uint64_t> acting, std::uint64_t signer) {
    // The range check must precede the indexing. A signer who is done no longer counts as acting.
    return acting && *acting < request.signers.size() && *acting == signer && !request.signers[*acting].done;
}

std::string field_owner_notice(const SignatureRequest& request, std::uint64_t signer) {
    std::string name;
    if (signer < request.signers.size()) name = request.signers[signer].name;
    // Used for a missing signer as well as an unnamed one; signers count from 0, so 2 reads
    // "signer 3".
    if (name.empty()) name = "signer " + std::to_string(signer + 1);
    return "This field is for " + name + ".";
}

bool request_field_empty(const FormField& field) {
    // 255 stands for a field without a signer role and lands in the default, which reports it as
    // not empty.
    switch (signer_field_kind(field.role).value_or(255)) {
        case 0:
        case 1:
            return std::holds_alternative<core::forms::kind::Signature>(field.kind) &&
                   !core::esign::request_field_filled(field);
        // Text of nothing but spaces still counts as empty.
        case 4: {
            const auto text = core::base::utf8_decode(field.value);
            return trimmed(text).empty();
        }
        // Dates, full names and check boxes are never reported as empty here.
        default:
            return false;
    }
}

}  // namespace ui::view
