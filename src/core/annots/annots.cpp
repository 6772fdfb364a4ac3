#include "core/annots/annots.hpp"

#include "core/pdf/objects.hpp"

namespace core::annots {

std::optional<std::string> link_target_text(const PageIndexMap& pages, QPDFObjectHandle destination) {
    try {
        destination = pdf::follow_references(destination);
        if (!destination.isArray() || destination.getArrayNItems() < 1) return std::nullopt;
        // The first element stays unresolved: only a reference can name a page object.
        auto first = destination.getArrayItem(0);
        if (!first.isIndirect()) return std::nullopt;
        auto found = pages.find(first.getObjGen());
        if (found == pages.end()) return std::nullopt;
        return "page:" + std::to_string(found->second + 1);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string entry_text(QPDFObjectHandle dictionary, std::string_view key) {
    try {
        dictionary = pdf::follow_references(dictionary);
        if (!dictionary.isDictionary()) return {};
        auto value = pdf::follow_references(dictionary.getKey(pdf::pdf_key(key)));
        if (value.isString()) return pdf::pdf_text_to_string(value.getStringValue());
    } catch (const std::exception&) {
    }
    return {};
}

}  // namespace core::annots
