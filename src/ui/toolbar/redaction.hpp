// What the Redact tool does to the active document: applying its marks for good, the record
// kept inside the document and the report about the saved file.
#pragma once

#include "core/audit/audit.hpp"
#include "ui/edit.hpp"
#include "ui/native/dialog.hpp"
#include "ui/toolbar/redaction_state.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui {
struct App;
}

namespace ui::toolbar {

// The apply step on one document: the marks go through the engine on a copy of the current
// bytes, are checked and recorded, and the result becomes one undoable edit. On any failure
// the document and its marks are as they were and the error is shown. True when applied.
bool apply_redactions_to(view::Document& doc, std::optional<StatusNotice>& status, double clock,
                         bool remove_metadata, const std::string& by, const UndoLimits& limits = {});
void apply_redactions(App& app);
// The pages (from 0, one entry a picture) of marked pictures that cannot be repainted and
// would go whole, for the confirmation to name before anything is applied.
std::vector<std::uint64_t> whole_pictures(view::Document& doc);

// "Record": the dialog with the steps of the active document's record.
void open_redaction_record(App& app);
// "Remove record from file", one undoable edit.
void remove_redaction_record(App& app);
// "Save report…": checks the saved file, makes the report and asks where it goes.
void save_redaction_report(App& app);
// The place chosen for a pending report; false for an answer meant for someone else.
bool receive_report_answer(App& app, const native::DialogAnswer& answer);
// Writes the report through a temporary file and a rename and says how it went.
void write_report(std::optional<StatusNotice>& status, double clock, const std::filesystem::path& target,
                  const PendingReport& report);

}  // namespace ui::toolbar
