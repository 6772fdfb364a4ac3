#include "ui/canvas/deleting.hpp"

#include "core/annots/edit.hpp"
#include "core/forms/forms.hpp"
#include "core/paragraph/placement.hpp"
#include "core/pdf/objects.hpp"
#include "ui/app.hpp"
#include "ui/pages/pages.hpp"

#include <algorithm>

namespace ui::canvas {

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
        auto listed = core::pdf::page_annot_ids(app.active->pdf, *page_id);
        if (std::find(listed.begin(), listed.end(), id) == listed.end()) return;
        apply_edit(app,
                   [&](core::pdf::PdfDocument& pdf) { return core::annots::delete_comment(pdf, target.page, id); });
        return;
    }
    if (auto* field = std::get_if<FieldSelection>(&app.selection)) {
        const FieldSelection target = *field;
        app.selection = NoSelection{};
        if (auto fresh = detail::reload_if_stale(*app.active, app.edit_policy); !fresh) {
            set_error_status(app, core::pdf::core_error_text(fresh.error()));
            return;
        }
        // The selection names a field by page and full name; one that names nothing any more
        // makes no edit and no undo step.
        std::optional<core::forms::FormField> record;
        for (auto& candidate : core::forms::read_fields(app.active->pdf))
            if (candidate.page == target.page && candidate.name == target.name) {
                record = std::move(candidate);
                break;
            }
        if (!record) return;
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::forms::delete_field(pdf, *record); });
        app.field_properties.reset();
        return;
    }
    if (auto* picture = std::get_if<PictureSelection>(&app.selection)) {
        const PictureSelection target = *picture;
        app.selection = NoSelection{};
        if (auto fresh = detail::reload_if_stale(*app.active, app.edit_policy); !fresh) {
            set_error_status(app, core::pdf::core_error_text(fresh.error()));
            return;
        }
        // As with comments: a placement no longer listed names nothing, and nothing is done.
        // The selection holds the picture's place in the page's list, as the pointer chose it.
        auto pictures = core::paragraph::page_pictures(app.active->pdf, target.page);
        if (!pictures || target.placement >= pictures->size()) return;
        const std::uint64_t op = (*pictures)[target.placement].op_index;
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) {
            return core::paragraph::edit_picture(pdf, target.page, op, core::paragraph::PictureDelete{});
        });
        return;
    }
    // A text selection or none: only the Pages tool deletes something.
    if (app.tool == Tool::Pages) pages::delete_selected_pages(app);
}

}  // namespace ui::canvas
