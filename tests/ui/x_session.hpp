// Running the real program in a private X display for the window tests: the display, the
// program's process, its window (found, named, photographed and asked to close).
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// An Xvfb server on a display number it picks itself, with a private runtime folder.
class XServer {
public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return pid_ > 0 && !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }
    // Windows this process opens go to this display, with its runtime folder.
    void use_in_this_process() const;

private:
    pid_t pid_ = -1;
    std::string display_;
    std::filesystem::path runtime_dir_;
};

class TempDir;

// A scratch folder on the program's own filesystem, for a private copy of it: the program
// keeps its settings beside itself.
TempDir scratch_beside(const std::filesystem::path& program);
// The program in `dir`: a hard link where the filesystems allow one, else a copy. A
// sanitizer build is hundreds of MiB, and the window tests running at once would each write
// one into the scratch space.
std::filesystem::path program_in(const std::filesystem::path& program, const std::filesystem::path& dir);

// Environment changes for a child: a value sets the variable, none removes it.
using EnvChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Starts the program (no shell) with stdout and stderr appended to `output`. Orphans of it (a
// relaunched copy) become this process's children, so their exit codes can be read too.
pid_t start_program(const std::vector<std::string>& argv, const EnvChanges& env, const std::filesystem::path& output);

// The exit code, or none when it has not ended within the time (or was killed by a signal).
// pid -1 waits for any child.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout, pid_t* which = nullptr);

// The first window of that exact title that names its process.
std::optional<std::uint64_t> find_window(const std::string& display, const std::string& title,
                                         std::chrono::milliseconds timeout);
std::string window_name(const std::string& display, std::uint64_t window);
std::optional<pid_t> window_pid(const std::string& display, std::uint64_t window);
// The width and height of the first icon the window offers (_NET_WM_ICON), if any.
std::optional<std::pair<int, int>> window_icon_size(const std::string& display, std::uint64_t window);
// What the window manager's close button sends: WM_DELETE_WINDOW.
bool send_close_request(const std::string& display, std::uint64_t window);

// Drops the files on the window as a file manager would (the XDND protocol, offering
// text/uri-list). True when the window took the drop.
bool drop_files(const std::string& display, std::uint64_t window, const std::vector<std::string>& uris);

struct Screenshot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows from the top
};
// A picture of one colour, RGBA, for textures the screen tests look for.
std::vector<std::uint8_t> solid_rgba(int width, int height, std::array<std::uint8_t, 4> rgba);
// Photographs the window into `png` (kept) and returns its pixels.
std::optional<Screenshot> take_screenshot(const std::string& display, std::uint64_t window,
                                          const std::filesystem::path& png);
// Photographs the window until its middle pixel is within 2 of `want` or `patience` has
// passed (the last frame may still be on its way); the middle pixel of the last picture.
std::optional<std::array<int, 3>> wait_for_middle_colour(const std::string& display, std::uint64_t window,
                                                         std::array<std::uint8_t, 3> want,
                                                         const std::filesystem::path& png,
                                                         std::chrono::milliseconds patience);

// Processor time used by the process so far, in seconds.
double cpu_seconds(pid_t pid);
// Waits until every thread of the process has slept through `quiet` without running: no frame
// is on its way and no work is left (a page, a thumbnail, a text layer). `quiet` must be
// longer than the program's own short timers. False when that never happens by `deadline`.
bool wait_quiet(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds deadline);
// Longer than the program's own short timers (the hint line asks again after 400 ms).
inline constexpr std::chrono::milliseconds kProgramQuiet{700};
std::vector<std::string> command_line_of(pid_t pid);

}  // namespace test
