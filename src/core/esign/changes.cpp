#include "core/esign/changes.hpp"

#include "core/esign/esign.hpp"
#include "core/pages/pages.hpp"

#include <qpdf/QPDF.hh>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace core::esign {

namespace {

bool is_white(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool only_white_space(std::string_view bytes) { return std::all_of(bytes.begin(), bytes.end(), is_white); }

// Damage must not be mended here: a repaired file would read as whatever the repair made
// of it. Any warning while reading counts as unreadable.
std::optional<pdf::PdfDocument> load_strict(std::string_view bytes) {
    try {
        auto shared = std::make_shared<const std::string>(bytes);
        auto qpdf = std::make_unique<QPDF>();
        qpdf->setSuppressWarnings(true);
        qpdf->setAttemptRecovery(false);
        qpdf->processMemoryFile("revision", shared->data(), shared->size());
        if (qpdf->anyWarnings()) return std::nullopt;
        return pdf::PdfDocument(std::move(qpdf), std::move(shared), pdf::XrefForm::Table, "");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool has(QPDFObjectHandle dictionary, const char* key) { return dictionary.hasKey(key); }

bool is_name(QPDFObjectHandle object, const char* name) { return object.isName() && object.getName() == name; }

bool is_widget(QPDFObjectHandle annotation) {
    return annotation.isDictionary() && (is_name(annotation.getKey("/Subtype"), "/Widget") || has(annotation, "/FT"));
}

// Objects that signing and filling in rewrite: fields, signature dictionaries, annotations.
bool is_tolerated_dictionary(QPDFObjectHandle o) {
    if (!o.isDictionary() || o.isStream()) return false;
    if (has(o, "/FT") || (has(o, "/Kids") && has(o, "/T"))) return true;
    QPDFObjectHandle type = o.getKey("/Type");
    if (is_name(type, "/Sig") || is_name(type, "/Annot")) return true;
    return has(o, "/Subtype") && has(o, "/Rect");
}

// A comment (an annotation that is no form widget) as it stands in one revision.
bool is_comment(QPDFObjectHandle o) { return is_tolerated_dictionary(o) && !is_widget(o) && !is_name(o.getKey("/Type"), "/Sig"); }

std::set<QPDFObjGen> references_in(QPDFObjectHandle array) {
    std::set<QPDFObjGen> out;
    if (!array.isArray()) return out;
    for (auto& element : array.getArrayAsVector())
        if (element.isIndirect()) out.insert(element.getObjGen());
    return out;
}

// Whether the page's annotation list in C gained comments over S's, or lost any.
bool annotations_gained_comments(QPDF& current, QPDFObjectHandle page_s, QPDFObjectHandle page_c) {
    const auto before = references_in(page_s.isDictionary() ? page_s.getKey("/Annots") : QPDFObjectHandle::newNull());
    const auto after = references_in(page_c.isDictionary() ? page_c.getKey("/Annots") : QPDFObjectHandle::newNull());
    for (const auto& id : after)
        if (!before.contains(id) && !is_widget(current.getObject(id))) return true;
    for (const auto& id : before)
        if (!after.contains(id)) return true;
    return false;
}

std::optional<QPDFObjGen> indirect_key(QPDFObjectHandle dictionary, const char* key) {
    if (!dictionary.isDictionary()) return std::nullopt;
    return as_reference(dictionary.getKey(key));
}

// Which objects an update left exactly as they were: the same place in the file, or the same
// slot of an object stream that itself stayed. Only the others need comparing, which keeps a
// check of a large file from reading every page of both revisions.
class UnchangedObjects {
public:
    UnchangedObjects(QPDF& s, QPDF& c) : s_(s.getXRefTable()), c_(c.getXRefTable()) {}
    bool operator()(QPDFObjGen id, int depth = 0) const {
        auto a = s_.find(id), b = c_.find(id);
        if (a == s_.end() || b == c_.end() || a->second.getType() != b->second.getType()) return false;
        if (a->second.getType() == 1) return a->second.getOffset() == b->second.getOffset();
        if (a->second.getType() != 2 || depth > 0) return false;
        return a->second.getObjStreamNumber() == b->second.getObjStreamNumber() &&
               a->second.getObjStreamIndex() == b->second.getObjStreamIndex() &&
               (*this)(QPDFObjGen(a->second.getObjStreamNumber(), 0), depth + 1);
    }
    const std::map<QPDFObjGen, QPDFXRefEntry>& signed_table() const { return s_; }

private:
    std::map<QPDFObjGen, QPDFXRefEntry> s_, c_;
};

// The page and the Annots array it names stayed as they were.
bool page_unchanged(const UnchangedObjects& unchanged, QPDFObjectHandle page, QPDFObjGen id) {
    if (!unchanged(id)) return false;
    auto annots = page.isDictionary() ? page.getKey("/Annots") : QPDFObjectHandle::newNull();
    return !annots.isIndirect() || unchanged(annots.getObjGen());
}

ChangeState compare_revisions(pdf::PdfDocument& s, pdf::PdfDocument& c) {
    const auto pages_s = pages::page_ids(s);
    const auto pages_c = pages::page_ids(c);
    if (pages_s != pages_c) return ChangeState::pages_changed;
    const std::set<QPDFObjGen> page_set(pages_s.begin(), pages_s.end());

    const auto catalog_id = as_reference(s.trailer().getKey("/Root"));
    QPDFObjectHandle catalog = catalog_id ? s.qpdf().getObject(*catalog_id) : QPDFObjectHandle::newNull();
    const auto form_id = indirect_key(catalog, "/AcroForm");
    const auto info_id = as_reference(s.trailer().getKey("/Info"));
    // A finishing signer rewrites the request record the signed catalog names.
    const auto request_id = indirect_key(catalog, "/PelagrinRequest");

    const UnchangedObjects unchanged(s.qpdf(), c.qpdf());
    bool comments = false;
    for (QPDFObjGen id : pages_s) {
        QPDFObjectHandle page = s.qpdf().getObject(id);
        if (page_unchanged(unchanged, page, id)) continue;
        if (annotations_gained_comments(c.qpdf(), page, c.qpdf().getObject(id))) comments = true;
    }

    if (c.qpdf().getObjectCount() == 0) return ChangeState::pages_changed;
    for (const auto& [id, entry] : unchanged.signed_table()) {
        if (unchanged(id)) continue;
        QPDFObjectHandle o = s.qpdf().getObject(id);
        if (is_xref_or_object_stream(o)) continue;
        QPDFObjectHandle o2 = c.qpdf().getObject(id);
        if (o2.isNull() && !o.isNull()) return ChangeState::pages_changed;
        if (same_object(o, o2)) continue;
        if (catalog_id && id == *catalog_id) {
            if (o.isDictionary() && o2.isDictionary() &&
                same_dictionary_except(o, o2, {"AcroForm", "Perms", "DSS", "Extensions", "PelagrinRequest", "Metadata"}))
                continue;
            return ChangeState::pages_changed;
        }
        if (page_set.contains(id)) {
            if (o.isDictionary() && o2.isDictionary() && !o.isStream() && !o2.isStream() &&
                same_dictionary_except(o, o2, {"Annots", "Tabs"}))
                continue;
            return ChangeState::pages_changed;
        }
        if ((form_id && id == *form_id) || (info_id && id == *info_id) || (request_id && id == *request_id)) continue;
        if (is_tolerated_dictionary(o)) {
            if (is_comment(o) || is_comment(o2)) comments = true;
            continue;
        }
        if (o.isArray() && is_annots_or_fields_array(s, id)) continue;
        return ChangeState::pages_changed;
    }
    if (s.qpdf().anyWarnings() || c.qpdf().anyWarnings()) return ChangeState::pages_changed;
    return comments ? ChangeState::comments_added : ChangeState::allowed_changes;
}

}  // namespace

ChangeState classify_changes(std::string_view bytes, std::uint64_t end) {
    if (end >= bytes.size() || only_white_space(bytes.substr(end))) return ChangeState::unchanged;
    // The reader would take bytes behind the last end-of-file mark in without a word.
    const auto last_eof = bytes.rfind("%%EOF");
    if (last_eof == std::string_view::npos || last_eof < end || !only_white_space(bytes.substr(last_eof + 5)))
        return ChangeState::pages_changed;
    auto signed_revision = load_strict(bytes.substr(0, end));
    auto current = load_strict(bytes);
    if (!signed_revision || !current) return ChangeState::pages_changed;
    try {
        return compare_revisions(*signed_revision, *current);
    } catch (const std::exception&) {
        return ChangeState::pages_changed;
    }
}

}  // namespace core::esign
