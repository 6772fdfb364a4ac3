/*
 * Turns typed or ticked input into document edits. Field input passes a check of its text, then
 * run_form_action compares it with the field as stored in the current bytes and hands it to the
 * overload that runs the form's scripts; password text is held in doc.password_values instead.
 * Paragraph text goes to the rewrite edit. An editor is taken out of the App before its commit and
 * put back when the commit returns false, so a caller must stop on false.
 */
#include "ui/editing/commit.hpp"

#include "core/formscript/fields.hpp"
#include "ui/app.hpp"
#include "ui/editing/form_actions.hpp"
#include "ui/editing/rewrite.hpp"

namespace ui::editing {

using view::Document;
using view::FieldEditor;
using view::FieldInputAction;
using view::FieldRefusal;
using view::FieldValue;
using view::FormField;
using view::generation_number;
using view::object_number;
using view::ParagraphEditor;
using view::Press;
using view::SetChecked;
using view::SetText;

namespace k = core::forms::kind;

// Unchanged text returns true before any check or script runs, so clicking into a field and out
// again adds no undo step. SetText selects the FieldInputAction overload below, not the one taking
// a FormActionRequest.
bool commit_field_text(App& app, Document& doc, const FieldEditor& editor) {
    if (editor.text == editor.field.value) return true;
    auto checked = view::check_field_input(editor.field.format, editor.text);
    if (const auto* refusal = std::get_if<FieldRefusal>(&checked)) {
        set_error_status(app, refusal->message);
        return false;
    }
    return run_form_action(app, doc, editor.field, SetText{std::get<FieldValue>(checked).text});
}

bool run_form_action(App& app, Document& doc, FormField field, FieldInputAction action) {
    // The list read from the current bytes has the field as the file holds it now.
    std::optional<FormField> stored = view::field_by_widget(doc, object_number(field), generation_number(field));
    // The caller's copy may predate other edits, and the tests on value and checked below need the
    // stored state. If the widget is not found, the caller's copy is used.
    if (stored) field = *stored;
    auto edit = [&](auto change) {
        return apply_edit_to(doc, app.status, app.clock, change, needing(app.edit_policy, Permission::FillForms))
            .has_value();
    };
    if (const auto* set = std::get_if<SetText>(&action)) {
        const auto* text = std::get_if<k::Text>(&field.kind);
        if (!text && !std::holds_alternative<k::Choice>(field.kind)) {
            set_error_status(app, core::pdf::core_error_text(core::forms::field_takes_no_text()));
            return false;
        }
        if (text && text->password) {
            // Kept in memory only. A value the file brought along is taken out of it: the
            // file keeps neither the value nor its dots.
            doc.password_values[field.field] = set->text;
            // With no value in the file there is nothing to take out, so no edit runs.
            if (field.value.empty()) return true;
            return edit([&](core::pdf::PdfDocument& pdf) {
                return core::formscript::store_field_value(pdf, field, "", std::nullopt);
            });
        }
        return run_form_action(app, doc, field, FormActionRequest{core::formscript::CommitAction{set->text}});
    }
    if (const auto* set = std::get_if<SetChecked>(&action)) {
        if (!std::holds_alternative<k::CheckBox>(field.kind) && !std::holds_alternative<k::RadioButton>(field.kind)) {
            set_error_status(app, core::pdf::core_error_text(core::forms::field_is_no_toggle()));
            return false;
        }
        if (field.checked == set->on) return true;
        return run_form_action(app, doc, field, FormActionRequest{core::formscript::ToggleAction{set->on}});
    }
    return run_form_action(app, doc, field, FormActionRequest{core::formscript::ClickAction{}});
}

bool commit_paragraph_editor(App& app, Document& doc) {
    if (!app.paragraph_editor) return true;
    // Leaving the Edit text mode has dropped it already, whether the pages were drawn since.
    if (app.tool_mode != ToolMode::EditText) {
        app.paragraph_editor.reset();
        return true;
    }
    // Moving out of the optional leaves it engaged, so the reset is what closes the editor. The
    // failure paths below move the same object back, typed text included.
    ParagraphEditor editor = std::move(*app.paragraph_editor);
    app.paragraph_editor.reset();
    if (editor.text == editor.paragraph.text) return true;
    // Said before it is applied; committing again applies it as it is.
    if (!editor.overflow_accepted &&
        rewrite_overflows(doc, editor.page, editor.paragraph, editor.paragraphs, editor.text).value_or(false)) {
        // The flag makes the next commit skip the overflow test. A test that gives no answer
        // counts as fitting, through value_or(false), and never gets here.
        editor.notice = std::string(kRewriteTooLong);
        editor.overflow_accepted = true;
        editor.take_focus = true;
        app.paragraph_editor = std::move(editor);
        return false;
    }
    auto outcome = apply_edit_rewrite_paragraph(app, doc, editor.page, editor.paragraph, editor.paragraphs,
                                                editor.text);
    if (!outcome) {
        editor.take_focus = true;
        app.paragraph_editor = std::move(editor);
        return false;
    }
    // The rewrite is already applied here: the error flag decides how the notice is shown, not the
    // result.
    auto [text, error] = view::rewrite_notice(*outcome);
    if (error)
        set_error_status(app, std::move(text));
    else
        set_status(app, std::move(text));
    return true;
}

// The field goes first, and a refusal leaves the paragraph editor untouched. Without an active
// document nothing is committed and the answer is true.
bool commit_open_editors(App& app) {
    if (app.field_editor && app.active) {
        FieldEditor editor = std::move(*app.field_editor);
        app.field_editor.reset();
        if (!commit_field_text(app, *app.active, editor)) {
            editor.take_focus = true;
            app.field_editor = std::move(editor);
            return false;
        }
    }
    return !app.active || commit_paragraph_editor(app, *app.active);
}

}  // namespace ui::editing
