/*
 * Turns objects of a field dictionary into plain text, names and scripts for the other form code.
 * Lookups that may need an ancestor climb the Parent chain with pdf::kFieldTreeLevels as their
 * limit, so a chain that loops still ends. object_text and action_script_text turn an exception
 * into an empty result, while the other two have no handler of their own.
 */
#include "core/forms/entries.hpp"

#include "core/base/utf.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <vector>

namespace core::forms {

std::string object_text(pdf::PdfDocument& doc, QPDFObjectHandle object) {
    try {
        object = pdf::follow_references(object);
        if (object.isArray()) {
            // An empty array has no first element to read, so it counts as no value.
            if (object.getArrayNItems() == 0) return {};
            object = pdf::follow_references(object.getArrayItem(0));
        }
        if (object.isString()) return pdf::pdf_text_to_string(object.getStringValue());
        // getName keeps the leading slash, which substr drops: /Yes gives "Yes".
        if (object.isName()) return base::utf8_sanitise(std::string_view(object.getName()).substr(1));
    } catch (const std::exception&) {
        // Unreadable counts as no value.
    }
    return {};
}

std::optional<InheritedEntry> inherited_field_entry(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key) {
    auto found = pdf::inherited_entry(doc.qpdf().getObject(id), key, pdf::kFieldTreeLevels);
    if (!found) return std::nullopt;
    return InheritedEntry{found->value, found->holder.getObjGen()};
}

std::optional<std::string> action_script_text(pdf::PdfDocument& doc, QPDFObjectHandle action) {
    try {
        action = pdf::follow_references(action);
        if (!action.isDictionary() || !action.hasKey("/JS")) return std::nullopt;
        auto js = pdf::follow_references(action.getKey("/JS"));
        if (js.isString()) return pdf::pdf_text_to_string(js.getStringValue());
        if (js.isStream()) {
            std::string bytes;
            try {
                bytes = pdf::buffer_string(js.getStreamData(qpdf_dl_generalized));
            } catch (const std::exception&) {
                // This read may throw as well; the outer handler then makes it no script.
                bytes = pdf::buffer_string(js.getRawStreamData());
            }
            return pdf::pdf_text_stream_to_string(bytes);
        }
    } catch (const std::exception&) {
        // Unreadable counts as no script.
    }
    return std::nullopt;
}

std::string field_full_name(pdf::PdfDocument& doc, pdf::ObjectId id) {
    std::vector<std::string> parts;
    // A dictionary without T adds no part, so an unnamed widget takes its parent's name. Parts
    // "city", "address" come out as "address.city".
    for (QPDFObjectHandle dict : pdf::Lineage(doc.qpdf().getObject(id), pdf::kFieldTreeLevels))
        if (auto t = pdf::text_entry(dict, "/T")) parts.push_back(std::move(*t));
    std::string name;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it != parts.rbegin()) name += '.';
        name += *it;
    }
    return name;
}

}  // namespace core::forms
