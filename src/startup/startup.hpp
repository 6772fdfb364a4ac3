// The rules of start-up: reading the command line, choosing the graphics back end, the
// arguments of a relaunch and the failure texts; and the few process services main needs.
// (The program's entry point is `main`, so these live in their own namespace.)
#pragma once

#include "ui/frame/create_app.hpp"
#include "ui/shell/shell.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace startup {

using ui::shell::GraphicsBackend;

// Trimmed, ASCII letters lower-cased: "gl"/"opengl" and "dx"/"dx12"/"directx"; else none.
std::optional<GraphicsBackend> parse_renderer_name(std::string_view text);

struct LaunchOptions {
    bool second_try = false;
    bool log = false;
    std::optional<GraphicsBackend> backend;
    std::vector<std::string> files;  // every other argument, unchanged
};

// The arguments after the program path.
LaunchOptions parse_command_line(std::span<const std::string> arguments);

struct BackendChoice {
    GraphicsBackend first;
    GraphicsBackend fallback;
};

// The command line's choice, then the settings' `renderer`, then `renderer_worked`, else the
// GPU back end.
BackendChoice choose_backend(const LaunchOptions& options, std::string_view renderer,
                             std::string_view renderer_worked);

// What the application creator receives: the first two files only.
ui::frame::StartupArgs startup_args(const LaunchOptions& options, GraphicsBackend backend);

// The arguments (after the program path) of the second try with the other back end.
std::vector<std::string> relaunch_arguments(const LaunchOptions& options, GraphicsBackend tried);

// "<back end> could not be started: <error>", without the line feed.
std::string start_failure_line(GraphicsBackend tried, std::string_view error);
// The message of the final failure.
std::string final_failure_message(GraphicsBackend tried, std::string_view error);

// ---- Process services ----

std::optional<std::filesystem::path> executable_path();
// Starts the program with the arguments (no shell), inheriting the standard handles; does not
// wait. False when it could not be started.
bool start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments);
// Shows the message in a native dialog when a display and zenity are there, and waits for it.
void show_error_dialog(const std::string& title, const std::string& message);

}  // namespace startup
