// The field entries form scripts and the form tools read alike: looking an entry up the
// field hierarchy, the text of a value or of a script action, and a field's full name.
#pragma once

#include "core/pdf/document.hpp"

#include <qpdf/QPDFObjectHandle.hh>

#include <optional>
#include <string>
#include <string_view>

namespace core::forms {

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

}  // namespace core::forms
