// Runs drawing code as one headless frame, for tests of widgets and dialogs.
#pragma once

#include "support/wait.hpp"
#include "ui/shell/shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>

namespace test_frame {

class FrameApp final : public ui::shell::Application {
public:
    std::function<void(ui::shell::Shell&)> body;
    void update(ui::shell::Shell& shell) override {
        if (body) body(shell);
    }
};

// Runs `body` inside one frame with this input.
inline bool run(ui::shell::Shell& shell, std::function<void(ui::shell::Shell&)> body, ui::shell::RawInput input = {}) {
    FrameApp app;
    app.body = std::move(body);
    return shell.run_headless_frame(app, std::move(input)).has_value();
}

// Draws the application's frames until `done()` holds, within the tests' patience (or a
// longer one for work known to be slow); says what went wrong otherwise (a frame that failed,
// or `what` that never came).
template <class App, class Done>
::testing::AssertionResult frames_until(ui::shell::Shell& shell, App& app, Done&& done, const char* what,
                                        std::chrono::milliseconds step = std::chrono::milliseconds(2),
                                        std::chrono::milliseconds patience = test::kPatience) {
    bool drawn = true;
    const bool ended = test::wait_until([&] {
        drawn = drawn && shell.run_headless_frame(app).has_value();
        return !drawn || done();
    }, patience, step);
    if (!drawn) return ::testing::AssertionFailure() << "a frame failed while waiting for " << what;
    if (!ended) return ::testing::AssertionFailure() << what << " never came";
    return ::testing::AssertionSuccess();
}

}  // namespace test_frame

namespace test_frame {

// A fixed window filling the screen in which a test draws its widgets each frame, with
// helpers that move, press and release the pointer as the window system would.
class Harness {
public:
    explicit Harness(float width = 800, float height = 600) : shell_(ui::shell::Shell::headless(ui::shell::GraphicsBackend::OpenGl, width, height)) {}

    ui::shell::Shell& shell() { return *shell_; }

    // One frame drawing `draw` inside the window; `delta` fixes the frame's time step.
    bool frame(const std::function<void()>& draw, std::vector<ui::shell::InputEvent> events = {}, float delta = 0) {
        ui::shell::RawInput input;
        input.events = std::move(events);
        return run(*shell_, [&](ui::shell::Shell&) {
            if (delta > 0) ImGui::GetIO().DeltaTime = delta;
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
            draw();
            ImGui::End();
        }, std::move(input));
    }

    // Moves there, presses and releases, and draws the frame that reports the click.
    bool click(const std::function<void()>& draw, ImVec2 at) {
        using namespace ui::shell;
        return frame(draw, {PointerMoved{at.x, at.y}}) &&
               frame(draw, {PointerButtonEvent{PointerButton::Primary, true, at.x, at.y},
                            PointerButtonEvent{PointerButton::Primary, false, at.x, at.y}}) &&
               frame(draw);
    }

    bool key(const std::function<void()>& draw, int glfw_key) {
        using namespace ui::shell;
        return frame(draw, {KeyEvent{glfw_key, true, 0}}) && frame(draw, {KeyEvent{glfw_key, false, 0}});
    }

private:
    std::unique_ptr<ui::shell::Shell> shell_;
};

}  // namespace test_frame
