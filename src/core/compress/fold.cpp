/*
 * Finds larger streams whose stored data and dictionary are equal and points the document at a
 * single copy. One pass in object order hashes the candidates and compares each in full with
 * earlier ones of the same hash, filling a map from folded object to kept one. A second pass
 * starts at the trailer and follows references through a worklist, rewriting them by that map.
 * Folded objects are removed only when this walk has met no error, so the order of map, walk and
 * removal has to hold.
 */
#include "core/compress/compress.hpp"

#include "core/content/page_scan.hpp"
#include "core/pages/pages.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>

namespace core::compress {

namespace {

// Shorter stored data is left alone: 63 bytes stay duplicated, 64 can be folded.
constexpr std::size_t kSmallest = 64;

bool is_candidate(QPDFObjectHandle object) {
    if (!object.isStream()) return false;
    auto type = object.getDict().getKey("/Type");
    return type.isIndirect() || !(type.isNameAndEquals("/ObjStm") || type.isNameAndEquals("/XRef"));
}

// Only sorts streams into buckets: the data and the number of entries are hashed, the dictionary's
// keys and values are not. Equal hashes prove nothing, so identical() decides.
std::uint64_t stream_key(const std::string& data, std::size_t entries) {
    content::PageHasher hasher;
    hasher.write_u64(data.size());
    hasher.write(data);
    hasher.write_u64(entries);
    return hasher.finish();
}

// Written forms compare values exactly: an integer never equals a real, reals as stored,
// references by number and generation, dictionaries in any order of entries.
bool same_value(QPDFObjectHandle a, QPDFObjectHandle b) {
    // References are equal only when they name the same object; their targets are not compared.
    // Two pictures with separate but equal masks therefore stay apart.
    if (a.isIndirect() || b.isIndirect())
        return a.isIndirect() && b.isIndirect() && a.getObjGen() == b.getObjGen();
    return a.unparseBinary() == b.unparseBinary();
}

bool identical(QPDFObjectHandle earlier, QPDFObjectHandle candidate, const std::string& candidate_data) {
    if (!earlier.isStream()) return false;
    auto a = earlier.getDict();
    auto b = candidate.getDict();
    const auto keys = a.getKeys();
    // With equal counts, finding each key of one in the other proves the key sets the same.
    if (keys.size() != b.getKeys().size()) return false;
    for (const auto& key : keys)
        if (!b.hasKey(key) || !same_value(a.getKey(key), b.getKey(key))) return false;
    // Comes last because it reads the earlier stream's data again, the costly part.
    return stored_bytes(earlier) == candidate_data;
}

}  // namespace

void remap_references(pdf::PdfDocument& doc, QPDFObjectHandle value, const std::map<pdf::ObjectId, pdf::ObjectId>& fold,
                      Walk& walk) {
    // An indirect item is rewritten and queued but not entered, so reference cycles end; a direct
    // one is walked at once.
    auto visit = [&](QPDFObjectHandle item, auto&& replace) {
        if (item.isIndirect()) {
            pdf::ObjectId id = item.getObjGen();
            if (auto to = fold.find(id); to != fold.end()) {
                id = to->second;
                replace(doc.qpdf().getObject(id));
            }
            if (walk.queued.insert(id).second) walk.worklist.push_back(id);
        } else {
            remap_references(doc, item, fold, walk);
        }
    };
    if (value.isStream()) {
        remap_references(doc, value.getDict(), fold, walk);
    } else if (value.isArray()) {
        const int n = value.getArrayNItems();
        for (int i = 0; i < n; ++i)
            visit(value.getArrayItem(i), [&](QPDFObjectHandle to) { value.setArrayItem(i, to); });
    } else if (value.isDictionary()) {
        for (const auto& key : value.getKeys())
            visit(value.getKey(key), [&](QPDFObjectHandle to) { value.replaceKey(key, to); });
    }
}

void fold_identical_streams(pdf::PdfDocument& doc) {
    auto all = doc.qpdf().getAllObjects();
    // Ascending order makes the first stream of a set, the one kept, the lowest numbered.
    std::sort(all.begin(), all.end(),
              [](const QPDFObjectHandle& a, const QPDFObjectHandle& b) { return a.getObjGen() < b.getObjGen(); });
    std::unordered_map<std::uint64_t, std::vector<pdf::ObjectId>> groups;
    std::map<pdf::ObjectId, pdf::ObjectId> fold;
    for (auto& object : all) {
        try {
            if (!is_candidate(object)) continue;
            const pdf::ObjectId id = object.getObjGen();
            const std::string data = stored_bytes(object);
            if (data.size() < kSmallest) continue;
            auto& group = groups[stream_key(data, object.getDict().getKeys().size())];
            bool folded = false;
            for (const auto& earlier : group) {
                if (identical(doc.qpdf().getObject(earlier), object, data)) {
                    fold.emplace(id, earlier);
                    folded = true;
                    break;
                }
            }
            // Folded streams never join a group, so a kept stream is never itself folded and one
            // lookup in the map gives the final target.
            if (!folded) group.push_back(id);
        } catch (const std::exception&) {
            // Counts as not identical.
        }
    }
    if (fold.empty()) return;

    Walk walk;
    auto trailer = doc.trailer();
    for (const auto& key : trailer.getKeys()) {
        auto value = trailer.getKey(key);
        if (value.isIndirect()) {
            pdf::ObjectId id = value.getObjGen();
            if (auto to = fold.find(id); to != fold.end()) {
                id = to->second;
                trailer.replaceKey(key, doc.qpdf().getObject(id));
            }
            if (walk.queued.insert(id).second) walk.worklist.push_back(id);
        } else {
            remap_references(doc, value, fold, walk);
        }
    }
    bool all_remapped = true;
    // Indexed because remap_references appends to the worklist during the loop, which could
    // invalidate iterators.
    for (std::size_t i = 0; i < walk.worklist.size(); ++i) {
        try {
            auto object = doc.qpdf().getObject(walk.worklist[i]);
            if (!object.isNull()) remap_references(doc, object, fold, walk);
        } catch (const std::exception&) {
            // It may still refer to a folded stream.
            all_remapped = false;
        }
    }
    // With an object left unread the folded streams stay for it; the writer leaves out those
    // nothing refers to.
    if (!all_remapped) return;
    std::set<pdf::ObjectId> gone;
    for (const auto& [from, to] : fold) gone.insert(from);
    pages::remove_objects(doc, gone);
}

}  // namespace core::compress
