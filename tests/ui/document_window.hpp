// The whole application in a headless window with one document of a scratch folder opened as
// a drop onto the window opens it, for tests of what the canvas and the edits do in frames.
#pragma once

#include "support/test_support.hpp"
#include "ui/app.hpp"
#include "ui/shell/shell.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

namespace test_frame {

// Declared in this order so that the App lets go of its textures before the shell ends.
struct DocumentWindow {
    test::TempDir dir;
    std::filesystem::path file;
    std::unique_ptr<ui::shell::Shell> shell;
    ui::App app;

    // `name` is the document's file name in the scratch folder, which also holds the settings.
    explicit DocumentWindow(const std::string& name, float width = 1180, float height = 800)
        : file(dir / name), shell(ui::shell::Shell::headless(ui::shell::GraphicsBackend::OpenGl, width, height)) {
        app.settings_file = {dir / "PelagrinPDF.ini", true};
    }

    // Writes `bytes` as the document and opens it in one frame.
    ::testing::AssertionResult open(const std::string& bytes) {
        test::write_file(file, bytes);
        if (!shell->run_headless_frame(app, {}, {file})) return ::testing::AssertionFailure() << "the frame opening the document failed";
        if (!app.active)
            return ::testing::AssertionFailure() << "the document did not open: " << (app.status ? app.status->text : "");
        return ::testing::AssertionSuccess();
    }

    bool frame(ui::shell::RawInput input = {}) { return shell->run_headless_frame(app, std::move(input)).has_value(); }
};

}  // namespace test_frame
