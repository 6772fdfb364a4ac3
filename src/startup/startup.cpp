/*
 * Turns the command line and the saved settings into a back-end choice and the application's start
 * arguments, and handles a start that failed. parse_command_line fills the LaunchOptions that
 * choose_backend, startup_args and relaunch_arguments read; the last of these writes a command
 * line that parse_command_line must understand again in the new process. Both process services go
 * through spawn, but start_process leaves its child running while show_error_dialog waits for it.
 */
#include "startup/startup.hpp"

#include "core/base/utf.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

extern char** environ;

namespace startup {

std::optional<GraphicsBackend> parse_renderer_name(std::string_view text) {
    constexpr std::string_view space = " \t\r\n\f\v";
    auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    // A character other than space was found above, so find_last_not_of finds one too and the
    // length is at least 1.
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (lower == "gl" || lower == "opengl") return GraphicsBackend::OpenGl;
    if (lower == "dx" || lower == "dx12" || lower == "directx") return GraphicsBackend::DirectX12;
    return std::nullopt;
}

// Later options override earlier ones: "--opengl --directx" gives DirectX12. An unknown name after
// "--renderer=" keeps the choice made so far, while any other unknown option is taken as a file.
LaunchOptions parse_command_line(std::span<const std::string> arguments) {
    constexpr std::string_view renderer_option = "--renderer=";
    LaunchOptions options;
    for (const std::string& argument : arguments) {
        // Tested before the options, so an argument that sanitising would change is kept as a file
        // with its original bytes.
        if (core::base::utf8_sanitise(argument) != argument) {
            options.files.push_back(argument);
        } else if (argument == "--log") {
            options.log = true;
        } else if (argument == "--opengl") {
            options.backend = GraphicsBackend::OpenGl;
        } else if (argument == "--directx") {
            options.backend = GraphicsBackend::DirectX12;
        } else if (argument == "--second-try") {
            options.second_try = true;
        } else if (argument.starts_with(renderer_option)) {
            if (auto named = parse_renderer_name(std::string_view(argument).substr(renderer_option.size())))
                options.backend = named;
        } else {
            options.files.push_back(argument);
        }
    }
    return options;
}

// A name that parse_renderer_name does not know counts as no choice and falls through: `renderer`
// "auto" with `renderer_worked` "gl" gives OpenGl.
BackendChoice choose_backend(const LaunchOptions& options, std::string_view renderer,
                             std::string_view renderer_worked) {
    GraphicsBackend first = GraphicsBackend::DirectX12;
    if (options.backend)
        first = *options.backend;
    else if (auto set = parse_renderer_name(renderer))
        first = *set;
    else if (auto worked = parse_renderer_name(renderer_worked))
        first = *worked;
    return {first, ui::shell::fallback_of(first)};
}

ui::frame::StartupArgs startup_args(const LaunchOptions& options, GraphicsBackend backend) {
    ui::frame::StartupArgs args;
    if (!options.files.empty()) args.first_file = options.files[0];
    if (options.files.size() > 1) args.second_file = options.files[1];
    args.backend = backend;
    args.log = options.log;
    return args;
}

std::vector<std::string> relaunch_arguments(const LaunchOptions& options, GraphicsBackend tried) {
    std::vector<std::string> arguments;
    // settings_value has to give a name that parse_renderer_name accepts; otherwise the new
    // process would choose from the settings again.
    arguments.push_back("--renderer=" + std::string(ui::shell::settings_value(ui::shell::fallback_of(tried))));
    // Keeps main from relaunching once more, so two failing back ends cannot restart each other
    // without end.
    arguments.push_back("--second-try");
    if (options.log) arguments.push_back("--log");
    // None of these matched an option the first time, so the new process reads them as files
    // again.
    arguments.insert(arguments.end(), options.files.begin(), options.files.end());
    return arguments;
}

std::string start_failure_line(GraphicsBackend tried, std::string_view error) {
    return std::string(ui::shell::user_name(tried)) + " could not be started: " + std::string(error);
}

std::string final_failure_message(GraphicsBackend tried, std::string_view error) {
    return "Pelagrin PDF could not open its window.\n\n"
           "Neither Vulkan nor OpenGL could be started on this PC. "
           "Installing or updating the graphics driver normally fixes this.\n\n"
           "Details (" +
           std::string(ui::shell::user_name(tried)) + "): " + std::string(error);
}

std::optional<std::filesystem::path> executable_path() {
    std::error_code ec;
    // The link names the running program however it was called, even by a relative path. With the
    // error code, a failed read gives none instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

namespace {

// Spawns without a shell; the child's id, or none.
std::optional<pid_t> spawn(const std::string& program, const std::vector<std::string>& arguments, bool search_path) {
    // The pointers refer to the caller's strings, which must outlive the spawn call. The first
    // entry is the program's own name, and the null at the end marks where the list stops.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Only a bare name such as "zenity" is looked up in PATH. Failure comes back as the return
    // value, not through errno.
    int rc = search_path ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                         : posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return std::nullopt;
    return pid;
}

bool has_display() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as no display.
        if (value && *value) return true;
    }
    return false;
}

}  // namespace

// True means that the process was created, not that its window opened.
bool start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    return spawn(program.string(), arguments, false).has_value();
}

void show_error_dialog(const std::string& title, const std::string& message) {
    if (!has_display()) return;
    // Each option and its text form one argument, so spaces and line feeds need no quoting;
    // --no-markup shows "<" and "&" in an error as they are.
    auto pid = spawn("zenity", {"--error", "--no-markup", "--title=" + title, "--text=" + message}, true);
    if (!pid) return;
    int status = 0;
    // A signal can interrupt the wait before the dialog closes, so it is repeated; any other error
    // ends it.
    while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {}
}

}  // namespace startup
