// Number methods and the number texts of toFixed, toPrecision, toExponential and radixes.
#include "core/js/convert.hpp"
#include "core/js/library.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace core::js {

namespace {

// glibc prints the exact decimal value of a double, rounded half to even.
std::string fixed_digits(double x, unsigned digits) {
    int n = std::snprintf(nullptr, 0, "%.*f", int(digits), x);
    std::string out(size_t(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", int(digits), x);
    out.resize(size_t(n));
    return out;
}

// "1.235e2": the exponent without "+" and leading zeros.
std::string exponent_digits(double x, unsigned digits) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%.*e", int(digits), x);
    std::string text(buf);
    size_t e = text.find('e');
    int exponent = std::atoi(text.c_str() + e + 1);
    return text.substr(0, e) + "e" + std::to_string(exponent);
}

// The shortest digits that read back as x, in exponent form.
std::string shortest_exponent(double x) {
    std::string text = number_to_text(std::fabs(x));
    std::string digits;
    int exponent = 0;
    size_t e = text.find('e');
    std::string mantissa = text.substr(0, e);
    if (e != std::string::npos) exponent = std::atoi(text.c_str() + e + 1);
    size_t point = mantissa.find('.');
    std::string whole = mantissa.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : mantissa.substr(point + 1);
    std::string all = whole + fraction;
    size_t first = all.find_first_not_of('0');
    if (first == std::string::npos) return std::string(x < 0 ? "-" : "") + "0e0";
    exponent += int(whole.size()) - 1 - int(first);
    digits = all.substr(first);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = x < 0 ? "-" : "";
    out += digits[0];
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + "e" + std::to_string(exponent);
}

}  // namespace

std::string number_to_fixed(double x, unsigned digits) {
    if (std::isnan(x) || std::isinf(x) || std::fabs(x) >= 1e21) return number_to_text(x);
    digits = std::min(digits, 100u);
    double a = std::fabs(x);
    std::string text = fixed_digits(a, digits);
    // An exact tie rounds away from zero, not to the even digit printf picks.
    std::string longer = fixed_digits(a, digits + 25);
    if (longer.compare(longer.size() - 25, 25, "5" + std::string(24, '0')) == 0) {
        text = longer.substr(0, longer.size() - 25);
        if (!text.empty() && text.back() == '.') text.pop_back();
        size_t i = text.size();
        bool carry = true;
        while (carry && i > 0) {
            --i;
            if (text[i] == '.') continue;
            if (text[i] == '9') text[i] = '0';
            else {
                ++text[i];
                carry = false;
            }
        }
        if (carry) text.insert(text.begin(), '1');
    }
    return (x < 0 ? "-" : "") + text;
}

std::string number_to_precision(bool present, unsigned precision, double x) {
    if (!present || std::isnan(x) || std::isinf(x)) return number_to_text(x);
    unsigned p = precision == 0 ? 1 : std::min(precision, 100u);
    std::string exp_form = exponent_digits(x, p - 1);
    int e = std::atoi(exp_form.c_str() + exp_form.find('e') + 1);
    if (e >= -6 && e < int(p)) return fixed_digits(x, unsigned(std::max(int(p) - 1 - e, 0)));
    return insert_exponent_plus(exp_form);
}

std::string number_to_exponential(double x, bool present, unsigned digits) {
    if (std::isnan(x) || std::isinf(x)) return number_to_text(x);
    return insert_exponent_plus(present ? exponent_digits(x, std::min(digits, 100u)) : shortest_exponent(x));
}

std::string number_to_radix_text(double x, int radix) {
    if (std::isnan(x) || std::isinf(x) || radix == 10 || radix < 2 || radix > 36) return number_to_text(x);
    const char* kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
    double a = std::fabs(x);
    double i = std::trunc(a), f = a - i;
    std::string whole;
    while (i >= 1 && whole.size() < 1100) {
        whole += kDigits[int(std::fmod(i, radix))];
        i = std::trunc(i / radix);
    }
    std::string out = x < 0 ? "-" : "";
    if (whole.empty()) out += '0';
    else out.append(whole.rbegin(), whole.rend());
    if (f > 0) {
        out += '.';
        for (int n = 0; f > 0 && n < 52; ++n) {
            f *= radix;
            int digit = int(std::trunc(f));
            f -= digit;
            out += kDigits[digit];
        }
    }
    return out;
}

std::optional<ValueResult> number_methods(Interpreter& interpreter, ScriptHost& host, std::string_view name,
                                          const ScriptValue& receiver, std::vector<ScriptValue>& arguments) {
    double x = receiver.is_number() ? receiver.number
                                    : std::get<WrapperPayload>(interpreter.heap[receiver.object].payload).value.number;
    // The digits argument is read whatever the name, so its valueOf runs (and may throw) first.
    bool present = !arguments.empty() && !arguments[0].is_undefined();
    unsigned digits = 0;
    if (present) {
        auto n = interpreter.to_number(host, arguments[0]);
        if (!n) return std::unexpected(std::move(n.error()));
        double d = std::isnan(*n) ? 0 : std::trunc(*n);
        digits = unsigned(std::clamp(d, 0.0, 100.0));
    }
    if (name == "valueOf") return ScriptValue::from_number(x);
    if (name == "toFixed") return ScriptValue::from_string(number_to_fixed(x, digits));
    if (name == "toPrecision") return ScriptValue::from_string(number_to_precision(present, digits, x));
    if (name == "toExponential") return ScriptValue::from_string(number_to_exponential(x, present, digits));
    if (name == "toString" || name == "toLocaleString")
        return ScriptValue::from_string(number_to_radix_text(x, present ? int(digits) : 10));
    return std::nullopt;
}

}  // namespace core::js
