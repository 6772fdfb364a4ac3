// Runs a piece of drawing code as one headless frame, for tests of widgets and dialogs.
#pragma once

#include "ui/shell.hpp"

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

}  // namespace test_frame
