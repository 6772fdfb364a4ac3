// The comments and links of a page in simple form, read once per page and kept until the
// bytes change.
#include "ui/view/view.hpp"

#include "core/annots/annots.hpp"
#include "core/pdf/objects.hpp"
#include "core/pdf/rect.hpp"

namespace ui::view {
namespace {

constexpr long long kLockedFlag = 128;

std::optional<std::string> link_target(const core::annots::PageIndexMap& pages, QPDFObjectHandle annotation) {
    if (annotation.hasKey("/Dest")) return core::annots::link_target_text(pages, annotation.getKey("/Dest"));
    auto action = core::pdf::follow_references(annotation.getKey("/A"));
    if (!action.isDictionary()) return std::nullopt;
    auto kind = core::pdf::follow_references(action.getKey("/S"));
    if (!kind.isName()) return std::nullopt;
    if (kind.getName() == "/URI") {
        auto uri = core::pdf::follow_references(action.getKey("/URI"));
        if (!uri.isString()) return std::nullopt;
        return core::pdf::pdf_text_to_string(uri.getStringValue());
    }
    if (kind.getName() == "/GoTo") return core::annots::link_target_text(pages, action.getKey("/D"));
    return std::nullopt;
}

// One entry of the Annots array, or nothing when it is not listed.
std::optional<PageAnnotation> read_annotation(const core::annots::PageIndexMap& pages, QPDFObjectHandle entry) {
    auto annotation = core::pdf::follow_references(entry);
    if (!annotation.isDictionary()) return std::nullopt;
    PageAnnotation out;
    auto subtype = core::pdf::follow_references(annotation.getKey("/Subtype"));
    if (subtype.isName()) out.subtype = core::pdf::object_as_text(subtype).value_or("");
    if (out.subtype == "Popup" || out.subtype == "Widget") return std::nullopt;
    if (out.subtype == "Stamp") {
        auto flags = core::pdf::follow_references(annotation.getKey("/F"));
        if (flags.isInteger() && (flags.getIntValue() & kLockedFlag)) return std::nullopt;
    }
    auto rect = core::pdf::read_rect(annotation.getKey("/Rect"));
    if (!rect) return std::nullopt;
    std::copy(rect->begin(), rect->end(), out.rect);
    if (out.subtype == "Link") out.target = link_target(pages, annotation);
    out.contents = core::annots::entry_text(annotation, "/Contents");
    out.author = core::annots::entry_text(annotation, "/T");
    // A dictionary written straight into the array has no number of its own: 0 0.
    auto id = entry.getObjGen();
    out.object_number = static_cast<std::uint32_t>(id.getObj());
    out.generation_number = static_cast<std::uint16_t>(id.getGen());
    return out;
}

std::vector<PageAnnotation> read_page_annotations(core::pdf::PdfDocument& pdf, const core::pdf::ObjectId& page_object,
                                                  const core::annots::PageIndexMap& pages) {
    std::vector<PageAnnotation> list;
    auto page = pdf.qpdf().getObject(page_object);
    for (auto& entry : core::pdf::dict_array(page, "/Annots")) {
        try {
            if (auto annotation = read_annotation(pages, entry)) list.push_back(std::move(*annotation));
        } catch (const std::exception&) {
            // An unreadable annotation is left out; the rest of the page still counts.
        }
    }
    return list;
}

}  // namespace

AnnotationList page_annotations(Document& doc, std::uint64_t page) {
    if (auto found = doc.annotations.find(page); found != doc.annotations.end()) return found->second;
    read_annotations_of_pages(doc, page, page + 1);
    return doc.annotations.at(page);
}

void read_annotations_of_pages(Document& doc, std::uint64_t first, std::uint64_t end) {
    for (std::uint64_t page = first; page < end; ++page) {
        if (doc.annotations.contains(page)) continue;
        if (doc.page_objects.empty()) {
            doc.page_objects = core::pdf::page_ids(reading_model(doc));
            count_pages_read(doc, doc.page_objects.size());
        }
        if (page >= doc.page_objects.size()) {
            doc.annotations[page] = std::make_shared<const std::vector<PageAnnotation>>();
            continue;
        }
        if (doc.page_numbers.empty())
            for (std::size_t i = 0; i < doc.page_objects.size(); ++i) doc.page_numbers.emplace(doc.page_objects[i], i);
        std::vector<PageAnnotation> list;
        try {
            list = read_page_annotations(reading_model(doc), doc.page_objects[page], doc.page_numbers);
        } catch (const std::exception&) {
            // An unreadable page has no comments.
        }
        count_pages_read(doc, 1);
        doc.annotations[page] = std::make_shared<const std::vector<PageAnnotation>>(std::move(list));
    }
}

std::optional<std::string> annotation_text(Document& doc, std::uint64_t page, std::uint32_t object_number,
                                           std::uint16_t generation_number) {
    // Entries written straight into the Annots array share 0 0 and cannot be told apart.
    if (object_number == 0) return std::nullopt;
    for (const auto& annotation : *page_annotations(doc, page))
        if (annotation.object_number == object_number && annotation.generation_number == generation_number)
            return annotation.contents;
    return std::nullopt;
}

}  // namespace ui::view
