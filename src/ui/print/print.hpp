// Printing: the record the print dialog hands to the "print" thread, the thread itself
// (pages rendered, placed on sheets of the printer's paper and streamed to its queue as a
// PDF of page pictures), the placement rules it shares with the preview, and the page-range
// readers of the print dialog and the page-mark dialogs.
#pragma once

#include "platform/print/print.hpp"
#include "ui/jobs/jobs.hpp"
#include "ui/shell/shell.hpp"
#include "ui/view/view.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ui {
struct App;
}

namespace ui::print {

enum class PrintColour : std::uint8_t { BlackAndWhite = 0, Colour = 1, PrinterDefault = 2 };
enum class TwoSided : std::uint8_t { Off = 0, LongEdge = 1, ShortEdge = 2 };
enum class PrintOrientation : std::uint8_t { Automatic = 0, Portrait = 1, Landscape = 2 };
enum class PrintFit : std::uint8_t { FitToPaper = 0, ActualSize = 1, ShrinkIfTooBig = 2 };

struct PrintSettings {
    core::threads::Sender<jobs::PrintJobMessage> reply;
    std::string printer_name;
    std::string document_name;  // the job's name in the queue
    platform::print::PrinterSettings saved_settings;
    std::uint16_t copies = 1;
    PrintColour colour = PrintColour::Colour;
    TwoSided two_sided = TwoSided::Off;
    std::vector<std::size_t> pages;                      // printing order
    std::vector<std::pair<double, double>> page_sizes;   // displayed size of every page, points
    shell::RepaintHandle repaint;
    view::Snapshot bytes;
    jobs::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    PrintOrientation orientation = PrintOrientation::Automatic;
    double resolution_limit = 300.0;
    bool grey = false;
    PrintFit fit = PrintFit::FitToPaper;
    // Called on the print thread after each sheet went out, before the cancel flag is read for
    // the next: a caller that cancels from here stops the job at a known sheet, however far
    // the rendering threads have run ahead.
    std::function<void()> after_sheet;
};

// ---- Placement --------------------------------------------------------------------------

struct Margins {
    double left = 0, top = 0, right = 0, bottom = 0;  // points
};

// A page on a sheet, in points from the sheet's top-left corner.
struct Placement {
    double sheet_width = 0, sheet_height = 0;
    double x = 0, y = 0, width = 0, height = 0;
    bool sideways = false;
};

inline constexpr double MM_TO_POINTS = 72.0 / 25.4;
inline constexpr double A4_SHORT = 595.3, A4_LONG = 841.9;

// The paper upright in points (short side, long side): the printer's when both sides are
// more than 10 mm, A4 otherwise.
std::pair<double, double> paper_points(std::optional<platform::print::PrinterCaps> caps);

// Whether a page of this displayed size goes on the sideways sheet.
bool sheet_sideways(double page_width, double page_height, PrintOrientation orientation);

// Places a page of displayed size (w, h) on the paper (short side a, long side b) whose
// unprintable margins (of the upright paper) are `margins`; a sideways sheet turns them with
// it.
Placement place_page(double w, double h, double a, double b, Margins margins, PrintFit fit,
                     PrintOrientation orientation);

// The render scale of a placed page: its drawn size at `dpi` dots per inch, lowered so that
// no page has more than 64,000,000 pixels.
double render_scale(double page_width, double page_height, double drawn_width, double dpi);

// ---- Page selection -------------------------------------------------------------------------

// The pages the print dialog would print, or the reason why none.
using PageSelection = std::variant<std::vector<std::size_t>, std::string>;

// 0 "All", 1 "This page" (the view's page limited to the last), 2 "Choose" (`range_text`).
PageSelection page_selection(std::size_t pages_choice, std::string_view range_text, std::size_t page_count,
                             std::uint64_t current_page);

// The page-mark dialogs' range: blank or "all" is every page; a refused range is said in
// the status line (9 seconds) and gives nothing. Nothing without a document.
std::optional<std::vector<std::size_t>> parse_print_range(App& app, std::string_view text);

// ---- The job ----------------------------------------------------------------------------------

// The body of the thread "print": messages on `settings.reply`, in order: the page count,
// one per page, then done, cancelled or failed.
void print_job(PrintSettings settings);

// Starts `print_job` on the thread "print"; false when the thread could not be started.
bool start_print_thread(PrintSettings settings);

}  // namespace ui::print
