/*
 * Collects the ids of the page and form arrays that an update may need to replace when it adds
 * annotations or fields, by following the page dictionaries and the document root. Only references
 * have an id to collect.
 */
#include "core/esign/esign.hpp"

#include "core/pdf/objects.hpp"

#include <set>

namespace core::esign {

std::set<pdf::ObjectId> annots_and_fields_arrays(QPDF& qpdf, const std::vector<pdf::ObjectId>& pages) {
    std::set<pdf::ObjectId> out;
    // A dictionary the object model cannot read names no array.
    auto add = [&](auto&& entry) {
        // The lookup runs inside the try, so one unreadable page does not stop the others.
        try {
            QPDFObjectHandle value = entry();
            // An array written directly in its dictionary has no id of its own, and a missing
            // entry is a direct null.
            if (value.isIndirect()) out.insert(value.getObjGen());
        } catch (const std::exception&) {
            // Nothing to add: an unreadable dictionary holds no array to name.
        }
    };
    for (pdf::ObjectId page : pages) {
        add([&] {
            auto dict = qpdf.getObject(page);
            return dict.isDictionary() ? dict.getKey("/Annots") : QPDFObjectHandle::newNull();
        });
    }
    add([&] {
        auto root = qpdf.getRoot();
        auto form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
        return form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
    });
    return out;
}

bool is_annots_or_fields_array(pdf::PdfDocument& doc, pdf::ObjectId id) {
    // Builds the whole set on each call; for many ids, build it once.
    return annots_and_fields_arrays(doc.qpdf(), pdf::page_ids(doc)).contains(id);
}

std::optional<pdf::ObjectId> as_reference(QPDFObjectHandle object) {
    if (object.isIndirect()) return object.getObjGen();
    return std::nullopt;
}

}  // namespace core::esign
