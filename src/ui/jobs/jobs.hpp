// Background jobs as the UI sees them: the kinds of job the App's one slot holds, the
// messages their threads send, the per-frame poller that takes them in and applies a
// finished job's result, and the modal progress card with its "Cancel".
//
// Only one job runs at a time. Its thread holds the only sending end of the job's channel;
// dropping the job closes the receiving end, so the thread's later sends fail and it ends.
#pragma once

#include "core/compare/compare.hpp"
#include "core/ocr/ocr.hpp"
#include "core/threads/threads.hpp"
#include "core/threads/channel.hpp"
#include "ui/jobs/search.hpp"
#include "ui/shell/shell.hpp"
#include "ui/view/comparison.hpp"
#include "ui/view/view.hpp"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui {
struct App;
}

namespace ui::jobs {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// ---- What the job threads send ---------------------------------------------------------

struct PageCount { std::uint64_t pages = 0; };
struct PagePrinted {};
struct PrintFinished {};
struct PrintCancelled {};
struct PrintFailed { std::string text; };
// A print job that ended without its answer.
inline constexpr std::string_view kPrintStoppedUnexpectedly = "printing stopped unexpectedly";
using PrintJobMessage = std::variant<PageCount, PagePrinted, PrintFinished, PrintCancelled, PrintFailed>;

// One page read; `lines` may be empty. Boxes in pixels of the picture read, `scale` its
// pixels per point.
struct OcrPageRead {
    std::vector<core::ocr::RecognisedLine> lines;
    std::uint64_t page = 0;
    double scale = 1;
};
struct OcrSkipped {};
struct OcrFailed { std::string text; };
struct OcrFinished {};
using OcrJobMessage = std::variant<OcrPageRead, OcrSkipped, OcrFailed, OcrFinished>;

struct Compared {
    std::string other_bytes;  // the other document as serialised after opening
    core::compare::ComparisonResult result;
};
struct CompareFailed { std::string text; };
using CompareJobMessage = std::variant<Compared, CompareFailed>;

struct ConversionNotice { std::string text; };
struct ReplaceDocument {
    std::string bytes;
    std::string notice;
};
struct NewDocument {
    std::string bytes;
    std::string name;
    std::string description;
};
struct ConversionFailed { std::string text; };
// A conversion that ended without its answer, and one whose thread could not start.
inline constexpr std::string_view kConversionStoppedUnexpectedly = "it stopped unexpectedly";
inline constexpr std::string_view kConversionNotStarted = "Could not start the conversion.";
using ConversionJobMessage = std::variant<ConversionNotice, ReplaceDocument, NewDocument, ConversionFailed>;

// ---- The job kinds the slot holds ------------------------------------------------------

struct PrintJob {
    core::threads::Receiver<PrintJobMessage> receiver;
    std::string printer_name;
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t total_pages = 0;
    std::uint64_t pages_done = 0;
};

// No thread: the poller searches up to 8 pages a frame.
using RedactionSearchJob = RedactionSearch;

struct TextRecognitionJob {
    core::threads::Receiver<OcrJobMessage> receiver;
    std::vector<OcrPageRead> results;
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
    std::uint64_t total_pages = 0;
    std::uint64_t pages_done = 0;
    std::uint64_t pages_skipped = 0;
};

struct ComparisonJob {
    core::threads::Receiver<CompareJobMessage> receiver;
    std::filesystem::path other_path;
};

// Opening another kind of file, exporting, reducing the file size. "Cancel" sets `cancel`;
// a thread that writes a file writes it with core::pdf::write_file_unless_cancelled, which
// asks the flag before writing and before the rename, so a cancelled job writes nothing.
struct ConversionJob {
    core::threads::Receiver<ConversionJobMessage> receiver;
    std::string label;
    std::string detail;
    CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
};

struct RunningJob;


// Every page with a changed word on either side, ascending, without repeats.
std::vector<std::uint64_t> changed_pages(const core::compare::ComparisonResult& result);

// The change "Next change" (forward) or "Previous change" goes to among `count` changes,
// wrapping around; the last or the first one from none. `count` is not 0.
std::size_t next_change(std::optional<std::size_t> current, std::size_t count, bool forward);

// Steps to that change and asks the view for its page; nothing without changed pages.
void step_change(view::ComparisonState& state, bool forward);

// Where the work stands, as the worker says it.
struct JobProgress {
    std::string status;
    std::optional<float> fraction;  // share done, when the job can measure it
};
// The worker is done; what it made travels with the job's own messages.
struct JobFinished {};
using JobMessage = std::variant<JobProgress, JobFinished>;

// The worker's side: reports progress and sees whether the user cancelled. A cancel is a
// request; the worker stops at its next check.
class JobReporter {
public:
    JobReporter(core::threads::Sender<JobMessage> messages, std::shared_ptr<const std::atomic<bool>> cancel,
                shell::RepaintHandle repaint)
        : messages_(std::move(messages)), cancel_(std::move(cancel)), repaint_(std::move(repaint)) {}
    // False once the UI no longer listens.
    bool report(std::string status, std::optional<float> fraction = std::nullopt);
    void finish();
    bool cancelled() const { return cancel_->load(std::memory_order_relaxed); }

private:
    core::threads::Sender<JobMessage> messages_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    shell::RepaintHandle repaint_;
};

// A job of another module that reports progress and then finishes; it ends without a
// notice, or with "<title> stopped unexpectedly." when its thread ended without finishing.
struct RunningJob {
    std::string title;  // "Printing", "Searching the document", "Recognizing text", "Comparing documents"
    JobProgress progress;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    core::threads::Receiver<JobMessage> messages;
};

// Runs `work` on a thread of the kind named `thread_name`; every report wakes the frame loop.
core::threads::ThreadResult<RunningJob> start_job(std::string title, core::threads::ThreadKind kind,
                                                                std::string thread_name,
                                                                std::move_only_function<void(JobReporter&)> work,
                                                                shell::RepaintHandle repaint,
                                                                core::threads::Starter start = core::threads::spawn);

enum class JobState { Running, Finished, Stopped };

// Takes in, without waiting, what the worker sent. `Stopped`: it ended without finishing.
JobState poll_job(RunningJob& job);

using JobKind = std::variant<std::monostate, PrintJob, RedactionSearchJob, TextRecognitionJob, ComparisonJob,
                             ConversionJob, RunningJob>;

// The running background job. `label` names a job that has no kind of its own.
struct Job {
    std::string label;
    JobKind kind;
};

// Once per frame: takes in what the running job's thread sent, draws the progress card while
// it goes on, and when it has ended applies its result, shows its notice and empties the
// slot. Nothing without a job.
void poll_job(App& app, shell::Shell& shell);

// Starts a conversion thread ("convert") that sends one message; its job, or the notice
// "Could not start <what>." and nothing.
std::optional<ConversionJob> start_conversion(
    App& app, std::string label, std::string detail,
    std::move_only_function<void(core::threads::Sender<ConversionJobMessage>, CancelFlag)> work);

// The text shown for a path: its file name, or the whole path when it has none.
std::string path_display_name(const std::filesystem::path& path);

// ---- The progress window ---------------------------------------------------------------

// The width of the bar's done part: the share of `width`, at least an 8-point stub.
float done_width(std::optional<float> fraction, float width);

// The toolkit's spinner followed by the status text, in one row.
void progress_status_row(std::string_view status);

// The window's content: title, status row, the bar when the share is known, "Cancel".
// `cancel_clicked` is written every frame: true only in the frame of the click.
void progress_body(std::string_view title, std::string_view status, std::optional<float> fraction,
                   bool& cancel_clicked);

// The window centred over the main window with the body inside; true when "Cancel" was
// clicked. It asks for another frame in 100 ms so that the spinner and the bar move.
bool job_progress(std::string_view title, std::string_view status, std::optional<float> fraction,
                  const shell::RepaintHandle& repaint);

}  // namespace ui::jobs
