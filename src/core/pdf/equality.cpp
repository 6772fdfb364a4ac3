/*
 * Decides whether two PDF objects hold the same value, by walking both in step. Each public
 * comparison runs inside total, which turns an exception into false, and starts compare,
 * compare_dictionaries or its own loop over keys. Those two helpers call each other for nested
 * containers and pass the Numbers mode down unchanged, so one mode governs the whole tree.
 * Children are compared with nested set, which makes references match by object number instead of
 * being followed; this also keeps cyclic structures from recursing forever.
 */
#include "core/pdf/equality.hpp"

#include "core/pdf/objects.hpp"

#include <algorithm>
#include <cmath>
#include <set>

namespace core::pdf {

namespace {

// How two numbers match when at least one is a real; two integers are compared exactly in either
// mode.
enum class Numbers { Tolerant, Exact };

bool compare(QPDFObjectHandle a, QPDFObjectHandle b, Numbers numbers, bool nested);
bool compare_dictionaries(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries, Numbers numbers);

// A decimal's digits without sign noise, leading or trailing zeros: equal texts mean equal
// values, with no rounding anywhere.
std::optional<std::string> canonical_decimal(std::string_view text) {
    // Example: "-007.50" loses its sign, splits into "007" and "50", is trimmed to "7" and "5",
    // and comes out as "-7.5".
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    // Text with no digit at all, such as "-" or ".", has no canonical form; the caller then falls
    // back to comparing doubles.
    if (whole.empty() && fraction.empty()) return std::nullopt;
    auto digits = [](std::string_view s) { return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }); };
    // Also turns away exponents and a second point, which would land in the fraction: "1.2.3"
    // splits into "1" and "2.3".
    if (!digits(whole) || !digits(fraction)) return std::nullopt;
    while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
    while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
    // Tested before the sign is put back, so "-0.0" and "0" both become "0".
    if (whole.empty() && fraction.empty()) return "0";
    std::string out = negative ? "-" : "";
    out += whole.empty() ? "0" : whole;
    if (!fraction.empty()) {
        out += '.';
        out += fraction;
    }
    return out;
}

// A real gives its stored text rather than a double, so the exact comparison sees every digit.
std::string number_text(QPDFObjectHandle n) {
    return n.isInteger() ? std::to_string(n.getIntValue()) : n.getRealValue();
}

bool same_numbers(QPDFObjectHandle a, QPDFObjectHandle b, Numbers numbers) {
    if (a.isInteger() && b.isInteger()) return a.getIntValue() == b.getIntValue();
    if (numbers == Numbers::Exact) {
        auto ca = canonical_decimal(number_text(a));
        auto cb = canonical_decimal(number_text(b));
        // Only when both texts are canonical do they decide; otherwise the doubles must be equal,
        // and a number that can't be read makes the pair differ.
        if (ca && cb) return *ca == *cb;
        auto va = number_value(a);
        auto vb = number_value(b);
        return va && vb && *va == *vb;
    }
    auto va = number_value(a);
    auto vb = number_value(b);
    // Without two usable doubles, only identical text counts as a match.
    if (!va || !vb) return number_text(a) == number_text(b);
    // The comparison is made in single precision, as the numbers were once stored.
    const float fa = static_cast<float>(*va);
    const float fb = static_cast<float>(*vb);
    constexpr float epsilon = 0.00001f;
    // The limit is fixed here but grows with the first value for two reals: 100 and 100.0005
    // differ, while 100.0 and 100.0005 match because the limit is then about 0.001. The floor of
    // 1.0 keeps the limit from shrinking to nothing near zero.
    if (a.isInteger() || b.isInteger()) return std::fabs(fa - fb) <= epsilon;
    return std::fabs(fa - fb) <= std::max(std::fabs(fa), 1.0f) * epsilon;
}

// Compares the bytes as stored, before any filter is undone, so equal content compressed in two
// ways counts as different.
bool same_stream_data(QPDFObjectHandle a, QPDFObjectHandle b) {
    // Each handle reads through its own document, so the two may come from different ones.
    auto da = a.getRawStreamData();
    auto db = b.getRawStreamData();
    // Must come before std::equal, which reads as many bytes from the second buffer as the first
    // one holds.
    if (da->getSize() != db->getSize()) return false;
    return std::equal(da->getBuffer(), da->getBuffer() + da->getSize(), db->getBuffer());
}

bool compare(QPDFObjectHandle a, QPDFObjectHandle b, Numbers numbers, bool nested) {
    // A reference never matches a value written in place, even an equal one, and two references to
    // different objects differ even when their contents agree.
    if (nested && (a.isIndirect() || b.isIndirect()))
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    const auto ta = a.getTypeCode();
    const auto tb = b.getTypeCode();
    const bool na = ta == ::ot_integer || ta == ::ot_real;
    const bool nb = tb == ::ot_integer || tb == ::ot_real;
    // Has to precede the type check, which would otherwise tell 1 and 1.0 apart.
    if (na && nb) return same_numbers(a, b, numbers);
    if (ta != tb) return false;
    switch (ta) {
    case ::ot_null:
        return true;
    case ::ot_boolean:
        return a.getBoolValue() == b.getBoolValue();
    case ::ot_name:
        return a.getName() == b.getName();
    case ::ot_string:
        return a.getStringValue() == b.getStringValue();
    case ::ot_operator:
        return a.getOperatorValue() == b.getOperatorValue();
    case ::ot_inlineimage:
        return a.getInlineImageValue() == b.getInlineImageValue();
    case ::ot_array: {
        const int n = a.getArrayNItems();
        if (n != b.getArrayNItems()) return false;
        for (int i = 0; i < n; ++i)
            if (!compare(a.getArrayItem(i), b.getArrayItem(i), numbers, true)) return false;
        return true;
    }
    case ::ot_dictionary:
        return compare_dictionaries(a, b, false, numbers);
    case ::ot_stream:
        // The dictionaries go first, so stream data is read only when they already match.
        return compare_dictionaries(a.getDict(), b.getDict(), true, numbers) && same_stream_data(a, b);
    default:
        return false;
    }
}

// Equal key counts plus every key of `a` found in `b` prove that both hold the same keys, so `b`
// needs no loop of its own.
bool compare_dictionaries(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries, Numbers numbers) {
    if (!a.isDictionary() || !b.isDictionary()) return false;
    auto keys_a = a.getKeys();
    auto keys_b = b.getKeys();
    if (stream_dictionaries) {
        // Removed before the counts are compared, so a Length present on one side only makes no
        // difference.
        keys_a.erase("/Length");
        keys_b.erase("/Length");
    }
    if (keys_a.size() != keys_b.size()) return false;
    for (const auto& key : keys_a) {
        if (!keys_b.count(key)) return false;
        if (!compare(a.getKey(key), b.getKey(key), numbers, true)) return false;
    }
    return true;
}

// Every comparison is total: a failure of the object model while reading counts as a difference.
template <class F>
bool total(F&& f) {
    try {
        return f();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

bool same_object(QPDFObjectHandle a, QPDFObjectHandle b) {
    return total([&] { return compare(a, b, Numbers::Tolerant, false); });
}

bool same_object_exact(QPDFObjectHandle a, QPDFObjectHandle b) {
    return total([&] { return compare(a, b, Numbers::Exact, false); });
}

bool same_dictionary(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries) {
    return total([&] { return compare_dictionaries(a, b, stream_dictionaries, Numbers::Tolerant); });
}

bool same_dictionary_exact(QPDFObjectHandle a, QPDFObjectHandle b, bool stream_dictionaries) {
    return total([&] { return compare_dictionaries(a, b, stream_dictionaries, Numbers::Exact); });
}

bool same_dictionary_except(QPDFObjectHandle a, QPDFObjectHandle b, const std::vector<std::string>& keys) {
    return total([&] {
        if (!a.isDictionary() || !b.isDictionary()) return false;
        std::set<std::string> left_out;
        // The set is checked against names from getKeys, so the caller's keys are first put
        // through pdf_key.
        for (const auto& key : keys) left_out.insert(pdf_key(key));
        // Walks the union instead of comparing counts, because a left-out key may be on one side
        // only: with M left out, {A 1, M 2} matches {A 1}.
        auto all = a.getKeys();
        all.merge(b.getKeys());
        for (const auto& key : all) {
            if (left_out.count(key)) continue;
            if (!a.hasKey(key) || !b.hasKey(key)) return false;
            if (!compare(a.getKey(key), b.getKey(key), Numbers::Tolerant, true)) return false;
        }
        return true;
    });
}

bool is_xref_or_object_stream(QPDFObjectHandle object) {
    return total([&] {
        if (!object.isStream()) return false;
        auto type = object.getDict().getKey("/Type");
        // A missing Type reads as null, fails isName and gives false.
        return type.isName() && (type.getName() == "/XRef" || type.getName() == "/ObjStm");
    });
}

}  // namespace core::pdf
