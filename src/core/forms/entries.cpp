#include "core/forms/entries.hpp"

#include "core/pdf/objects.hpp"
#include "core/pdf/text_encoding.hpp"

#include <vector>

namespace core::forms {

namespace {

constexpr int kMaxLevels = 32;

}  // namespace

std::string object_text(pdf::PdfDocument& doc, QPDFObjectHandle object) {
    try {
        object = pdf::follow_references(object);
        if (object.isArray()) {
            if (object.getArrayNItems() == 0) return {};
            object = pdf::follow_references(object.getArrayItem(0));
        }
        if (object.isString()) return pdf::pdf_text_to_string(object.getStringValue());
        if (object.isName()) return pdf::utf8_sanitise(std::string_view(object.getName()).substr(1));
    } catch (const std::exception&) {
        // Unreadable counts as no value.
    }
    return {};
}

std::optional<InheritedEntry> inherited_field_entry(pdf::PdfDocument& doc, pdf::ObjectId id, std::string_view key) {
    const std::string k = pdf::pdf_key(key);
    try {
        for (int level = 0; level < kMaxLevels; ++level) {
            auto dict = doc.qpdf().getObject(id);
            if (!dict.isDictionary()) return std::nullopt;
            if (dict.hasKey(k)) return InheritedEntry{pdf::follow_references(dict.getKey(k)), id};
            auto parent = dict.getKey("/Parent");
            if (!parent.isIndirect()) return std::nullopt;
            id = parent.getObjGen();
        }
    } catch (const std::exception&) {
        // Unreadable counts as not inherited.
    }
    return std::nullopt;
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
    try {
        for (int level = 0; level < kMaxLevels; ++level) {
            auto dict = doc.qpdf().getObject(id);
            if (!dict.isDictionary()) break;
            if (dict.hasKey("/T")) {
                auto t = pdf::follow_references(dict.getKey("/T"));
                if (t.isString()) parts.push_back(pdf::pdf_text_to_string(t.getStringValue()));
            }
            auto parent = dict.getKey("/Parent");
            if (!parent.isIndirect()) break;
            id = parent.getObjGen();
        }
    } catch (const std::exception&) {
        // The name is made of the parts read so far.
    }
    std::string name;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it != parts.rbegin()) name += '.';
        name += *it;
    }
    return name;
}

}  // namespace core::forms
