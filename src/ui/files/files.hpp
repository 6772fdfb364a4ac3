// What is done with the active document as a file: saving it (under its name or another),
// the file actions of the menus and the tab strip (open, new, close, quit), export's target
// file, and the document's properties and protection, which a save writes.
#pragma once

#include "core/pdf/save.hpp"
#include "ui/dialogs/dialogs.hpp"
#include "ui/file_actions.hpp"

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

namespace ui {
struct App;
}

namespace ui::files {

// Makes `protection` the active document's pending protection (the next save applies it) and
// marks it modified; says so either way.
void set_protection(App& app, core::pdf::Protection protection);

// Drops the pending protection, and the protection the file was opened with: the next save
// writes the document without a password.
void remove_protection(App& app);
// "Set password" / "Change password": the protection dialog, once the permissions password
// is known.
void change_protection(App& app);
// The permissions password was given: the restrictions go, then the protection is changed
// or removed as was asked.
void unlock_protection(App& app, const dialogs::UnlockProtection& unlock);

// Writes the four Info entries in one edit (an empty text removes its entry); no edit when
// none differs from the document.
void apply_edit_set_properties(App& app, const std::array<std::pair<std::string, std::string>, 4>& entries);

// Removes Info and XMP metadata. A signed file kept for incremental saves is asked about
// first, and is then rewritten in full: an update would keep the metadata in the earlier
// revision.
void apply_edit_remove_metadata(App& app, bool agreed);

// "Properties…": the dialog for the active document.
void open_properties(App& app);

// Saves the active document to `target` (its own path when none is given). A signed,
// encrypted file is only rewritten after the user agreed (`confirmed`); until then the
// question is put in the dialog slot and false comes back. True when the file was written.
// Without a target and a path, the save dialog is shown and the save happens in the frame
// that receives its answer. A file changed by another program since it was opened is only
// written over with `overwrite`; until then the question is put in the dialog slot.
bool save_document(App& app, std::optional<std::filesystem::path> target = std::nullopt, bool confirmed = false,
                   bool overwrite = false);

// Shows the save dialog for the active document; the answer saves it.
void save_document_as(App& app);
// Where "Open" and "Save as…" start: the active document's folder, else the one last used.
std::optional<std::filesystem::path> dialog_folder(const App& app);

// Runs the action at once.
void run_file_action(App& app, const FileAction& action);

// The rule for actions raised by the frame: Close and Quit wait behind "Save your changes?"
// while the active document is modified; the rest run at once.
void request_file_action(App& app, const FileAction& action);

// "Export…" in the Export dialog: the save dialog for the target's file, whose answer starts
// the export job; with no document open the dialog just closes.
void ask_export_file(App& app, std::size_t target);

}  // namespace ui::files
