// Page tree operations: flattening, setting children, reordering and dropping pages,
// extracting and splitting, rotating; and the whole-document walks they need.
#include "core/base/utf.hpp"
#include "core/pages/pages.hpp"

#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/save.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace core::pages {
namespace {

constexpr std::string_view kInheritable[] = {"/Resources", "/MediaBox", "/CropBox", "/Rotate"};

struct ObjectIdHash {
    std::size_t operator()(const pdf::ObjectId& id) const {
        return std::hash<long long>()((static_cast<long long>(id.getObj()) << 16) ^ id.getGen());
    }
};
using IdSet = std::unordered_set<pdf::ObjectId, ObjectIdHash>;

pdf::CoreError not_a_dictionary(QPDFObjectHandle object) { return pdf::require_dictionary(object).error(); }

// The object under `id` when it is a dictionary, ready to be changed.
pdf::CoreResult<QPDFObjectHandle> dictionary_for_change(pdf::PdfDocument& doc, pdf::ObjectId id) {
    return pdf::guarded([&]() -> pdf::CoreResult<QPDFObjectHandle> {
        auto object = doc.qpdf().getObject(id);
        if (!object.isDictionary()) return std::unexpected(not_a_dictionary(object));
        return object;
    });
}

pdf::CoreResult<pdf::ObjectId> page_tree_root(pdf::PdfDocument& doc) {
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        auto pages = doc.qpdf().getRoot().getKey("/Pages");
        if (!pages.isIndirect()) return std::unexpected(pdf::CoreError::pdf("missing page tree"));
        return pages.getObjGen();
    });
}

// A direct value copied all the way down, references kept as references, so that the copy
// can be changed without touching the original.
QPDFObjectHandle deep_copy(QPDFObjectHandle value) {
    if (value.isIndirect()) return value;
    if (value.isArray()) {
        auto copy = QPDFObjectHandle::newArray();
        for (auto& item : value.getArrayAsVector()) copy.appendItem(deep_copy(item));
        return copy;
    }
    if (value.isDictionary()) {
        auto copy = QPDFObjectHandle::newDictionary();
        for (const auto& key : value.getKeys()) copy.replaceKey(key, deep_copy(value.getKey(key)));
        return copy;
    }
    return value.shallowCopy();
}

// Every container reachable inside the value without crossing a reference, the value first.
template <class Visit>
void walk_direct(QPDFObjectHandle value, Visit&& visit) {
    std::vector<QPDFObjectHandle> stack{value.isStream() ? value.getDict() : value};
    while (!stack.empty()) {
        QPDFObjectHandle object = stack.back();
        stack.pop_back();
        visit(object);
        if (object.isArray()) {
            for (auto& item : object.getArrayAsVector())
                if (!item.isIndirect() && (item.isArray() || item.isDictionary())) stack.push_back(item);
        } else if (object.isDictionary()) {
            for (const auto& key : object.getKeys()) {
                auto item = object.getKey(key);
                if (!item.isIndirect() && (item.isArray() || item.isDictionary())) stack.push_back(item);
            }
        }
    }
}

// The objects a value refers to, directly or inside its direct containers.
void collect_references(QPDFObjectHandle value, std::vector<QPDFObjectHandle>& out) {
    walk_direct(value, [&](QPDFObjectHandle& object) {
        if (object.isArray()) {
            for (auto& item : object.getArrayAsVector())
                if (item.isIndirect()) out.push_back(item);
        } else if (object.isDictionary()) {
            for (const auto& key : object.getKeys())
                if (auto item = object.getKey(key); item.isIndirect()) out.push_back(item);
        }
    });
}

std::vector<QPDFObjectHandle> all_objects_in_order(pdf::PdfDocument& doc) {
    auto all = doc.qpdf().getAllObjects();
    std::sort(all.begin(), all.end(), [](const QPDFObjectHandle& a, const QPDFObjectHandle& b) {
        return a.getObjGen() < b.getObjGen();
    });
    return all;
}

// The document's named destinations: the older Dests dictionary (name keys) and the Dests
// name tree (string keys), by their decoded text.
std::map<std::string, QPDFObjectHandle> named_destinations(pdf::PdfDocument& doc) {
    std::map<std::string, QPDFObjectHandle> named;
    auto catalog = doc.qpdf().getRoot();
    auto dests = pdf::follow_references(catalog.getKey("/Dests"));
    if (dests.isDictionary())
        for (auto& [key, value] : dests.ditems()) named.emplace(base::utf8_sanitise(std::string_view(key).substr(1)), value);
    auto names = pdf::follow_references(catalog.getKey("/Names"));
    if (names.isDictionary())
        for (auto& entry : pdf::name_tree_entries(names.getKey("/Dests"))) named.emplace(entry.name, entry.value);
    return named;
}

// The page an outline item leads to, directly or through a named destination.
std::optional<pdf::ObjectId> outline_target(QPDFObjectHandle item, const std::map<std::string, QPDFObjectHandle>& named) {
    auto dest = pdf::follow_references(item.getKey("/Dest"));
    if (dest.isNull()) {
        auto action = pdf::follow_references(item.getKey("/A"));
        if (action.isDictionary() && action.getKey("/S").isNameAndEquals("/GoTo"))
            dest = pdf::follow_references(action.getKey("/D"));
    }
    if (dest.isName() || dest.isString()) {
        auto text = pdf::object_as_text(dest);
        auto found = text ? named.find(*text) : named.end();
        if (found == named.end()) return std::nullopt;
        dest = pdf::follow_references(found->second);
    }
    if (dest.isDictionary()) dest = pdf::follow_references(dest.getKey("/D"));
    if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
    auto page = dest.getArrayItem(0);
    if (!page.isIndirect()) return std::nullopt;
    return page.getObjGen();
}

// Outline items that lead to a dropped page: a leaf is taken out of the outline, an item with
// children stays as a heading without a destination. Counts of the open items above follow.
void drop_outline_items(pdf::PdfDocument& doc, const std::set<pdf::ObjectId>& dropped) {
    auto outlines = pdf::follow_references(doc.qpdf().getRoot().getKey("/Outlines"));
    if (!outlines.isDictionary()) return;
    const auto named = named_destinations(doc);
    constexpr std::size_t max_items = 100000;
    IdSet seen;
    std::vector<QPDFObjectHandle> pending;
    if (auto first = outlines.getKey("/First"); first.isIndirect()) pending.push_back(first);
    std::vector<QPDFObjectHandle> leaves;
    while (!pending.empty() && seen.size() < max_items) {
        auto item = pending.back();
        pending.pop_back();
        if (!item.isDictionary() || !seen.insert(item.getObjGen()).second) continue;
        if (auto next = item.getKey("/Next"); next.isIndirect()) pending.push_back(next);
        if (auto first = item.getKey("/First"); first.isIndirect()) pending.push_back(first);
        auto target = outline_target(item, named);
        if (!target || !dropped.contains(*target)) continue;
        if (item.getKey("/First").isDictionary()) {
            for (const char* key : {"/Dest", "/A"})
                if (item.hasKey(key)) item.removeKey(key);
        } else {
            leaves.push_back(item);
        }
    }
    for (auto& item : leaves) {
        auto parent = item.getKey("/Parent");
        auto prev = item.getKey("/Prev");
        auto next = item.getKey("/Next");
        if (prev.isDictionary()) {
            if (next.isDictionary()) prev.replaceKey("/Next", next); else prev.removeKey("/Next");
        }
        if (next.isDictionary()) {
            if (prev.isDictionary()) next.replaceKey("/Prev", prev); else next.removeKey("/Prev");
        }
        if (parent.isDictionary()) {
            if (parent.getKey("/First").isIndirect() && parent.getKey("/First").getObjGen() == item.getObjGen()) {
                if (next.isDictionary()) parent.replaceKey("/First", next); else parent.removeKey("/First");
            }
            if (parent.getKey("/Last").isIndirect() && parent.getKey("/Last").getObjGen() == item.getObjGen()) {
                if (prev.isDictionary()) parent.replaceKey("/Last", prev); else parent.removeKey("/Last");
            }
        }
        // An open item counts every visible descendant; a closed one counts (negatively)
        // those shown once opened, and hides them from the items above it.
        // Each item once bounds the climb: a loop of parents is counted down once.
        for (QPDFObjectHandle above : pdf::Lineage(parent, std::numeric_limits<int>::max(),
                                                   {.once = true, .direct_parents = true})) {
            auto count = above.getKey("/Count");
            if (!count.isInteger() || count.getIntValue() == 0) break;
            const long long c = count.getIntValue();
            above.replaceKey("/Count", QPDFObjectHandle::newInteger(c > 0 ? c - 1 : c + 1));
            if (c < 0) break;
        }
        doc.qpdf().replaceObject(item.getObjGen(), QPDFObjectHandle::newNull());
    }
}

}  // namespace

pdf::CoreError page_listed_twice() { return pdf::CoreError::invalid("a page was listed twice"); }
pdf::CoreError no_page_left() { return pdf::CoreError::invalid("a document needs at least one page"); }

void null_references(QPDFObjectHandle object, const std::set<pdf::ObjectId>& ids) {
    if (ids.empty()) return;
    walk_direct(object, [&](QPDFObjectHandle& container) {
        if (container.isArray()) {
            int n = container.getArrayNItems();
            for (int i = 0; i < n; ++i)
                if (auto item = container.getArrayItem(i); item.isIndirect() && ids.contains(item.getObjGen()))
                    container.setArrayItem(i, QPDFObjectHandle::newNull());
        } else if (container.isDictionary()) {
            for (const auto& key : container.getKeys())
                if (auto item = container.getKey(key); item.isIndirect() && ids.contains(item.getObjGen()))
                    container.replaceKey(key, QPDFObjectHandle::newNull());
        }
    });
}

std::size_t prune(pdf::PdfDocument& doc) {
    IdSet reached;
    std::vector<QPDFObjectHandle> pending;
    collect_references(doc.trailer(), pending);
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (!reached.insert(object.getObjGen()).second) continue;
        try {
            if (object.isArray() || object.isDictionary() || object.isStream()) collect_references(object, pending);
        } catch (const std::exception&) {
            // An object that cannot be read refers to nothing.
        }
    }
    std::size_t removed = 0;
    for (auto& object : doc.qpdf().getAllObjects()) {
        auto id = object.getObjGen();
        if (reached.contains(id)) continue;
        doc.qpdf().replaceObject(id, QPDFObjectHandle::newNull());
        ++removed;
    }
    return removed;
}

pdf::CoreResult<pdf::PdfDocument> clone_document(pdf::PdfDocument& doc) {
    auto bytes = pdf::serialize_pdf(doc);
    if (!bytes) return std::unexpected(bytes.error());
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::PdfDocument> {
        auto copy = pdf::load_pdf_raw(std::make_shared<const std::string>(std::move(*bytes)), "");
        copy.set_xref_form(doc.xref_form());
        copy.set_version(doc.version());
        return copy;
    });
}

pdf::CoreResult<pdf::ObjectId> flatten_page_tree(pdf::PdfDocument& doc, std::vector<pdf::ObjectId>* pages) {
    const auto ids = pdf::page_ids(doc);
    for (const auto& id : ids) {
        std::vector<std::pair<std::string_view, QPDFObjectHandle>> kept;
        auto spelled_out = pdf::guarded([&]() -> pdf::CoreResult<void> {
            auto page = doc.qpdf().getObject(id);
            if (!page.isDictionary()) return std::unexpected(not_a_dictionary(page));
            for (auto key : kInheritable) {
                if (page.hasKey(std::string(key))) continue;
                auto value = pdf::inherited_attribute(doc, id, key);
                if (value && !value->isNull()) kept.emplace_back(key, deep_copy(*value));
            }
            for (auto& [key, value] : kept) page.replaceKey(std::string(key), value);
            return {};
        });
        if (!spelled_out) return std::unexpected(spelled_out.error());
    }
    auto root = page_tree_root(doc);
    if (!root) return std::unexpected(root.error());
    if (auto set = set_kids(doc, *root, ids); !set) return std::unexpected(set.error());
    if (pages) *pages = ids;
    return *root;
}

pdf::CoreResult<void> set_kids(pdf::PdfDocument& doc, pdf::ObjectId node, const std::vector<pdf::ObjectId>& pages) {
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto root = doc.qpdf().getObject(node);
        for (const auto& id : pages) {
            auto page = dictionary_for_change(doc, id);
            if (!page) return std::unexpected(page.error());
            page->replaceKey("/Parent", root);
        }
        if (!root.isDictionary()) return std::unexpected(not_a_dictionary(root));
        root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(pages.size())));
        auto kids = QPDFObjectHandle::newArray();
        for (const auto& id : pages) kids.appendItem(doc.qpdf().getObject(id));
        root.replaceKey("/Kids", kids);
        for (auto key : kInheritable)
            if (root.hasKey(std::string(key))) root.removeKey(std::string(key));
        // qpdf keeps its own list of pages; it must see the new tree.
        doc.qpdf().updateAllPagesCache();
        return {};
    });
}

pdf::CoreResult<void> set_page_order(pdf::PdfDocument& doc, const std::vector<std::size_t>& order) {
    auto root = flatten_page_tree(doc);
    if (!root) return std::unexpected(root.error());
    const auto ids = pdf::page_ids(doc);
    IdSet kept;
    std::vector<pdf::ObjectId> kids;
    kids.reserve(order.size());
    for (auto index : order) {
        if (index >= ids.size())
            return std::unexpected(pdf::CoreError::no_such_page(index));
        if (!kept.insert(ids[index]).second) return std::unexpected(page_listed_twice());
        kids.push_back(ids[index]);
    }
    if (kids.empty()) return std::unexpected(no_page_left());
    std::set<pdf::ObjectId> dropped;
    for (const auto& id : ids)
        if (!kept.contains(id)) dropped.insert(id);
    if (auto set = set_kids(doc, *root, kids); !set) return std::unexpected(set.error());
    if (dropped.empty()) return {};

    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        // A dropped page's annotations go with it, even those another page lists too.
        const std::set<pdf::ObjectId> pages_dropped = dropped;
        for (const auto& id : pages_dropped) {
            try {
                for (auto& annot : pdf::dict_array(doc.qpdf().getObject(id), "/Annots"))
                    if (annot.isIndirect()) dropped.insert(annot.getObjGen());
            } catch (const std::exception&) {
                // An unreadable page names no annotations to drop with it.
            }
        }
        drop_outline_items(doc, pages_dropped);
        remove_objects(doc, dropped);
        // The emptied slots of the lists that name pages, annotations and fields.
        for (auto& object : all_objects_in_order(doc)) {
            if (!object.isDictionary() && !object.isStream()) continue;
            auto dict = object.isStream() ? object.getDict() : object;
            for (std::string key : {"/Kids", "/Fields", "/Annots", "/CO"}) {
                if (!dict.hasKey(key)) continue;
                auto value = dict.getKey(key);
                if (value.isIndirect() || !value.isArray()) continue;
                auto items = value.getArrayAsVector();
                if (std::none_of(items.begin(), items.end(), [](auto& item) { return item.isNull(); })) continue;
                auto compact = QPDFObjectHandle::newArray();
                for (auto& item : items)
                    if (!item.isNull()) compact.appendItem(item);
                dict.replaceKey(key, compact);
            }
        }
        doc.qpdf().updateAllPagesCache();
        return {};
    });
}

pdf::CoreResult<pdf::PdfDocument> extract_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages) {
    auto clone = clone_document(doc);
    if (!clone) return std::unexpected(clone.error());
    if (auto ordered = set_page_order(*clone, pages); !ordered) return std::unexpected(ordered.error());
    try {
        if (pdf::page_ids(*clone).size() != pdf::page_ids(doc).size()) {
            auto catalog = clone->qpdf().getRoot();
            for (const char* key : {"/Outlines", "/OpenAction", "/StructTreeRoot", "/PageLabels"})
                if (catalog.hasKey(key)) catalog.removeKey(key);
            for (const auto& id : pdf::page_ids(*clone))
                clone->qpdf().getObject(id).replaceKey("/Resources", resources_drawn(*clone, id));
        }
    } catch (const std::exception&) {
        // A catalog that cannot be changed keeps those entries.
    }
    auto pruned = pdf::guarded([&]() -> pdf::CoreResult<void> {
        prune(*clone);
        return {};
    });
    if (!pruned) return std::unexpected(pruned.error());
    return std::move(*clone);
}

namespace {

// A document with a catalog and an empty page tree (objects 1 and 2), to copy pages into.
pdf::PdfDocument empty_document(const pdf::PdfDocument& like) {
    static const std::string kEmpty = [] {
        const std::string bodies[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"};
        std::string out = "%PDF-1.7\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < 2; ++i) {
            offsets.push_back(out.size());
            out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, bodies[i]);
        }
        const std::size_t xref = out.size();
        out += "xref\n0 3\n0000000000 65535 f\r\n";
        for (auto off : offsets) out += fmt::format("{:010} 00000 n\r\n", off);
        out += fmt::format("trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", xref);
        return out;
    }();
    auto doc = pdf::load_pdf_raw(std::make_shared<const std::string>(kEmpty), "");
    doc.set_xref_form(like.xref_form());
    doc.set_version(like.version());
    return doc;
}

// Whether the field or one of its descendants is one of `widgets`.
bool field_has_widget(QPDFObjectHandle field, const IdSet& widgets) {
    constexpr std::size_t max_nodes = 10000;
    IdSet seen;
    std::vector<QPDFObjectHandle> pending{field};
    while (!pending.empty() && seen.size() < max_nodes) {
        auto node = pending.back();
        pending.pop_back();
        if (node.isIndirect() && (!seen.insert(node.getObjGen()).second)) continue;
        if (node.isIndirect() && widgets.contains(node.getObjGen())) return true;
        if (!node.isDictionary()) continue;
        for (auto& kid : pdf::dict_array(node, "/Kids")) pending.push_back(kid);
    }
    return false;
}

// A value of `from` as one of `to`. The copier takes only indirect objects, so a direct
// container is rebuilt around copies of what it holds: making it indirect in `from` instead
// would have qpdf look over every object of `from` each time, once per part of a split.
QPDFObjectHandle copy_into(pdf::PdfDocument& to, pdf::PdfDocument& from, QPDFObjectHandle value, int depth = 0) {
    constexpr int max_depth = 64;
    if (value.isIndirect()) return to.qpdf().copyForeignObject(value);
    if (depth >= max_depth) return QPDFObjectHandle::newNull();
    if (value.isArray()) {
        auto out = QPDFObjectHandle::newArray();
        for (auto& item : value.getArrayAsVector()) out.appendItem(copy_into(to, from, item, depth + 1));
        return out;
    }
    if (value.isDictionary()) {
        auto out = QPDFObjectHandle::newDictionary();
        for (const auto& key : value.getKeys()) out.replaceKey(key, copy_into(to, from, value.getKey(key), depth + 1));
        return out;
    }
    return value.shallowCopy();
}


// One entry of the named destinations: its place in the tree (which is sorted), its name
// as the file spells it, and the destination.
struct NamedDest {
    std::size_t order = 0;
    QPDFObjectHandle name;
    QPDFObjectHandle dest;
};

// What every part of a split is cut from: one flattened copy of the document, and what of its
// catalog each part takes. The named destinations are sorted by page once: a part takes
// those of its own pages instead of copying the whole tree, which on a long file (a name
// for each section, figure and page) would make a split's time grow with the square of
// its length.
struct SplitSource {
    pdf::PdfDocument doc;
    std::vector<pdf::ObjectId> ids;
    QPDFObjectHandle catalog;
    QPDFObjectHandle form;
    QPDFObjectHandle info;
    std::optional<std::unordered_map<pdf::ObjectId, std::vector<NamedDest>, ObjectIdHash>> dests_by_page;
};

// The page a destination goes to: the first item of its array, or of its /D array.
std::optional<pdf::ObjectId> dest_page(QPDFObjectHandle dest) {
    dest = pdf::follow_references(dest);
    if (dest.isDictionary()) dest = pdf::follow_references(dest.getKey("/D"));
    if (!dest.isArray() || dest.getArrayNItems() == 0) return std::nullopt;
    auto page = dest.getArrayItem(0);
    if (!page.isIndirect()) return std::nullopt;
    return page.getObjGen();
}

// The entries of the catalog's /Names /Dests tree by their page; nothing when the tree has
// an entry whose page is not plain to see (it is then copied whole, as any other entry).
std::optional<std::unordered_map<pdf::ObjectId, std::vector<NamedDest>, ObjectIdHash>> dests_by_page(
    QPDFObjectHandle catalog) {
    auto names = pdf::follow_references(catalog.getKey("/Names"));
    if (!names.isDictionary()) return std::nullopt;
    auto root = pdf::follow_references(names.getKey("/Dests"));
    if (!root.isDictionary()) return std::nullopt;
    constexpr std::size_t max_nodes = 100000;
    std::unordered_map<pdf::ObjectId, std::vector<NamedDest>, ObjectIdHash> out;
    IdSet seen;
    std::size_t order = 0, nodes = 0;
    // Depth first, kids in order: the walk meets the names in the tree's order.
    std::vector<QPDFObjectHandle> pending{root};
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        if (++nodes > max_nodes) return std::nullopt;
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second) return std::nullopt;
        node = pdf::follow_references(node);
        if (!node.isDictionary()) return std::nullopt;
        auto kids = pdf::dict_array(node, "/Kids");
        for (auto kid = kids.rbegin(); kid != kids.rend(); ++kid) pending.push_back(*kid);
        auto pairs = pdf::dict_array(node, "/Names");
        if (pairs.size() % 2 != 0) return std::nullopt;
        for (std::size_t i = 0; i < pairs.size(); i += 2) {
            if (!pairs[i].isString()) return std::nullopt;
            auto page = dest_page(pairs[i + 1]);
            if (!page) return std::nullopt;
            out[*page].push_back({order++, pairs[i], pairs[i + 1]});
        }
    }
    return out;
}

// The catalog's /Names for a part: each tree as it is, but /Dests holding only the
// destinations on the part's pages.
QPDFObjectHandle part_names(SplitSource& from, const std::vector<std::size_t>& pages) {
    auto names = pdf::follow_references(from.catalog.getKey("/Names"));
    auto kept = QPDFObjectHandle::newDictionary();
    for (const auto& key : names.getKeys()) kept.replaceKey(key, names.getKey(key));
    std::vector<NamedDest*> dests;
    for (std::size_t i : pages)
        if (auto found = from.dests_by_page->find(from.ids[i]); found != from.dests_by_page->end())
            for (auto& dest : found->second) dests.push_back(&dest);
    std::sort(dests.begin(), dests.end(), [](NamedDest* a, NamedDest* b) { return a->order < b->order; });
    auto pairs = QPDFObjectHandle::newArray();
    for (NamedDest* dest : dests) {
        pairs.appendItem(dest->name.shallowCopy());
        pairs.appendItem(dest->dest);
    }
    auto tree = QPDFObjectHandle::newDictionary();
    tree.replaceKey("/Names", pairs);
    kept.replaceKey("/Dests", tree);
    return kept;
}

// Hands the writer a copied stream's bytes as the source holds them, so that a part keeps
// no copy of its streams' data.
class SourceStreams : public QPDFObjectHandle::StreamDataProvider {
public:
    explicit SourceStreams(QPDF& source) : source_(source) {}
    void provideStreamData(QPDFObjGen const& og, Pipeline* pipeline) override {
        auto found = from_.find(og);
        if (found == from_.end()) throw std::logic_error("a copied stream lost its source");
        source_.getObject(found->second).pipeStreamData(pipeline, 0, qpdf_dl_none);
    }
    void add(pdf::ObjectId copy, pdf::ObjectId source) { from_[copy] = source; }
    void drop(pdf::ObjectId copy) { from_.erase(copy); }

private:
    QPDF& source_;
    std::unordered_map<pdf::ObjectId, pdf::ObjectId, ObjectIdHash> from_;
};

// Every part is written from one document of its own making. An object of the source that
// leads to no page (fonts, pictures, contents, resources) is copied into it the first time a
// part needs it and shared by the parts after; one that does (pages, annotations, fields,
// destinations) is copied for each part and let go once the part is written, so that its
// references to pages outside the part come out as null. Building each part as a document of
// its own (a new object model per part, every font copied again) was most of a split's time.
class PartWriter {
public:
    explicit PartWriter(SplitSource& from)
        : from_(from), out_(empty_document(from.doc)), streams_(std::make_shared<SourceStreams>(from.doc.qpdf())) {
        pages_.insert(from.ids.begin(), from.ids.end());
        keep_freed_heap();
    }

    // Writes the part of the listed pages (each once, in that order) into the open file
    // (or, without one, gives its bytes).
    pdf::CoreResult<std::string> write(const std::vector<std::size_t>& pages, std::optional<int> fd,
                                       const std::optional<pdf::Protection>& protection) {
        auto filled = pdf::guarded([&]() -> pdf::CoreResult<void> { return fill(pages); });
        // What the save makes for the part (its metadata) comes after this.
        made_before_save_ = out_.qpdf().getObjectCount();
        std::string bytes;
        pdf::CoreResult<void> written = filled;
        if (filled) {
            if (fd) {
                written = pdf::write_owned_pdf(out_, *fd, protection, true);
            } else {
                auto saved = pdf::save_owned_pdf(out_, protection);
                if (saved) bytes = std::move(*saved); else written = std::unexpected(saved.error());
            }
        }
        auto cleared = pdf::guarded([&]() -> pdf::CoreResult<void> {
            clear_part();
            return {};
        });
        if (!written) return std::unexpected(written.error());
        if (!cleared) return std::unexpected(cleared.error());
        return bytes;
    }

private:
    // Every part makes and frees zlib's state (a quarter of a megabyte) two or three times.
    // Until the allocator has seen a large block freed it gives back to the kernel whatever
    // is free at the top of the heap past 128 KiB, so each part grew and shrank the heap
    // five times and took its pages afresh, a fifth of a short part's time. One large block
    // freed here raises the allocator's own adaptive threshold, as a program that has
    // already painted a page has; nothing is fixed for the rest of the process.
    static void keep_freed_heap() {
        constexpr std::size_t large = 2u << 20;
        auto* block = static_cast<volatile char*>(std::malloc(large));
        if (!block) return;
        block[0] = 0;
        std::free(const_cast<char*>(block));
    }

    pdf::CoreResult<void> fill(const std::vector<std::size_t>& pages) {
        auto& clone = from_.doc;
        IdSet widgets;
        std::vector<pdf::ObjectId> copied;
        for (std::size_t i : pages) {
            auto page = clone.qpdf().getObject(from_.ids[i]);
            for (auto& annot : pdf::dict_array(page, "/Annots"))
                if (annot.isIndirect()) widgets.insert(annot.getObjGen());
            auto copy = out_.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
            own_.emplace(from_.ids[i], copy);
            pending_.emplace_back(page, copy);
            copied.push_back(copy.getObjGen());
        }
        auto catalog = out_.qpdf().getRoot();
        for (const auto& key : catalog.getKeys())
            if (key != "/Type" && key != "/Pages") catalog.removeKey(key);
        for (const auto& key : from_.catalog.getKeys()) {
            if (key == "/Type" || key == "/Pages" || key == "/AcroForm" || key == "/Outlines" ||
                key == "/OpenAction" || key == "/StructTreeRoot" || key == "/PageLabels")
                continue;
            auto value = key == "/Names" && from_.dests_by_page ? part_names(from_, pages) : from_.catalog.getKey(key);
            catalog.replaceKey(key, copy_value(value));
        }
        if (from_.form.isDictionary()) {
            auto kept_form = QPDFObjectHandle::newDictionary();
            for (const auto& key : from_.form.getKeys()) {
                if (key != "/Fields" && key != "/CO") {
                    kept_form.replaceKey(key, from_.form.getKey(key));
                    continue;
                }
                auto kept = QPDFObjectHandle::newArray();
                for (auto& field : pdf::dict_array(from_.form, key))
                    if (field_has_widget(field, widgets)) kept.appendItem(field);
                kept_form.replaceKey(key, kept);
            }
            catalog.replaceKey("/AcroForm", copy_value(kept_form));
        }
        if (from_.info.isIndirect()) out_.trailer().replaceKey("/Info", copy_value(from_.info));
        finish_copies();
        // Two parts written in the same second would otherwise share qpdf's identifier.
        std::string id;
        for (int i = 0; i < 4; ++i) {
            const auto word = identity_bytes_();
            for (int b = 0; b < 4; ++b) id += static_cast<char>((word >> (8 * b)) & 0xff);
        }
        out_.trailer().replaceKey("/ID", QPDFObjectHandle::newArray(
                                             {QPDFObjectHandle::newString(id), QPDFObjectHandle::newString(id)}));
        return set_kids(out_, pdf::ObjectId(2, 0), copied);
    }

    // The copy of a value; an indirect object's copy is made empty and filled by
    // finish_copies, so that no chain of references is followed by recursion.
    QPDFObjectHandle copy_value(QPDFObjectHandle value, int depth = 0) {
        constexpr int max_depth = 64;
        if (value.isIndirect()) return copy_object(value);
        if (depth >= max_depth) return QPDFObjectHandle::newNull();
        if (value.isArray()) {
            auto out = QPDFObjectHandle::newArray();
            for (auto& item : value.getArrayAsVector()) out.appendItem(copy_value(item, depth + 1));
            return out;
        }
        if (value.isDictionary()) {
            auto out = QPDFObjectHandle::newDictionary();
            for (const auto& key : value.getKeys()) out.replaceKey(key, copy_value(value.getKey(key), depth + 1));
            return out;
        }
        return value.shallowCopy();
    }

    QPDFObjectHandle copy_object(QPDFObjectHandle source) {
        const auto id = source.getObjGen();
        if (auto found = own_.find(id); found != own_.end()) return found->second;
        // A page outside the part, as when pages are dropped.
        if (pages_.contains(id)) return QPDFObjectHandle::newNull();
        if (auto found = shared_.find(id); found != shared_.end()) return found->second;
        QPDFObjectHandle copy;
        if (source.isStream()) copy = out_.qpdf().newStream();
        else if (source.isDictionary()) copy = out_.qpdf().makeIndirectObject(QPDFObjectHandle::newDictionary());
        else if (source.isArray()) copy = out_.qpdf().makeIndirectObject(QPDFObjectHandle::newArray());
        else return source.isNull() ? QPDFObjectHandle::newNull() : out_.qpdf().makeIndirectObject(source.shallowCopy());
        (leads_to_page(source) || compressed_on_copy(source) ? own_ : shared_).emplace(id, copy);
        pending_.emplace_back(source, copy);
        return copy;
    }

    void finish_copies() {
        while (!pending_.empty()) {
            auto [source, copy] = pending_.back();
            pending_.pop_back();
            const bool page = pages_.contains(source.getObjGen());
            if (source.isArray()) {
                for (auto& item : source.getArrayAsVector()) copy.appendItem(copy_value(item));
            } else if (source.isStream()) {
                auto dict = source.getDict();
                auto target = copy.getDict();
                for (const auto& key : dict.getKeys())
                    if (key != "/Length" && key != "/Filter" && key != "/DecodeParms")
                        target.replaceKey(key, copy_value(dict.getKey(key)));
                // What a full save compresses is compressed here, as the part's save does
                // not walk its objects for it.
                if (compressed_on_copy(source)) {
                    auto raw = pdf::buffer_string(source.getRawStreamData());
                    if (auto packed = pdf::deflate_if_smaller(raw)) {
                        copy.replaceStreamData(*packed, QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
                    } else {
                        copy.replaceStreamData(raw, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
                    }
                    continue;
                }
                streams_->add(copy.getObjGen(), source.getObjGen());
                copy.replaceStreamData(streams_, copy_value(dict.getKey("/Filter")),
                                       copy_value(dict.getKey("/DecodeParms")));
            } else {
                // A page's parent is the part's own page tree; its resources go without what
                // only other pages draw with.
                for (const auto& key : source.getKeys()) {
                    if (page && key == "/Parent") continue;
                    auto value = page && key == "/Resources" ? resources_drawn(from_.doc, source.getObjGen())
                                                            : source.getKey(key);
                    copy.replaceKey(key, copy_value(value));
                }
            }
        }
    }

    // What a full save compresses: a stream without a filter, but for metadata, which stays
    // readable.
    static bool compressed_on_copy(QPDFObjectHandle source) {
        if (!source.isStream()) return false;
        auto dict = source.getDict();
        return !dict.hasKey("/Filter") && !dict.getKey("/Type").isNameAndEquals("/Metadata");
    }

    // Whether the object reaches a page, or a stream compressed on its way (which holds its
    // bytes and so goes with the part), through what it refers to: what is shared must
    // refer to shared objects only. An object met again while its own answer is still being
    // worked out (a loop) counts as leading to one, which only costs a copy per part.
    bool leads_to_page(QPDFObjectHandle start) {
        if (auto known = leads_.find(start.getObjGen()); known != leads_.end()) return known->second;
        struct Frame {
            pdf::ObjectId id;
            std::vector<QPDFObjectHandle> refs;
            std::size_t next = 0;
            bool found = false;
        };
        std::vector<Frame> stack;
        auto enter = [&](QPDFObjectHandle object) {
            Frame frame{object.getObjGen(), {}, 0, false};
            try {
                if (object.isArray() || object.isDictionary() || object.isStream()) collect_references(object, frame.refs);
            } catch (const std::exception&) {
                // An object that cannot be read refers to nothing.
            }
            leads_[frame.id] = true;
            stack.push_back(std::move(frame));
        };
        enter(start);
        while (true) {
            Frame& frame = stack.back();
            if (frame.next == frame.refs.size() || frame.found) {
                const bool found = frame.found;
                leads_[frame.id] = found;
                stack.pop_back();
                if (stack.empty()) return found;
                stack.back().found = stack.back().found || found;
                continue;
            }
            auto ref = frame.refs[frame.next++];
            const auto id = ref.getObjGen();
            if (pages_.contains(id) || compressed_on_copy(ref)) {
                frame.found = true;
            } else if (auto known = leads_.find(id); known != leads_.end()) {
                frame.found = frame.found || known->second;
            } else {
                enter(ref);
            }
        }
    }

    // The part's own objects go, and so does what its save made; what it shared stays for the
    // parts after it. The object model keeps a slot for every object that went, so once
    // those outnumber the shared ones the document starts afresh: a split's memory stays
    // within a bound whatever the number of parts.
    void clear_part() {
        pending_.clear();
        std::size_t gone = 0;
        for (auto& [source, copy] : own_) {
            if (copy.isStream()) streams_->drop(copy.getObjGen());
            out_.qpdf().replaceObject(copy.getObjGen(), QPDFObjectHandle::newNull());
            ++gone;
        }
        own_.clear();
        const std::size_t made = out_.qpdf().getObjectCount();
        for (std::size_t number = made_before_save_ + 1; number <= made; ++number, ++gone)
            out_.qpdf().replaceObject(pdf::ObjectId(static_cast<int>(number), 0), QPDFObjectHandle::newNull());
        gone_ += gone;
        if (gone_ > std::max<std::size_t>(kFreshAfter, shared_.size())) {
            shared_.clear();
            out_ = empty_document(from_.doc);
            streams_ = std::make_shared<SourceStreams>(from_.doc.qpdf());
            gone_ = 0;
        }
    }

    static constexpr std::size_t kFreshAfter = 4096;

    SplitSource& from_;
    pdf::PdfDocument out_;
    std::shared_ptr<SourceStreams> streams_;
    IdSet pages_;
    std::unordered_map<pdf::ObjectId, bool, ObjectIdHash> leads_;
    std::unordered_map<pdf::ObjectId, QPDFObjectHandle, ObjectIdHash> shared_;
    std::unordered_map<pdf::ObjectId, QPDFObjectHandle, ObjectIdHash> own_;
    std::vector<std::pair<QPDFObjectHandle, QPDFObjectHandle>> pending_;
    std::size_t made_before_save_ = 0;
    std::size_t gone_ = 0;
    std::random_device identity_bytes_;
};

}  // namespace

namespace {

// The parts `pages_of(k)` lists (pages below `needed`), each written by one PartWriter but for
// a part of every page, which keeps the outline, labels and opening action as only a copy of
// the whole document does.
pdf::CoreResult<PartSource> written_parts(pdf::PdfDocument doc, std::size_t needed, std::size_t parts,
                                          std::function<std::vector<std::size_t>(std::size_t)> pages_of) {
    if (auto flat = flatten_page_tree(doc); !flat) return std::unexpected(flat.error());
    auto ids = pdf::page_ids(doc);
    if (ids.size() < needed)
        return std::unexpected(pdf::CoreError::no_such_page(ids.size()));
    auto from = std::make_shared<SplitSource>(SplitSource{std::move(doc), std::move(ids), {}, {}, {}});
    std::shared_ptr<PartWriter> writer;
    auto prepared = pdf::guarded([&]() -> pdf::CoreResult<void> {
        from->catalog = from->doc.qpdf().getRoot();
        from->form = pdf::follow_references(from->catalog.getKey("/AcroForm"));
        from->info = from->doc.trailer().getKey("/Info");
        from->dests_by_page = dests_by_page(from->catalog);
        writer = std::make_shared<PartWriter>(*from);
        return {};
    });
    if (!prepared) return std::unexpected(prepared.error());
    // The writer refers to the source, which it keeps alive with it.
    auto make = [from, writer, pages_of](std::size_t k) -> pdf::CoreResult<pdf::PdfDocument> {
        auto pages = pages_of(k);
        if (pages.size() == from->ids.size()) return extract_pages(from->doc, pages);
        auto bytes = writer->write(pages, std::nullopt, std::nullopt);
        if (!bytes) return std::unexpected(bytes.error());
        return pdf::guarded([&]() -> pdf::CoreResult<pdf::PdfDocument> {
            return pdf::load_pdf_raw(std::make_shared<const std::string>(std::move(*bytes)), "");
        });
    };
    auto write = [from, writer, pages_of](std::size_t k, int fd, const std::optional<pdf::Protection>& protection)
        -> pdf::CoreResult<void> {
        auto pages = pages_of(k);
        if (pages.size() == from->ids.size()) {
            auto whole = extract_pages(from->doc, pages);
            if (!whole) return std::unexpected(whole.error());
            return pdf::write_owned_pdf(*whole, fd, protection);
        }
        auto written = writer->write(pages, fd, protection);
        if (!written) return std::unexpected(written.error());
        return {};
    };
    return PartSource{parts, make, write};
}

}  // namespace

pdf::CoreResult<PartSource> split_every_of_copy(pdf::PdfDocument doc, std::size_t pages_per_part,
                                                std::size_t page_count) {
    pages_per_part = std::max<std::size_t>(pages_per_part, 1);
    if (page_count <= pages_per_part) {
        // One part with every page keeps the document's outline and labels.
        // The copy is the part: extract_pages without copying it once more.
        auto whole = std::make_shared<pdf::PdfDocument>(std::move(doc));
        return PartSource{1, [whole, page_count](std::size_t) -> pdf::CoreResult<pdf::PdfDocument> {
                              std::vector<std::size_t> all(page_count);
                              for (std::size_t i = 0; i < page_count; ++i) all[i] = i;
                              if (auto kept = set_page_order(*whole, all); !kept) return std::unexpected(kept.error());
                              auto pruned = pdf::guarded([&]() -> pdf::CoreResult<void> {
                                  prune(*whole);
                                  return {};
                              });
                              if (!pruned) return std::unexpected(pruned.error());
                              return std::move(*whole);
                          }, nullptr};
    }
    const std::size_t parts = (page_count + pages_per_part - 1) / pages_per_part;
    return written_parts(std::move(doc), page_count, parts, [pages_per_part, page_count](std::size_t k) {
        std::vector<std::size_t> pages;
        for (std::size_t i = k * pages_per_part; i < std::min((k + 1) * pages_per_part, page_count); ++i)
            pages.push_back(i);
        return pages;
    });
}

pdf::CoreResult<PartSource> extract_parts_of_copy(pdf::PdfDocument doc, std::vector<std::vector<std::size_t>> parts) {
    std::size_t highest = 0;
    for (const auto& part : parts) {
        if (part.empty()) return std::unexpected(no_page_left());
        std::set<std::size_t> seen;
        for (auto index : part) {
            highest = std::max(highest, index + 1);
            if (!seen.insert(index).second) return std::unexpected(page_listed_twice());
        }
    }
    auto listed = std::make_shared<std::vector<std::vector<std::size_t>>>(std::move(parts));
    return written_parts(std::move(doc), highest, listed->size(), [listed](std::size_t k) { return (*listed)[k]; });
}

pdf::CoreResult<std::vector<pdf::PdfDocument>> split_every(pdf::PdfDocument& doc, std::size_t pages_per_part,
                                                           std::size_t page_count) {
    auto clone = clone_document(doc);
    if (!clone) return std::unexpected(clone.error());
    auto source = split_every_of_copy(std::move(*clone), pages_per_part, page_count);
    if (!source) return std::unexpected(source.error());
    std::vector<pdf::PdfDocument> parts;
    for (std::size_t k = 0; k < source->count; ++k) {
        auto part = source->make(k);
        if (!part) return std::unexpected(part.error());
        parts.push_back(std::move(*part));
    }
    return parts;
}

std::string part_file_name(std::string_view prefix, std::size_t k, std::size_t parts) {
    const std::size_t digits = std::to_string(std::max<std::size_t>(parts, 1)).size();
    return fmt::format("{}_{:0{}}.pdf", prefix, k, digits);
}

pdf::CoreResult<void> rotate_pages(pdf::PdfDocument& doc, const std::vector<std::size_t>& pages, int angle) {
    for (auto index : pages) {
        auto id = pdf::page_id(doc, index);
        if (!id) return std::unexpected(id.error());
        const long long rotation = pdf::page_geometry(doc, *id).rotation;
        auto page = dictionary_for_change(doc, *id);
        if (!page) return std::unexpected(page.error());
        const long long turned = ((rotation + angle) % 360 + 360) % 360;
        auto rotated = pdf::guarded([&]() -> pdf::CoreResult<void> {
            page->replaceKey("/Rotate", QPDFObjectHandle::newInteger(turned));
            return {};
        });
        if (!rotated) return std::unexpected(rotated.error());
    }
    return {};
}

pdf::CoreResult<void> check_page_tree(pdf::PdfDocument& doc) {
    auto damaged = [](std::string what) {
        return std::unexpected(pdf::CoreError::damaged("the page tree is damaged: " + std::move(what)));
    };
    // Deep enough for any real tree; a deeper one is as unusable as a loop.
    constexpr std::size_t max_depth = 256;
    return pdf::guarded([&]() -> pdf::CoreResult<void> {
        auto root = doc.qpdf().getRoot().getKey("/Pages");
        if (!root.isIndirect() || !root.isDictionary()) return damaged("the document has no page tree");
        struct Frame {
            QPDFObjectHandle node;
            std::vector<QPDFObjectHandle> kids;
            std::size_t next = 0;
            long long leaves = 0;
        };
        std::vector<Frame> path;
        IdSet on_path;
        auto enter = [&](QPDFObjectHandle node) -> std::optional<std::string> {
            auto kids = node.getKey("/Kids");
            if (!kids.isArray()) return "a page tree node has no Kids";
            if (path.size() >= max_depth) return "the page tree is nested too deeply";
            on_path.insert(node.getObjGen());
            path.push_back({node, kids.getArrayAsVector(), 0, 0});
            return std::nullopt;
        };
        if (auto fault = enter(root)) return damaged(*fault);
        while (!path.empty()) {
            Frame& frame = path.back();
            if (frame.next == frame.kids.size()) {
                auto count = frame.node.getKey("/Count");
                if (!count.isInteger() || count.getIntValue() != frame.leaves)
                    return damaged(fmt::format("a Count says {} pages where there are {}",
                                               count.isInteger() ? std::to_string(count.getIntValue()) : "no",
                                               frame.leaves));
                const long long leaves = frame.leaves;
                on_path.erase(frame.node.getObjGen());
                path.pop_back();
                if (!path.empty()) path.back().leaves += leaves;
                continue;
            }
            QPDFObjectHandle kid = frame.kids[frame.next++];
            if (!kid.isIndirect() || !kid.isDictionary()) return damaged("a page tree entry is not a page");
            if (on_path.contains(kid.getObjGen())) return damaged("it loops back on itself");
            const bool is_node = kid.getKey("/Type").isNameAndEquals("/Pages") || kid.hasKey("/Kids");
            if (!is_node) {
                ++frame.leaves;
                continue;
            }
            if (auto fault = enter(kid)) return damaged(*fault);
        }
        return {};
    });
}

}  // namespace core::pages
