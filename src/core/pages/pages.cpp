/*
 * Answers quick questions about a document from a few of its objects, and takes objects out of it.
 * Three readers start at the catalog: two go down the page tree by Kids and Count, the third looks
 * only at catalog entries. They turn a thrown exception into the cautious answer, no value or
 * true, so the caller can fall back on a full read. The removal goes over every object instead and
 * lets exceptions through to its caller.
 */
#include "core/pages/pages.hpp"

#include "core/pdf/geometry.hpp"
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
                // A node without Kids is taken as the first page. Its geometry is read once and
                // repeated: a Count of 300 gives 300 equal entries.
                return pdf::PageList(static_cast<std::size_t>(pages), pdf::page_geometry(doc, node.getObjGen()));
            }
            if (kids.getArrayNItems() < 1) return std::nullopt;
            // Only the first kid is followed, so an empty first branch ends in no answer even when
            // its siblings hold pages.
            node = kids.getArrayItem(0);
            if (!node.isDictionary()) return std::nullopt;
        }
    } catch (const std::exception&) {
        // No shared geometry: each page is then read on its own.
    }
    // Also reached when the levels run out, which is how a first kid that leads back to its own
    // ancestor ends.
    return std::nullopt;
}

std::optional<pdf::ObjectId> page_at(pdf::PdfDocument& doc, std::size_t index) {
    constexpr int max_levels = 64;
    const auto count_of = [](QPDFObjectHandle node) -> std::optional<long long> {
        QPDFObjectHandle count = node.getKey("/Count");
        if (!count.isInteger() || count.getIntValue() < 0) return std::nullopt;
        return count.getIntValue();
    };
    try {
        QPDFObjectHandle node = doc.qpdf().getRoot().getKey("/Pages");
        for (int level = 0; level < max_levels; ++level) {
            if (!node.isDictionary()) return std::nullopt;
            QPDFObjectHandle kids = node.getKey("/Kids");
            if (!kids.isArray()) {
                // By now the index must be used up: a root without Kids answers for index 0 only.
                if (index != 0 || !node.isIndirect()) return std::nullopt;
                return node.getObjGen();
            }
            const auto count = count_of(node);
            // From here down the index counts within this node's subtree. Negative counts were
            // turned away above, so the cast to unsigned keeps the value.
            if (!count || index >= static_cast<unsigned long long>(*count)) return std::nullopt;
            const int n = kids.getArrayNItems();
            if (*count == n) {
                // One page a kid, unless the kid sought is a node: then the counts are walked.
                QPDFObjectHandle kid = kids.getArrayItem(static_cast<int>(index));
                if (kid.isDictionary() && !kid.getKey("/Kids").isArray()) {
                    node = kid;
                    // The next round finds no Kids on this page and accepts it only with index 0.
                    index = 0;
                    continue;
                }
            }
            QPDFObjectHandle next;
            // Kids before the page are skipped by their counts. With kids of 3, 1 and 4 pages,
            // index 5 becomes 2, then 1, and the third kid is entered with index 1. Later kids are
            // not read.
            for (int i = 0; i < n && !next.isInitialized(); ++i) {
                QPDFObjectHandle kid = kids.getArrayItem(i);
                if (!kid.isDictionary()) return std::nullopt;
                std::size_t pages = 1;
                if (kid.getKey("/Kids").isArray()) {
                    const auto kid_count = count_of(kid);
                    if (!kid_count) return std::nullopt;
                    pages = static_cast<std::size_t>(*kid_count);
                }
                if (index < pages)
                    next = kid;
                else
                    index -= pages;
            }
            if (!next.isInitialized()) return std::nullopt;
            node = next;
        }
    } catch (const std::exception&) {
        // Read the long way, with the full list.
    }
    return std::nullopt;
}

bool form_or_opening_scripts(pdf::PdfDocument& doc) {
    try {
        QPDFObjectHandle root = doc.qpdf().getRoot();
        if (root.hasKey("/AcroForm")) return true;
        // An array is a place to open at, not an action.
        if (root.getKey("/OpenAction").isDictionary()) return true;
        // Only the presence of the script tree is tested; its entries are not read.
        QPDFObjectHandle names = root.getKey("/Names");
        return names.isDictionary() && names.hasKey("/JavaScript");
    } catch (const std::exception&) {
        return true;
    }
}

void remove_objects(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& ids) {
    // Leaves before getAllObjects, which would load the whole file.
    if (ids.empty()) return;
    QPDF& qpdf = doc.qpdf();
    auto removed = [&](QPDFObjectHandle& value) { return value.isIndirect() && ids.contains(value.getObjGen()); };
    // Direct objects are walked with a stack: nesting depth is the file's to choose.
    std::vector<QPDFObjectHandle> stack{qpdf.getTrailer()};
    // Each indirect object gets its own place on the stack, so the walk need not follow
    // references, and cycles between objects cannot trap it.
    for (auto& object : qpdf.getAllObjects())
        if (!ids.contains(object.getObjGen())) stack.push_back(object);
    while (!stack.empty()) {
        QPDFObjectHandle object = stack.back();
        stack.pop_back();
        // A stream's references sit in its dictionary.
        if (object.isStream()) object = object.getDict();
        if (object.isArray()) {
            int n = object.getArrayNItems();
            // Nulls keep the other items in their places: removing b from [a b c] leaves [a null
            // c].
            for (int i = 0; i < n; ++i) {
                auto item = object.getArrayItem(i);
                if (removed(item))
                    object.setArrayItem(i, QPDFObjectHandle::newNull());
                else if (!item.isIndirect())
                    stack.push_back(item);
            }
        } else if (object.isDictionary()) {
            // getKeys returns a set of its own, so entries can be replaced during the loop. In a
            // dictionary, null means the same as a missing key.
            for (const auto& key : object.getKeys()) {
                auto value = object.getKey(key);
                if (removed(value))
                    object.replaceKey(key, QPDFObjectHandle::newNull());
                else if (!value.isIndirect())
                    stack.push_back(value);
            }
        }
    }
    // An id the document lacks resolves to null and is skipped, so no object is made for it.
    for (const auto& id : ids)
        if (!qpdf.getObject(id).isNull()) qpdf.replaceObject(id, QPDFObjectHandle::newNull());
}

}  // namespace core::pages
