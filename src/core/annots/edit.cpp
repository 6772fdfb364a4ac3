/*
 * Edits an annotation's dictionary in place, or takes it out of its page and the document. A move
 * rewrites the rectangle first and then the point lists, which share one helper that builds
 * shifted copies of arrays. A deletion builds a new Annots list before it removes the objects.
 */
#include "core/annots/edit.hpp"

#include "core/pages/pages.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <set>
#include <string>
#include <vector>

namespace core::annots {
namespace {

// Each number at an even place gets dx, at an odd place dy; one level of nested arrays is
// moved the same way, counted afresh inside.
QPDFObjectHandle moved_points(QPDFObjectHandle value, double dx, double dy, int depth) {
    // A value that is not an array comes back unchanged. For example, [10 20 30 40] moved by (5,
    // -3) becomes [15 17 35 37]; a list of strokes goes one level down, and each stroke starts
    // again with x.
    if (!value.isArray()) return value;
    auto out = QPDFObjectHandle::newArray();
    const int n = value.getArrayNItems();
    for (int i = 0; i < n; ++i) {
        auto item = pdf::follow_references(value.getArrayItem(i));
        if (auto number = pdf::number_value(item))
            out.appendItem(pdf::number_object(*number + (i % 2 == 0 ? dx : dy)));
        else if (item.isArray() && depth == 0)
            out.appendItem(moved_points(item, dx, dy, 1));
        else
            out.appendItem(value.getArrayItem(i));
    }
    return out;
}

}  // namespace

pdf::CoreResult<void> move_annotation(pdf::PdfDocument& doc, pdf::ObjectId annotation, double dx, double dy) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto object = doc.qpdf().getObject(annotation);
        if (object.isNull())
            return std::unexpected(pdf::CoreError::pdf("object " + annotation.unparse(' ') + " not found"));
        object.assertDictionary();  // the object model's own words for anything else
        // The corners move as written: a rectangle stored upside down stays so.
        const auto rect = pdf::numbers_entry(object, "/Rect").value_or(std::vector<double>{});
        // This check comes before the first write, so an annotation refused here has not been
        // changed.
        if (rect.size() != 4) return std::unexpected(pdf::CoreError::damaged("annotation has no rectangle"));
        object.replaceKey("/Rect", pdf::rect_to_array(rect[0] + dx, rect[1] + dy, rect[2] + dx, rect[3] + dy));
        for (const char* key : {"/QuadPoints", "/L", "/Vertices", "/InkList"}) {
            if (!object.hasKey(key)) continue;
            object.replaceKey(key, moved_points(pdf::follow_references(object.getKey(key)), dx, dy, 0));
        }
        return {};
    });
}

pdf::CoreResult<void> delete_comment(pdf::PdfDocument& doc, std::size_t page, pdf::ObjectId annotation) {
    auto page_id = pdf::page_id(doc, page);
    if (!page_id) return std::unexpected(page_id.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto page_object = doc.qpdf().getObject(*page_id);
        page_object.assertDictionary();
        std::set<pdf::ObjectId> removed{annotation};
        auto popup = doc.qpdf().getObject(annotation).getKey("/Popup");
        // The popup is recognised by its object number, so one written directly into the
        // annotation adds nothing to the set.
        if (popup.isIndirect()) removed.insert(popup.getObjGen());

        auto kept = QPDFObjectHandle::newArray();
        for (auto& entry : pdf::dict_array(page_object, "/Annots"))
            if (!entry.isIndirect() || !removed.contains(entry.getObjGen())) kept.appendItem(entry);
        // The page gets its new list before the objects go, so the removal finds no entry for them
        // in Annots to turn into null.
        page_object.replaceKey("/Annots", kept);
        pages::remove_objects(doc, removed);
        return {};
    });
}

}  // namespace core::annots
