/*
 * Turns the redaction marks of a document into a permanent change and handles the record and the
 * report that go with it. Applying takes the marks, has the engine produce new bytes and a new
 * model, and installs both as one undo step, or puts the marks back on failure. The report comes
 * later and needs the document saved: it is made from the file on disk, parked in the window's
 * redaction state while the file dialog is open, and written when the answer arrives. Results and
 * errors reach the user through the status notice.
 */
#include "ui/toolbar/redaction.hpp"

#include "core/audit/apply.hpp"
#include "core/audit/report.hpp"
#include "core/pdf/save.hpp"
#include "ui/app.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/saving.hpp"
#include "ui/view/view.hpp"

#include <chrono>

namespace ui::toolbar {

namespace {

// Translates the view's marks into the engine's type one for one and in the same order; no marks
// give an empty list.
std::vector<core::redact::RedactionArea> engine_areas(const std::vector<view::RedactionArea>& marks) {
    std::vector<core::redact::RedactionArea> areas;
    areas.reserve(marks.size());
    for (const auto& m : marks) areas.push_back({m.rect, m.page});
    return areas;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool apply_redactions_to(view::Document& doc, std::optional<StatusNotice>& status, double clock, bool remove_metadata,
                         const std::string& by, const UndoLimits& limits) {
    // Checked before the marks are taken, so a refusal leaves them in place.
    if (auto notice = denied(doc, Permission::Modify)) {
        set_error_status(status, clock, std::string(*notice));
        return false;
    }
    // Taking the marks out here leaves the list already empty on success; the failure branch below
    // moves them back.
    std::vector<view::RedactionArea> marks = std::exchange(doc.redaction_marks, {});
    const auto areas = engine_areas(marks);
    core::audit::ApplyInput input;
    input.bytes_before = doc.bytes;
    input.marks = areas;
    input.remove_metadata = remove_metadata;
    input.by = by;
    input.now = unix_now();
    // Declared outside the try block so that the code after it can read the result, and started as
    // an error because an expected needs some content until the engine answers.
    core::pdf::CoreResult<core::audit::ApplyOutcome> outcome = std::unexpected(core::pdf::CoreError{});
    // An exception from either call becomes an ordinary error, so it goes through the same branch
    // that restores the marks.
    try {
        core::audit::describe_source(input, doc.path);
        outcome = core::audit::redact_and_check(input);
    } catch (...) {
        outcome = std::unexpected(core::pdf::CoreError::internal(std::string(kEditFailedUnexpectedly)));
    }
    if (!outcome) {
        // The engine worked on a copy: the document is as it was; only the marks come back.
        doc.redaction_marks = std::move(marks);
        set_error_status(status, clock, core::pdf::core_error_text(outcome.error()));
        return false;
    }
    // The old bytes must be saved before the new ones are installed below. Trimming comes after
    // the push so that this entry counts towards the limits too.
    doc.undo.push_back(doc.bytes);
    doc.redo.clear();
    trim_undo(doc.undo, limits);
    // Model and bytes come from the same outcome, so the model can be marked as current;
    // whole_pictures refuses to use a stale one.
    doc.pdf = std::move(outcome->document);
    doc.model_stale = false;
    view::install_document_bytes(doc, view::make_snapshot(std::move(outcome->bytes)));
    doc.modified = true;
    // The next save writes the whole file: an update appended to the file as opened would
    // keep the removed content in its earlier revision.
    doc.opened_bytes = nullptr;
    const std::string notice = core::audit::apply_notice(*outcome);
    // A failed check does not undo anything: the new bytes stay installed, the notice is shown as
    // an error and the function still returns true.
    if (outcome->passed)
        set_status(status, clock, notice);
    else
        set_error_status(status, clock, notice);
    return true;
}

// An empty list can also mean that the model is stale or the preview failed, not just that no
// picture is affected.
std::vector<std::uint64_t> whole_pictures(view::Document& doc) {
    if (doc.model_stale) return {};
    const auto areas = engine_areas(doc.redaction_marks);
    auto preview = core::redact::preview_redactions(doc.pdf, areas, true);
    if (!preview) return {};
    return preview->whole_pictures;
}

void apply_redactions(App& app) {
    if (!app.active) return;
    apply_redactions_to(*app.active, app.status, app.clock, app.redaction().remove_metadata, app.user_name, app.edit_policy.limits);
}

// Without an active document the dialog still opens, with no steps in it.
void open_redaction_record(App& app) {
    dialogs::RedactionRecordDialog dialog;
    if (app.active) dialog.steps = core::audit::read_redaction_record(app.active->pdf);
    app.dialog() = std::move(dialog);
}

void remove_redaction_record(App& app) {
    auto done = apply_edit(app, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        core::audit::remove_redaction_record(pdf);
        return {};
    });
    if (done) set_status(app, "The redaction record was taken out of the document.");
}

void save_redaction_report(App& app) {
    if (!app.active) return;
    const view::Document& doc = *app.active;
    // Unsaved changes would make the file on disk differ from what the user sees.
    if (!doc.path || doc.modified) {
        set_status(app,
                   "Save the document first. The report names the saved file and its fingerprint, so it can only be "
                   "made for a file on disk.");
        return;
    }
    auto made = core::audit::make_redaction_report(*doc.path);
    if (!made) {
        set_error_status(app, "The report could not be made: " + core::pdf::core_error_text(made.error()));
        return;
    }
    const bool ok = core::audit::verified(made->check);
    // Stored before the dialog is shown, because receive_report_answer picks it up from here. The
    // verdict travels with the bytes so that write_report can word its message.
    app.redaction().pending_report = PendingReport{std::move(made->bytes), ok};
    const std::string suggested = core::audit::report_file_name(*doc.path);
    // A bare name such as "a.pdf" has an empty parent path, and the dialog then gets no starting
    // folder.
    const auto folder = doc.path->parent_path();
    if (!app.file_dialogs ||
        !app.file_dialogs->show_with(native::DialogPurpose::SaveReport,
                                     native::zenity_save_arguments(native::pdf_filter(), suggested,
                                                                   folder.empty() ? std::nullopt
                                                                                  : std::optional(folder)))) {
        // With no dialog there will be no answer to collect the report, so it is dropped.
        app.redaction().pending_report.reset();
        set_error_status(app, std::string(native::kNoFileDialogText));
    }
}

void write_report(std::optional<StatusNotice>& status, double clock, const std::filesystem::path& target,
                  const PendingReport& report) {
    if (auto written = core::pdf::write_file_atomically(target, report.bytes); !written) {
        set_error_status(status, clock, "The report could not be saved: " + core::pdf::core_error_text(written.error()));
        return;
    }
    const auto file = target.filename();
    // A path ending in a separator has no file name; the message then shows the whole path.
    const std::string name = file.empty() ? target.string() : file.string();
    if (report.verified)
        set_status(status, clock,
                   "Report saved as " + name + ". The saved file was read again: nothing is left under the redacted areas.");
    else
        set_error_status(status, clock,
                         "Report saved as " + name + ", but the check of the saved file FAILED. See the report before you "
                         "pass the file on.");
}

bool receive_report_answer(App& app, const native::DialogAnswer& answer) {
    if (answer.purpose != native::DialogPurpose::SaveReport) return false;
    // The pending report is taken out whatever the answer, so cancelling, which brings no paths,
    // discards it. The answer still counts as handled.
    auto report = std::exchange(app.redaction().pending_report, std::nullopt);
    if (report && !answer.paths.empty()) write_report(app.status, app.clock, with_pdf_extension(answer.paths.front()), *report);
    return true;
}

}  // namespace ui::toolbar
