/*
 * Turns each signature the document claims into one SignatureInfo: its names, byte range,
 * contents, place on a page and descriptive entries. Every claim yields an entry even when it
 * cannot be used; the entry then carries the reason or the damage instead of vanishing from the
 * list. The widget is looked for first by the cheap way through its own /P, and only when that
 * gives no answer are the form fields of the document read, once for all claims. The list is
 * sorted last, by where each signed range ends.
 */
#include "core/esign/read.hpp"

#include "core/base/utf.hpp"
#include "core/esign/signature.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/geometry.hpp"

#include <algorithm>

namespace core::esign {

namespace {

// Items that are indirect or no integers are passed over, and exactly four must remain: [0 100 300
// 50] is taken, three or five numbers give none. A negative number is read as 0, since the result
// is unsigned. Whether the range fits the file is not checked here.
std::optional<std::array<std::uint64_t, 4>> read_byte_range(QPDFObjectHandle array) {
    if (!array.isArray()) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (auto& element : array.getArrayAsVector()) {
        if (element.isIndirect() || !element.isInteger()) continue;
        const long long value = element.getIntValue();
        numbers.push_back(value < 0 ? 0 : static_cast<std::uint64_t>(value));
    }
    if (numbers.size() != 4) return std::nullopt;
    return std::array<std::uint64_t, 4>{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// The result is none without a DocMDP transform, otherwise 1, 2 or 3. The first such transform
// decides.
std::optional<std::uint8_t> read_doc_mdp(QPDFObjectHandle signature) {
    QPDFObjectHandle reference = pdf::entry(signature, "Reference");
    if (!reference.isArray()) return std::nullopt;
    for (auto& element : reference.getArrayAsVector()) {
        QPDFObjectHandle transform = pdf::follow_references(element);
        if (!transform.isDictionary()) continue;
        QPDFObjectHandle method = transform.getKey("/TransformMethod");
        if (!method.isName() || method.getName() != "/DocMDP") continue;
        QPDFObjectHandle params = pdf::entry(transform, "TransformParams");
        // Missing parameters or a missing level count as 2, the default of the PDF standard.
        if (!params.isDictionary()) return 2;
        const auto level = pdf::integer_entry(params, "P");
        if (!level) return 2;
        // Levels outside the range go to the nearest end: 0 becomes 1 and 7 becomes 3.
        return *level < 2 ? 1 : *level == 2 ? 2 : 3;
    }
    return std::nullopt;
}

// The pages before `node` among a tree node's kids, by the Count of each earlier node; none
// when the kids are not sound or do not list it.
std::optional<std::size_t> pages_before(QPDFObjectHandle kids, QPDFObjectHandle node) {
    if (!kids.isArray()) return std::nullopt;
    std::size_t index = 0;
    for (auto& kid : kids.getArrayAsVector()) {
        // A direct kid has no id to compare and could not be told from the node sought, so the
        // whole count is given up rather than guessed.
        if (!kid.isIndirect() || !kid.isDictionary()) return std::nullopt;
        if (kid.getObjGen() == node.getObjGen()) return index;
        // A kid without Kids is a page and counts as one. Among plain pages only, the third
        // therefore has two before it.
        if (!kid.hasKey("/Kids")) {
            ++index;
            continue;
        }
        const auto count = pdf::integer_entry(kid, "/Count");
        if (!count || *count < 0) return std::nullopt;
        index += static_cast<std::size_t>(*count);
    }
    return std::nullopt;
}

// The page's index from its place in the tree: the pages before it, counted from the Count
// of each earlier sibling node on the way up to the catalog's tree. None when the way up is
// not sound.
std::optional<std::size_t> page_index_of(QPDFObjectHandle page, QPDFObjectHandle tree) {
    if (!page.isIndirect() || !tree.isIndirect()) return std::nullopt;
    std::size_t index = 0;
    std::optional<QPDFObjectHandle> below;
    for (QPDFObjectHandle node : pdf::Lineage(page, pdf::kPageTreeLevels)) {
        // The first turn is the page itself, with nothing below it. Each later turn adds what
        // precedes the child just left, so the sum is complete when the tree's root is reached.
        if (below) {
            const auto before = pages_before(node.getKey("/Kids"), *below);
            if (!before) return std::nullopt;
            index += *before;
        }
        if (node.getObjGen() == tree.getObjGen()) return index;
        below = node;
    }
    return std::nullopt;
}

// The first widget of the field larger than 1 × 1 point in page order, found from the
// widgets' /P without listing every page of the document; none inside the optional when
// the field shows nowhere, and no answer at all when a widget does not say its page.
std::optional<std::optional<SignatureWidget>> widget_from_pages(pdf::PdfDocument& doc, QPDFObjectHandle field) {
    std::vector<QPDFObjectHandle> widgets;
    // A field with a single widget is often merged with it into one dictionary, so the field
    // itself may be the widget.
    if (field.hasKey("/Rect")) widgets.push_back(field);
    QPDFObjectHandle kids = field.getKey("/Kids");
    if (kids.isArray())
        for (auto& kid : kids.getArrayAsVector())
            if (kid.isDictionary() && kid.hasKey("/Rect") && !kid.hasKey("/T")) widgets.push_back(kid);
    QPDFObjectHandle root = doc.qpdf().getRoot();
    QPDFObjectHandle tree = root.isDictionary() ? root.getKey("/Pages") : QPDFObjectHandle::newNull();
    std::optional<std::pair<std::size_t, std::size_t>> best;  // (page, place in its Annots)
    std::optional<SignatureWidget> out;
    for (auto& widget : widgets) {
        // A direct widget has no id by which an annotation list could be searched for it.
        if (!widget.isIndirect() || !widget.getKey("/Subtype").isNameAndEquals("/Widget")) continue;
        auto rect = pdf::read_rect(widget.getKey("/Rect"));
        if (!rect) continue;
        QPDFObjectHandle page = widget.getKey("/P");
        const auto index = page_index_of(page, tree);
        // This widget might come before the best one found so far, so no answer is given and the
        // caller falls back to reading all fields. It happens before the size is looked at, so
        // even a tiny widget can cause it.
        if (!index) return std::nullopt;
        // Only a page's annotation list puts a widget on it.
        QPDFObjectHandle annots = pdf::follow_references(page.getKey("/Annots"));
        if (!annots.isArray()) continue;
        std::optional<std::size_t> place;
        const auto list = annots.getArrayAsVector();
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].isIndirect() && list[i].getObjGen() == widget.getObjGen()) {
                place = i;
                break;
            }
        if (!place) continue;
        const auto& r = *rect;
        // Invisible signatures commonly have an empty rectangle, and such a widget shows nothing
        // to point at.
        if (!(r.x1 - r.x0 > 1 && r.y1 - r.y0 > 1)) continue;
        // Pairs compare by page first, then by place: (2, 0) comes before (2, 3), and both before
        // (3, 0).
        if (!best || std::pair{*index, *place} < *best) {
            best = std::pair{*index, *place};
            out = SignatureWidget{*index, r};
        }
    }
    return out;
}

}  // namespace

// Contents is usually padded with zeros to a reserved size; this keeps only the outer DER
// sequence, by its own length. Bytes that do not start as a sequence come back unchanged.
std::string cut_to_der(std::string bytes) {
    if (bytes.size() < 2 || static_cast<unsigned char>(bytes[0]) != 0x30) return bytes;
    const auto second = static_cast<unsigned char>(bytes[1]);
    // Short form: the second byte is the length itself, so 30 05 keeps 7 bytes.
    if (second < 0x80) {
        bytes.resize(std::min<std::size_t>(second + 2u, bytes.size()));
        return bytes;
    }
    const std::size_t n = second - 0x80u;
    // A count of 0 marks the indefinite length, which states no end to cut at. More than four
    // length bytes are not read either, so the sum below cannot overflow 64 bits.
    if (n == 0 || n > 4 || bytes.size() < n + 2) return bytes;
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < n; ++i) length = length << 8 | static_cast<unsigned char>(bytes[2 + i]);
    // For 30 82 01 0A, n is 2 and the length 266, so 270 bytes stay. A length beyond the data cuts
    // nothing, and the minimum keeps resize from adding bytes.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(length + n + 2, bytes.size())));
    return bytes;
}

// The end of the second range is its offset plus its length: [0 100 300 50] ends at 350 and comes
// before [0 400 600 100], which ends at 700. Signatures with equal ends keep the order they were
// claimed in.
void sort_signatures(std::vector<SignatureInfo>& signatures) {
    auto end_of = [](const SignatureInfo& s) { return s.byte_range[2] + s.byte_range[3]; };
    std::stable_sort(signatures.begin(), signatures.end(), [&](const SignatureInfo& a, const SignatureInfo& b) {
        return end_of(a) < end_of(b);
    });
}

// Missing entries become empty strings, so a caller cannot tell them from empty ones. The values
// are the signature dictionary's own statements; nothing here checks them.
void read_signature_entries(QPDFObjectHandle signature, SignatureInfo& info) {
    info.doc_mdp = read_doc_mdp(signature);
    info.name = pdf::text_entry(signature, "Name").value_or("");
    info.reason = pdf::text_entry(signature, "Reason").value_or("");
    info.location = pdf::text_entry(signature, "Location").value_or("");
    info.signing_time = pdf::text_entry(signature, "M").value_or("");
    info.subfilter = base::utf8_sanitise(pdf::name_entry(signature, "SubFilter").value_or(""));
}

std::vector<SignatureInfo> read_signatures(pdf::PdfDocument& doc) {
    std::vector<SignatureInfo> out;
    // Only what the file holds: the list is checked against the bytes as opened.
    const auto claims = claimed_signatures(doc);
    if (claims.empty()) return out;
    // Every page is read only when a widget does not say its own.
    std::optional<std::vector<forms::FormField>> fields;
    for (const auto& claim : claims) {
        SignatureInfo info;
        info.field_id = claim.field;
        info.value_id = claim.value_id;
        // The try lies inside the loop so that one damaged signature does not cost the others.
        // What was read before the exception stays in its entry.
        try {
            info.field_name = pdf::text_entry(claim.field_object, "T").value_or("");
            // Nothing of the value is read in this case: the entry holds only the ids, the field's
            // name and the reason.
            if (claim.unreachable) {
                info.unusable = *claim.unreachable;
                out.push_back(std::move(info));
                continue;
            }
            QPDFObjectHandle signature = pdf::follow_references(claim.value);
            if (!signature.isDictionary()) {
                info.unusable = std::string(kNoSignatureData);
                out.push_back(std::move(info));
                continue;
            }
            QPDFObjectHandle range_entry = pdf::entry(signature, "ByteRange");
            auto range = read_byte_range(range_entry);
            QPDFObjectHandle contents = pdf::entry(signature, "Contents");
            // A reason set here does not end the reading: the widget and the descriptive entries
            // are still filled in, so the signature can be shown along with why it is unusable.
            if (!range) info.unusable = std::string(range_entry.isArray() ? kUnclearRange : kNoByteRange);
            else if (!contents.isString()) info.unusable = std::string(kNoSignatureValue);
            if (range) info.byte_range = *range;
            if (contents.isString()) {
                // Both forms are kept: the bytes as stored, padding included, and the cut ones.
                info.raw_contents = contents.getStringValue();
                info.contents = cut_to_der(info.raw_contents);
            }
            if (claim.field_object.isIndirect()) {
                if (auto found = widget_from_pages(doc, claim.field_object)) {
                    // This may store an empty widget, which means the field shows nowhere, and the
                    // fallback is then not tried.
                    info.widget = *found;
                } else {
                    // Filled by the first claim that needs it and reused by the later ones.
                    if (!fields) fields = forms::read_fields(doc);
                    for (const auto& field : *fields) {
                        // A field can occur several times in this list; the first occurrence
                        // larger than 1 × 1 point is taken.
                        if (field.field != claim.field) continue;
                        const auto& r = field.rect;
                        if (r.x1 - r.x0 > 1 && r.y1 - r.y0 > 1) {
                            info.widget = SignatureWidget{field.page, r};
                            break;
                        }
                    }
                }
            }
            read_signature_entries(signature, info);
        } catch (const std::exception& e) {
            info.damage = pdf::core_error_from_pdf_error(e);
        }
        out.push_back(std::move(info));
    }
    sort_signatures(out);
    return out;
}

}  // namespace core::esign
