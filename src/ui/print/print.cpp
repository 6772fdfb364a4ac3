/*
 * Works out where a page goes on the paper and runs the print job on its own thread. The job
 * checks the printer and its settings, starts rendering threads, and takes their finished sheets
 * in order, writing each into a PDF that streams straight into the printer's queue. Progress and
 * the one closing message go back through the settings' reply channel, with a repaint request so
 * that the window looks at them. Placement and page selection are plain calculations shared with
 * the dialog, which is why the preview matches the print.
 */
#include "ui/print/print.hpp"

#include "core/forms/shown.hpp"
#include "core/pdf/page_range.hpp"
#include "core/render/pool.hpp"
#include "core/threads/threads.hpp"
#include "platform/util/util.hpp"
#include "ui/app.hpp"
#include "ui/print/sheet_pdf.hpp"

#include <algorithm>
#include <cmath>

namespace ui::print {

namespace {

// The most pixels render_scale allows for one page. In RGB that is 192 MB.
constexpr double MAX_PIXELS = 64'000'000.0;

// The margins of the upright paper after a quarter turn clockwise: the old bottom becomes the left
// side and the old top the right. In the order left, top, right, bottom, {10, 20, 30, 40} becomes
// {40, 10, 20, 30}.
Margins turned(Margins m) { return {m.bottom, m.left, m.top, m.right}; }

Margins margins_of(const platform::print::PrinterCaps& caps) {
    return {caps.margin_left_mm * MM_TO_POINTS, caps.margin_top_mm * MM_TO_POINTS,
            caps.margin_right_mm * MM_TO_POINTS, caps.margin_bottom_mm * MM_TO_POINTS};
}

// Builds the options for the queue from the saved settings and the dialog's choices. Copies, sides
// and colour mode are dropped from the saved ones, so the dialog's choice is the one that counts
// and no name appears twice.
platform::print::PrinterSettings job_options(const PrintSettings& s, std::uint16_t copies_for_queue) {
    platform::print::PrinterSettings options;
    for (const auto& [name, value] : s.saved_settings)
        if (name != "copies" && name != "sides" && name != "print-color-mode") options.emplace_back(name, value);
    options.emplace_back("copies", std::to_string(copies_for_queue));
    switch (s.two_sided) {
    case TwoSided::Off: options.emplace_back("sides", "one-sided"); break;
    case TwoSided::LongEdge: options.emplace_back("sides", "two-sided-long-edge"); break;
    case TwoSided::ShortEdge: options.emplace_back("sides", "two-sided-short-edge"); break;
    }
    if (s.colour == PrintColour::BlackAndWhite) options.emplace_back("print-color-mode", "monochrome");
    else if (s.colour == PrintColour::Colour) options.emplace_back("print-color-mode", "color");
    return options;
}

// One page rendered and compressed for its sheet, skipped, or why the job stops there.
struct RenderedSheet {
    // Filled only when there is no error and the sheet is neither cancelled nor skipped.
    SheetPicture picture;
    std::optional<std::string> error;
    bool cancelled = false;
    bool skipped = false;  // an index past the document's pages
};

// What the rendering threads share: the job's settings and paper, read only.
struct SheetPlan {
    // A reference, so the settings must outlive the rendering threads and must not change under
    // them.
    const PrintSettings& settings;
    // The paper's short and long side in points, as paper_points returns them.
    double a = 0, b = 0;
    Margins margins;
    std::size_t sheets = 0;  // passes x pages
};

// Sheet n rendered and compressed on a rendering thread. The cancel flag is read once per
// sheet, before it is rendered; the sending side reads it again before each sheet goes out.
RenderedSheet render_sheet(const SheetPlan& plan, core::render::DisplayDocument& display, std::size_t n) {
    const PrintSettings& s = plan.settings;
    if (s.cancel->load()) return RenderedSheet{.cancelled = true};
    // Sheets run through the whole selection again for each pass, which collates the copies: three
    // pages in two passes give 0, 1, 2, 0, 1, 2. An empty selection makes no sheets, so the
    // remainder is never taken by zero.
    const std::size_t index = s.pages[n % s.pages.size()];
    if (index >= display.page_count()) return RenderedSheet{.skipped = true};
    auto [w, h] = index < s.page_sizes.size() ? s.page_sizes[index] : std::pair{595.0, 842.0};
    Placement place = place_page(w, h, plan.a, plan.b, plan.margins, s.fit, s.orientation);
    // The scale follows the width as drawn on paper, so the resolution holds for the print and not
    // for the page's own size.
    double scale = render_scale(w, h, place.width, s.resolution_limit);
    RenderedSheet sheet;
    // A sheet is opaque: RGB, which the rasteriser fills faster and which is a quarter smaller.
    auto rendered = core::render::render_page(display, index, static_cast<float>(scale), {}, core::render::PixelFormat::rgb);
    if (!rendered) sheet.error = core::pdf::core_error_text(rendered.error());
    else if (rendered->width == 0 || rendered->height == 0) sheet.error = "The image to print is empty.";
    if (!sheet.error) {
        // The pixels come in with three channels. For a grey print they are stored with one, which
        // the picture's channel count below has to match.
        auto deflated = deflate_pixels(rendered->pixels, 3, rendered->width, rendered->height, s.grey);
        if (!deflated) sheet.error = "Not enough memory to print this page. Printing at a lower resolution may help.";
        else
            sheet.picture = SheetPicture{place.sheet_width, place.sheet_height, place.x, place.y, place.width,
                                         place.height, rendered->width, rendered->height, s.grey ? 1 : 3,
                                         std::move(*deflated)};
    }
    return sheet;
}

// The rendering threads, in sheet order: as many as the process has CPUs, at most four, two
// above 300 dpi (each holds a page of pixels while it works: about 35 MB for A4 at 300 dpi,
// 140 MB at 600), two sheets a thread ahead of the queue at most.
core::render::PageRun<RenderedSheet> sheet_renderers(SheetPlan plan) {
    const std::size_t most = plan.settings.resolution_limit > 300.0 ? 2 : core::render::kMostPageWorkers;
    const std::size_t sheets = plan.sheets;
    auto work = [plan = std::move(plan)](std::span<core::render::DisplayDocument> documents,
                                         std::size_t n) -> core::pdf::CoreResult<RenderedSheet> {
        try {
            // One document is handed to each call's worker here. An exception becomes an ordinary
            // error sheet, so run_job meets it in sheet order and ends the job with a message.
            return render_sheet(plan, documents[0], n);
        } catch (...) {
            return RenderedSheet{.error = std::string(jobs::kPrintStoppedUnexpectedly)};
        }
    };
    // Fields without an appearance of their own print as the window shows them.
    auto shown = core::forms::shown_bytes(plan.settings.bytes);
    return core::render::PageRun<RenderedSheet>({std::move(shown)}, sheets, std::move(work),
                                                {.most_workers = most, .thread_name = "print sheets"});
}

// The job's work; the end message it returns is sent by the caller.
jobs::PrintJobMessage run_job(PrintSettings& s) {
    // Everything that can refuse the job is asked before rendering starts. The checked settings
    // replace the saved ones here, while no rendering thread reads the record yet.
    if (platform::util::trim(s.printer_name).empty()) return jobs::PrintFailed{std::string(platform::print::kNoPrinterSelected)};
    auto checked = platform::print::check_saved_settings(s.printer_name, s.saved_settings);
    if (!checked) return jobs::PrintFailed{checked.error().text};
    s.saved_settings = std::move(*checked);
    auto caps = platform::print::printer_caps(s.printer_name, s.saved_settings);
    if (!caps) return jobs::PrintFailed{caps.error().text};

    // The queue makes the copies when it can; otherwise the job sends the pages that many
    // times, collated.
    std::uint16_t copies = std::clamp<std::uint16_t>(s.copies, 1, 32767);
    // With 5 copies and a printer limit of 1 there are 5 passes and the queue is told 1 copy. With
    // a limit of 99 there is one pass and the queue makes all 5.
    std::uint64_t passes = copies > caps->max_copies ? copies : 1;
    auto [a, b] = paper_points(*caps);
    // Rendering starts while the queue opens the job.
    auto renderers = sheet_renderers(SheetPlan{s, a, b, margins_of(*caps), static_cast<std::size_t>(passes * s.pages.size())});
    auto job = platform::print::PrintJob::start(s.printer_name, s.document_name,
                                                job_options(s, passes == 1 ? copies : 1));
    if (!job) {
        if (job.error().kind == platform::util::ErrorKind::UserCancelled) return jobs::PrintCancelled{};
        return jobs::PrintFailed{job.error().text};
    }
    constexpr std::string_view kNotAccepted = "The printer did not accept the page image.";
    // The PDF writer reports just success or failure, so the sink keeps the queue's own text here
    // for the message. When it stays empty, the general sentence is used.
    std::string write_error;
    SheetPdfWriter pdf([&](std::string_view bytes) {
        auto written = job->write(bytes);
        if (!written) write_error = written.error().text;
        return written.has_value();
    });
    // Sent before the first sheet so that the progress has its total, repeated passes included.
    s.reply.send(jobs::PageCount{passes * s.pages.size()});

    for (std::size_t n = 0; n < passes * s.pages.size(); ++n) {
        auto taken = renderers.next();
        // There should be one result for each sheet; running out early is reported as an
        // unexpected stop.
        if (!taken) return jobs::PrintFailed{std::string(jobs::kPrintStoppedUnexpectedly)};
        if (!*taken) {
            // The document could not be read, or no rendering thread could start.
            if (taken->error().kind == core::pdf::CoreErrorKind::Internal)
                return jobs::PrintFailed{std::string(jobs::kPrintStoppedUnexpectedly)};
            return jobs::PrintFailed{core::pdf::core_error_text(taken->error())};
        }
        auto sheet = std::move(**taken);
        // The flag is read again because the sheet may have been rendered before the user
        // cancelled. The queue's job is cancelled before the message is returned.
        if (sheet.cancelled || s.cancel->load()) {
            job->cancel();
            return jobs::PrintCancelled{};
        }
        if (sheet.error) return jobs::PrintFailed{*sheet.error};
        // A page the document does not have adds no sheet and is not counted as printed; the job
        // goes on.
        if (sheet.skipped) continue;
        if (!pdf.add_sheet(sheet.picture))
            return jobs::PrintFailed{write_error.empty() ? std::string(kNotAccepted) : write_error};
        s.reply.send(jobs::PagePrinted{});
        s.repaint.request_repaint();
        if (s.after_sheet) s.after_sheet();
    }
    // The PDF is completed first, since its last bytes go through the same sink into the job that
    // is finished after it.
    if (!pdf.finish())
        return jobs::PrintFailed{write_error.empty() ? std::string(kNotAccepted) : write_error};
    if (auto finished = job->finish(); !finished) return jobs::PrintFailed{finished.error().text};
    return jobs::PrintFinished{};
}

}  // namespace

// Gives the short side first whichever way round the printer reports it, so 297 by 210 mm and 210
// by 297 mm are the same paper; place_page relies on that order. Missing abilities, or a side of
// 10 mm or less, give A4.
std::pair<double, double> paper_points(std::optional<platform::print::PrinterCaps> caps) {
    if (caps && caps->paper_width_mm > 10 && caps->paper_height_mm > 10) {
        double w = caps->paper_width_mm * MM_TO_POINTS, h = caps->paper_height_mm * MM_TO_POINTS;
        return {std::min(w, h), std::max(w, h)};
    }
    return {A4_SHORT, A4_LONG};
}

bool sheet_sideways(double page_width, double page_height, PrintOrientation orientation) {
    switch (orientation) {
    case PrintOrientation::Portrait: return false;
    case PrintOrientation::Landscape: return true;
    // A square page stays upright.
    default: return page_width > page_height;
    }
}

// Places a page of w by h on paper with sides a and b, all in points, with x and y counted from
// the sheet's top left. On 595 by 842 with margins of 11.3, a page of 300 by 400 fits at factor
// 572.4 / 300 = 1.908: it is 572.4 by 763.2 at x 11.3 and y 39.4.
Placement place_page(double w, double h, double a, double b, Margins margins, PrintFit fit,
                     PrintOrientation orientation) {
    Placement p;
    p.sideways = sheet_sideways(w, h, orientation);
    p.sheet_width = p.sideways ? b : a;
    p.sheet_height = p.sideways ? a : b;
    Margins m = p.sideways ? turned(margins) : margins;
    double aw = p.sheet_width - m.left - m.right, ah = p.sheet_height - m.top - m.bottom;
    // A page side under one point counts as 1, which keeps the divisions below finite.
    double sw = std::max(w, 1.0), sh = std::max(h, 1.0);
    double f = std::min(aw / sw, ah / sh);
    // Actual size ignores the margins and centres on the whole sheet. A page wider than the paper
    // gets a negative x: 700 on 595 gives -52.5.
    if (fit == PrintFit::ActualSize) {
        p.width = sw;
        p.height = sh;
        p.x = (p.sheet_width - sw) / 2;
        p.y = (p.sheet_height - sh) / 2;
        return p;
    }
    // Capping the factor at 1 leaves small pages as they are; the 300 by 400 page above would stay
    // that size, centred between the margins.
    if (fit == PrintFit::ShrinkIfTooBig) f = std::min(f, 1.0);
    p.width = sw * f;
    p.height = sh * f;
    p.x = (aw - p.width) / 2 + m.left;
    p.y = (ah - p.height) / 2 + m.top;
    return p;
}

// Pixels per point of the page. A page drawn at twice its width needs twice the scale for the same
// dpi on paper: 2 x 300 / 72 = 8.33. A3 at 600 dpi would need about 69.6 million pixels, so its
// scale is multiplied by 0.959, which leaves about 575 dpi.
double render_scale(double page_width, double page_height, double drawn_width, double dpi) {
    double sw = std::max(page_width, 1.0), sh = std::max(page_height, 1.0);
    // NaN is tested by itself because it would pass the comparison with 0.
    if (std::isnan(dpi) || dpi <= 0) dpi = 300.0;
    double s = (drawn_width / sw) * dpi / 72.0;
    double pixels = sw * sh * s * s;
    if (pixels > MAX_PIXELS) s *= std::sqrt(MAX_PIXELS / pixels);
    return s;
}

// Returns page indexes counted from 0, or the text to show instead. A choice other than 0 or 1 is
// read as a typed range.
PageSelection page_selection(std::size_t pages_choice, std::string_view range_text, std::size_t page_count,
                             std::uint64_t current_page) {
    if (pages_choice == 0) {
        std::vector<std::size_t> all(page_count);
        for (std::size_t i = 0; i < page_count; ++i) all[i] = i;
        return all;
    }
    if (pages_choice == 1) {
        // Without pages, page_count - 1 would wrap round. The index 0 returned instead is one that
        // render_sheet skips.
        if (page_count == 0) return std::vector<std::size_t>{0};
        return std::vector<std::size_t>{static_cast<std::size_t>(std::min<std::uint64_t>(current_page, page_count - 1))};
    }
    if (platform::util::trim(range_text).empty()) return std::string("Type the pages to print, for example 1-3, 5.");
    auto parsed = core::pdf::PageRange::parse(range_text, page_count);
    if (!parsed) return core::pdf::core_error_text(parsed.error());
    if (parsed->pages.empty()) return std::string(core::pdf::kNoPagesInRange);
    return std::move(parsed->pages);
}

std::optional<std::vector<std::size_t>> parse_print_range(App& app, std::string_view text) {
    if (!app.active) return std::nullopt;
    std::size_t n = app.active->pages.size();
    std::string t = platform::util::trim(text);
    bool all = t.size() == 3 && std::equal(t.begin(), t.end(), "all",
                                           [](char c, char d) { return (c | 0x20) == d; });
    // Empty text means all pages here, while page_selection treats it as an error. Errors go to
    // the status line, and the caller just gets no list.
    if (t.empty() || all) {
        std::vector<std::size_t> every(n);
        for (std::size_t i = 0; i < n; ++i) every[i] = i;
        return every;
    }
    auto parsed = core::pdf::PageRange::parse(text, n);
    if (!parsed) {
        set_error_status(app, core::pdf::core_error_text(parsed.error()));
        return std::nullopt;
    }
    if (parsed->pages.empty()) {
        set_error_status(app, std::string(core::pdf::kNoPagesInRange));
        return std::nullopt;
    }
    return std::move(parsed->pages);
}

void print_job(PrintSettings settings) {
    // Starts out as a failure so that there is an end message whatever happens. It is sent after
    // run_job has returned, when the renderers and the queue's job are already gone, and it is the
    // last message of the job.
    jobs::PrintJobMessage outcome = jobs::PrintFailed{std::string(jobs::kPrintStoppedUnexpectedly)};
    try {
        outcome = run_job(settings);
    } catch (...) {
        outcome = jobs::PrintFailed{std::string(jobs::kPrintStoppedUnexpectedly)};
    }
    settings.reply.send(std::move(outcome));
    settings.repaint.request_repaint();
}

bool start_print_thread(PrintSettings settings) {
    // Shared so that the lambda can be copied while print_job still takes the settings by move.
    // When the thread does not start, the settings are dropped here and the caller gets false.
    auto shared = std::make_shared<PrintSettings>(std::move(settings));
    auto started =
        core::threads::spawn(core::threads::ThreadKind::Document, "print", [shared] { print_job(std::move(*shared)); });
    return started.has_value();
}

}  // namespace ui::print
