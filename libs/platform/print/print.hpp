// Printing through CUPS: the printers the server offers with a status word each, what one
// printer can do (copies, paper and margins, two-sided, colour), the printer's other choices
// as an option sheet, and a job that streams one PDF document to a queue.
#pragma once

#include "platform/util/util.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::print {

using util::Result;
using util::WinError;

// What asking for a printer without naming one tells, wherever it is asked.
inline constexpr std::string_view kNoPrinterSelected = "No printer is selected.";

struct PrinterInfo {
    std::string name;    // the queue name, as the server gives it
    std::string status;  // "Ready", "Paused", "Out of paper", ...
    bool is_default = false;
};

// The status word of a queue from its printer-state (3 idle, 4 processing, 5 stopped) and
// its comma-separated printer-state-reasons; the first rule in the fixed order that applies.
std::string status_word(int state, std::string_view reasons);

// Stable: the default printer first, the others in the server's order.
void sort_printers(std::vector<PrinterInfo>& printers);

// Every queue of the server (CUPS_SERVER, else the local one), default first. An empty list
// is no error. Fails with `kServiceDown` when the server cannot be reached, else with "Could
// not list the printers: <why>".
inline constexpr std::string_view kServiceDown =
    "No printer can be reached: the printing service (CUPS) is not running.";
Result<std::vector<PrinterInfo>> printers();

// A printer's chosen settings: CUPS options ("media", "media-source", ...) with their values.
using PrinterSettings = std::vector<std::pair<std::string, std::string>>;

struct PrinterCaps {
    int max_copies = 1;             // at least 1
    float paper_width_mm = 0;       // the paper upright
    float paper_height_mm = 0;
    std::string media;              // the paper's name, "iso_a4_210x297mm"
    // Unprintable margins of the paper upright, millimetres.
    float margin_left_mm = 0, margin_bottom_mm = 0, margin_right_mm = 0, margin_top_mm = 0;
    bool two_sided = false;
    std::uint8_t colour = 2;        // 1 colour, 0 grey only, 2 not known
};

// What `name` can do under `settings` (their paper counts over the queue's default).
Result<PrinterCaps> printer_caps(const std::string& name, const PrinterSettings& settings);

// One choice of the printer's own sheet: an option with the values it supports, localised.
struct SettingChoice {
    std::string option;  // "media", "media-source", "media-type", "print-quality"
    std::string label;   // "Paper", "Paper source", ...
    std::vector<std::pair<std::string, std::string>> values;  // (value, label)
    std::string current;  // the saved value, else the printer's default
};

// The sheet behind "Printer settings…": the options the printer offers beyond the print
// dialog's own rows, each with at least two values.
Result<std::vector<SettingChoice>> printer_choices(const std::string& name, const PrinterSettings& saved);

// Saved settings checked against the printer: options and values it no longer supports are
// dropped (settings made for another printer keep what this one understands).
Result<PrinterSettings> check_saved_settings(const std::string& name, const PrinterSettings& saved);

// "The printer "X" was not found. It may have been removed or renamed." and its kin.
std::string printer_not_found_text(std::string_view name);

// One job on one queue, sending one PDF document. Dropping a job that did not finish
// cancels it on the server.
class PrintJob {
public:
    struct State;
    PrintJob(PrintJob&&) noexcept;
    PrintJob& operator=(PrintJob&&) noexcept;
    ~PrintJob();

    // Creates the job named `title` with `options` and opens its document.
    static Result<PrintJob> start(const std::string& printer, const std::string& title, const PrinterSettings& options);

    int job_id() const;
    // Streams bytes of the document.
    Result<void> write(std::string_view bytes);
    // Ends the document; the server prints it.
    Result<void> finish();
    // Abandons the document and cancels the job, so nothing is printed.
    void cancel();

private:
    explicit PrintJob(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace platform::print
