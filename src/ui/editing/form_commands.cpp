/*
 * Carries out the form commands: flattening, placing, copying, moving and ordering fields, and the
 * form test. Each document change is one lambda run by apply_edit or apply_edit_to, so several
 * model calls inside it succeed or fail together, and an empty result means the notice is already
 * shown. After a successful field change app.field_properties is dropped, as it may describe the
 * field before the edit. The form test works differently: start_form_test stores the bytes and the
 * modified flag in app.form_test, and leave_form_test rewinds the document to them.
 */
#include "ui/editing/form_commands.hpp"

#include "core/annots/flatten.hpp"
#include "core/forms/create.hpp"
#include "core/forms/tab_order.hpp"
#include "ui/app.hpp"
#include "ui/editing/commit.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace ui::editing {

void flatten_form(App& app) {
    if (!app.active) return;
    auto report = apply_edit(app, [](core::pdf::PdfDocument& pdf) { return core::annots::flatten_form(pdf); });
    if (!report) return;
    // Flattening can remove what was selected, so the selection goes too. After a failed edit it
    // is kept, since the document has not changed.
    app.selection = NoSelection{};
    std::string text = std::to_string(report->removed) + " fields flattened.";
    if (report->kept_signed > 0) text += " Signed fields stay as they are.";
    if (report->kept_undrawable > 0)
        text += " " + std::to_string(report->kept_undrawable) +
                (report->kept_undrawable == 1 ? " field could not be drawn and stays a field."
                                              : " fields could not be drawn and stay fields.");
    set_status(app, text);
}

void flatten_comments(App& app) {
    if (!app.active) return;
    // flatten_comments takes a list of page indices, so the whole document is spelled out: three
    // pages give 0, 1, 2.
    std::vector<std::size_t> pages(app.active->pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) pages[i] = i;
    auto report =
        apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::annots::flatten_comments(pdf, pages); });
    if (!report) return;
    app.selection = NoSelection{};
    std::string text = std::to_string(report->removed) + (report->removed == 1 ? " comment" : " comments") +
                       " flattened.";
    if (report->kept_undrawable > 0)
        text += " " + std::to_string(report->kept_undrawable) +
                (report->kept_undrawable == 1 ? " comment could not be drawn and stays a comment."
                                              : " comments could not be drawn and stay comments.");
    set_status(app, text);
}

void start_form_test(App& app) {
    if (!app.active) return;
    // A value still being typed belongs to the state the test starts from.
    if (!editing::commit_open_editors(app)) return;
    // Must follow the commit above and come before any test entry: leave_form_test goes back to
    // exactly these bytes, and everything entered later is lost.
    app.form_test = FormPreview{app.active->bytes, app.active->modified};
    app.form_design = false;
    app.tool_mode = ToolMode::Select;
    app.tool_variant = 0;
    app.selection = NoSelection{};
    app.field_properties.reset();
    reset_tool(app);
}

// The test ends first, so its entries are rewound before the new tool starts. The tool changes
// even when the rewind fails; the notice from leave_form_test then stays as the sign of it.
void enter_tool(App& app, Tool tool) {
    leave_form_test(app, false);
    app.tool = tool;
    app.selection = NoSelection{};
    app.tool_mode = ToolMode::Select;
    app.tool_variant = 0;
    reset_tool(app);
}

bool leave_form_test(App& app, bool return_to_design) {
    if (!app.form_test) return true;
    // The test is closed before the rewind is tried, so it is over whatever the result, and a
    // second call returns true at once. Callers must therefore act on the first false.
    FormPreview preview = std::move(*app.form_test);
    app.form_test.reset();
    // What was being typed is part of the test: it is dropped, not written.
    app.field_editor.reset();
    app.field_properties.reset();
    bool rewound = true;
    // Without an active document there is nothing to rewind, and the answer stays true.
    if (app.active) {
        if (auto back = view::rewind_to_snapshot(*app.active, std::move(preview.snapshot), preview.was_modified);
            !back) {
            rewound = false;
            set_error_status(app, "The test entries could not be removed: " + core::pdf::core_error_text(back.error()));
        }
    }
    // Runs after a failed rewind as well: the result tells about the document's bytes, not about
    // the tool.
    if (return_to_design) {
        app.show_side_list = true;
        app.form_design = true;
        app.tool_mode = ToolMode::Select;
        app.tool_variant = 0;
        reset_tool(app);
    }
    return rewound;
}

void set_page_tab_order(App& app, std::size_t page) {
    if (!app.active) return;
    if (!apply_edit(app, [&](core::pdf::PdfDocument& pdf) { return core::forms::set_tab_order(pdf, page); })) return;
    app.field_properties.reset();
    set_status(app, "Tab order of this page set from top to bottom.");
}

std::optional<core::pdf::ObjectId> apply_edit_place_field(App& app, view::Document& doc, std::size_t page,
                                                          const core::pdf::Rect& rect, std::uint8_t kind,
                                                          std::string_view group) {
    // Checked on the raw number, before the cast could make a PlacementKind that has no
    // enumerator. Signature is the highest: 8 passes, 9 is refused with a notice.
    if (kind > static_cast<std::uint8_t>(core::forms::PlacementKind::Signature)) {
        set_error_status(app, core::pdf::core_error_text(core::forms::unplaceable_field_kind()));
        return std::nullopt;
    }
    const auto placement = static_cast<core::forms::PlacementKind>(kind);
    // Only a radio button joins a group by name; the others get the default name of their kind.
    const bool radio = placement == core::forms::PlacementKind::RadioButton;
    // The name is picked inside the edit because unique_field_name has to look at the model the
    // field is added to. A radio button with a group takes the group's name unchanged, which is
    // what joins it.
    auto made = apply_edit_to(doc, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
        // A radio button named after a group joins it, so the first of a new group needs a
        // name no field has yet.
        const std::string name = !radio ? std::string()
                                 : group.empty() ? core::forms::unique_field_name(pdf, "Choice")
                                                 : std::string(group);
        return core::forms::create_field(pdf, page, rect, placement, name);
    }, app.edit_policy);
    if (made) app.field_properties.reset();
    return made;
}

// The returned number is the kind that apply_edit_place_field also takes. Field kinds not tested
// here fall through to the empty result, which the copy command reports as an error.
std::optional<std::uint8_t> copy_placement_kind(const core::forms::FormField& field) {
    namespace k = core::forms::kind;
    using P = core::forms::PlacementKind;
    auto as = [](P p) { return std::optional(static_cast<std::uint8_t>(p)); };
    if (std::holds_alternative<k::CheckBox>(field.kind)) return as(P::CheckBox);
    if (std::holds_alternative<k::RadioButton>(field.kind)) return as(P::RadioButton);
    if (std::holds_alternative<k::Signature>(field.kind)) return as(P::Signature);
    if (const auto* choice = std::get_if<k::Choice>(&field.kind)) return as(choice->combo ? P::Dropdown : P::List);
    if (const auto* text = std::get_if<k::Text>(&field.kind)) {
        // Multiline is tested before the format, so a multiline field with a number format is
        // copied as Notes, not as Number. Formats not named below end as plain Text.
        if (text->multiline) return as(P::Notes);
        namespace f = core::forms::format;
        if (std::holds_alternative<f::Number>(field.format) || std::holds_alternative<f::Amount>(field.format) ||
            std::holds_alternative<f::Money>(field.format) || std::holds_alternative<f::Percent>(field.format))
            return as(P::Number);
        if (std::holds_alternative<f::Date>(field.format)) return as(P::Date);
        return as(P::Text);
    }
    return std::nullopt;
}

std::optional<core::pdf::ObjectId> apply_edit_copy_field(App& app, const core::forms::FormField& field,
                                                         const core::pdf::Rect& rect) {
    if (!app.active) return std::nullopt;
    const auto kind = copy_placement_kind(field);
    if (!kind) {
        set_error_status(app, "this kind of field cannot be copied");
        return std::nullopt;
    }
    const bool radio = *kind == static_cast<std::uint8_t>(core::forms::PlacementKind::RadioButton);
    auto made = apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<core::pdf::ObjectId> {
        // Read before the new field is created, so the settings are those of the source as it
        // stood.
        auto properties = core::forms::read_field_properties(pdf, field);
        // A radio button's copy is made under the group's name and so joins it; the others
        // take a name of their own that the form model makes unique.
        auto id = core::forms::create_field(pdf, field.page, rect, static_cast<core::forms::PlacementKind>(*kind),
                                            radio ? field.name : std::string());
        // A radio button's copy is finished here: the settings are not applied to it, nor is it
        // given another name.
        if (!id || radio) return id;
        std::optional<core::forms::FormField> copy;
        // create_field gives back only the widget's id, while the property calls need the whole
        // field, so the list is read again to find it.
        for (auto& candidate : core::forms::read_fields(pdf))
            if (candidate.widget == *id) copy = std::move(candidate);
        if (!copy) return std::unexpected(core::pdf::CoreError::internal("the copy could not be created"));
        // The settings carry the source's name. Putting the copy's own name in their place keeps
        // the last step from renaming the copy to match its source.
        properties.name = core::forms::read_field_properties(pdf, *copy).name;
        // An error here fails the whole edit, so no half-configured copy remains in the document.
        if (auto applied = core::forms::apply_field_properties(pdf, *copy, properties); !applied)
            return std::unexpected(applied.error());
        return id;
    });
    if (made) app.field_properties.reset();
    return made;
}

// Builds two lists for the page: widgets holds all its fields as read, order the same without the
// moved one. Fields on other pages are skipped and keep their order.
bool apply_edit_field_tab_order(App& app, const core::forms::FormField& field, std::size_t target) {
    const bool done = apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        std::vector<core::pdf::ObjectId> widgets, order;
        for (const auto& f : core::forms::read_fields(pdf)) {
            if (f.page != field.page) continue;
            widgets.push_back(f.widget);
            if (f.widget != field.widget) order.push_back(f.widget);
        }
        // The target counts positions with the field already taken out. Moving A in A, B, C to
        // target 2 inserts it after B, C and gives B, C, A. A target of 9 is cut to 2, which keeps
        // the iterator in range and means the end.
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(std::min(target, order.size())), field.widget);
        return core::forms::write_tab_order(pdf, field.page, widgets, order);
    }).has_value();
    if (done) app.field_properties.reset();
    return done;
}

// Works on the document passed in rather than on app.active. The answer is whether the edit went
// through, and after a failure the settings panel's state is kept.
bool apply_edit_move_field(App& app, view::Document& doc, const core::forms::FormField& field,
                           const core::pdf::Rect& rect) {
    const bool done = apply_edit_to(doc, app.status, app.clock, [&](core::pdf::PdfDocument& pdf) {
        return core::forms::move_field(pdf, field, rect.x0, rect.y0, rect.x1, rect.y1);
    }, app.edit_policy).has_value();
    if (done) app.field_properties.reset();
    return done;
}

}  // namespace ui::editing
