// The record of the print dialog: the printer list and the chosen printer's abilities as their
// threads answer, the printer's own settings sheet and the option rows. The print tool draws
// it, starts the threads and prints.
#pragma once

#include "core/threads/channel.hpp"
#include "platform/print/print.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ui::dialogs {

// The "printers" thread's one answer: the list, or why it could not be read.
using PrintersReply = std::variant<std::vector<platform::print::PrinterInfo>, std::string>;

// The "printer" thread's answer for the printer it was asked about; no abilities when the
// inquiry failed.
struct CapsReply {
    std::string printer;
    std::optional<platform::print::PrinterCaps> caps;
};

// The printer's own settings sheet while it is open: its choices, edited in place.
struct SettingsSheet {
    std::string printer;
    std::vector<platform::print::SettingChoice> choices;
};

// Copyable like every dialog of the slot: a copy shares the threads' receiving ends.
struct PrintDialog {
    std::shared_ptr<core::threads::Receiver<PrintersReply>> printers_reply;
    std::shared_ptr<core::threads::Receiver<CapsReply>> caps_reply;
    std::vector<platform::print::PrinterInfo> printers;
    std::string range_text;
    std::string message;  // red, above the buttons
    std::optional<std::string> list_error;
    std::optional<std::string> caps_requested_for;
    std::optional<platform::print::PrinterSettings> saved_settings;
    std::optional<platform::print::PrinterCaps> caps;  // none while pending
    std::size_t selected = 0;
    std::size_t pages_choice = 0;  // "All", "This page", "Choose"
    std::size_t two_sided = 0;     // "Off", "Flip on long edge", "Flip on short edge"
    std::size_t colour = 0;        // "Colour", "Black and white"
    std::size_t size = 0;          // "Fit to paper", "Actual size", "Shrink if too big"
    std::size_t direction = 0;     // "Automatic", "Upright", "Sideways"
    std::size_t quality = 0;       // "Normal", "Fine"
    std::size_t preview_page = 0;
    std::uint16_t copies = 1;
    std::optional<SettingsSheet> sheet;
};

}  // namespace ui::dialogs
