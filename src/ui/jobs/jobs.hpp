// Background jobs as the UI sees them: the running job's record, its worker's side, and the
// progress window shown while it runs.
//
// WAITING FOR THE JOBS ISSUE: the App's job slot, the per-frame poller that draws the window
// and acts on "Cancel", and the jobs themselves (conversion, export, size reduction, text
// recognition, comparison, printing) join here. This is the least the window needs.
#pragma once

#include "ui/channel.hpp"
#include "ui/shell/shell.hpp"
#include "ui/threads.hpp"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ui::jobs {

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
    JobReporter(Sender<JobMessage> messages, std::shared_ptr<const std::atomic<bool>> cancel,
                shell::RepaintHandle repaint)
        : messages_(std::move(messages)), cancel_(std::move(cancel)), repaint_(std::move(repaint)) {}
    // False once the UI no longer listens.
    bool report(std::string status, std::optional<float> fraction = std::nullopt);
    void finish();
    bool cancelled() const { return cancel_->load(std::memory_order_relaxed); }

private:
    Sender<JobMessage> messages_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    shell::RepaintHandle repaint_;
};

// The UI's side, held in the App's job slot while the job runs.
struct RunningJob {
    std::string title;  // "Printing", "Searching the document", "Recognizing text", "Comparing documents"
    JobProgress progress;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    Receiver<JobMessage> messages;
};

// Runs `work` on a thread named `thread_name`; every report wakes the frame loop.
std::expected<RunningJob, ThreadError> start_job(std::string title, std::string thread_name,
                                                 std::move_only_function<void(JobReporter&)> work,
                                                 shell::RepaintHandle repaint,
                                                 std::expected<void, ThreadError> (*start)(
                                                     std::string, std::move_only_function<void()>) = spawn_named);

enum class JobState { Running, Finished, Stopped };

// Takes in, without waiting, what the worker sent. `Stopped`: it ended without finishing.
JobState poll_job(RunningJob& job);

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
