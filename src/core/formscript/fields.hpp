// Writing a typed field value with its appearances, and the one report of a failed script.
#pragma once

#include "core/pdf/document.hpp"
#include "core/pdf/objects.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core::forms {
struct FormField;
}

namespace core::formscript {

// Writes a typed value into the field of the record: V and the appearances of every widget.
// A password field's value stays out of the file; only its masked appearance is written.
pdf::CoreResult<void> store_field_value(pdf::PdfDocument& doc, const forms::FormField& field, std::string_view value,
                                        std::optional<std::string_view> formatted);

struct FieldValue {
    const forms::FormField* field = nullptr;
    std::string value;
};

// store_field_value for many fields at once, every appearance set in one embedded font.
pdf::CoreResult<void> store_field_values(pdf::PdfDocument& doc, const std::vector<FieldValue>& values);

// Adds "{title} did not finish: {error}." once per script title and at most 100 messages.
void report_script_failure(std::vector<std::string>& messages, std::set<std::string>& reported, std::string_view title,
                           std::string_view error);

}  // namespace core::formscript
