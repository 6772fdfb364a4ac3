// Property and number readers.
#include "core/paragraph/numbers.hpp"

#include "core/pdf/objects.hpp"

#include <cmath>

namespace core::paragraph {

// Reads numbers out of property entries and PDF arrays, treating whatever is not a number as
// absent rather than as an error.
std::optional<double> property_number(const content::OperandDictionary& entries, char key) {
    for (const auto& [name, value] : entries) {
        if (name.size() != 1 || name[0] != key) continue;
        const double* number = value.number();
        if (number && std::isfinite(*number)) return *number;
        // The first entry with the key settles the answer: a non-number, NaN or infinity there
        // ends the search, even if a later duplicate holds a good number.
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<double> number_array(const std::vector<QPDFObjectHandle>& entries, pdf::PdfDocument& doc) {
    (void)doc;  // qpdf handles resolve through their own document
    std::vector<double> out;
    for (const auto& entry : entries) {
        try {
            QPDFObjectHandle object = pdf::follow_references(entry);
            if (object.isInteger()) {
                out.push_back(static_cast<double>(object.getIntValue()));
            } else if (object.isReal()) {
                // The trip through float drops digits: 0.1 comes out as about 0.100000001, so
                // compare with a tolerance.
                if (auto value = pdf::parse_real_text(object.getRealValue()))
                    out.push_back(static_cast<double>(static_cast<float>(*value)));
            }
        } catch (const std::exception&) {
            // an unreadable entry is skipped like any other non-number
        }
    }
    return out;
}

}  // namespace core::paragraph
