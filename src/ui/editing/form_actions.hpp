// A user's action on a form field (a committed value, a toggled box, a clicked button) run
// with the form's scripts and applied as one undoable change, with the form's messages and
// requests shown in the status line. Nothing a form asks for is sent, mailed or opened.
#pragma once

#include "core/forms/forms.hpp"
#include "core/formscript/runner.hpp"
#include "ui/view/view.hpp"

#include <string>
#include <string_view>

namespace ui {
struct App;
}

namespace ui::editing {

using view::Document;

using FormActionRequest = core::formscript::FormAction;

inline constexpr std::string_view kScriptsStopped =
    "The scripts of this form stopped unexpectedly. Your last change may not have been applied.";

// True when the scripts ran, their changes were applied and the form accepted them.
bool run_form_action(App& app, Document& doc, const core::forms::FormField& field, const FormActionRequest& request);

// The status-line text a request gives; empty for those that only move the view or print.
std::string request_notice(const core::formscript::ViewerRequest& request);

}  // namespace ui::editing
