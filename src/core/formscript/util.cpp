/*
 * Implements the util object's printf, scand and printd for form scripts. util_printf walks the
 * format one character or directive at a time, taking values in order and charging the
 * interpreter's step budget as it goes. The two date functions share one convention: Date objects
 * hold UTC milliseconds, and the interpreter's local offset is added to show local time and
 * subtracted to store it. Errors from converting a script value go back to the caller unchanged.
 */
#include "core/formscript/util.hpp"

#include "core/base/utf.hpp"
#include "core/formscript/format.hpp"
#include "core/formscript/numbers.hpp"
#include "core/js/convert.hpp"
#include "core/js/date.hpp"
#include "core/js/text.hpp"
#include "core/pdf/date.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace core::formscript {

namespace {

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }


}  // namespace

// Stops after four digits even when more follow: on "20245" it returns 2024 and leaves the cursor
// on the 5. That also keeps the sum far from overflowing.
std::optional<uint32_t> read_digits(const std::vector<char32_t>& chars, size_t& cursor) {
    if (cursor >= chars.size() || !is_digit(chars[cursor])) return std::nullopt;
    uint32_t n = 0;
    for (int taken = 0; taken < 4 && cursor < chars.size() && is_digit(chars[cursor]); ++taken, ++cursor)
        n = n * 10 + static_cast<uint32_t>(chars[cursor] - U'0');
    return n;
}

js::ValueResult util_printf(js::Interpreter& interpreter, js::ScriptHost& host, std::string_view format,
                            std::span<const js::ScriptValue> values) {
    auto chars = base::decode_utf8_as_written(format);
    size_t next_value = 0;
    auto take_value = [&]() -> js::ScriptValue {
        return next_value < values.size() ? values[next_value++] : js::ScriptValue::undefined();
    };
    std::string out;
    size_t i = 0;
    while (i < chars.size()) {
        // One step per character or directive, so a long format cannot run outside the script's
        // step limit.
        if (auto charged = interpreter.charge_steps(1); !charged) return std::unexpected(charged.error());
        if (out.size() > printf_output_limit) return interpreter.throw_error("Error", printf_too_long);
        if (chars[i] != U'%') {
            base::append_utf8_unchecked(out, chars[i++]);
            continue;
        }
        ++i;
        // Style 1 applies when there is no comma; a comma without digits after it means style 0.
        unsigned style = 1;
        if (i < chars.size() && chars[i] == U',') {
            ++i;
            style = read_digits(chars, i).value_or(0);
        }
        bool plus = false, space = false, zero = false;
        for (; i < chars.size(); ++i) {
            char32_t f = chars[i];
            if (f == U'+')
                plus = true;
            else if (f == U' ')
                space = true;
            else if (f == U'0')
                zero = true;
            else if (f != U'#')
                break;
        }
        std::optional<size_t> width;
        // The cap keeps one directive from adding more than 500 characters of padding. A width of
        // 2000 becomes 500.
        if (auto w = read_digits(chars, i)) width = std::min<size_t>(*w, 500);
        unsigned precision = 6;
        if (i < chars.size() && chars[i] == U'.') {
            ++i;
            precision = read_digits(chars, i).value_or(0);
        }
        if (i >= chars.size()) break;  // a directive cut short ends the output
        char32_t conversion = chars[i++];
        if (conversion == U'%') {
            out += '%';
            continue;
        }
        // Taken after the %% case, so %% uses up no value, whereas an unknown conversion does.
        js::ScriptValue value = take_value();
        std::string text;
        std::string_view sign;
        bool numeric = conversion == U'd' || conversion == U'f';
        if (numeric) {
            auto number = interpreter.to_number(host, value);
            if (!number) return std::unexpected(number.error());
            double x = conversion == U'd' ? std::trunc(*number) : *number;
            if (std::isfinite(x))
                text = format_number(x, conversion == U'd' ? 0 : precision, style);
            else
                text = js::number_to_text(std::fabs(x));
            // The sign is decided from the text after rounding: -0.001 with %.2f shows as 0.00, so
            // it gets no minus. Infinity has no digits to test and keeps its sign.
            bool negative = x < 0 && (!std::isfinite(x) || has_nonzero_digit(text));
            sign = negative ? "-" : plus ? "+" : space ? " " : "";
        } else if (conversion == U's') {
            auto shown = js::value_to_text(interpreter, host, value);
            if (!shown) return std::unexpected(shown.error());
            text = std::string(shown->view());
        } else if (conversion == U'x') {
            auto number = interpreter.to_number(host, value);
            if (!number) return std::unexpected(number.error());
            // Keeps the low 32 bits in upper-case hexadecimal: 255 gives FF and 4294967297 gives
            // 1.
            text = fmt::format("{:X}", static_cast<uint32_t>(static_cast<uint64_t>(whole_number(*number))));
        } else {
            text = "%";
            base::append_utf8_unchecked(text, conversion);
        }
        // The width counts characters, not UTF-8 bytes, and includes the sign.
        size_t length = js::char_count(text) + sign.size();
        size_t pad = width && *width >= length ? *width - length : 0;
        // Zeros go between sign and digits, spaces before the sign: -5 gives "-0005" with %05d and
        // "   -5" with %5d. Texts are never padded with zeros.
        if (zero && conversion != U's')
            out.append(sign).append(pad, '0').append(text);
        else
            out.append(pad, ' ').append(sign).append(text);
    }
    return js::ScriptValue::from_string(out);
}

// The index is checked against the heap before the object is looked at.
bool is_date_object(const js::Interpreter& interpreter, const js::ScriptValue& value) {
    return value.is_object() && value.object < interpreter.heap.size() &&
           interpreter.heap[value.object].kind == js::ScriptObjectKind::Date;
}

js::ValueResult scan_date(js::Interpreter& interpreter, std::string_view text, std::string_view format) {
    const double offset_ms = interpreter.local_offset_minutes * 60000.0;
    // Adding the offset before splitting the time gives today's date in the interpreter's zone,
    // which near midnight can differ from the UTC date.
    pdf::DateTime today = pdf::date_time_from_unix(static_cast<int64_t>(std::floor((js::now_ms() + offset_ms) / 1000)));
    ParsedDate d = parse_date(text, format, {today.year, today.month, today.day});
    if (!d.found) return js::ScriptValue::null();
    // Months count from 0 in make_time, hence the minus one. With an offset of 120 minutes, 14:00
    // in the text is stored as 12:00 UTC.
    double t = js::make_time(d.year, d.month - 1, d.day, d.hour, d.minute, d.second, 0) - offset_ms;
    return interpreter.new_date(t);
}

js::ValueResult util_printd(js::Interpreter& interpreter, js::ScriptHost& host, const js::ScriptValue& format,
                            const js::ScriptValue& date) {
    // Checked first, so for a value that is not a Date the format is never converted to text.
    if (!is_date_object(interpreter, date)) return js::ScriptValue::from_str("");
    double t = std::get<js::DatePayload>(interpreter.heap[date.object].payload).time;
    if (!std::isfinite(t)) return js::ScriptValue::from_str("");
    js::DateFields fields = js::time_to_fields(t + interpreter.local_offset_minutes * 60000.0);
    std::string picture;
    if (format.is_number()) {
        picture = format.number == 0 ? "D:yyyymmddHHMMss" : format.number == 1 ? "yyyy.mm.dd HH:MM:ss"
                                                                                : "yyyy/mm/dd HH:MM:ss";
    } else {
        auto text = js::value_to_text(interpreter, host, format);
        if (!text) return std::unexpected(text.error());
        picture = std::string(text->view());
    }
    return js::ScriptValue::from_string(format_date(picture, fields));
}

}  // namespace core::formscript
