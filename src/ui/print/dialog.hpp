// The print dialog: the printer list and the chosen printer's abilities, each asked of a
// thread of its own, the printer's own settings sheet, the option rows, the page selection
// and the preview of each page on the chosen paper. "Print" hands one PrintSettings record
// to the "print" thread and the job to the App's job slot.
#pragma once

#include "core/threads/channel.hpp"
#include "platform/print/print.hpp"
#include "ui/dialogs/print_state.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ui {
struct App;
}
namespace ui::shell {
class Shell;
}

namespace ui::print {

// The dialog's record belongs to the dialogs; the print tool knows it by these names.
using dialogs::CapsReply;
using dialogs::PrintDialog;
using dialogs::PrintersReply;
using dialogs::SettingsSheet;

inline constexpr std::string_view NO_PRINTERS =
    "No printer is set up on this computer. Add one in the system's printer settings (CUPS).";

// Ctrl+P, the toolbar's and the ribbon's "Print": "Open a document first." without one;
// otherwise a fresh dialog whose "printers" thread is already asking.
void open_print_dialog(App& app);

// One frame of the dialog in the App's slot; false when it is to close.
bool print_dialog(App& app, shell::Shell& shell);

// The thread bodies.
void list_printers_thread(core::threads::Sender<PrintersReply> reply);
void printer_caps_thread(core::threads::Sender<CapsReply> reply, std::string printer,
                         std::optional<platform::print::PrinterSettings> saved);

// ---- The steps of a frame, apart from drawing ------------------------------------------------

// Takes the printer list when it has come. True while an answer is still awaited.
bool take_printer_list(PrintDialog& dialog);
// Takes the abilities when they have come; an answer for another printer is dropped. True
// while an answer is still awaited.
bool take_caps(PrintDialog& dialog);
// Asks for the selected printer's abilities when they were not asked for it yet and nothing
// is in flight. `start` runs the thread; false when it could not be started.
using CapsStarter = bool (*)(core::threads::Sender<CapsReply>, std::string, std::optional<platform::print::PrinterSettings>);
void request_caps(PrintDialog& dialog, CapsStarter start);
// A different printer was picked: its settings belong to the printer they were made for.
void printer_picked(PrintDialog& dialog, std::size_t index);

bool controls_enabled(const PrintDialog& dialog);
// The copies field's upper limit: 999 while pending, else the printer's, at most 999.
int copies_limit(const PrintDialog& dialog);
// Rows shown: "Two-sided" while pending or the printer can; "Colour" likewise. A hidden
// "Two-sided" resets the choice to "Off".
bool two_sided_shown(const PrintDialog& dialog);
bool colour_shown(const PrintDialog& dialog);
void apply_hidden_rows(PrintDialog& dialog);

// "Print 1 page", "Print N pages", or "Print" when the selection is an error.
std::string confirm_label(const std::variant<std::vector<std::size_t>, std::string>& selection);

// The status of a printer in green for "Ready", amber otherwise.
bool status_is_ready(std::string_view status);

}  // namespace ui::print
