/*
 * Reads a page's annotations into plain records for display, without changing the document. Each
 * entry of Annots passes through one reader, which filters by subtype and rectangle and then fills
 * in text, link target and arrow state. The link and stamp queries use the same helpers as the
 * list, so their answers agree with it. Values are mostly read through references, since a PDF may
 * store them as separate objects.
 */
#include "core/annots/listing.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/entries.hpp"
#include "core/pdf/objects.hpp"

#include <algorithm>

namespace core::annots {
namespace {

// The Locked bit of an annotation's F entry: F 132 (128 + 4) has it, F 4 does not.
constexpr long long kLockedFlag = 128;

// Callers compare the result without the leading slash. A missing subtype gives an empty string,
// which does not by itself keep an annotation off the list.
std::string subtype_of(QPDFObjectHandle annotation) {
    auto subtype = pdf::follow_references(annotation.getKey("/Subtype"));
    return subtype.isName() ? pdf::object_as_text(subtype).value_or("") : std::string();
}

std::optional<std::string> target_of(const PageIndexMap& pages, QPDFObjectHandle annotation) {
    // Dest wins: when it is present the action is not looked at, even if the destination yields no
    // text.
    if (annotation.hasKey("/Dest")) return link_target_text(pages, annotation.getKey("/Dest"));
    auto action = pdf::follow_references(annotation.getKey("/A"));
    if (!action.isDictionary()) return std::nullopt;
    auto kind = pdf::follow_references(action.getKey("/S"));
    if (!kind.isName()) return std::nullopt;
    if (kind.getName() == "/URI") {
        auto uri = pdf::follow_references(action.getKey("/URI"));
        if (!uri.isString()) return std::nullopt;
        return pdf::pdf_text_to_string(uri.getStringValue());
    }
    if (kind.getName() == "/GoTo") return link_target_text(pages, action.getKey("/D"));
    // Other kinds of action have no target to show.
    return std::nullopt;
}

bool has_arrow_head(QPDFObjectHandle annotation) {
    auto ends = pdf::follow_references(annotation.getKey("/LE"));
    if (!ends.isArray()) return false;
    // LE holds one style for each end of the line, so two entries are enough. An arrow at either
    // end counts: [/None /OpenArrow] gives true.
    for (int i = 0; i < ends.getArrayNItems() && i < 2; ++i) {
        auto end = pdf::follow_references(ends.getArrayItem(i));
        if (!end.isName()) continue;
        const std::string name = end.getName();
        if (name == "/OpenArrow" || name == "/ClosedArrow" || name == "/ROpenArrow" || name == "/RClosedArrow")
            return true;
    }
    return false;
}

bool locked(QPDFObjectHandle annotation) {
    auto flags = pdf::follow_references(annotation.getKey("/F"));
    return flags.isInteger() && (flags.getIntValue() & kLockedFlag);
}

// One entry of the Annots array, or nothing when it is not listed.
std::optional<ListedAnnotation> read_entry(const PageIndexMap& pages, QPDFObjectHandle entry) {
    auto annotation = pdf::follow_references(entry);
    if (!annotation.isDictionary()) return std::nullopt;
    ListedAnnotation out;
    out.subtype = subtype_of(annotation);
    if (out.subtype == "Popup" || out.subtype == "Widget") return std::nullopt;
    // A locked stamp is left out, while an unlocked one is listed like other comments.
    if (out.subtype == "Stamp" && locked(annotation)) return std::nullopt;
    auto rect = pdf::read_rect(annotation.getKey("/Rect"));
    // Without a readable rectangle there is no place to show the annotation, so it is not listed.
    if (!rect) return std::nullopt;
    out.rect = *rect;
    if (out.subtype == "Link") out.target = target_of(pages, annotation);
    if (out.subtype == "Line") out.arrow = has_arrow_head(annotation);
    out.contents = pdf::text_entry(annotation, "/Contents").value_or("");
    out.author = pdf::text_entry(annotation, "/T").value_or("");
    // A dictionary written straight into the array has no number of its own: 0 0.
    auto id = entry.getObjGen();
    // Taken from the array entry, not from the dictionary it leads to: an entry 12 0 R gives 12
    // and 0.
    out.object_number = static_cast<std::uint32_t>(id.getObj());
    out.generation_number = static_cast<std::uint16_t>(id.getGen());
    return out;
}

}  // namespace

pdf::CoreResult<std::optional<std::string>> link_target(const PageIndexMap& pages, QPDFObjectHandle annotation) {
    return pdf::guarded([&]() -> pdf::CoreResult<std::optional<std::string>> {
        return target_of(pages, pdf::follow_references(annotation));
    });
}

pdf::CoreResult<bool> is_locked_stamp(QPDFObjectHandle annotation) {
    return pdf::guarded([&]() -> pdf::CoreResult<bool> {
        annotation = pdf::follow_references(annotation);
        // The same test as in read_entry, so a stamp that is true here is one the list leaves out.
        // A value that is not a dictionary gives false.
        return annotation.isDictionary() && subtype_of(annotation) == "Stamp" && locked(annotation);
    });
}

pdf::CoreResult<std::vector<ListedAnnotation>> listed_annotations(pdf::PdfDocument& doc, pdf::ObjectId page,
                                                                  const PageIndexMap& pages) {
    return pdf::guarded([&]() -> pdf::CoreResult<std::vector<ListedAnnotation>> {
        std::vector<ListedAnnotation> list;
        for (auto& entry : pdf::dict_array(doc.qpdf().getObject(page), "/Annots")) {
            // The guard sits inside the loop so that a failure costs one entry. A failure in
            // reading the page or its array falls outside it and ends the call.
            try {
                if (auto annotation = read_entry(pages, entry)) list.push_back(std::move(*annotation));
            } catch (const std::exception&) {
                // An unreadable annotation is left out; the rest of the page still counts.
            }
        }
        return list;
    });
}

}  // namespace core::annots
