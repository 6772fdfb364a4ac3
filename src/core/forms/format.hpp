// A text field's format and a field's calculation, which documents hold only as calls of
// the standard form functions in the field's K, F and C actions: the script texts written
// for each, and reading a calculation back.
#pragma once

#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace core::forms {

namespace format {
struct Any { friend bool operator==(const Any&, const Any&) = default; };
struct Number { friend bool operator==(const Number&, const Number&) = default; };
struct Date { std::string pattern; friend bool operator==(const Date&, const Date&) = default; };
struct Amount { uint8_t decimals = 2; friend bool operator==(const Amount&, const Amount&) = default; };
struct Money {
    std::string currency;
    uint8_t decimals = 2;
    friend bool operator==(const Money&, const Money&) = default;
};
struct Percent { uint8_t decimals = 0; friend bool operator==(const Percent&, const Percent&) = default; };
struct Time { std::string pattern; friend bool operator==(const Time&, const Time&) = default; };
struct ZipCode { friend bool operator==(const ZipCode&, const ZipCode&) = default; };
struct Phone { friend bool operator==(const Phone&, const Phone&) = default; };
struct SocialSecurity { friend bool operator==(const SocialSecurity&, const SocialSecurity&) = default; };
struct Scripted { friend bool operator==(const Scripted&, const Scripted&) = default; };
}  // namespace format

using FieldFormat = std::variant<format::Any, format::Number, format::Date, format::Amount, format::Money,
                                 format::Percent, format::Time, format::ZipCode, format::Phone,
                                 format::SocialSecurity, format::Scripted>;

namespace calc {
struct TypedIn { friend bool operator==(const TypedIn&, const TypedIn&) = default; };
struct Sum { std::vector<std::string> names; friend bool operator==(const Sum&, const Sum&) = default; };
struct Product { std::vector<std::string> names; friend bool operator==(const Product&, const Product&) = default; };
struct Average { std::vector<std::string> names; friend bool operator==(const Average&, const Average&) = default; };
struct Minimum { std::vector<std::string> names; friend bool operator==(const Minimum&, const Minimum&) = default; };
struct Maximum { std::vector<std::string> names; friend bool operator==(const Maximum&, const Maximum&) = default; };
struct Script { std::string text; friend bool operator==(const Script&, const Script&) = default; };
}  // namespace calc

using FieldCalculation =
    std::variant<calc::TypedIn, calc::Sum, calc::Product, calc::Average, calc::Minimum, calc::Maximum, calc::Script>;

struct FormatScripts {
    std::string keystroke;
    std::optional<std::string> format;
};

// Nothing for Any and Scripted; a keystroke script alone for Number.
std::optional<FormatScripts> format_scripts(const FieldFormat& format);

// "AF" stem "_Keystroke" arguments and "AF" stem "_Format" arguments.
FormatScripts af_script_pair(std::string_view stem, std::string_view arguments);

// A double-quoted script literal; everything outside printable ASCII as \uXXXX escapes.
std::string js_string_literal(std::string_view text);

// << /S /JavaScript /JS (script) >>.
QPDFObjectHandle javascript_action(std::string_view script);

// The calculation of the field's own C action; never fails.
FieldCalculation read_calculation(pdf::PdfDocument& doc, pdf::ObjectId field);

// The AFSimple_Calculate call of a simple calculation, the text of a Script; nothing for TypedIn.
std::optional<std::string> calculation_script_text(const FieldCalculation& calculation);

// The comma-separated names, trimmed, empty ones dropped.
std::vector<std::string> split_field_list(std::string_view text);

}  // namespace core::forms
