#include "core/esign/signature.hpp"

#include "core/pdf/date.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <tuple>

namespace core::esign {

namespace {

constexpr std::string_view kByteRangePlaceholder = "/ByteRange [0 9999999999 9999999999 9999999999]";
constexpr std::string_view kContentsKey = "/Contents <";

QPDFObjectHandle name_object(std::string_view name) { return QPDFObjectHandle::newName("/" + std::string(name)); }

std::uint8_t permission_level(std::uint8_t certify) {
    if (certify == 0) return 1;
    return std::min<std::uint8_t>(certify, 3);
}

QPDFObjectHandle dictionary_of(pdf::PdfDocument& doc, pdf::ObjectId id) {
    QPDFObjectHandle object = doc.qpdf().getObject(id);
    if (!object.isDictionary())
        pdf::throw_pdf_error(pdf::CoreError::not_a_dictionary(id.getObj(), id.getGen()));
    return object;
}

// The only place of `needle` in [start, end), or none when it is missing or repeated.
std::optional<std::size_t> find_once(std::string_view bytes, std::string_view needle, std::size_t start,
                                     std::size_t end) {
    std::string_view region = bytes.substr(start, end - start);
    std::size_t at = region.find(needle);
    if (at == std::string_view::npos || region.find(needle, at + 1) != std::string_view::npos) return std::nullopt;
    return start + at;
}

}  // namespace

pdf::CoreError placeholder_not_found() { return pdf::CoreError::internal(std::string(kPlaceholderNotFound)); }

void set_integer_entry(QPDFObjectHandle dictionary, std::string_view key, std::uint32_t value) {
    dictionary.replaceKey(pdf::pdf_key(key), QPDFObjectHandle::newInteger(value));
}

std::optional<forms::FormField> widget_by_object_id(pdf::PdfDocument& doc, pdf::ObjectId widget) {
    for (auto& field : forms::read_fields(doc))
        if (field.widget == widget) return field;
    return std::nullopt;
}

namespace {

// Object numbers whose bytes in the file cannot hold an FT key: neither "/FT" nor one of its
// escaped spellings ("/F#54", "/#46T", "/#46#54") between the object's offset and the next
// one, with its "endobj" in between. Any '#' used to count, and compressed stream data holds
// one every few hundred bytes, so nearly every content stream was read.
// Reading every object of a long file through the reader costs more than the rest of a
// signature check, and nearly all of them are pages and contents. Objects in object streams,
// and files whose offsets are not counted from the first byte, are always read. An object
// changed since loading is judged by its old bytes, which is sound because the program only
// gives FT to objects it makes.
std::vector<bool> without_field_type(pdf::PdfDocument& doc, const std::map<QPDFObjGen, QPDFXRefEntry>& table) {
    std::vector<bool> out(table.size(), false);  // by place in the table
    const pdf::SharedBytes& raw = doc.source();
    if (!raw || !raw->starts_with("%PDF-")) return out;
    const std::string_view file(*raw);
    std::vector<std::pair<std::size_t, std::size_t>> at;  // (offset, place in the table)
    at.reserve(table.size());
    std::size_t place = 0;
    for (const auto& [id, entry] : table) {
        if (entry.getType() == 1 && entry.getOffset() > 0 && static_cast<std::size_t>(entry.getOffset()) < file.size())
            at.emplace_back(static_cast<std::size_t>(entry.getOffset()), place);
        ++place;
    }
    std::sort(at.begin(), at.end());
    // One pass over the file for every spelling: a long file's bytes are read once, not once
    // for each spelling and object. A spelling that runs past an object's end counts for it.
    std::vector<std::size_t> spelled;
    std::size_t window = 8u << 20;
    for (std::size_t slash = file.find('/'); slash != std::string_view::npos; slash = file.find('/', slash + 1)) {
        if (slash > window) { raw.let_pages_go(); window = slash + (8u << 20); }
        const std::string_view rest = file.substr(slash + 1, 4);
        if (rest.starts_with("FT") || rest.starts_with("F#54") || rest.starts_with("#46")) spelled.push_back(slash);
    }
    auto next_spelled = spelled.begin();
    window = 8u << 20;
    for (std::size_t i = 0; i < at.size(); ++i) {
        const std::size_t begin = at[i].first, end = i + 1 < at.size() ? at[i + 1].first : file.size();
        if (begin > window) { raw.let_pages_go(); window = begin + (8u << 20); }
        while (next_spelled != spelled.end() && *next_spelled < begin) ++next_spelled;
        if (next_spelled != spelled.end() && *next_spelled < end) continue;
        // From the back: the keyword closes the object, so the search is short.
        if (file.substr(begin, end - begin).rfind("endobj") != std::string_view::npos) out[at[i].second] = true;
    }
    return out;
}

// What a field inherits from its parents that matters here: its type and its value.
struct Inherited {
    bool signature = false;
    bool valued = false;
    QPDFObjectHandle value;               // the /V in force, when valued
    std::optional<pdf::ObjectId> holder;  // the field whose /V it is
};

Inherited inherit(QPDFObjectHandle node, Inherited from) {
    QPDFObjectHandle type = node.getKey("/FT");
    if (type.isName()) from.signature = type.getName() == "/Sig";
    // A reference to nothing reads as null, and hasKey would take it for no /V at all.
    if (QPDFObjectHandle value = node.getKey("/V"); value.isIndirect() || !value.isNull()) {
        from.valued = true;
        from.value = value;
        from.holder = node.isIndirect() ? std::optional(node.getObjGen()) : std::nullopt;
    }
    return from;
}

// Kids that are fields, not only widgets: a field with them claims nothing itself.
bool has_field_kids(QPDFObjectHandle node) {
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray()) return false;
    for (auto& kid : kids.getArrayAsVector())
        if (kid.isDictionary() && kid.hasKey("/T")) return true;
    return false;
}

// The definition of an object as its bytes last write it ("n g obj" … "endobj"), read in the
// document's context, or null.
QPDFObjectHandle written_definition(pdf::PdfDocument& doc, pdf::ObjectId id) {
    const pdf::SharedBytes& raw = doc.source();
    if (!raw) return QPDFObjectHandle::newNull();
    const std::string_view file(*raw);
    const std::string header = std::to_string(id.getObj()) + " " + std::to_string(id.getGen()) + " obj";
    for (std::size_t at = file.rfind(header); at != std::string_view::npos; at = at ? file.rfind(header, at - 1) : std::string_view::npos) {
        const bool starts = at == 0 || std::isspace(static_cast<unsigned char>(file[at - 1]));
        const std::size_t body = at + header.size();
        const std::size_t close = file.find("endobj", body);
        if (!starts || close == std::string_view::npos) continue;
        try {
            return QPDFObjectHandle::parse(&doc.qpdf(), std::string(file.substr(body, close - body)), "a deleted object");
        } catch (const std::exception&) {
            return QPDFObjectHandle::newNull();
        }
    }
    return QPDFObjectHandle::newNull();
}

class Claims {
public:
    Claims(pdf::PdfDocument& doc, const std::map<QPDFObjGen, QPDFXRefEntry>& table) : doc_(doc), table_(table) {}

    // The field tree from one of its fields down, the attributes of the fields above it given.
    void walk(QPDFObjectHandle node, Inherited above, std::optional<std::string> unreachable = std::nullopt) {
        std::vector<std::tuple<QPDFObjectHandle, Inherited, std::optional<std::string>>> todo{{node, above, unreachable}};
        // Damaged files may loop.
        for (std::size_t seen = 0; !todo.empty() && seen < 100000; ++seen) {
            auto [field, from, why] = std::move(todo.back());
            todo.pop_back();
            std::optional<pdf::ObjectId> id;
            if (field.isIndirect()) {
                id = field.getObjGen();
                if (!visited_.insert(*id).second) continue;
                if (!why && field.isNull() && !table_.contains(*id)) {
                    // The form names it, the table does not reach it: its bytes may still claim one.
                    field = written_definition(doc_, *id);
                    why = std::string(kFieldNotReached);
                }
            }
            if (!field.isDictionary() || field.isStream()) continue;
            const Inherited here = inherit(field, from);
            if (has_field_kids(field)) {
                for (auto& kid : field.getKey("/Kids").getArrayAsVector()) todo.emplace_back(kid, here, why);
                continue;
            }
            claim(id, field, here, why);
        }
    }

    // A field found among the objects, outside the tree: its parents give what it inherits.
    void add_found(QPDFObjectHandle field) {
        if (visited_.contains(field.getObjGen())) return;
        // A parent written in place is read too: whatever the field could inherit counts.
        std::vector<QPDFObjectHandle> chain;
        for (QPDFObjectHandle node : pdf::Lineage(field, pdf::kFieldTreeLevels, {.direct_parents = true}))
            chain.push_back(node);
        Inherited from;
        for (std::size_t i = chain.size(); i-- > 1;) from = inherit(chain[i], from);
        walk(field, from);
    }

    std::vector<ClaimedSignature> take() {
        std::sort(out_.begin(), out_.end(),
                  [](const ClaimedSignature& a, const ClaimedSignature& b) { return a.field < b.field; });
        return std::move(out_);
    }

private:
    void claim(std::optional<pdf::ObjectId> id, QPDFObjectHandle field, Inherited here,
               const std::optional<std::string>& why) {
        // A signature dictionary written in place, or a reference to one (a missing one
        // included: the field still claims it).
        if (!here.signature || !here.valued) return;
        if (!here.value.isIndirect() && !here.value.isDictionary()) return;
        ClaimedSignature c;
        c.field = id.value_or(pdf::ObjectId());
        c.field_object = field;
        c.value = here.value;
        if (here.value.isIndirect()) c.value_id = here.value.getObjGen();
        c.unreachable = why;
        // Fields that inherit one parent's /V claim one signature, listed once.
        if (here.holder && !claimed_.insert(*here.holder).second) return;
        out_.push_back(std::move(c));
    }

    pdf::PdfDocument& doc_;
    const std::map<QPDFObjGen, QPDFXRefEntry>& table_;
    std::set<QPDFObjGen> visited_;
    std::set<QPDFObjGen> claimed_;  // the fields whose /V was listed
    std::vector<ClaimedSignature> out_;
};

}  // namespace

std::vector<ClaimedSignature> claimed_signatures(pdf::PdfDocument& doc) {
    std::map<QPDFObjGen, QPDFXRefEntry> table;
    try {
        table = doc.qpdf().getXRefTable();
    } catch (const std::exception&) {
        return {};
    }
    Claims claims(doc, table);
    try {
        QPDFObjectHandle root = doc.qpdf().getRoot();
        QPDFObjectHandle form = root.isDictionary() ? root.getKey("/AcroForm") : QPDFObjectHandle::newNull();
        QPDFObjectHandle fields = form.isDictionary() ? form.getKey("/Fields") : QPDFObjectHandle::newNull();
        if (fields.isArray())
            for (auto& field : fields.getArrayAsVector()) claims.walk(field, {});
    } catch (const std::exception&) {
        // A tree that cannot be read leaves the search through the objects to answer.
    }
    try {
        // Fields the form no longer lists still sign the bytes before the update that dropped
        // them; only what the file holds counts, as the check is against the bytes as opened.
        QPDF& qpdf = doc.qpdf();
        const std::vector<bool> skipped = without_field_type(doc, table);
        std::size_t place = 0;
        for (const auto& [id, entry] : table) {
            if (skipped[place++]) continue;
            QPDFObjectHandle object = qpdf.getObject(id);
            if (object.isDictionary() && !object.isStream() && object.getKey("/FT").isNameAndEquals("/Sig"))
                claims.add_found(object);
        }
    } catch (const std::exception&) {
        // A damaged object table gives the fields read so far.
    }
    return claims.take();
}

bool carries_signatures(pdf::PdfDocument& doc) { return !claimed_signatures(doc).empty(); }

bool rewrite_breaks_signatures(pdf::PdfDocument& doc) { return carries_signatures(doc); }

pdf::CoreResult<pdf::ObjectId> prepare_signature_field(pdf::PdfDocument& doc, pdf::ObjectId widget,
                                                       std::optional<pdf::ObjectId> appearance,
                                                       const SignatureOptions& options) {
    return pdf::guarded([&]() -> pdf::CoreResult<pdf::ObjectId> {
        pdf::ObjectId field_id = widget;
        if (auto record = widget_by_object_id(doc, widget)) {
            if (!std::holds_alternative<forms::kind::Signature>(record->kind) || record->is_signed)
                return std::unexpected(pdf::CoreError::invalid(std::string(kNotEmptySignatureField)));
            field_id = record->field;
        }

        auto sig = QPDFObjectHandle::newDictionary();
        sig.replaceKey("/Type", name_object("Sig"));
        sig.replaceKey("/Filter", name_object("Adobe.PPKLite"));
        sig.replaceKey("/SubFilter", name_object(options.subfilter));
        auto range = QPDFObjectHandle::newArray();
        range.appendItem(QPDFObjectHandle::newInteger(0));
        for (int i = 0; i < 3; ++i) range.appendItem(QPDFObjectHandle::newInteger(9999999999LL));
        sig.replaceKey("/ByteRange", range);
        const std::size_t reserved = std::max(options.reserved_size, kMinReservedSize);
        sig.replaceKey("/Contents", QPDFObjectHandle::newString(std::string(reserved, '\0')));
        sig.replaceKey("/M", QPDFObjectHandle::newString(options.signing_time ? pdf::pdf_date(*options.signing_time)
                                                                               : pdf::pdf_date_now()));
        if (!options.name.empty()) sig.replaceKey("/Name", pdf::string_to_pdf_text(options.name));
        if (!options.reason.empty()) sig.replaceKey("/Reason", pdf::string_to_pdf_text(options.reason));
        if (!options.location.empty()) sig.replaceKey("/Location", pdf::string_to_pdf_text(options.location));

        // Certification is only for the first signature: a later one would claim rights
        // over revisions someone else already signed.
        const bool certifies = options.certify && !carries_signatures(doc);
        if (certifies) {
            auto params = QPDFObjectHandle::newDictionary();
            params.replaceKey("/Type", name_object("TransformParams"));
            params.replaceKey("/P", QPDFObjectHandle::newInteger(permission_level(*options.certify)));
            params.replaceKey("/V", name_object("1.2"));
            auto reference = QPDFObjectHandle::newDictionary();
            reference.replaceKey("/Type", name_object("SigRef"));
            reference.replaceKey("/TransformMethod", name_object("DocMDP"));
            reference.replaceKey("/TransformParams", params);
            auto list = QPDFObjectHandle::newArray();
            list.appendItem(reference);
            sig.replaceKey("/Reference", list);
        }

        QPDFObjectHandle stored = doc.qpdf().makeIndirectObject(sig);
        const pdf::ObjectId sig_id = stored.getObjGen();

        QPDFObjectHandle field = dictionary_of(doc, field_id);
        field.replaceKey("/V", stored);
        QPDFObjectHandle ff = field.getKey("/Ff");
        set_integer_entry(field, "Ff", ff.isInteger() ? static_cast<std::uint32_t>(ff.getIntValue()) | 1u : 1u);

        QPDFObjectHandle widget_dict = dictionary_of(doc, widget);
        set_integer_entry(widget_dict, "F", 132);
        if (appearance) {
            auto ap = QPDFObjectHandle::newDictionary();
            ap.replaceKey("/N", doc.qpdf().getObject(*appearance));
            widget_dict.replaceKey("/AP", ap);
        }

        auto form = pdf::ensure_acroform(doc);
        if (!form) return std::unexpected(form.error());
        set_integer_entry(dictionary_of(doc, *form), "SigFlags", 3);

        if (certifies) {
            auto perms = QPDFObjectHandle::newDictionary();
            perms.replaceKey("/DocMDP", stored);
            doc.qpdf().getRoot().replaceKey("/Perms", perms);
        }
        return sig_id;
    });
}

pdf::CoreResult<std::pair<std::uint64_t, std::uint64_t>> patch_byte_range(std::string& bytes, std::uint64_t start,
                                                                          std::uint64_t end) {
    if (start > end || end > bytes.size()) return std::unexpected(placeholder_not_found());
    auto range_at = find_once(bytes, kByteRangePlaceholder, start, end);
    auto contents_at = find_once(bytes, kContentsKey, start, end);
    if (!range_at || !contents_at) return std::unexpected(placeholder_not_found());

    const std::size_t a = *contents_at + kContentsKey.size() - 1;
    std::size_t zeros = 0;
    while (a + 1 + zeros < end && bytes[a + 1 + zeros] == '0') ++zeros;
    if (zeros < 2 * kMinReservedSize || a + 1 + zeros >= end || bytes[a + 1 + zeros] != '>')
        return std::unexpected(placeholder_not_found());
    const std::uint64_t b = a + zeros + 2;
    const std::uint64_t c = bytes.size() - b;

    const std::size_t open = *range_at + kByteRangePlaceholder.find('[');
    const std::size_t width = kByteRangePlaceholder.size() - (open - *range_at) - 2;
    std::string text = fmt::format("0 {} {} {}", a, b, c);
    if (text.size() > width) return std::unexpected(placeholder_not_found());
    text.resize(width, ' ');
    bytes.replace(open + 1, width, text);
    return std::pair<std::uint64_t, std::uint64_t>{a, b};
}

pdf::CoreResult<void> write_signature_hex(std::string& bytes, std::uint64_t a, std::uint64_t b,
                                          pki::ByteView signature) {
    if (b < a + 2 || b > bytes.size()) return std::unexpected(placeholder_not_found());
    if (2 * signature.size() > b - a - 2)
        return std::unexpected(pdf::CoreError::too_large(std::string(kSignatureTooLarge)));
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < signature.size(); ++i) {
        bytes[a + 1 + 2 * i] = kDigits[signature[i] >> 4];
        bytes[a + 2 + 2 * i] = kDigits[signature[i] & 15];
    }
    return {};
}

pdf::CoreResult<pki::Bytes> sign_with_file_id(const pki::x509::SigningCredentials& credentials,
                                              std::int64_t signing_time, std::span<const pki::ByteView> ranges) {
    auto signature = pki::x509::sign_detached(credentials, ranges, signing_time);
    if (!signature) return std::unexpected(pdf::CoreError::internal(pki::error_text(signature.error())));
    return std::move(*signature);
}

}  // namespace core::esign
