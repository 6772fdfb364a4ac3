/*
 * Carries out what the user asks of documents as files: saving, opening, closing, quitting,
 * exporting, and changing properties and protection. Where an answer is needed, the function puts
 * a question in app.dialog() or shows a file dialog and returns, and a later call goes on from
 * there. Property and metadata changes edit the PDF at once through apply_edit, while protection
 * changes only set state on the document for the next save. request_file_action commits open
 * editors and holds back closing or quitting while the active document is modified;
 * run_file_action then does the work.
 */
#include "ui/files/files.hpp"

#include "ui/app.hpp"
#include "ui/canvas/field_editor.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/dialogs/export.hpp"
#include "ui/dialogs/properties.hpp"
#include "ui/dialogs/protect.hpp"
#include "ui/jobs/open.hpp"
#include "ui/native/dialog.hpp"
#include "ui/saving.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/editing/commit.hpp"
#include "ui/editing/form_commands.hpp"

namespace ui::files {

std::optional<std::filesystem::path> dialog_folder(const App& app) {
    // A path such as docs/a.pdf gives docs, while a.pdf alone has no parent and takes the next
    // line; a document without a path falls through to the last used folder.
    if (app.active && app.active->path && app.active->path->has_parent_path()) return app.active->path->parent_path();
    if (app.active && app.active->path) return std::filesystem::current_path();  // named bare on the command line
    return app.last_folder;
}

namespace {

void no_dialog_available(App& app) {
    if (app.file_dialogs && app.file_dialogs->is_open()) return;  // the open one answers first
    set_error_status(app, "No file dialog could be shown: install zenity to choose files.");
}

// Passwords of a protection that is replaced or dropped are overwritten, not left in memory.
void forget_protection(view::Document& doc) {
    if (!doc.protection) return;
    dialogs::wipe(doc.protection->user_password);
    dialogs::wipe(doc.protection->owner_password);
    doc.protection.reset();
}

}  // namespace

void set_protection(App& app, core::pdf::Protection protection) {
    if (app.active) {
        // Comes before the assignment below, which would replace the old passwords without
        // overwriting them.
        forget_protection(*app.active);
        app.active->protection = std::move(protection);
        app.active->modified = true;
    }
    set_status(app, "Protection is applied when you save the document.");
}

void apply_edit_set_properties(App& app, const std::array<std::pair<std::string, std::string>, 4>& entries) {
    if (!app.active) return;
    // The entries are matched by position here but written by key below, so they must arrive in
    // the order of the first four members of PropertiesOptions.
    dialogs::PropertiesOptions now{entries[0].second, entries[1].second, entries[2].second, entries[3].second, {}};
    if (!dialogs::properties_changed(now, *app.active)) return;
    apply_edit(app, [&](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        // An emptied field is written as an empty text, so the entry stays and reads as cleared.
        for (const auto& [key, text] : entries)
            if (auto set = core::pdf::set_info_entry(pdf, key, std::string_view(text)); !set) return set;
        return {};
    });
}

void apply_edit_remove_metadata(App& app, bool agreed) {
    if (!app.active) return;
    // Nothing has been changed when the question goes up; a second call with `agreed` set passes
    // this point.
    if (app.active->signed_file && !agreed) {
        app.dialog() = dialogs::RemoveMetadataSignedDialog{};
        return;
    }
    auto done = apply_edit(app, [](core::pdf::PdfDocument& pdf) -> core::pdf::CoreResult<void> {
        core::pdf::strip_metadata(pdf);
        return {};
    });
    if (!done) return;
    // Dropped only after the edit succeeded, so a failed edit leaves the way the next save is
    // written as it was.
    app.active->opened_bytes = nullptr;
    set_status(app, "Metadata removed.");
}

void open_properties(App& app) {
    if (app.active) app.dialog() = dialogs::document_facts(*app.active);
}

namespace {

// A file opened without its permissions password keeps its protection: changing it first
// asks for that password. True when the change may go ahead now.
bool protection_unlocked(App& app, dialogs::PasswordPurpose purpose) {
    // app.active must be set; both callers test it before the call.
    view::Document& doc = *app.active;
    // The password is asked for only when both are present: with either one missing the change
    // goes ahead.
    if (!doc.restrictions || !doc.kept_encryption) return true;
    dialogs::PasswordDialog ask;
    ask.path = doc.path.value_or(std::filesystem::path(doc.name));
    ask.bytes = doc.kept_encryption->bytes;
    ask.purpose = purpose;
    app.dialog() = std::move(ask);
    // The caller stops on false, and unlock_protection runs the same command again once the
    // password is known.
    return false;
}

}  // namespace

void change_protection(App& app) {
    if (!app.active || !protection_unlocked(app, dialogs::PasswordPurpose::ChangeProtection)) return;
    app.dialog() = dialogs::protect_options_for(app.active->protection);
}

void unlock_protection(App& app, const dialogs::UnlockProtection& unlock) {
    if (!app.active || !app.active->kept_encryption) return;
    // Must come before the calls below: with the restrictions still set, protection_unlocked would
    // ask for the password again.
    app.active->restrictions.reset();
    // Later saves copy the protection with the password that may change it.
    dialogs::wipe(app.active->kept_encryption->password);
    app.active->kept_encryption->password = unlock.password;
    if (unlock.purpose == dialogs::PasswordPurpose::RemoveProtection) {
        remove_protection(app);
    } else {
        set_status(app, "The permissions password was accepted: the document's restrictions are lifted.");
        change_protection(app);
    }
}

void remove_protection(App& app) {
    // There is something to remove if a protection is pending or if the one from the opened file
    // is still kept.
    if (!app.active || (!app.active->protection && !app.active->kept_encryption)) return;
    if (!protection_unlocked(app, dialogs::PasswordPurpose::RemoveProtection)) return;
    forget_protection(*app.active);
    if (app.active->kept_encryption) {
        dialogs::wipe(app.active->kept_encryption->password);
        app.active->kept_encryption.reset();
        // An update would stay encrypted: without its protection the file is written anew.
        app.active->opened_bytes = nullptr;
    }
    app.active->modified = true;
    set_status(app, "Protection will be removed when you save.");
}

// False covers a failure as well as a question or save dialog still waiting for its answer, so it
// is not an error by itself. True also comes back when write_document succeeded with nothing to
// write.
bool save_document(App& app, std::optional<std::filesystem::path> target, bool confirmed, bool overwrite) {
    if (!app.active) return false;
    // What was typed in a form test is never saved; when it cannot be taken out, nothing is.
    const bool preview_closed = app.form_test.has_value();
    // The flag is taken before this call because the message at the end still needs it after the
    // test has ended.
    if (preview_closed && !editing::leave_form_test(app, true)) return false;
    // The value being typed belongs in the file that is written.
    if (!editing::commit_open_editors(app)) return false;
    view::Document& doc = *app.active;
    if (!target) target = doc.path;
    if (!target) {
        save_document_as(app);
        return false;
    }
    // Runs before plan_save, whose plan says whether this save would end signatures.
    view::check_signatures(doc);
    if (doc.tree_reopen) {
        set_error_status(app, std::string(view::kStillOpening));
        return false;
    }
    SavePlan plan = plan_save(doc);
    // The dialog carries the target along, so that the answer can go on with the same file.
    if (plan.ends_signatures && !confirmed) {
        app.dialog() = dialogs::SignaturesEndDialog{*target, std::nullopt};
        return false;
    }
    auto written = write_document(doc, plan, *target, overwrite);
    // Tested before the general error below, which would otherwise report a changed file as a
    // failed save instead of asking.
    if (!written && written.error().kind == core::pdf::CoreErrorKind::Changed) {
        app.dialog() = dialogs::ChangedFileDialog{*target, written.error().text, std::nullopt};
        return false;
    }
    if (!written) {
        set_error_status(app, save_failed_text(written.error()));
        return false;
    }
    // Only errors and open questions return earlier, so the target joins the recent files even
    // when nothing had to be written.
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    add_recent_file(app.settings, app.settings_file, *target, now.count());
    set_status_text(app, preview_closed ? "Preview closed: the test entries were not saved."
                         : *written     ? saved_notice(plan)
                                        : kNothingToSave);
    return true;
}

void run_file_action(App& app, const FileAction& action) {
    if (std::holds_alternative<OpenFileDialogAction>(action)) {
        if (!app.file_dialogs || !app.file_dialogs->show_open(native::open_filters(), dialog_folder(app)))
            no_dialog_available(app);
    } else if (auto* open = std::get_if<OpenPathAction>(&action)) {
        jobs::open_file_by_kind(app, open->path);
    } else if (std::holds_alternative<NewBlankAction>(action)) {
        // New and Close are refused while a job runs; opening and quitting are not tested for it
        // here.
        if (app.job) {
            set_status_text(app, tabs::kWaitForTask);
            return;
        }
        // A new document has no file yet, so it is marked modified, and closing it through
        // request_file_action asks about saving.
        if (tabs::install_document(app, core::pdf::new_pdf(), std::nullopt, false, nullptr)) app.active->modified = true;
    } else if (std::holds_alternative<CloseDocumentAction>(action)) {
        if (app.job) {
            set_status_text(app, tabs::kWaitForTask);
            return;
        }
        tabs::close_document(app);
        if (app.parked.empty()) {
            app.active_tab = 0;
            return;
        }
        // The parked list leaves out the active tab, so the closed tab's position now names its
        // right neighbour. With three tabs and active_tab 1, parked[1] is the third tab and takes
        // its place; with active_tab 2, min(2, 1) gives 1, the left neighbour.
        std::size_t i = std::min(app.active_tab, app.parked.size() - 1);
        // Moved out before the erase, which destroys or shifts the element in the list.
        tabs::ParkedTab tab = std::move(app.parked[i]);
        app.parked.erase(app.parked.begin() + static_cast<std::ptrdiff_t>(i));
        app.active_tab = i;
        tabs::restore_parked_tab(app, std::move(tab));
    } else if (std::holds_alternative<QuitAction>(action)) {
        // Only parked tabs are searched; request_file_action asks about the active document before
        // it calls this.
        auto modified = std::find_if(app.parked.begin(), app.parked.end(),
                                     [](const tabs::ParkedTab& t) { return t.document.modified; });
        if (modified == app.parked.end()) {
            app.close_allowed = true;
            app.close_window = true;
            return;
        }
        auto i = static_cast<std::size_t>(modified - app.parked.begin());
        // Turns a parked position into a tab position by stepping over the active tab: with
        // active_tab 1, parked 0 stays 0 and parked 1 becomes 2.
        tabs::switch_tab(app, i >= app.active_tab ? i + 1 : i);
        // The question keeps the quit action, so that quitting can go on after the answer.
        app.dialog() = dialogs::SaveChangesDialog{action};
    }
}

void request_file_action(App& app, const FileAction& action) {
    // An open editor is committed first (as before a save, a tab switch and the window's close
    // request), so that the value typed is in the document that is closed or left; a refused
    // value keeps its editor open and the action waits.
    if (!editing::commit_open_editors(app)) return;
    bool held = std::holds_alternative<CloseDocumentAction>(action) || std::holds_alternative<QuitAction>(action);
    if (held && app.active && app.active->modified) {
        app.dialog() = dialogs::SaveChangesDialog{action};
        return;
    }
    // Quitting gets here with an unmodified active document too, and the parked ones are then
    // looked at.
    run_file_action(app, action);
}

void save_document_as(App& app) {
    if (!app.active) return;
    if (!editing::commit_open_editors(app)) return;
    std::optional<std::filesystem::path> folder = dialog_folder(app);
    if (!app.file_dialogs || !app.file_dialogs->show_save(native::pdf_filter(), app.active->name, folder))
        no_dialog_available(app);
}

void ask_export_file(App& app, std::size_t target) {
    if (!app.active) {
        app.dialog() = dialogs::NoDialog{};
        return;
    }
    // The open dialog may be an export's own, so the target waiting for its answer must not be
    // changed.
    if (app.file_dialogs && app.file_dialogs->is_open()) return;
    const auto& row = dialogs::export_target(target);
    std::optional<std::filesystem::path> folder;
    // Unlike dialog_folder, this has no fallback: a bare file name or a document without a path
    // leaves the folder unset.
    if (app.active->path && app.active->path->has_parent_path()) folder = app.active->path->parent_path();
    native::FileFilter filter{std::string(row.filter_name), {std::string(row.extension)}};
    if (!app.file_dialogs ||
        !app.file_dialogs->show_with(native::DialogPurpose::ExportTarget,
                                     native::zenity_save_arguments(
                                         filter, dialogs::export_suggested_name(app.active->name, target), folder))) {
        no_dialog_available(app);
        return;
    }
    // Set only once the dialog is shown, so a failed attempt leaves no new target waiting.
    app.export_target_waiting = target;
}

}  // namespace ui::files
