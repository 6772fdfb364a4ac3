// The job record shared with a worker, and the progress window drawn headless over a fake job.
#include "ui/jobs/jobs.hpp"

#include "ui/headless_frame.hpp"

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ui::jobs::JobState;

// Polls until the job leaves Running, at most a few seconds.
JobState wait_for_end(ui::jobs::RunningJob& job) {
    for (int i = 0; i < 5000; ++i) {
        JobState state = ui::jobs::poll_job(job);
        if (state != JobState::Running) return state;
        std::this_thread::sleep_for(1ms);
    }
    return JobState::Running;
}

TEST(JobProgress, DonePartOfTheBar) {
    struct Case { std::optional<float> fraction; float width; };
    for (Case c : {Case{0.0f, 8}, Case{0.01f, 8}, Case{0.5f, 180}, Case{1.0f, 360}, Case{1.7f, 360},
                   Case{-0.2f, 8}, Case{std::nanf(""), 8}, Case{std::nullopt, 8}})
        EXPECT_FLOAT_EQ(ui::jobs::done_width(c.fraction, 360), c.width) << c.fraction.value_or(-99);
}

TEST(JobProgress, BodyLayout) {
    test_frame::Harness h(800, 600);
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
    EXPECT_FLOAT_EQ(with_bar.y - plain.y, 4 + 8 + spacing);
    std::string long_title(60, 'W');
    ImVec2 wrapped = body_size(long_title, std::nullopt);
    EXPECT_FLOAT_EQ(wrapped.x, 360);  // taller, never wider
    EXPECT_GT(wrapped.y, plain.y);
}

TEST(JobProgress, AFakeJobReportsAndIsCancelled) {
    test_frame::Harness h(800, 600);
    std::atomic<bool> saw_cancel = false;
    auto job = ui::jobs::start_job("Recognizing text", "ocr", [&](ui::jobs::JobReporter& reporter) {
        reporter.report("Page 1 of 4", 0.25f);
        for (int i = 0; i < 5000 && !reporter.cancelled(); ++i) std::this_thread::sleep_for(1ms);
        saw_cancel = reporter.cancelled();
    }, {});  // the window's own repaint requests are the ones looked at below
    ASSERT_TRUE(job);
    for (int i = 0; i < 5000 && job->progress.status.empty(); ++i) {
        ASSERT_EQ(ui::jobs::poll_job(*job), JobState::Running);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(job->progress.status, "Page 1 of 4");
    EXPECT_EQ(job->progress.fraction, 0.25f);

    // The window each frame, "Cancel" handed to the poller's part, which sets the flag.
    std::vector<bool> clicks;
    auto draw = [&] {
        bool cancel = ui::jobs::job_progress(job->title, job->progress.status, job->progress.fraction,
                                             h.shell().repaint_handle());
        clicks.push_back(cancel);
        if (cancel) job->cancel->store(true);
    };
    ASSERT_FALSE(h.shell().repaint_due());
    auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(h.frame(draw));
    ASSERT_TRUE(h.shell().repaint_due());  // the spinner keeps moving, a frame every 100 ms
    EXPECT_GE(*h.shell().repaint_due(), before + 90ms);
    ASSERT_TRUE(h.frame(draw));  // sized to its content from the second frame
    ImGuiWindow* window = ImGui::FindWindowByName("##job progress");
    ASSERT_TRUE(window);
    ImVec2 cancel_at(window->Pos.x + 20 + 20, window->Pos.y + window->Size.y - 20 - 16);
    ASSERT_TRUE(h.click(draw, cancel_at));
    ASSERT_TRUE(h.frame(draw));
    EXPECT_EQ(std::count(clicks.begin(), clicks.end(), true), 1);
    EXPECT_FALSE(clicks.back());
    EXPECT_EQ(wait_for_end(*job), JobState::Stopped);  // it ended without finishing
    EXPECT_TRUE(saw_cancel);
}

TEST(JobProgress, FinishedAndRefusedJobs) {
    auto job = ui::jobs::start_job("Comparing documents", "compare", [](ui::jobs::JobReporter& reporter) {
        reporter.report("Reading", std::nullopt);
        reporter.report("Comparing", 0.9f);
        reporter.finish();
    }, {});
    ASSERT_TRUE(job);
    EXPECT_EQ(wait_for_end(*job), JobState::Finished);
    EXPECT_EQ(job->progress.status, "Comparing");

    auto refuse = [](std::string, std::move_only_function<void()>) -> std::expected<void, ui::ThreadError> {
        return std::unexpected(ui::ThreadError{11});
    };
    bool ran = false;
    auto refused = ui::jobs::start_job("Printing", "print", [&](ui::jobs::JobReporter&) { ran = true; }, {}, refuse);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, 11);
    EXPECT_FALSE(ran);
}

}  // namespace
