#include "ui/deleting.hpp"

#include "core/forms/forms.hpp"
#include "core/pdf/objects.hpp"
#include "core/pages/pages.hpp"
#include "ui/app.hpp"
#include "ui/pages/pages.hpp"

#include <algorithm>
#include <set>

namespace ui {

core::pdf::CoreResult<void> delete_comment(core::pdf::PdfDocument& pdf, std::size_t page, core::pdf::ObjectId annotation) {
    auto page_id = core::pdf::page_id(pdf, page);
    if (!page_id) return std::unexpected(page_id.error());
    auto page_object = pdf.qpdf().getObject(*page_id);
    if (!page_object.isDictionary())
        return std::unexpected(core::pdf::CoreError::pdf("operation for dictionary attempted on object of type " +
                                                    std::string(page_object.getTypeName())));
    std::set<core::pdf::ObjectId> removed{annotation};
    auto popup = pdf.qpdf().getObject(annotation).getKey("/Popup");
    if (popup.isIndirect()) removed.insert(popup.getObjGen());

    // Entries written straight into the array have no id to remove by; they stay as they are.
    auto kept = QPDFObjectHandle::newArray();
    for (auto& entry : core::pdf::dict_array(page_object, "/Annots"))
        if (!entry.isIndirect() || !removed.contains(entry.getObjGen())) kept.appendItem(entry);
    page_object.replaceKey("/Annots", kept);
    core::pages::remove_objects(pdf, removed);
    return {};
}

void delete_selection(App& app) {
    if (!app.active) {
        app.selection = NoSelection{};
        return;
    }
    if (auto* comment = std::get_if<CommentSelection>(&app.selection)) {
        const CommentSelection target = *comment;
        app.selection = NoSelection{};
        const core::pdf::ObjectId id(static_cast<int>(target.object), target.generation);
        // A selection left over from before the page changed names nothing: no edit, no undo step.
        if (auto fresh = detail::reload_if_stale(*app.active, app.edit_policy); !fresh) {
            set_error_status(app, core::pdf::core_error_text(fresh.error()));
            return;
        }
        auto page_id = core::pdf::page_id(app.active->pdf, target.page);
        if (!page_id || target.object == 0) return;
        auto listed = core::forms::page_annot_ids(app.active->pdf, *page_id);
        if (std::find(listed.begin(), listed.end(), id) == listed.end()) return;
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return delete_comment(pdf, target.page, id); });
        return;
    }
    if (std::holds_alternative<FieldSelection>(app.selection)) {
        // WAITING FOR THE FORMS ISSUE: `forms::delete_field` removes the field here as one edit
        // (a signed field refused) and the field properties panel is closed after it.
        app.selection = NoSelection{};
        return;
    }
    if (std::holds_alternative<PictureSelection>(app.selection)) {
        // WAITING FOR THE PARAGRAPH EDITING ISSUE: `paragraph::edit_picture` with the Delete
        // change removes the placement here as one edit.
        app.selection = NoSelection{};
        return;
    }
    // A text selection or none: only the Pages tool deletes something.
    if (app.tool == Tool::Pages) pages::delete_selected_pages(app);
}

}  // namespace ui
