/*
 * Turns the answer of a confirmed dialog into calls on the file, page, job, toolbar, signing and
 * canvas code, and takes out a dialog whose action the active document's permissions deny. The
 * frame update calls the permission check when the kind of dialog in the slot has changed, then
 * draws the dialog and hands over its answer in the same frame. Both functions work on the App's
 * single dialog slot. An action that has to wait for a further answer is stored in the dialog
 * found there, or in `after_save_as` while a file is being chosen.
 */
#include "ui/frame/dialog_requests.hpp"

#include "ui/app.hpp"
#include "ui/canvas/comments.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/canvas/marks.hpp"
#include "ui/editing/commit.hpp"
#include "ui/files/files.hpp"
#include "ui/jobs/ocr_job.hpp"
#include "ui/jobs/reduce_job.hpp"
#include "ui/native/dialog.hpp"
#include "ui/pages/pages.hpp"
#include "ui/signing/flow.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/toolbar/redaction.hpp"
#include "ui/toolbar/toolbar.hpp"

#include <utility>
#include <variant>

namespace ui::frame {

namespace {

// What the action of each dialog needs; nothing for those that change no document, or that
// ask for their own password (protection) or only show.
std::optional<Permission> needed_by(const dialogs::Dialog& dialog) {
    // The cast gives std::visit the variant that Dialog derives from, as a reference, so no dialog
    // is copied.
    return std::visit([](const auto& d) -> std::optional<Permission> {
        using D = std::decay_t<decltype(d)>;
        // A kind not listed here falls through to the last branch and needs no permission, so a
        // new dialog that changes the document has to be added. MergeOptions depends on its state:
        // with `document_open` true it needs Assemble, with false nothing.
        if constexpr (std::is_same_v<D, dialogs::NoteDialog> || std::is_same_v<D, dialogs::TextBoxDialog> ||
                      std::is_same_v<D, dialogs::LinkDialog>)
            return Permission::Annotate;
        else if constexpr (std::is_same_v<D, dialogs::MergeOptions>)
            return d.document_open ? std::optional(Permission::Assemble) : std::nullopt;
        else if constexpr (std::is_same_v<D, dialogs::ChoiceDialog>)
            return Permission::FillForms;
        else if constexpr (std::is_same_v<D, dialogs::TextRecognitionDialog> || std::is_same_v<D, dialogs::ReduceSizeOptions> ||
                           std::is_same_v<D, dialogs::ApplyRedactionsDialog> || std::is_same_v<D, dialogs::TextLineDialog> ||
                           std::is_same_v<D, dialogs::WatermarkDialog> || std::is_same_v<D, dialogs::HeaderFooterDialog> ||
                           std::is_same_v<D, dialogs::BatesDialog>)
            return Permission::Modify;
        else
            return std::nullopt;
    }, static_cast<const dialogs::Dialog::variant&>(dialog));
}

}  // namespace

// Returns false and leaves the slot alone when no document is active, when the dialog needs no
// permission, or when `denied` gives no notice. On true the slot already holds NoDialog, so the
// caller draws no dialog of the refused kind in that frame.
bool refuse_denied_dialog(App& app) {
    if (!app.active) return false;
    const auto need = needed_by(app.dialog());
    if (!need) return false;
    const auto notice = denied(*app.active, *need);
    if (!notice) return false;
    app.dialog() = dialogs::NoDialog{};
    set_error_status(app, std::string(*notice));
    return true;
}

// The request is taken by value, so the branches may move its parts out. It holds one alternative
// at a time, so at most one branch runs.
void run_dialog_request(App& app, dialogs::DialogRequest request) {
    if (auto* unlock = std::get_if<dialogs::UnlockProtection>(&request)) {
        files::unlock_protection(app, *unlock);
    } else if (auto* install = std::get_if<dialogs::InstallDocument>(&request)) {
        // An encrypted file never keeps its bytes as opened, so none are handed on.
        if (tabs::install_document(app, std::move(install->opened), install->path, true, nullptr))
            app.active->on_disk = install->identity;
    } else if (auto* save = std::get_if<dialogs::SaveThenRun>(&request)) {
        // Read before the save, so that it tells whether the document had a path beforehand,
        // whatever saving does to it.
        const bool untitled = app.active && !app.active->path;
        // The action runs at once only after a save that succeeded. Otherwise it is kept where a
        // question is still open: in the signatures dialog, in the changed-file dialog, or for the
        // file to be chosen. With none of these open it is dropped, and the document stays as it
        // is.
        if (files::save_document(app)) {
            files::run_file_action(app, save->action);
        } else if (auto* ask = std::get_if<dialogs::SignaturesEndDialog>(&app.dialog())) {
            ask->then = save->action;  // the action waits for that answer too
        } else if (auto* changed = std::get_if<dialogs::ChangedFileDialog>(&app.dialog())) {
            changed->then = save->action;
        } else if (untitled && app.file_dialogs && app.file_dialogs->is_open()) {
            app.after_save_as = save->action;  // and this one for the file to be chosen
        }
    } else if (auto* discard = std::get_if<dialogs::DiscardThenRun>(&request)) {
        // Only the active document's flag is cleared. Parked tabs keep theirs, so the frame update
        // still counts their changes when the window is to close.
        if (app.active) app.active->modified = false;
        files::run_file_action(app, discard->action);
    } else if (auto* error = std::get_if<dialogs::ShowError>(&request)) {
        set_error_status(app, std::move(error->text));
    } else if (auto* anyway = std::get_if<dialogs::SaveAnyway>(&request)) {
        // A save that does not go through may leave a ChangedFileDialog in the slot; the waiting
        // action moves into it, so that it is not lost between the two questions.
        if (files::save_document(app, anyway->target, true) && anyway->then) files::run_file_action(app, *anyway->then);
        else if (auto* changed = std::get_if<dialogs::ChangedFileDialog>(&app.dialog())) changed->then = anyway->then;
    } else if (auto* overwrite = std::get_if<dialogs::OverwriteChanged>(&request)) {
        if (files::save_document(app, overwrite->target, true, true) && overwrite->then)
            files::run_file_action(app, *overwrite->then);
    } else if (auto* copy = std::get_if<dialogs::SaveCopyInstead>(&request)) {
        files::save_document_as(app);
        // Kept only while the file dialog is open, so that no action stays behind to run after
        // some later, unrelated save.
        if (copy->then && app.file_dialogs && app.file_dialogs->is_open()) app.after_save_as = copy->then;
    } else if (auto* merge = std::get_if<dialogs::MergeRequest>(&request)) {
        pages::merge_files(app, merge->files);
    } else if (auto* split = std::get_if<dialogs::SplitRequest>(&request)) {
        pages::split_document(app, split->options);
    } else if (std::holds_alternative<dialogs::PickMergeFiles>(request) && app.file_dialogs) {
        // The chosen files are not known here: the dialog's answer is picked up in a later frame
        // by `receive_dialog_answer`.
        app.file_dialogs->show_with(native::DialogPurpose::MergeFiles,
                                    native::zenity_open_many_arguments(native::pdf_filter()));
    } else if (std::holds_alternative<dialogs::PickSplitFolder>(request) && app.file_dialogs) {
        app.file_dialogs->show_with(native::DialogPurpose::SplitFolder, native::zenity_folder_arguments());
    } else if (auto* agreed = std::get_if<dialogs::ReplaceAgreed>(&request)) {
        // The final true sets these calls apart from the plain SplitRequest above, which leaves
        // that argument at its default.
        if (agreed->dialog.split) pages::split_document(app, *agreed->dialog.split, true);
        if (agreed->dialog.extract)
            pages::extract_pages_to(app, agreed->dialog.extract->path, agreed->dialog.extract->pages, true);
    } else if (auto* ocr = std::get_if<dialogs::StartTextRecognition>(&request)) {
        auto job = jobs::start_ocr(app, std::move(ocr->pages), std::move(ocr->language), ocr->skip_pages_with_text);
        // The previous job is dropped even when no new one started. `app.job` is then empty, and
        // the shortcuts and queued files that wait for a job go on.
        app.job.reset();
        if (job) app.job = std::move(*job);
    } else if (auto* properties = std::get_if<dialogs::SetProperties>(&request)) {
        files::apply_edit_set_properties(app, properties->entries);
    } else if (auto* remove = std::get_if<dialogs::RemoveMetadata>(&request)) {
        files::apply_edit_remove_metadata(app, remove->agreed);
    } else if (auto* exporting = std::get_if<dialogs::StartExport>(&request)) {
        files::ask_export_file(app, exporting->choice.target);
    } else if (auto* reduce = std::get_if<dialogs::StartReduceSize>(&request)) {
        jobs::start_reduce_size(app, reduce->level);
    } else if (auto* choice = std::get_if<dialogs::SetFieldChoice>(&request)) {
        if (app.active) editing::run_form_action(app, *app.active, std::move(choice->field), view::SetText{choice->value});
    } else if (std::holds_alternative<dialogs::ApplyRedactions>(request)) {
        toolbar::apply_redactions(app);
    } else if (std::holds_alternative<dialogs::SaveRedactionReport>(request)) {
        toolbar::save_redaction_report(app);
    } else if (std::holds_alternative<dialogs::RemoveRedactionRecord>(request)) {
        toolbar::remove_redaction_record(app);
    } else if (auto* protect = std::get_if<dialogs::SetProtection>(&request)) {
        files::set_protection(app, std::move(protect->protection));
    } else if (!signing::run_signing_request(app, request) && !canvas::run_mark_request(app, request)) {
        // Signing is asked first, then marks, and the first to return true ends the search;
        // comments get what is left. A new kind of request needs a branch above or handling in one
        // of these three.
        canvas::run_comment_request(app, request);
    }
}

}  // namespace ui::frame
