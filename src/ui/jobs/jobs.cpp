#include "ui/jobs/jobs.hpp"

#include "ui/widgets/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ui::jobs {

bool JobReporter::report(std::string status, std::optional<float> fraction) {
    bool sent = messages_.send(JobProgress{std::move(status), fraction});
    repaint_.request_repaint();
    return sent;
}

void JobReporter::finish() {
    messages_.send(JobFinished{});
    repaint_.request_repaint();
}

std::expected<RunningJob, ThreadError> start_job(std::string title, std::string thread_name,
                                                 std::move_only_function<void(JobReporter&)> work,
                                                 shell::RepaintHandle repaint,
                                                 std::expected<void, ThreadError> (*start)(
                                                     std::string, std::move_only_function<void()>)) {
    auto [sender, receiver] = make_channel<JobMessage>();
    RunningJob job{std::move(title), {}, std::make_shared<std::atomic<bool>>(false), std::move(receiver)};
    JobReporter reporter(std::move(sender), job.cancel, repaint);
    auto started = start(std::move(thread_name), [reporter = std::move(reporter), work = std::move(work),
                                                   repaint]() mutable {
        work(reporter);
        // Dropping the reporter closes the channel; one more frame lets the UI see it.
        { auto ending = std::move(reporter); }
        repaint.request_repaint();
    });
    if (!started) return std::unexpected(started.error());
    return job;
}

JobState poll_job(RunningJob& job) {
    std::optional<JobMessage> message;
    for (;;) {
        switch (job.messages.try_receive(message)) {
            case Received::Empty: return JobState::Running;
            case Received::Closed: return JobState::Stopped;
            case Received::Value: break;
        }
        if (std::holds_alternative<JobFinished>(*message)) return JobState::Finished;
        job.progress = std::get<JobProgress>(std::move(*message));
    }
}

float done_width(std::optional<float> fraction, float width) {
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
    float start = static_cast<float>(std::fmod(ImGui::GetTime() * 4.0, 2 * std::numbers::pi));
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    painter.PathArcTo(centre, radius, start, start + 4.5f, 24);
    painter.PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, 2);
}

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
    ImGui::Dummy({width, 0});
    ImFont* bold = widgets::semibold_font();
    ImVec2 title_size = bold->CalcTextSizeA(18, FLT_MAX, width, title.data(), title.data() + title.size());
    ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(title_size);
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

bool job_progress(std::string_view title, std::string_view status, std::optional<float> fraction,
                  const shell::RepaintHandle& repaint) {
    ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({screen.x / 2, screen.y / 2}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {20, 20});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, widgets::WHITE);
    ImGui::Begin("##job progress", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    bool cancel = false;
    progress_body(title, status, fraction, cancel);
    ImGui::End();
    repaint.request_repaint_after(std::chrono::milliseconds(100));
    return cancel;
}

}  // namespace ui::jobs
