/*
 * Runs the background jobs for the UI. Once per frame poll_job takes the job out of the app's slot
 * and hands it to the poll overload for its kind, which takes in new results without waiting,
 * draws the modal card and says whether the job goes on. Results are applied to the app here,
 * within the frame, and not on the worker threads. A job that has ended or been dropped is simply
 * not put back, which destroys it and closes its receiver, if it has one.
 */
#include "ui/jobs/jobs.hpp"

#include "core/base/utf.hpp"
#include "core/render/render.hpp"
#include "ui/app.hpp"
#include "ui/jobs/ocr_job.hpp"
#include "ui/tabs/tabs.hpp"
#include "ui/view/intake.hpp"
#include "ui/widgets/widgets.hpp"
#include "ui/worker/worker.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui::jobs {

// The message is sent before the repaint is asked for, so the frame it causes can find it. False
// tells the worker that the receiver is gone.
bool JobReporter::report(std::string status, std::optional<float> fraction) {
    bool sent = messages_.send(JobProgress{std::move(status), fraction});
    repaint_.request_repaint();
    return sent;
}

void JobReporter::finish() {
    messages_.send(JobFinished{});
    repaint_.request_repaint();
}

// Pairs a job for the UI with a reporter for the worker; both share one cancel flag, which the
// reporter can only read. When the thread cannot start, the job and its receiver are dropped and
// the starter's error is returned.
core::threads::ThreadResult<RunningJob> start_job(std::string title, core::threads::ThreadKind kind,
                                                                std::string thread_name,
                                                                std::move_only_function<void(JobReporter&)> work,
                                                                shell::RepaintHandle repaint,
                                                                core::threads::Starter start) {
    auto [sender, receiver] = core::threads::make_channel<JobMessage>();
    RunningJob job{std::move(title), {}, std::make_shared<std::atomic<bool>>(false), std::move(receiver)};
    JobReporter reporter(std::move(sender), job.cancel, repaint);
    auto started = start(kind, std::move(thread_name), [reporter = std::move(reporter), work = std::move(work),
                                                   repaint]() mutable {
        work(reporter);
        // Dropping the reporter closes the channel; one more frame lets the UI see it.
        { auto ending = std::move(reporter); }
        repaint.request_repaint();
    });
    if (!started) return std::unexpected(started.error());
    return job;
}

// Reads until the channel is empty, so several reports since the last frame leave only the newest
// in `progress`. JobFinished ends the reading at once; a channel that closes before it gives
// Stopped.
JobState poll_job(RunningJob& job) {
    std::optional<JobMessage> message;
    for (;;) {
        switch (job.messages.try_receive(message)) {
            case core::threads::Received::Empty: return JobState::Running;
            case core::threads::Received::Closed: return JobState::Stopped;
            case core::threads::Received::Value: break;
        }
        if (std::holds_alternative<JobFinished>(*message)) return JobState::Finished;
        job.progress = std::get<JobProgress>(std::move(*message));
    }
}

// ---- The poller ----------------------------------------------------------------------------

namespace {

using core::pdf::core_error_text;

// `done` counts finished pages, so the page being worked on is one further: 0 of 5 gives "Page 1
// of 5". The minimum keeps 5 of 5 from reading "Page 6 of 5".
std::string page_of(std::uint64_t done, std::uint64_t total) {
    return "Page " + std::to_string(std::min(done + 1, total)) + " of " + std::to_string(total);
}

// A total of 0, which a PrintJob has by default, is taken as 1, so there is no division by zero.
float share(std::uint64_t done, std::uint64_t total) {
    return static_cast<float>(static_cast<double>(done) / static_cast<double>(std::max<std::uint64_t>(total, 1)));
}

// Each handler answers whether the job goes on.
bool poll(App& app, shell::Shell& shell, Job& job, std::monostate&) {
    // A job with nothing to wait for holds the slot until it is cancelled.
    if (job_progress(job.label, "", std::nullopt, shell.repaint_handle())) return false;
    return true;
}

// Takes in all waiting messages, then acts on the ending if one came. Cancelling only sets the
// flag: the job stays in the slot until the thread answers, so that the notice can say whether the
// printing finished, was cancelled or failed.
bool poll(App& app, shell::Shell& shell, Job&, PrintJob& print) {
    std::optional<PrintJobMessage> message;
    std::optional<PrintJobMessage> end;
    core::threads::Received state;
    while ((state = print.receiver.try_receive(message)) == core::threads::Received::Value) {
        if (auto* count = std::get_if<PageCount>(&*message)) print.total_pages = count->pages;
        else if (std::holds_alternative<PagePrinted>(*message)) ++print.pages_done;
        else end = std::move(message);
    }
    // Closed without an end: the thread broke off.
    if (!end && state == core::threads::Received::Closed) end = PrintFailed{std::string(kPrintStoppedUnexpectedly)};
    if (end) {
        if (std::holds_alternative<PrintFinished>(*end)) set_status(app, "Sent to " + print.printer_name + ".");
        else if (std::holds_alternative<PrintCancelled>(*end)) set_status(app, "Printing was cancelled.");
        else set_error_status(app, "Printing failed: " + std::get<PrintFailed>(*end).text);
        return false;
    }
    if (job_progress("Printing", page_of(print.pages_done, print.total_pages), share(print.pages_done, print.total_pages),
                     shell.repaint_handle()))
        print.cancel->store(true);  // the card stays until the thread answers
    return true;
}

// This search has no thread: each call steps it within the frame, and the card is drawn only while
// there is more to search. Without an active document the job ends with no notice, as it does on
// "Cancel".
bool poll(App& app, shell::Shell& shell, Job&, RedactionSearchJob& search) {
    if (!app.active) return false;
    const std::uint64_t pages = app.active->pages.size();
    if (step_redaction_search(search, *app.active))
        return !job_progress(kSearchTitle, page_of(search.next_page, pages), share(search.next_page, pages),
                             shell.repaint_handle());
    set_status(app, redaction_search_notice(search));
    return false;
}

bool poll(App& app, shell::Shell& shell, Job&, TextRecognitionJob& ocr) {
    std::optional<OcrJobMessage> message;
    std::optional<OcrJobMessage> end;
    // Pages are only gathered here; nothing reaches the document until the thread has finished, so
    // a cancelled or failed run adds no words. Skipped pages count as done too, which keeps the
    // bar moving.
    while (ocr.receiver.try_receive(message) == core::threads::Received::Value) {
        if (auto* page = std::get_if<OcrPageRead>(&*message)) {
            ocr.results.push_back(std::move(*page));
            ++ocr.pages_done;
        } else if (std::holds_alternative<OcrSkipped>(*message)) {
            ++ocr.pages_done;
            ++ocr.pages_skipped;
        } else {
            end = std::move(message);
        }
    }
    // The thread always ends with Failed or Finished; a channel closed without either
    // means it broke off, and waiting would hold the card up for good.
    if (!end && ocr.receiver.try_receive(message) == core::threads::Received::Closed)
        end = OcrFailed{std::string(kOcrStoppedUnexpectedly)};
    if (!end) {
        if (job_progress("Recognizing text", page_of(ocr.pages_done, ocr.total_pages), share(ocr.pages_done, ocr.total_pages),
                         shell.repaint_handle())) {
            ocr.cancel->store(true);
            return false;  // what was read is dropped
        }
        return true;
    }
    if (auto* failed = std::get_if<OcrFailed>(&*end)) {
        set_error_status(app, "Text recognition failed: " + failed->text);
        return false;
    }
    if (ocr.cancel->load()) return false;
    std::uint64_t pages = static_cast<std::uint64_t>(
        std::count_if(ocr.results.begin(), ocr.results.end(), [](const OcrPageRead& r) { return !r.lines.empty(); }));
    if (pages == 0) {
        set_status(app, ocr.pages_skipped == 0 ? "No text was found on the scanned pages."
                                               : "All pages already contain text; nothing to recognize.");
        return false;
    }
    if (auto words = apply_edit_add_ocr_text(app, ocr.results))
        set_status(app, std::to_string(*words) + " words added to " + std::to_string(pages) +
                            " page(s) as invisible text. Save the document to keep them in the file.");
    return false;
}

// Takes one message, since either kind ends the job. There is no cancel flag: "Cancel" drops the
// job, and a later send from its thread fails.
bool poll(App& app, shell::Shell& shell, Job&, ComparisonJob& compare) {
    std::optional<CompareJobMessage> message;
    core::threads::Received state = compare.receiver.try_receive(message);
    if (state == core::threads::Received::Closed) {
        set_error_status(app, "The comparison stopped unexpectedly.");
        return false;
    }
    if (state == core::threads::Received::Empty) {
        return !job_progress("Comparing documents", "Reading " + path_display_name(compare.other_path), std::nullopt,
                             shell.repaint_handle());
    }
    if (auto* failed = std::get_if<CompareFailed>(&*message)) {
        set_error_status(app, "Comparison failed: " + failed->text);
        return false;
    }
    auto& compared = std::get<Compared>(*message);
    auto not_shown = [&app](const core::pdf::CoreError& error) {
        set_error_status(app, "Cannot show the other document: " + core_error_text(error));
    };
    auto opened = core::pdf::open_pdf(compared.other_bytes, std::nullopt);
    if (!opened) {
        not_shown(opened.error());
        return false;
    }
    // The other side has no reader of its own: its words are compared, not searched.
    auto other = view::new_document(std::move(opened->document), compare.other_path,
                                      path_display_name(compare.other_path), shell.repaint_handle(), false,
                                      app.start_thread);
    if (!other) {
        not_shown(other.error());
        return false;
    }
    // The page list has to be made before the result is moved into the state below.
    auto pages = changed_pages(compared.result);
    app.comparison.reset();
    app.comparison.emplace(view::ComparisonState{std::nullopt, std::nullopt, std::move(*other), std::move(compared.result),
                                           std::move(pages)});
    app.comparison_shown = true;
    return false;
}

// Takes one message, since each of the four kinds ends the job. Cancelling drops the job at once,
// unlike printing, so whatever the thread still sends goes nowhere.
bool poll(App& app, shell::Shell& shell, Job&, ConversionJob& conversion) {
    std::optional<ConversionJobMessage> message;
    core::threads::Received state = conversion.receiver.try_receive(message);
    if (state == core::threads::Received::Closed) {
        set_error_status(app, conversion.label + " stopped unexpectedly.");
        return false;
    }
    if (state == core::threads::Received::Empty) {
        if (job_progress(conversion.label, conversion.detail, std::nullopt, shell.repaint_handle())) {
            // A thread that writes a file looks at the flag before it writes.
            conversion.cancel->store(true);
            return false;
        }
        return true;
    }
    if (auto* failed = std::get_if<ConversionFailed>(&*message)) {
        set_error_status(app, conversion.label + " failed: " + failed->text);
    } else if (auto* notice = std::get_if<ConversionNotice>(&*message)) {
        set_status(app, notice->text);
    } else if (auto* replace = std::get_if<ReplaceDocument>(&*message)) {
        if (apply_edit_replace_document(app, replace->bytes)) set_status(app, replace->notice);
    } else {
        auto& made = std::get<NewDocument>(*message);
        auto opened = core::pdf::open_pdf(made.bytes, std::nullopt);
        if (!opened) {
            set_error_status(app, "The converted document cannot be shown: " + core_error_text(opened.error()));
        } else if (tabs::install_document(app, std::move(*opened), std::nullopt, false, nullptr)) {
            // The name is set after the install, when `active` is the new tab.
            app.active->name = made.name;
            app.active->modified = true;  // it exists nowhere on disk yet
            set_status(app, made.description);
        }
    }
    return false;
}

// A normal end and a cancel are both silent; only a thread that ended without JobFinished gets a
// notice.
bool poll(App& app, shell::Shell& shell, Job& job, RunningJob& running) {
    switch (poll_job(running)) {
        case JobState::Finished: return false;
        case JobState::Stopped: set_error_status(app, running.title + " stopped unexpectedly."); return false;
        case JobState::Running: break;
    }
    if (job_progress(running.title, running.progress.status, running.progress.fraction, shell.repaint_handle())) {
        running.cancel->store(true);
        return false;
    }
    return true;
}

}  // namespace

void poll_job(App& app, shell::Shell& shell) {
    if (!app.job) return;
    // The job is moved out first, because a handler may run code that fills the slot. The handler
    // gets references into this local, which stay valid whatever happens to `app.job`; when it
    // returns false, the job is destroyed at the end of this function.
    Job job = std::move(*app.job);
    app.job.reset();
    bool goes_on = std::visit([&](auto& kind) { return poll(app, shell, job, kind); }, job.kind);
    // A starter run from within the handler put a new job in: that one stays.
    if (goes_on && !app.job) app.job = std::move(job);
}

// Gathers the page indexes of both sides, then sorts them and drops repeats: changes on left pages
// 1 and 4 and right pages 4 and 6 give 1, 4, 6. An index may lie beyond the end of the shorter
// document.
std::vector<std::uint64_t> changed_pages(const core::compare::ComparisonResult& result) {
    std::vector<std::uint64_t> pages;
    for (std::size_t i = 0; i < result.left_pages.size(); ++i)
        if (result.left_pages[i].changed_words != 0) pages.push_back(i);
    for (std::size_t i = 0; i < result.right_pages.size(); ++i)
        if (result.right_pages[i].changed_words != 0) pages.push_back(i);
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

// Adding `count` before taking 1 away keeps the unsigned value from going below zero: from 0 of 3,
// back gives (0 + 3 - 1) % 3 = 2, and forward from 2 gives 0. A `count` of 0 would divide by zero,
// which step_change rules out by returning early.
std::size_t next_change(std::optional<std::size_t> current, std::size_t count, bool forward) {
    if (!current) return forward ? 0 : count - 1;
    return forward ? (*current + 1) % count : (*current + count - 1) % count;
}

void step_change(view::ComparisonState& state, bool forward) {
    if (state.changed_pages.empty()) return;
    std::size_t i = next_change(state.current_change, state.changed_pages.size(), forward);
    state.current_change = i;
    state.jump_to_page = state.changed_pages[i];
}

// Gives the sending end to `work` on a new thread and keeps the receiving end in the job it
// returns. The caller has to put that job into the slot: dropping it closes the receiver, and the
// thread's message is lost.
std::optional<ConversionJob> start_conversion(
    App& app, std::string label, std::string detail,
    std::move_only_function<void(core::threads::Sender<ConversionJobMessage>, CancelFlag)> work) {
    auto [sender, receiver] = core::threads::make_channel<ConversionJobMessage>();
    ConversionJob job{std::move(receiver), std::move(label), std::move(detail)};
    auto body = [sender = std::move(sender), cancel = job.cancel, work = std::move(work)]() mutable {
        work(std::move(sender), std::move(cancel));
    };
    auto started = app.start_thread(core::threads::ThreadKind::Document, "convert", std::move(body));
    if (!started) {
        set_error_status(app, "Could not start " + job.label + ".");
        return std::nullopt;
    }
    return job;
}

std::string path_display_name(const std::filesystem::path& path) {
    auto name = path.filename();
    // A path that ends in a separator, such as "docs/", has an empty file name.
    if (name.empty()) return path.string();
    return core::base::utf8_sanitise(name.string());
}

float done_width(std::optional<float> fraction, float width) {
    // An unknown share and NaN count as 0; clamp would let NaN through to the width. With a width
    // of 360, 0.5 gives 180, while 0.01 gives 3.6 and is raised to 8.
    float share = fraction && !std::isnan(*fraction) ? std::clamp(*fraction, 0.0f, 1.0f) : 0.0f;
    return std::max(share * width, 8.0f);
}

namespace {

constexpr ImU32 NAVY = widgets::rgb(11, 31, 59);

// ImGui has no busy indicator: an arc turning with the clock.
void spinner(float size) {
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({size, size});
    if (!ImGui::IsItemVisible()) return;
    float radius = size / 2 - 2;
    ImVec2 centre(at.x + size / 2, at.y + size / 2);
    // Four radians a second make a full turn in about 1.6 seconds. The remainder is taken in
    // double, before the narrowing to float, so the motion stays smooth when the clock has run for
    // long.
    float start = static_cast<float>(std::fmod(ImGui::GetTime() * 4.0, 2 * std::numbers::pi));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    // The arc covers 4.5 of a full circle's 6.28 radians; the gap makes the turning visible.
    painter.PathArcTo(centre, radius, start, start + 4.5f, 24);
    painter.PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2);
}

// ImGui adds the item spacing after the dummy, so it is taken off here and the cursor moves down
// by `amount`: with a spacing of 4, space(12) lays a dummy 8 high.
void space(float amount) { ImGui::Dummy({0, amount - ImGui::GetStyle().ItemSpacing.y}); }

}  // namespace

void progress_status_row(std::string_view status) {
    spinner(ImGui::GetTextLineHeight());
    ImGui::SameLine();
    ImGui::TextUnformatted(status.data(), status.data() + status.size());
}

void progress_body(std::string_view title, std::string_view status, std::optional<float> fraction,
                   bool& cancel_clicked) {
    constexpr float width = 360;
    // An item with no height that holds the self-sizing card to at least this width, however short
    // the texts are.
    ImGui::Dummy({width, 0});
    ImFont* bold = widgets::semibold_font();
    ImVec2 title_size = bold->CalcTextSizeA(18, FLT_MAX, width, title.data(), title.data() + title.size());
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(title_size);
    // Text put straight into the draw list takes no room in the layout, so the dummy above
    // reserves the size measured with the same font and wrap width.
    ImGui::GetWindowDrawList()->AddText(bold, 18, at, NAVY, title.data(), title.data() + title.size(), width);
    space(8);
    progress_status_row(status);
    if (fraction) {
        space(4);
        float bar_width = std::max(std::min(ImGui::GetContentRegionAvail().x, width), 96.0f);
        ImVec2 min = ImGui::GetCursorScreenPos();
        ImGui::Dummy({bar_width, 8});
        if (ImGui::IsItemVisible()) {
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            painter.AddRectFilled(min, {min.x + bar_width, min.y + 8}, ImGui::GetColorU32(ImGuiCol_FrameBg), 4);
            painter.AddRectFilled(min, {min.x + done_width(fraction, bar_width), min.y + 8}, widgets::PRIMARY_BLUE, 4);
        }
    }
    space(12);
    cancel_clicked = widgets::button(icons::NO_ICON, "Cancel").clicked;
}

// Draws two windows each frame, a dimming backdrop over the whole display and the card on top of
// it. The card has to be raised last, or the backdrop would cover it and take the clicks meant for
// "Cancel".
bool job_progress(std::string_view title, std::string_view status, std::optional<float> fraction,
                  const shell::RepaintHandle& repaint) {
    ImVec2 screen = ImGui::GetIO().DisplaySize;
    // The backdrop takes the pointer, so nothing behind the card reacts while the job runs.
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(screen);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(40, 51, 74, 90));
    ImGui::Begin("##job backdrop", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::SetNextWindowPos({screen.x / 2, screen.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {20, 20});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, widgets::WHITE);
    ImGui::Begin("##job progress", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    // Begin has already used these values, so they can be popped before the body is drawn. The
    // number popped must match the number pushed.
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    bool cancel = false;
    progress_body(title, status, fraction, cancel);
    ImGui::End();
    repaint.request_repaint_after(std::chrono::milliseconds(100));
    return cancel;
}

}  // namespace ui::jobs
