// The Document's form-field list and signature request, read on first use and kept until the
// bytes change (install_document_bytes drops them).
#include "ui/view/view.hpp"

#include "core/forms/tab_order.hpp"

#include <algorithm>

namespace ui::view {

FormFieldList shown_fields(std::vector<core::forms::FormField> fields) {
    std::erase_if(fields, [](const core::forms::FormField& f) { return f.hidden; });
    return std::make_shared<const std::vector<core::forms::FormField>>(std::move(fields));
}

FormFieldList form_fields(Document& doc) {
    if (!doc.form_field_list) {
        // Every page's widgets are read: as many pages as the document has.
        doc.form_field_list = shown_fields(core::forms::read_fields(reading_model(doc)));
        count_pages_read(doc, doc.pages.size());
    }
    return doc.form_field_list;
}

std::shared_ptr<const std::vector<std::size_t>> field_tab_order(Document& doc) {
    const auto fields = form_fields(doc);
    if (!doc.field_tab_order)
        doc.field_tab_order =
            std::make_shared<const std::vector<std::size_t>>(core::forms::tab_order(reading_model(doc), *fields));
    return doc.field_tab_order;
}

std::optional<core::forms::FormField> field_by_widget(Document& doc, std::uint32_t object, std::uint16_t generation) {
    const core::pdf::ObjectId id(static_cast<int>(object), generation);
    for (const auto& f : *form_fields(doc))
        if (f.widget == id) return f;
    return std::nullopt;
}

std::optional<SignatureRequest> signature_request(Document& doc) {
    if (!doc.signature_request_cache) {
        doc.signature_request_cache = core::esign::read_request(doc.pdf);
    }
    return *doc.signature_request_cache;
}

}  // namespace ui::view
