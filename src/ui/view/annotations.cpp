// The comments and links of a page in simple form, read once per page and kept until the
// bytes change.
#include "ui/view/view.hpp"

#include "core/annots/listing.hpp"

namespace ui::view {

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
        if (doc.page_numbers.empty()) doc.page_numbers = core::annots::PageIndexMap(doc.page_objects);
        auto list = core::annots::listed_annotations(reading_model(doc), doc.page_objects[page], doc.page_numbers);
        count_pages_read(doc, 1);
        // An unreadable page has no comments.
        doc.annotations[page] = std::make_shared<const std::vector<PageAnnotation>>(
            list ? std::move(*list) : std::vector<PageAnnotation>());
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
