// Numbers read from a marked-content property list and from PDF arrays.
#pragma once

#include "core/content/content.hpp"
#include "core/pdf/document.hpp"

#include <optional>
#include <vector>

namespace core::paragraph {

// The value of the first entry whose key is exactly `key`, when it is a finite number.
std::optional<double> property_number(const content::OperandDictionary& entries, char key);

// The array's numeric entries in order (references followed); anything else is skipped.
// Reals come back as the object model's 32-bit values widened.
std::vector<double> number_array(const std::vector<QPDFObjectHandle>& entries, pdf::PdfDocument& doc);

}  // namespace core::paragraph
