// The job record shared with a worker, and the progress window drawn headless over a fake job.
#include "ui/jobs/jobs.hpp"

#include "ui/headless_frame.hpp"

#include "support/wait.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ui::jobs::JobState;

// Polls until the job leaves Running; still Running when it never does.
JobState wait_for_end(ui::jobs::RunningJob& job) {
    JobState state = JobState::Running;
    // The assignment inside the condition keeps the state that ended the wait, so the job is not
    // polled again for it.
    test::wait_until([&] { return (state = ui::jobs::poll_job(job)) != JobState::Running; }, test::kPatience, 1ms);
    return state;
}

// The width is the fraction of 360, held between 8 and 360: 0.5 gives 180, 0.01 would give 3.6 and
// is raised to 8, and 1.7 is cut to 360. NaN and a missing fraction also give 8, so neither
// reaches the drawing as a width.
TEST(JobProgress, DonePartOfTheBar) {
    struct Case { std::optional<float> fraction; float width; };
    for (Case c : {Case{0.0f, 8}, Case{0.01f, 8}, Case{0.5f, 180}, Case{1.0f, 360}, Case{1.7f, 360},
                   Case{-0.2f, 8}, Case{std::nanf(""), 8}, Case{std::nullopt, 8}})
        EXPECT_FLOAT_EQ(ui::jobs::done_width(c.fraction, 360), c.width) << c.fraction.value_or(-99);
}

TEST(JobProgress, BodyLayout) {
    test_frame::Harness h(800, 600);
    // Drawn inside a group because, after EndGroup, GetItemRectSize returns the box around
    // everything the group holds.
    auto body_size = [&](std::string_view title, std::optional<float> fraction) {
        ImVec2 size;
        EXPECT_TRUE(h.frame([&] {
            bool cancel = true;
            ImGui::BeginGroup();
            ui::jobs::progress_body(title, "Page 2 of 9", fraction, cancel);
            ImGui::EndGroup();
            size = ImGui::GetItemRectSize();
            EXPECT_FALSE(cancel);  // written every frame
        }));
        return size;
    };
    float spacing = ImGui::GetStyle().ItemSpacing.y;
    ImVec2 plain = body_size("Printing", std::nullopt);
    ImVec2 with_bar = body_size("Printing", 0.0f);
    EXPECT_FLOAT_EQ(plain.x, 360);
    // A fraction of 0 still adds the bar, while no fraction adds none. With an item spacing of 4,
    // for example, the body with a bar is 16 taller.
    EXPECT_FLOAT_EQ(with_bar.y - plain.y, 4 + 8 + spacing);
    // Sixty wide letters without a space do not fit in 360, so the title has to break inside the
    // word.
    std::string long_title(60, 'W');
    ImVec2 wrapped = body_size(long_title, std::nullopt);
    EXPECT_FLOAT_EQ(wrapped.x, 360);  // taller, never wider
    EXPECT_GT(wrapped.y, plain.y);
}

// A real worker thread reports once and then waits for the flag. The test polls it, draws the
// window from what it reported, and clicks "Cancel" to let it end.
TEST(JobProgress, AFakeJobReportsAndIsCancelled) {
    test_frame::Harness h(800, 600);
    // Atomic because the worker writes it and the test reads it. The job's function captures it by
    // reference, so the test must wait for the job's end before leaving.
    std::atomic<bool> saw_cancel = false;
    auto job = ui::jobs::start_job("Recognizing text", core::threads::ThreadKind::Document, "ocr",
                                   [&](ui::jobs::JobReporter& reporter) {
        reporter.report("Page 1 of 4", 0.25f);
        // Working until cancelled; given up on at the deadline, which the test then reports.
        test::wait_until([&] { return reporter.cancelled(); }, test::kPatience, 1ms);
        // Tells the two ways out of the wait apart: after a cancel this is true, after the
        // deadline it is false and the last check fails.
        saw_cancel = reporter.cancelled();
    }, {});  // the window's own repaint requests are the ones looked at below
    ASSERT_TRUE(job);
    JobState state = JobState::Running;
    // Also stops when the job ends early, so a worker that dies without reporting does not use up
    // the whole wait; the state check below then names the failure.
    EXPECT_TRUE(test::wait_until([&] {
        state = ui::jobs::poll_job(*job);
        return state != JobState::Running || !job->progress.status.empty();
    }, test::kPatience, 1ms)) << "the job's first report";
    ASSERT_EQ(state, JobState::Running);
    EXPECT_EQ(job->progress.status, "Page 1 of 4");
    EXPECT_EQ(job->progress.fraction, 0.25f);

    // The window each frame, "Cancel" handed to the poller's part, which sets the flag.
    std::vector<bool> clicks;
    // The window only returns whether "Cancel" was clicked in this frame. Raising the flag is left
    // to the caller, as it is here.
    auto draw = [&] {
        bool cancel = ui::jobs::job_progress(job->title, job->progress.status, job->progress.fraction,
                                             h.shell().repaint_handle());
        clicks.push_back(cancel);
        if (cancel) job->cancel->store(true);
    };
    // Nothing may be due yet, or the repaint seen after the frame could not be put down to the
    // progress window.
    ASSERT_FALSE(h.shell().repaint_due());
    // Read before the frame, so the due time can only lie later than this plus the interval; 90 ms
    // leaves a little room below the 100.
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.shell().repaint_due());  // the spinner keeps moving, a frame every 100 ms
    EXPECT_GE(*h.shell().repaint_due(), before + 90ms);
    ASSERT_TRUE(h.frame(draw));  // sized to its content from the second frame
    ImGuiWindow* window = ImGui::FindWindowByName("##job progress");
    ASSERT_TRUE(window);
    // Measured from the window's lower left corner, so it holds for any content height. A window
    // at (200, 100) that is 160 high gives (240, 224).
    ImVec2 cancel_at(window->Pos.x + 20 + 20, window->Pos.y + window->Size.y - 20 - 16);
    ASSERT_TRUE(h.click(draw, cancel_at));
    ASSERT_TRUE(h.frame(draw));
    // One click must give one true over the frames drawn, and the frame after it must already be
    // back to false.
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), true), 1);
    EXPECT_FALSE(clicks.back());
    EXPECT_EQ(wait_for_end(*job), JobState::Stopped);  // it ended without finishing
    EXPECT_TRUE(saw_cancel);
}

// Calling finish() is what separates Finished from the Stopped of the test above, whose function
// simply returns.
TEST(JobProgress, FinishedAndRefusedJobs) {
    auto job = ui::jobs::start_job("Comparing documents", core::threads::ThreadKind::Document, "compare",
                                   [](ui::jobs::JobReporter& reporter) {
        reporter.report("Reading", std::nullopt);
        reporter.report("Comparing", 0.9f);
        reporter.finish();
    }, {});
    ASSERT_TRUE(job);
    EXPECT_EQ(wait_for_end(*job), JobState::Finished);
    // Both reports may be waiting at a single poll; the later one is what remains.
    EXPECT_EQ(job->progress.status, "Comparing");

    // Has the shape of the thread starter but drops the function it is given and returns an error,
    // as when the system has no thread to spare.
    auto refuse = [](core::threads::ThreadKind, std::string,
                     std::move_only_function<void()>) -> core::threads::ThreadResult<void> {
        return std::unexpected(core::threads::ThreadError{11});
    };
    // Shows that a refused start does not fall back to running the work on the calling thread.
    bool ran = false;
    auto refused = ui::jobs::start_job("Printing", core::threads::ThreadKind::Document, "print",
                                       [&](ui::jobs::JobReporter&) { ran = true; }, {}, refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 11);
    EXPECT_FALSE(ran);
}

}  // namespace

// ---- The slot and its poller, over channels the test holds the other end of ----------------

#include "ui/app.hpp"
#include "ui/tabs/tabs.hpp"
#include "support/test_support.hpp"

namespace {

using ui::shell::Shell;
namespace jobs = ui::jobs;

// Tests put a job into app.job by hand and keep the sending end, so they decide which messages
// wait when frame() lets the poller look. Most checks therefore need no worker thread and no
// waiting.
struct Poller : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<Shell> shell = Shell::headless();
    ui::App app;
    void SetUp() override { app.settings_file = {dir / "PelagrinPDF.ini", true}; }
    void frame() { ASSERT_TRUE(shell->run_headless_frame(app)); }
    std::string status() const { return app.status ? app.status->text : std::string(); }
    bool error() const { return app.status && app.status->error; }
    void open(const std::string& bytes) {
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(ui::tabs::install_document(app, std::move(*opened), dir / "a.pdf", false, nullptr));
    }
};

// Covers a full print job first, then jobs whose sender is gone before it sent anything. The slot
// must be empty after each end, whichever kind of job it held.
TEST_F(Poller, AnEmptySlotStaysEmptyAndEachEndIsReportedOnce) {
    frame();
    EXPECT_FALSE(app.job);
    EXPECT_FALSE(app.status);

    // Printing: pages move the count; Finished then a closed channel still reads as done.
    auto [print_out, print_in] = core::threads::make_channel<jobs::PrintJobMessage>();
    app.job = ui::jobs::Job{"", jobs::PrintJob{std::move(print_in), "Office", {}, 10}};
    // Three messages wait for one frame, which must take them all: the count reads 3 afterwards,
    // not 1.
    for (int i = 0; i < 3; ++i) print_out.send(jobs::PagePrinted{});
    frame();
    ASSERT_TRUE(app.job);
    EXPECT_EQ(std::get<jobs::PrintJob>(app.job->kind).pages_done, 3u);
    // The sender is destroyed before the next frame, so the poller finds a waiting message on a
    // closed channel. It has to read the message first, or a finished print would be reported as
    // stopped unexpectedly.
    print_out.send(jobs::PrintFinished{});
    { auto gone = std::move(print_out); }
    frame();
    EXPECT_FALSE(app.job);
    EXPECT_EQ(status(), "Sent to Office.");

    struct Ending {
        // A function rather than a finished Job, because a vector filled from a braced list copies
        // its elements.
        std::function<ui::jobs::Job()> make;
        std::string text;
        bool error;
    };
    // Threads that ended without their message.
    std::vector<Ending> endings = {
        {[] { return ui::jobs::Job{"", jobs::PrintJob{core::threads::make_channel<jobs::PrintJobMessage>().second, "P"}}; },
         "Printing failed: printing stopped unexpectedly", true},
        {[] { return ui::jobs::Job{"", jobs::ComparisonJob{core::threads::make_channel<jobs::CompareJobMessage>().second, "b.pdf"}}; },
         "The comparison stopped unexpectedly.", true},
        {[] {
             // Only the receiver is kept from the pair; the sender dies with the temporary, so the
             // channel is closed and empty at the first poll. The job's title, not its status
             // line, opens the message.
             return ui::jobs::Job{"", jobs::ConversionJob{core::threads::make_channel<jobs::ConversionJobMessage>().second,
                                                    "Opening report.docx", "Making pages"}};
         },
         "Opening report.docx stopped unexpectedly.", true},
        {[] { return ui::jobs::Job{"", jobs::TextRecognitionJob{core::threads::make_channel<jobs::OcrJobMessage>().second}}; },
         "Text recognition failed: text recognition stopped unexpectedly", true},
    };
    for (auto& ending : endings) {
        // Cleared so that a row which reports nothing cannot pass on what the row before it left.
        app.status.reset();
        app.job = ending.make();
        frame();
        EXPECT_FALSE(app.job) << ending.text;
        EXPECT_EQ(status(), ending.text);
        EXPECT_EQ(error(), ending.error);
    }
}

TEST_F(Poller, TextRecognitionCountsPagesAndTellsWhyNothingWasWritten) {
    struct Case {
        int read_empty, skipped;
        std::string text;
    };
    // Neither row finds any words; the skipped pages decide the message. With 2 pages read empty
    // and 3 skipped the text speaks of pages that already contain text, and with none skipped it
    // says that no text was found.
    for (const auto& c : {Case{2, 3, "All pages already contain text; nothing to recognize."},
                          Case{2, 0, "No text was found on the scanned pages."}}) {
        auto [out, in] = core::threads::make_channel<jobs::OcrJobMessage>();
        jobs::TextRecognitionJob job{std::move(in)};
        job.total_pages = 5;
        app.job = ui::jobs::Job{"", std::move(job)};
        // The first page is sent alone and followed by a frame, so the count can be seen at 1
        // while the job is still in the slot.
        out.send(jobs::OcrPageRead{{}, 0, 4});
        frame();
        EXPECT_EQ(std::get<jobs::TextRecognitionJob>(app.job->kind).pages_done, 1u);
        // Starts at 1 because one empty page went out above: for read_empty of 2 this sends one
        // more.
        for (int i = 1; i < c.read_empty; ++i) out.send(jobs::OcrPageRead{{}, 1, 4});
        for (int i = 0; i < c.skipped; ++i) out.send(jobs::OcrSkipped{});
        out.send(jobs::OcrFinished{});
        frame();
        EXPECT_FALSE(app.job);
        EXPECT_EQ(status(), c.text);
    }
    // Failed carries its reason.
    auto [out, in] = core::threads::make_channel<jobs::OcrJobMessage>();
    app.job = ui::jobs::Job{"", jobs::TextRecognitionJob{std::move(in)}};
    out.send(jobs::OcrFailed{"the engine broke"});
    frame();
    EXPECT_EQ(status(), "Text recognition failed: the engine broke");
    EXPECT_TRUE(error());
}

// Two words on the first page and one on the second give "3 words" and "2 page(s)". Both pages
// must land in a single undo entry, so one undo takes back the whole recognition.
TEST_F(Poller, FinishedWordsBecomeOneUndoableEdit) {
    open(test::make_blank_pages_pdf(2));
    const auto undo_before = app.active->undo.size();
    auto [out, in] = core::threads::make_channel<jobs::OcrJobMessage>();
    app.job = ui::jobs::Job{"", jobs::TextRecognitionJob{std::move(in)}};
    out.send(jobs::OcrPageRead{{{{"Harbour", 100, 100, 300, 140}, {"office", 320, 100, 450, 140}}}, 0, 4});
    out.send(jobs::OcrPageRead{{{{"Lanterns", 100, 100, 300, 140}}}, 1, 4});
    out.send(jobs::OcrFinished{});
    frame();
    EXPECT_FALSE(app.job);
    EXPECT_EQ(status(), "3 words added to 2 page(s) as invisible text. Save the document to keep them in the file.");
    EXPECT_EQ(app.active->undo.size(), undo_before + 1);
    EXPECT_TRUE(app.active->modified);
    // With false this undoes: the undo list is back to its length before the recognition.
    ui::undo_redo(app, false);
    EXPECT_EQ(app.active->undo.size(), undo_before);
}

TEST_F(Poller, CancelEndsTheJobAndRaisesTheThreadsFlag) {
    open(test::make_blank_pages_pdf(1));
    auto [out, in] = core::threads::make_channel<jobs::OcrJobMessage>();
    jobs::TextRecognitionJob job{std::move(in)};
    // Copied before the job moves into the slot. Cancelling empties the slot, and this copy is
    // then the test's way to the flag the worker would see.
    auto cancel = job.cancel;
    job.total_pages = 12;
    app.job = ui::jobs::Job{"", std::move(job)};
    // One word has already been received when "Cancel" is clicked, so the empty undo list at the
    // end shows that partial results are dropped.
    out.send(jobs::OcrPageRead{{{{"Harbour", 100, 100, 300, 140}}}, 0, 4});
    // The card: first frame sizes it, then "Cancel" is found and clicked.
    frame();
    frame();
    ImGuiWindow* card = ImGui::FindWindowByName("##job progress");
    ASSERT_TRUE(card);
    // Measured from the card's lower left corner. A card at (100, 50) that is 200 high gives (140,
    // 220).
    ImVec2 at = {card->Pos.x + 20 + 20, card->Pos.y + card->Size.y - 20 - 10};
    using namespace ui::shell;
    // The move gets a frame of its own, so the pointer is already over the button when the press
    // arrives.
    ASSERT_TRUE(shell->run_headless_frame(app, {.events = {PointerMoved{at.x, at.y}}}));
    ASSERT_TRUE(shell->run_headless_frame(app, {.events = {PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                                                           PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}}));
    frame();
    EXPECT_FALSE(app.job);
    EXPECT_TRUE(cancel->load());
    // What arrives afterwards goes nowhere; nothing was written and nothing said.
    EXPECT_FALSE(out.send(jobs::OcrFinished{}));
    EXPECT_TRUE(app.active->undo.empty());
    EXPECT_FALSE(app.status);
}

// The two results differ in where they go: ReplaceDocument changes the active document in place,
// NewDocument opens another one beside it.
TEST_F(Poller, ConversionResultsReplaceOrOpenADocument) {
    open(test::make_blank_pages_pdf(1));
    auto [out, in] = core::threads::make_channel<jobs::ConversionJobMessage>();
    app.job = ui::jobs::Job{"", jobs::ConversionJob{std::move(in), "Reducing file size", "Looking at the pictures"}};
    out.send(jobs::ReplaceDocument{test::make_blank_pages_pdf(3), "Reduced from 9 KB to 3 KB."});
    frame();
    EXPECT_EQ(status(), "Reduced from 9 KB to 3 KB.");
    EXPECT_EQ(app.active->pages.size(), 3u);
    // The replacement is an undoable edit of the same document, so its one page can be brought
    // back.
    EXPECT_EQ(app.active->undo.size(), 1u);

    auto [out2, in2] = core::threads::make_channel<jobs::ConversionJobMessage>();
    app.job = ui::jobs::Job{"", jobs::ConversionJob{std::move(in2), "Opening notes.txt", "Making pages"}};
    out2.send(jobs::NewDocument{test::make_blank_pages_pdf(2), "notes.pdf", "Opened the text file."});
    frame();
    ASSERT_TRUE(app.active);
    EXPECT_EQ(app.active->name, "notes.pdf");
    EXPECT_TRUE(app.active->modified);
    // The document that was active is parked, not closed, when the new one takes its place.
    EXPECT_EQ(app.parked.size(), 1u);
    EXPECT_EQ(status(), "Opened the text file.");
}

// The three spellings differ only in case, so three marks show that the search ignores it.
TEST_F(Poller, RedactionSearchMarksEveryOccurrence) {
    open(test::make_simple_pdf("Hello hello HELLO"));
    // The job has no channel. Frames carry it forward, which is why the wait below draws one at
    // each try; waiting without frames would not empty the slot.
    app.job = ui::jobs::Job{"", jobs::RedactionSearchJob{"hello"}};
    // The text layer comes from the render thread.
    EXPECT_TRUE(test::wait_until([&] {
        frame();
        return !app.job;
    }, test::kPatience, 5ms)) << "the search's end";
    EXPECT_EQ(status(), "3 occurrence(s) of \"hello\" marked. Review them, then press Apply redactions.");
    ASSERT_EQ(app.active->redaction_marks.size(), 3u);
    // A mark must cover some area, with its corners in order, or nothing would lie under it.
    for (const auto& mark : app.active->redaction_marks) {
        EXPECT_LT(mark.rect.x0, mark.rect.x1);
        EXPECT_LT(mark.rect.y0, mark.rect.y1);
    }
    app.job = ui::jobs::Job{"", jobs::RedactionSearchJob{"absent"}};
    EXPECT_TRUE(test::wait_until([&] {
        frame();
        return !app.job;
    }, test::kPatience, 5ms)) << "the second search's end";
    EXPECT_EQ(status(), "\"absent\" was not found.");
    // A search without a hit leaves the marks of the earlier search in place.
    EXPECT_EQ(app.active->redaction_marks.size(), 3u);
}

TEST(Comparison, ChangedPagesAndStepping) {
    core::compare::ComparisonResult result;
    result.left_pages.resize(4);
    result.right_pages.resize(6);
    result.left_pages[0].changed_words = 2;
    result.left_pages[3].changed_words = 1;
    result.right_pages[3].changed_words = 5;
    result.right_pages[5].changed_words = 1;
    // The sides are merged by page index: 3 changed on both and is listed once, and 5 exists only
    // on the longer right side but still counts. The list is in ascending order.
    EXPECT_EQ(jobs::changed_pages(result), (std::vector<std::uint64_t>{0, 3, 5}));

    // [2, 5, 9]: forward from a fresh state 2, 5, 9, 2; backward 9, then 5.
    std::vector<std::size_t> visited;
    std::optional<std::size_t> at;
    // The results are positions in the list of changes, not page numbers, and each step starts
    // from the last one. After position 2 of 3 the next step wraps to 0.
    for (int i = 0; i < 4; ++i) visited.push_back(*(at = jobs::next_change(at, 3, true)));
    EXPECT_EQ(visited, (std::vector<std::size_t>{0, 1, 2, 0}));
    // An empty position means no step has been taken yet, so going backward starts at the last
    // change, 2, instead of wrapping from 0.
    at.reset();
    EXPECT_EQ(*(at = jobs::next_change(at, 3, false)), 2u);
    EXPECT_EQ(jobs::next_change(at, 3, false), 1u);
}

}  // namespace
