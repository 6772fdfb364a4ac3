#include "core/pages/pages.hpp"

#include "core/pdf/rect.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>

namespace core::pages {

std::optional<pdf::PageList> provisional_pages(pdf::PdfDocument& doc) {
    constexpr int max_levels = 64;
    try {
        QPDFObjectHandle node = doc.qpdf().getRoot().getKey("/Pages");
        if (!node.isDictionary()) return std::nullopt;
        QPDFObjectHandle count = node.getKey("/Count");
        if (!count.isInteger()) return std::nullopt;
        const long long pages = count.getIntValue();
        // Every page is an object of its own: a larger count is a lie, and would be a huge list.
        // (The cross-reference table, not the object count, which reads every object.)
        if (pages < 1 || static_cast<unsigned long long>(pages) > doc.qpdf().getXRefTable().size()) return std::nullopt;
        for (int level = 0; level < max_levels; ++level) {
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (!kids.isArray()) {
                if (!node.isIndirect()) return std::nullopt;
                return pdf::PageList(static_cast<std::size_t>(pages), pdf::page_geometry(doc, node.getObjGen()));
            }
            if (kids.getArrayNItems() < 1) return std::nullopt;
            node = kids.getArrayItem(0);
            if (!node.isDictionary()) return std::nullopt;
        }
    } catch (const std::exception&) {
        // No shared geometry: each page is then read on its own.
    }
    return std::nullopt;
}

bool form_or_opening_scripts(pdf::PdfDocument& doc) {
    try {
        QPDFObjectHandle root = doc.qpdf().getRoot();
        if (root.hasKey("/AcroForm")) return true;
        // An array is a place to open at, not an action.
        if (root.getKey("/OpenAction").isDictionary()) return true;
        QPDFObjectHandle names = root.getKey("/Names");
        return names.isDictionary() && names.hasKey("/JavaScript");
    } catch (const std::exception&) {
        return true;
    }
}

void remove_objects(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& ids) {
    if (ids.empty()) return;
    QPDF& qpdf = doc.qpdf();
    auto removed = [&](QPDFObjectHandle& value) { return value.isIndirect() && ids.contains(value.getObjGen()); };
    // Direct objects are walked with a stack: nesting depth is the file's to choose.
    std::vector<QPDFObjectHandle> stack{qpdf.getTrailer()};
    for (auto& object : qpdf.getAllObjects())
        if (!ids.contains(object.getObjGen())) stack.push_back(object);
    while (!stack.empty()) {
        QPDFObjectHandle object = stack.back();
        stack.pop_back();
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
            int n = object.getArrayNItems();
            for (int i = 0; i < n; ++i) {
                auto item = object.getArrayItem(i);
                if (removed(item))
                    object.setArrayItem(i, QPDFObjectHandle::newNull());
                else if (!item.isIndirect())
                    stack.push_back(item);
            }
        } else if (object.isDictionary()) {
            for (const auto& key : object.getKeys()) {
                auto value = object.getKey(key);
                if (removed(value))
                    object.replaceKey(key, QPDFObjectHandle::newNull());
                else if (!value.isIndirect())
                    stack.push_back(value);
            }
        }
    }
    for (const auto& id : ids)
        if (!qpdf.getObject(id).isNull()) qpdf.replaceObject(id, QPDFObjectHandle::newNull());
}

}  // namespace core::pages
