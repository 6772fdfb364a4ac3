#include "core/pdf/incremental.hpp"

#include "core/pdf/equality.hpp"
#include "core/pdf/writer.hpp"

#include <qpdf/QPDFExc.hh>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace core::pdf {

namespace {

// The offset the last `startxref` of the file gives, or 0.
uint64_t last_startxref(std::string_view bytes) {
    size_t pos = bytes.rfind("startxref");
    if (pos == std::string_view::npos) return 0;
    size_t i = pos + 9;
    while (i < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[i]))) ++i;
    uint64_t offset = 0;
    std::from_chars(bytes.data() + i, bytes.data() + bytes.size(), offset);
    return offset;
}

// Whether `offset` is where a cross-reference section starts: a table's keyword, or the head
// of an indirect object (a stream section). A file repaired on opening has none there.
bool section_starts_at(std::string_view bytes, uint64_t offset) {
    if (offset == 0 || offset >= bytes.size()) return false;
    std::string_view rest = bytes.substr(offset);
    if (rest.starts_with("xref")) return true;
    size_t i = 0;
    for (int number = 0; number < 2; ++number) {
        const size_t digits = i;
        while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
        if (i == digits || i >= rest.size() || !std::isspace(static_cast<unsigned char>(rest[i]))) return false;
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
    }
    return rest.substr(i).starts_with("obj");
}

// Where "%PDF-" starts: qpdf counts the file's offsets from there when something precedes it.
uint64_t header_offset(std::string_view bytes) {
    const size_t at = bytes.substr(0, 1024).find("%PDF-");
    return at == std::string_view::npos ? 0 : at;
}

bool never_appended(QPDFObjectHandle obj) {
    QPDFObjectHandle dict = obj.isStream() ? obj.getDict() : obj;
    if (!dict.isDictionary()) return false;
    QPDFObjectHandle type = dict.getKey("/Type");
    return type.isNameAndEquals("/XRef") || type.isNameAndEquals("/ObjStm") || type.isNameAndEquals("/Linearized");
}

}  // namespace

CoreResult<std::string> save_pdf_incremental(std::string_view opened_bytes, PdfDocument& doc,
                                             const std::string& password) {
    return save_pdf_incremental(std::make_shared<const std::string>(opened_bytes), doc, password);
}

CoreResult<std::string> save_pdf_incremental(const SharedBytes& opened_bytes, PdfDocument& doc,
                                             const std::string& password) {
    auto update = append_incremental_update(opened_bytes, doc, password);
    if (!update) return std::unexpected(update.error());
    return std::move(update->bytes);
}

CoreResult<IncrementalUpdate> append_incremental_update(std::string_view opened_bytes, PdfDocument& doc,
                                                        const std::string& password) {
    return append_incremental_update(std::make_shared<const std::string>(opened_bytes), doc, password);
}

namespace {

// The update after the opened file `base` (parsed from `opened_bytes`, as its form says):
// every object of `doc` that differs from it, or, given `only`, those objects alone (then
// `doc` is `base` itself, changed in memory). An encrypted base has its update encrypted
// by `cipher` and keeps its encryption dictionary, which no object of `doc` replaces.
// With `tail_only`, `bytes` holds only what follows the opened bytes, its offsets still those
// of the whole file.
CoreResult<IncrementalUpdate> write_update(std::string_view opened_bytes, QPDF& base, XrefForm form, PdfDocument& doc,
                                           const std::vector<ObjectId>* only, const writer::ObjectCipher* cipher,
                                           bool tail_only = false) {
    QPDFObjectHandle encrypt = base.getTrailer().getKey("/Encrypt");
    const std::optional<ObjectId> encrypt_id =
        encrypt.isIndirect() ? std::optional<ObjectId>(encrypt.getObjGen()) : std::nullopt;
    std::map<QPDFObjGen, QPDFXRefEntry> base_xref = base.getXRefTable();
    int highest = 0;
    for (auto& [id, entry] : base_xref) highest = std::max(highest, id.getObj());
    QPDFObjectHandle base_size = base.getTrailer().getKey("/Size");
    if (base_size.isInteger() && base_size.getIntValue() > 0 && base_size.getIntValue() < (1LL << 31))
        highest = std::max(highest, static_cast<int>(base_size.getIntValue()) - 1);

    // An update builds on the opened file's own chain of sections. When that chain was
    // not read as written (no startxref, an offset into nothing, a table qpdf rebuilt by
    // scanning), a reader following it would find only the changed objects: the update
    // then lists every object, the unchanged ones where they already are, and points
    // back to nothing. Offsets count from the header when bytes precede it: readers count
    // them so (a file that counts from its first byte is one they must repair).
    const uint64_t prev = last_startxref(opened_bytes);
    const uint64_t counted_from = header_offset(opened_bytes);
    const bool complete = !section_starts_at(opened_bytes, prev + counted_from) || base.anyWarnings();

    std::set<ObjectId> listed_only;
    if (only) listed_only.insert(only->begin(), only->end());
    std::vector<QPDFObjectHandle> changed;
    std::vector<writer::XrefEntry> kept;  // unchanged objects listed in place, when complete
    if (only && !complete) {
        for (const auto& id : listed_only) {
            highest = std::max(highest, id.getObj());
            changed.push_back(doc.qpdf().getObject(id));
        }
    } else {
        for (auto& obj : writer::live_objects(doc.qpdf())) {
            ObjectId id = obj.getObjGen();
            highest = std::max(highest, id.getObj());
            auto found = base_xref.find(id);
            // Numbers compare exactly here: a tolerant match could leave a small edit out of
            // the update.
            const bool same = only ? !listed_only.contains(id)
                                   : found != base_xref.end() && same_object_exact(obj, base.getObject(id));
            if (same && found != base_xref.end()) {
                if (!complete) continue;
                // One inside an object stream is written again: a table cannot point into one.
                if (found->second.getType() == 1 && !never_appended(obj)) {
                    // The object model counts them from the header too.
                    kept.push_back({id, static_cast<uint64_t>(found->second.getOffset())});
                    continue;
                }
            }
            changed.push_back(obj);
        }
    }

    // The encryption dictionary stays the opened file's: an object of the document under its
    // number (a decrypted document's copy of it) is never written over it.
    if (encrypt_id)
        std::erase_if(changed, [&](const QPDFObjectHandle& obj) { return obj.getObjGen() == *encrypt_id; });

    QPDFObjectHandle trailer = writer::carried_trailer_entries(base.getTrailer());
    QPDFObjectHandle doc_trailer = doc.trailer();
    for (const char* key : {"/Root", "/Info"}) {
        if (doc_trailer.hasKey(key)) trailer.replaceKey(key, doc_trailer.getKey(key));
    }
    if (cipher) trailer.replaceKey("/Encrypt", encrypt);

    std::string out;
    const std::uint64_t before = tail_only ? opened_bytes.size() : 0;
    out.reserve((tail_only ? 0 : opened_bytes.size()) + 65536);
    if (!tail_only) out.append(opened_bytes);
    if (opened_bytes.empty() || opened_bytes.back() != '\n') out += '\n';

    std::vector<writer::XrefEntry> entries;  // where each object stands in the file
    for (auto& obj : changed) {
        if (never_appended(obj)) continue;
        ObjectId id = obj.getObjGen();
        entries.push_back({id, before + out.size()});
        writer::write_indirect_object(out, id, obj, cipher);
    }
    auto size = writer::section_size(highest, form);
    if (!size) return std::unexpected(CoreError::too_large(std::string(writer::kNoObjectNumberLeft)));
    IncrementalUpdate update;
    update.xref_offset = before + out.size();
    update.objects = entries;
    // A table section without entries is no valid update: one with nothing else to list
    // lists the head of the free list.
    const bool free_head = complete || (entries.empty() && form == XrefForm::Table);
    std::vector<writer::XrefEntry> listed = entries;
    for (auto& entry : listed) entry.offset -= counted_from;
    listed.insert(listed.end(), kept.begin(), kept.end());
    std::sort(listed.begin(), listed.end(),
              [](const writer::XrefEntry& a, const writer::XrefEntry& b) { return a.id.getObj() < b.id.getObj(); });
    writer::write_xref_section(out, form, listed, trailer, *size, complete ? std::nullopt : std::optional<uint64_t>(prev),
                               free_head, counted_from, before);
    update.bytes = std::move(out);
    return update;
}

// The cipher of an opened file that is encrypted: nothing for a plain one, a refusal for
// encryption the writer cannot carry on.
CoreResult<std::optional<writer::ObjectCipher>> cipher_of(QPDF& base) {
    if (!base.isEncrypted()) {
        if (base.getTrailer().getKey("/Encrypt").isDictionary())
            return std::unexpected(CoreError::refused(std::string(kEncryptionNotCarried)));
        return std::optional<writer::ObjectCipher>();
    }
    auto cipher = writer::ObjectCipher::of(base);
    if (!cipher) return std::unexpected(CoreError::refused(std::string(kEncryptionNotCarried)));
    return cipher;
}

CoreResult<IncrementalUpdate> update_of(const SharedBytes& source, PdfDocument& doc, const std::string& password,
                                        bool tail_only) {
    const std::string_view opened_bytes = *source;
    std::optional<PdfDocument> opened;
    // Not guarded: a password the opened bytes ask for is the user's to give, not a Pdf error.
    try {
        opened.emplace(load_pdf_raw(source, password));
    } catch (const QPDFExc& e) {
        if (e.getErrorCode() == qpdf_e_password)
            return std::unexpected(password.empty() ? CoreError::password_required() : CoreError::wrong_password());
        return std::unexpected(core_error_from_pdf_error(e));
    } catch (const std::exception& e) {
        return std::unexpected(core_error_from_pdf_error(e));
    }

    return guarded([&]() -> CoreResult<IncrementalUpdate> {
        QPDF& base = opened->qpdf();
        auto cipher = cipher_of(base);
        if (!cipher) return std::unexpected(cipher.error());
        return write_update(opened_bytes, base, opened->xref_form(), doc, nullptr, *cipher ? &**cipher : nullptr,
                            tail_only);
    });
}

}  // namespace

CoreResult<IncrementalUpdate> append_incremental_update(const SharedBytes& source, PdfDocument& doc,
                                                        const std::string& password) {
    return update_of(source, doc, password, false);
}

CoreResult<IncrementalUpdate> incremental_tail(const SharedBytes& source, PdfDocument& doc, const std::string& password) {
    return update_of(source, doc, password, true);
}

CoreResult<std::string> append_objects(PdfDocument& doc, const std::vector<ObjectId>& objects) {
    if (!doc.source()) return std::unexpected(CoreError::internal("the document has no bytes to follow"));
    return guarded([&]() -> CoreResult<std::string> {
        QPDF& base = doc.qpdf();
        auto cipher = cipher_of(base);
        if (!cipher) return std::unexpected(cipher.error());
        auto update = write_update(*doc.source(), base, doc.xref_form(), doc, &objects, *cipher ? &**cipher : nullptr);
        if (!update) return std::unexpected(update.error());
        return std::move(update->bytes);
    });
}

}  // namespace core::pdf
