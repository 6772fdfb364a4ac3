/*
 * Runs one user action through the form's scripts inside a single edit, then settles what the user
 * sees. The scripts work on the model within apply_edit_to, which has committed their changes by
 * the time the outcome is read; a refused value or an idle click is therefore taken back with the
 * snapshot saved beforehand. Notices follow in a fixed order, script problems, a failed rewind,
 * form messages, then requests, and each replaces the one before. The script session lives in the
 * document and is shared by successive actions.
 */
#include "ui/editing/form_actions.hpp"

#include "core/formscript/sources.hpp"
#include "ui/app.hpp"

#include <algorithm>

namespace ui::editing {

using view::Document;
using view::Snapshot;
using view::rewind_to_snapshot;

namespace {

using core::formscript::ViewerRequest;

// Runs inside the edit, before the session is touched, so a mismatch becomes an ordinary edit
// error. A click passes for every kind of field.
core::pdf::CoreResult<void> check_kind(const core::forms::FormField& field, const FormActionRequest& request) {
    using namespace core::forms;
    if (std::holds_alternative<core::formscript::CommitAction>(request) &&
        !std::holds_alternative<kind::Text>(field.kind) && !std::holds_alternative<kind::Choice>(field.kind))
        return std::unexpected(field_takes_no_text());
    if (std::holds_alternative<core::formscript::ToggleAction>(request) &&
        !std::holds_alternative<kind::CheckBox>(field.kind) && !std::holds_alternative<kind::RadioButton>(field.kind))
        return std::unexpected(field_is_no_toggle());
    return {};
}

void go_to(App& app, std::uint64_t page) {
    app.current_page = page;
    app.scroll_request = ScrollRequest{page, 0};
}

void carry_out(App& app, const ViewerRequest& request) {
    const std::uint64_t pages = app.active ? app.active->pages.size() : 0;
    const std::uint64_t last = pages == 0 ? 0 : pages - 1;
    if (auto notice = request_notice(request); !notice.empty()) {
        set_status(app, std::move(notice));
        return;
    }
    const bool print = request.kind == ViewerRequest::Kind::Print ||
                       (request.kind == ViewerRequest::Kind::NamedAction && request.text == "Print");
    // Printing is only counted here, and before the page check, so it does not depend on the page
    // count.
    if (print) {
        ++app.prints_requested;
        return;
    }
    if (pages == 0) return;
    if (request.kind == ViewerRequest::Kind::GoToPage) go_to(app, std::min<std::uint64_t>(request.page, last));
    if (request.kind != ViewerRequest::Kind::NamedAction) return;
    if (request.text == "FirstPage") go_to(app, 0);
    if (request.text == "LastPage") go_to(app, last);
    // Pages count from 0. With 10 pages last is 9, so NextPage on page 9 gives min(10, 9) and
    // stays. PrevPage tests for 0 first because the unsigned subtraction would wrap to a huge
    // number, and min would then jump to the last page.
    if (request.text == "NextPage") go_to(app, std::min(app.current_page + 1, last));
    if (request.text == "PrevPage") go_to(app, app.current_page == 0 ? 0 : std::min(app.current_page - 1, last));
}

}  // namespace

std::string request_notice(const ViewerRequest& request) {
    switch (request.kind) {
        case ViewerRequest::Kind::Submit:
            return "This form would send its contents to " + request.text +
                   ". Pelagrin PDF never sends documents anywhere: save the filled-in form and send it the way its "
                   "issuer asks.";
        case ViewerRequest::Kind::MailForm:
            return "This form wants to be sent by e-mail. Save it, then attach the file to an e-mail.";
        case ViewerRequest::Kind::OpenWebPage:
            return "This form wants to open a web page: " + request.text +
                   ". It was not opened; copy the address into your browser if you trust it.";
        default: return {};
    }
}

bool run_form_action(App& app, Document& doc, const core::forms::FormField& field, const FormActionRequest& request) {
    const Snapshot snapshot = doc.bytes;
    const bool modified = doc.modified;
    const bool click = std::holds_alternative<core::formscript::ClickAction>(request);
    // The session keeps its problems across actions, so the old count marks where the new ones
    // start: with 2 before and 3 after, only index 2 is shown.
    const std::size_t problems_before = doc.form_session ? doc.form_session->state.problems.size() : 0;
    auto outcome = apply_edit_to(
        doc, app.status, app.clock,
        [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<core::formscript::FormRunOutcome> {
            if (auto fits = check_kind(field, request); !fits) return std::unexpected(fits.error());
            if (!doc.form_session) doc.form_session = core::formscript::prepare_form_session(pdf);
            auto result = core::formscript::run_form_event(*doc.form_session, pdf, field, request);
            // Two layers of failure: an empty outer result gets the fixed notice about stopped
            // scripts, an inner error keeps its own text. Both leave as edit errors, so
            // apply_edit_to puts the model back.
            if (!result) return std::unexpected(core::pdf::CoreError::refused(std::string(kScriptsStopped)));
            if (!*result) return std::unexpected(result->error());
            // An XFA form carries its own copy of the field data, which would no longer match
            // after a new value or toggle. A click leaves it in place.
            if (!click && (*result)->accepted)
                if (auto dropped = core::formscript::remove_xfa(pdf); !dropped) return std::unexpected(dropped.error());
            return std::move(**result);
        },
        needing(app.edit_policy, Permission::FillForms));
    if (!outcome) return false;
    // New problems of the form's scripts come first, so that the form's own words replace them.
    if (doc.form_session && doc.form_session->state.problems.size() > problems_before) {
        std::string joined;
        for (std::size_t i = problems_before; i < doc.form_session->state.problems.size(); ++i)
            joined += (joined.empty() ? "" : "\n") + doc.form_session->state.problems[i];
        set_error_status(app, std::move(joined));
    }
    // A refused value, or a click that changed nothing at all, leaves no undo step behind.
    const bool unchanged = click && outcome->touched_widgets.empty() && !outcome->document_changed;
    // A refusal arrives as a value, not as an error, so the edit has gone through and must be
    // rewound. The saved modified flag goes back too, or a refused entry would leave the document
    // marked as changed.
    if (!outcome->accepted || unchanged)
        if (auto rewound = rewind_to_snapshot(doc, snapshot, modified); !rewound)
            set_error_status(app, "The form's change could not be taken back: " +
                                      core::pdf::core_error_text(rewound.error()));
    if (!outcome->messages.empty()) {
        std::string joined;
        for (const auto& message : outcome->messages) joined += (joined.empty() ? "" : "\n") + message;
        if (outcome->accepted)
            set_status(app, "The form says: " + joined);
        else
            set_error_status(app, "The form says: " + joined);
    }
    // Comes after any rewind, so go-to requests are clamped to the page count that remains. A
    // refused value does not hold the requests back.
    for (const auto& r : outcome->requests) carry_out(app, r);
    return outcome->accepted;
}

}  // namespace ui::editing
