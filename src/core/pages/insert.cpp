// Inserting the pages of another document and merging its form into ours.
#include "core/pages/pages.hpp"

#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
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

namespace {

// insert_pages_of_copy, answering what came over.
pdf::CoreResult<MergedFile> insert_copy(pdf::PdfDocument& doc, pdf::PdfDocument& other, std::size_t position) {
    if (auto sound = check_page_tree(other); !sound) return std::unexpected(sound.error());
    std::vector<pdf::ObjectId> ids;
    auto root = flatten_page_tree(doc, &ids);
    if (!root) return std::unexpected(root.error());
    auto* clone = &other;
    std::vector<pdf::ObjectId> incoming;
    if (auto flat = flatten_page_tree(*clone, &incoming); !flat) return std::unexpected(flat.error());
    return pdf::guarded([&]() -> pdf::CoreResult<MergedFile> {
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
        MergedFile brought;
        brought.pages.reserve(incoming.size());
        for (const auto& id : incoming) {
            auto page = doc.qpdf().copyForeignObject(clone->qpdf().getObject(id));
            page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
            brought.pages.push_back(page.getObjGen());
        }
        std::optional<QPDFObjectHandle> form_copy;
        if (form) form_copy = doc.qpdf().copyForeignObject(*form);

        const auto at = std::min(position, ids.size());
        ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(at), brought.pages.begin(), brought.pages.end());
        if (auto set = set_kids(doc, *root, ids); !set) return std::unexpected(set.error());
        if (form_copy) {
            auto fields = pdf::follow_references(form_copy->getKey("/Fields"));
            if (fields.isArray())
                for (auto& field : fields.getArrayAsVector())
                    if (field.isIndirect() && field.isDictionary())
                        brought.fields.emplace_back(field.getObjGen(), field.getKey("/T").shallowCopy());
            auto merged = merge_form_fields(doc, *form_copy);
            // The copy served only to carry the values over.
            doc.qpdf().replaceObject(form_copy->getObjGen(), QPDFObjectHandle::newNull());
            if (!merged) return std::unexpected(merged.error());
        }
        return brought;
    });
}

}  // namespace

pdf::CoreResult<void> insert_pages_of_copy(pdf::PdfDocument& doc, pdf::PdfDocument other, std::size_t position) {
    auto inserted = insert_copy(doc, other, position);
    if (!inserted) return std::unexpected(inserted.error());
    return {};
}

pdf::CoreResult<MergedFile> append_pages_of_copy(pdf::PdfDocument& doc, pdf::PdfDocument other) {
    return insert_copy(doc, other, pdf::page_ids(doc).size());
}

namespace {

// The objects a further copy of a merged file must have of its own: its pages, their
// annotations (with their popups, replies, link actions and destinations) and its fields
// down to the widgets. Everything else they refer to stays shared.
std::vector<QPDFObjectHandle> own_objects(pdf::PdfDocument& doc, const MergedFile& first) {
    constexpr std::size_t max_objects = 1000000;
    std::vector<QPDFObjectHandle> out;
    std::set<pdf::ObjectId> seen;
    std::vector<QPDFObjectHandle> pending;
    auto take = [&](QPDFObjectHandle object) {
        if (!object.isIndirect() || object.isStream() || !(object.isDictionary() || object.isArray())) return;
        if (seen.size() >= max_objects || !seen.insert(object.getObjGen()).second) return;
        out.push_back(object);
        pending.push_back(object);
    };
    const std::set<pdf::ObjectId> pages(first.pages.begin(), first.pages.end());
    for (const auto& id : first.pages) take(doc.qpdf().getObject(id));
    for (const auto& [id, name] : first.fields) take(doc.qpdf().getObject(id));
    while (!pending.empty()) {
        auto object = pending.back();
        pending.pop_back();
        if (!object.isDictionary()) continue;
        // A page's Parent is the page tree, which the copies share.
        if (pages.contains(object.getObjGen())) {
            for (auto& item : pdf::dict_array(object, "/Annots")) take(item);
            continue;
        }
        for (auto& item : pdf::dict_array(object, "/Kids")) take(item);
        for (const char* key : {"/Popup", "/IRT", "/Parent", "/A", "/Dest"}) take(object.getKey(key));
    }
    return out;
}

// A value of a copied object with every reference to an object being copied turned to its
// copy. Direct containers are rebuilt: qpdf shares a direct value put into two containers.
QPDFObjectHandle remapped(QPDFObjectHandle value, const std::map<pdf::ObjectId, QPDFObjectHandle>& copies,
                          int depth = 0) {
    constexpr int max_depth = 64;
    if (value.isIndirect()) {
        auto found = copies.find(value.getObjGen());
        return found == copies.end() ? value : found->second;
    }
    if (depth >= max_depth) return QPDFObjectHandle::newNull();
    if (value.isArray()) {
        auto out = QPDFObjectHandle::newArray();
        for (auto& item : value.getArrayAsVector()) out.appendItem(remapped(item, copies, depth + 1));
        return out;
    }
    if (value.isDictionary()) {
        auto out = QPDFObjectHandle::newDictionary();
        for (const auto& key : value.getKeys()) out.replaceKey(key, remapped(value.getKey(key), copies, depth + 1));
        return out;
    }
    return value.shallowCopy();
}

}  // namespace

pdf::CoreResult<void> append_again(pdf::PdfDocument& doc, const MergedFile& first) {
    std::vector<pdf::ObjectId> ids;
    auto root = flatten_page_tree(doc, &ids);
    if (!root) return std::unexpected(root.error());
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto own = own_objects(doc, first);
        std::map<pdf::ObjectId, QPDFObjectHandle> copies;
        for (auto& object : own)
            copies.emplace(object.getObjGen(), doc.qpdf().makeIndirectObject(
                                                   object.isArray() ? QPDFObjectHandle::newArray()
                                                                    : QPDFObjectHandle::newDictionary()));
        for (auto& object : own) {
            auto copy = copies.at(object.getObjGen());
            if (object.isArray()) {
                for (auto& item : object.getArrayAsVector()) copy.appendItem(remapped(item, copies));
            } else {
                for (const auto& key : object.getKeys()) copy.replaceKey(key, remapped(object.getKey(key), copies));
            }
        }
        for (const auto& id : first.pages) ids.push_back(copies.at(id).getObjGen());
        if (auto set = set_kids(doc, *root, ids); !set) return std::unexpected(set.error());
        if (first.fields.empty()) return {};
        // The copies take the names their fields came with; the merge finds them free ones.
        auto fields = QPDFObjectHandle::newArray();
        for (const auto& [id, kept] : first.fields) {
            auto copy = copies.at(id);
            if (QPDFObjectHandle name = kept; name.isString()) copy.replaceKey("/T", name.shallowCopy());
            fields.appendItem(copy);
        }
        auto form = QPDFObjectHandle::newDictionary();
        form.replaceKey("/Fields", fields);
        return merge_form_fields(doc, form);
    });
}

namespace {

std::optional<std::pair<std::uint64_t, std::uint64_t>> file_identity(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return std::pair<std::uint64_t, std::uint64_t>(st.st_dev, st.st_ino);
}

}  // namespace

FileMerger::FileMerger(pdf::PdfDocument& doc, const std::optional<std::filesystem::path>& own) : doc_(doc) {
    if (!own) return;
    auto identity = file_identity(*own);
    if (!identity) return;
    Seen self{identity->first, identity->second, {}};
    auto recorded = pdf::guarded([&]() -> pdf::CoreResult<void> {
        self.brought.pages = pdf::page_ids(doc);
        auto form = pdf::follow_references(doc.qpdf().getRoot().getKey("/AcroForm"));
        for (auto& field : pdf::dict_array(form, "/Fields"))
            if (field.isIndirect() && field.isDictionary())
                self.brought.fields.emplace_back(field.getObjGen(), field.getKey("/T").shallowCopy());
        return {};
    });
    // A document that cannot tell its pages is read again when named.
    if (recorded) seen_.push_back(std::move(self));
}

pdf::CoreResult<void> FileMerger::append(const std::filesystem::path& file,
                                         const std::function<pdf::CoreResult<pdf::PdfDocument>()>& open) {
    auto identity = file_identity(file);
    if (identity)
        for (const auto& seen : seen_)
            if (seen.device == identity->first && seen.inode == identity->second) return append_again(doc_, seen.brought);
    auto other = open();
    if (!other) return std::unexpected(other.error());
    auto brought = append_pages_of_copy(doc_, std::move(*other));
    if (!brought) return std::unexpected(brought.error());
    if (identity) seen_.push_back({identity->first, identity->second, std::move(*brought)});
    return {};
}

}  // namespace core::pages
