// The raw-input hook's two jobs: the pointer log written with "--log", and keeping the
// pointer on the window when the window system reports it gone while the cursor is still
// over the window in front.
#pragma once

#include "ui/shell/shell.hpp"

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ui::pointer {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// The open "PelagrinPDF.log" and when logging started.
struct PointerLog {
    std::unique_ptr<std::FILE, FileCloser> file;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    double seconds() const;
};

// Beside the executable when that folder is writable, else $XDG_STATE_HOME/pelagrin-pdf/
// (~/.local/state when unset). None when neither can be used.
std::optional<std::filesystem::path> log_location(const std::optional<std::filesystem::path>& executable,
                                                  const std::string& xdg_state_home, const std::string& home);

// Creates the file afresh; none when it cannot be made.
std::optional<PointerLog> open_log(const std::filesystem::path& path);

// One line: seconds since logging started with three decimals, a space, the text. Write
// errors are ignored.
void log_line(PointerLog* log, std::string_view text);

struct PointerState {
    std::optional<PointerLog> log;
    double last_move_logged = -1e9;
    bool pointer_kept = false;
    std::pair<int, int> kept_position{0, 0};
    // Crosshair, move and the two diagonal resize shapes, which ImGui's standard set does not
    // bring: the window system's crosshair, the others painted; made on first use (empty
    // when that failed).
    std::array<shell::PointerShape, 4> painted_shapes;
    bool shapes_painted = false;
};

// What the window layer knew before this frame's events.
struct Before {
    bool pointer_known = false;
    bool button_held = false;
    float pixels_per_point = 1;
};

// Logs the frame's events and applies the pointer-kept rule to them. `cursor` is the
// cursor in window pixels while the window is in front and the cursor inside it. True when
// the pointer is being kept, so the caller asks for a frame in 250 ms.
bool handle_raw_input(PointerState& state, shell::RawInput& input, const Before& before,
                      const std::function<std::optional<std::pair<int, int>>()>& cursor);

}  // namespace ui::pointer
