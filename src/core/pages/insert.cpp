// Inserting the pages of another document and merging its form into ours.
#include "core/pages/pages.hpp"

#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace core::pages {
namespace {

QPDFObjectHandle copy_value(QPDFObjectHandle value) {
    if (value.isIndirect()) return value;
    if (value.isArray()) {
        auto copy = QPDFObjectHandle::newArray();
        for (auto& item : value.getArrayAsVector()) copy.appendItem(copy_value(item));
        return copy;
    }
    if (value.isDictionary()) {
        auto copy = QPDFObjectHandle::newDictionary();
        for (const auto& key : value.getKeys()) copy.replaceKey(key, copy_value(value.getKey(key)));
        return copy;
    }
    return value.shallowCopy();
}

std::optional<std::string> field_name(QPDFObjectHandle field) {
    field = pdf::follow_references(field);
    if (!field.isDictionary()) return std::nullopt;
    auto t = field.getKey("/T");
    if (!t.isString()) return std::nullopt;
    return t.getUTF8Value();
}

}  // namespace

pdf::CoreResult<void> merge_form_fields(pdf::PdfDocument& doc, QPDFObjectHandle acroform) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto incoming = pdf::follow_references(acroform.getKey("/Fields"));
        if (!incoming.isArray() || incoming.getArrayNItems() == 0) return {};
        auto fields = incoming.getArrayAsVector();
        auto other_dr = pdf::follow_references(acroform.getKey("/DR"));
        const bool has_da = acroform.hasKey("/DA");
        auto other_da = acroform.getKey("/DA");

        auto form_id = pdf::ensure_acroform(doc);
        if (!form_id) return std::unexpected(form_id.error());
        auto form = doc.qpdf().getObject(*form_id);
        auto existing = pdf::dict_array(form, "/Fields");
        // Two top-level fields of one name would become one field sharing a value: the
        // incoming one takes a free name instead.
        std::unordered_set<std::string> names;
        for (auto& field : existing)
            if (auto name = field_name(field)) names.insert(*name);
        auto merged = QPDFObjectHandle::newArray(existing);
        for (auto& field : fields) {
            if (auto name = field_name(field)) {
                std::string free = *name;
                for (int n = 2; names.contains(free); ++n) free = fmt::format("{}_{}", *name, n);
                if (free != *name) pdf::follow_references(field).replaceKey("/T", QPDFObjectHandle::newUnicodeString(free));
                names.insert(free);
            }
            merged.appendItem(field);
        }
        form.replaceKey("/Fields", merged);
        if (!form.hasKey("/DA") && has_da) form.replaceKey("/DA", copy_value(other_da));

        if (other_dr.isDictionary()) {
            auto own_dr = pdf::follow_references(form.getKey("/DR"));
            auto resources = own_dr.isDictionary() ? copy_value(own_dr) : QPDFObjectHandle::newDictionary();
            for (const auto& category : other_dr.getKeys()) {
                auto theirs = other_dr.getKey(category);
                if (!resources.hasKey(category)) {
                    resources.replaceKey(category, copy_value(theirs));
                    continue;
                }
                auto ours = resources.getKey(category);
                if (ours.isIndirect() || theirs.isIndirect() || !ours.isDictionary() || !theirs.isDictionary()) continue;
                for (const auto& name : theirs.getKeys())
                    if (!ours.hasKey(name)) ours.replaceKey(name, copy_value(theirs.getKey(name)));
                resources.replaceKey(category, ours);
            }
            form.replaceKey("/DR", resources);
        }
        return {};
    });
}

pdf::CoreResult<void> insert_pages(pdf::PdfDocument& doc, pdf::PdfDocument& other, std::size_t position) {
    // A damaged tree in the incoming file is refused before anything here changes.
    if (auto sound = check_page_tree(other); !sound) return std::unexpected(sound.error());
    auto clone = clone_document(other);
    if (!clone) return std::unexpected(clone.error());
    return insert_pages_of_copy(doc, std::move(*clone), position);
}

pdf::CoreResult<void> insert_pages_of_copy(pdf::PdfDocument& doc, pdf::PdfDocument other, std::size_t position) {
    if (auto sound = check_page_tree(other); !sound) return std::unexpected(sound.error());
    std::vector<pdf::ObjectId> ids;
    auto root = flatten_page_tree(doc, &ids);
    if (!root) return std::unexpected(root.error());
    auto* clone = &other;
    std::vector<pdf::ObjectId> incoming;
    if (auto flat = flatten_page_tree(*clone, &incoming); !flat) return std::unexpected(flat.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        // The copier takes only what the pages and the form reach, so the file needs no pruning
        // (a walk over all its objects) first. The clone goes away with this call: stream data is copied, not borrowed.
        clone->qpdf().setImmediateCopyFrom(true);
        std::optional<QPDFObjectHandle> form;
        auto catalog = clone->qpdf().getRoot();
        if (auto found = pdf::follow_references(catalog.getKey("/AcroForm")); found.isDictionary())
            form = found.isIndirect() ? found : clone->qpdf().makeIndirectObject(found);

        // The copier stops at every page it meets on the way (a link's target) and leaves null
        // there. All of these pages come over, so while they travel they are not marked as
        // pages, and links between them keep their targets.
        for (const auto& id : incoming) clone->qpdf().getObject(id).removeKey("/Type");
        std::vector<pdf::ObjectId> copied;
        copied.reserve(incoming.size());
        for (const auto& id : incoming) {
            auto page = doc.qpdf().copyForeignObject(clone->qpdf().getObject(id));
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            copied.push_back(page.getObjGen());
        }
        std::optional<QPDFObjectHandle> form_copy;
        if (form) form_copy = doc.qpdf().copyForeignObject(*form);

        const auto at = std::min(position, ids.size());
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), copied.begin(), copied.end());
        if (auto set = set_kids(doc, *root, ids); !set) return std::unexpected(set.error());
        if (form_copy) {
            auto merged = merge_form_fields(doc, *form_copy);
            // The copy served only to carry the values over.
            doc.qpdf().replaceObject(form_copy->getObjGen(), QPDFObjectHandle::newNull());
            if (!merged) return std::unexpected(merged.error());
        }
        return {};
    });
}

}  // namespace core::pages
