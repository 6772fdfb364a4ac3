// Committing what is being typed: the field's input handed to the form, the open editors
// committed before the document is saved, closed or left.
#pragma once

#include "core/forms/forms.hpp"
#include "ui/view/fields.hpp"
#include "ui/view/view.hpp"

namespace ui {
struct App;
}

namespace ui::editing {

// Hands a field's input to the form and applies it to the document as one undoable edit. True
// when the input was taken. A password field's text stays in memory only: the file keeps no
// value and no appearance text of it.
// The field's own scripts (keystroke, validate, calculate, format, the button's actions) run
// through the form's script session.
bool run_form_action(App& app, view::Document& doc, core::forms::FormField field, view::FieldInputAction action);

// The open field editor's text handed on as its commit. True when nothing had to be refused.
bool commit_field_text(App& app, view::Document& doc, const view::FieldEditor& editor);

// Commits the open paragraph editor as leaving it would. False when the rewrite failed: the
// editor then stays open with the text typed.
bool commit_paragraph_editor(App& app, view::Document& doc);

// Commits the open field and paragraph editors as leaving them would, before the document is saved, closed or
// left. False when the typed value was refused (by its check or by the form): the editor then
// stays open with the reason in the status line, and the caller goes no further.
bool commit_open_editors(App& app);

}  // namespace ui::editing
