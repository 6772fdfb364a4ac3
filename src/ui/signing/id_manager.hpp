// "Digital IDs": every ID of this run with who issued it and until when it is valid, and the
// form that adds one from a file or makes a self-made one. It removes nothing: the list only
// grows during a run.
#pragma once

#include "ui/dialogs/id_state.hpp"
#include "ui/native/dialog.hpp"
#include "ui/signing/id_dialog.hpp"
#include "ui/signing/ids.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ui {
struct App;
}

namespace ui::signing {

// The manager's record belongs to the dialogs; the Sign tool knows it by this name.
using dialogs::DigitalIdManagerState;

// Opens the manager over the window, listing the certificate database's IDs first.
void open_digital_id_manager(App& app);

// One frame of the manager in the App's slot; false when it is to close.
bool run_digital_id_manager(App& app);

// "Issued by X · valid until 5 Mar 2030 · from mara.p12", as a row shows it.
std::string digital_id_facts(const DigitalId& id, std::int64_t now);

// "Add this ID" with the file chosen: the index of the ID, or the sentence in red.
std::optional<std::size_t> add_id_from_file(App& app, DigitalIdDialogState& form);
// The save dialog's answer for a new self-made ID: saved, then added like a file.
std::optional<std::size_t> create_id_at(App& app, DigitalIdDialogState& form, const std::filesystem::path& chosen);

// Shows the system's save dialog for a new self-made ID, answered under DigitalIdSave; the
// sentence to show when there is none.
std::optional<std::string> ask_where_to_save_id(App& app, const DigitalIdDialogState& form);
// Shows the system's dialog for a digital-ID file, answered under DigitalIdFile; the sentence
// to show when there is none.
std::optional<std::string> ask_for_id_file(App& app);

// The file dialogs' answers for digital-ID files: the manager's form, or the chooser of the
// sign or send dialog open at the time; false for any other.
bool receive_id_answer(App& app, const native::DialogAnswer& answer);

}  // namespace ui::signing
