// The field entries form scripts and the form tools read alike: looking an entry up the
// field hierarchy, the text of a value or of a script action, a field's full name, and
// writing a typed value with its appearances.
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

// Kept for the paragraph blocks until they call pdf::follow_references themselves.
inline QPDFObjectHandle resolve_object(pdf::PdfDocument&, QPDFObjectHandle object) {
    return pdf::follow_references(object);
}

// A string as PDF text, a name as UTF-8, an array as its first element's text; "" otherwise.
std::string object_text(pdf::PdfDocument& doc, QPDFObjectHandle object);

struct InheritedEntry {
    QPDFObjectHandle value;  // references followed
    pdf::ObjectId holder;    // the dictionary that holds the key
};

// The key on the dictionary or its nearest ancestor through Parent (at most 32 dictionaries).
std::optional<InheritedEntry> inherited_field_entry(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key);

// The JS text of an action: a string as PDF text, a stream decoded (raw when it cannot be).
std::optional<std::string> action_script_text(pdf::PdfDocument& doc, QPDFObjectHandle action);

// The T entries from the field up through its parents, outermost first, joined with ".".
std::string field_full_name(pdf::PdfDocument& doc, pdf::ObjectId id);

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
