/*
 * Writes the optional pointer log and decides each frame whether a reported loss of the pointer is
 * believed. log_location picks the path, open_log creates the file, and log_line writes to it.
 * handle_raw_input first logs the events as they came, then may remove or add events in the same
 * input. The decision carries over between frames in PointerState, through pointer_kept and
 * kept_position, so the same state has to be passed in each time.
 */
#include "ui/pointer/pointer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace ui::pointer {
namespace {

std::string number(float v) { return std::to_string(static_cast<long long>(std::lround(v))); }

std::string_view button_name(shell::PointerButton b) {
    switch (b) {
    case shell::PointerButton::Primary: return "Primary";
    case shell::PointerButton::Secondary: return "Secondary";
    case shell::PointerButton::Middle: return "Middle";
    case shell::PointerButton::Extra1: return "Extra1";
    case shell::PointerButton::Extra2: return "Extra2";
    }
    return "Primary";
}

bool folder_writable(const std::filesystem::path& folder) { return ::access(folder.c_str(), W_OK) == 0; }

}  // namespace

double PointerLog::seconds() const {
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return std::max(0.0, elapsed);
}

std::optional<std::filesystem::path> log_location(const std::optional<std::filesystem::path>& executable,
                                                  const std::string& xdg_state_home, const std::string& home) {
    if (executable && executable->has_parent_path() && folder_writable(executable->parent_path()))
        return executable->parent_path() / "PelagrinPDF.log";
    std::filesystem::path base;
    // A relative XDG_STATE_HOME is passed over, as the XDG rules ask, and the home folder is tried
    // instead.
    if (!xdg_state_home.empty() && xdg_state_home.front() == '/') base = xdg_state_home;
    else if (!home.empty()) base = std::filesystem::path(home) / ".local" / "state";
    else return std::nullopt;
    std::error_code ec;
    std::filesystem::create_directories(base / "pelagrin-pdf", ec);
    // The error of create_directories is not looked at; this test decides, so a folder that was
    // already there counts as success.
    if (!std::filesystem::is_directory(base / "pelagrin-pdf", ec)) return std::nullopt;
    return base / "pelagrin-pdf" / "PelagrinPDF.log";
}

std::optional<PointerLog> open_log(const std::filesystem::path& path) {
    // The log's name is known to anyone who can write into its folder: a link or a pipe planted
    // there is never opened, so the log cannot be turned into a write to another file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // The file is opened without O_TRUNC and emptied only after fstat has shown a regular file, so
    // nothing else found under that name is cut short.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Once this succeeds the stream owns fd, and closing the stream closes it. Only when fdopen
    // fails must fd be closed by hand.
    std::FILE* f = ::fdopen(fd, "w");
    if (!f) {
        ::close(fd);
        return std::nullopt;
    }
    return PointerLog{std::unique_ptr<std::FILE, FileCloser>(f)};
}

void log_line(PointerLog* log, std::string_view text) {
    if (!log || !log->file) return;
    // The length is given because a string_view need not end in a zero byte. The flush keeps the
    // lines written so far if the program stops abruptly.
    std::fprintf(log->file.get(), "%.3f %.*s\n", log->seconds(), static_cast<int>(text.size()), text.data());
    std::fflush(log->file.get());
}

bool handle_raw_input(PointerState& state, shell::RawInput& input, const Before& before,
                      const std::function<std::optional<std::pair<int, int>>()>& cursor) {
    PointerLog* log = state.log ? &*state.log : nullptr;
    if (log) {
        double t = log->seconds();
        std::vector<std::string> lines;
        for (const auto& event : input.events) {
            if (auto* moved = std::get_if<shell::PointerMoved>(&event)) {
                // The time is stored for unlogged moves too, so a steady movement gives one line:
                // moves at 10.0, 10.3 and 10.7 s log only the first. A new line needs a pause of
                // more than half a second.
                if (t - state.last_move_logged > 0.5) lines.push_back("pointer moved to " + number(moved->x) + "," + number(moved->y));
                state.last_move_logged = t;
            } else if (auto* button = std::get_if<shell::PointerButtonEvent>(&event)) {
                lines.push_back("button " + std::string(button_name(button->button)) + (button->down ? " down" : " up") +
                                " at " + number(button->x) + "," + number(button->y));
            } else if (std::holds_alternative<shell::PointerGone>(event)) {
                lines.push_back("pointer gone");
            } else if (auto* focus = std::get_if<shell::WindowFocus>(&event)) {
                lines.push_back(std::string("window focused: ") + (focus->focused ? "true" : "false"));
            }
        }
        if (!lines.empty()) {
            char scale[32];
            std::snprintf(scale, sizeof scale, "%.2f", before.pixels_per_point);
            lines.push_back(std::string("  before this: pointer known ") + (before.pointer_known ? "true" : "false") +
                            ", a button held " + (before.button_held ? "true" : "false") + ", scale " + scale);
        }
        for (const auto& line : lines) log_line(log, line);
    }

    // GLFW reports no touch events, so the touch cases of the rule never arise here.
    bool moved_or_button = false;
    enum class Last { None, Moved, Gone } last = Last::None;
    // Only the last move or gone event counts: gone followed by a move is an ordinary return, and
    // a button event leaves `last` alone.
    for (const auto& event : input.events) {
        if (std::holds_alternative<shell::PointerMoved>(event)) last = Last::Moved;
        if (std::holds_alternative<shell::PointerGone>(event)) last = Last::Gone;
        if (std::holds_alternative<shell::PointerMoved>(event) || std::holds_alternative<shell::PointerButtonEvent>(event))
            moved_or_button = true;
    }
    if (last == Last::Gone) {
        auto at = cursor();
        if (!at) {
            state.pointer_kept = false;
        } else {
            std::erase_if(input.events, [](const shell::InputEvent& e) { return std::holds_alternative<shell::PointerGone>(e); });
            // The cursor comes in window pixels while the event takes points, so 300 pixels at
            // scale 1.5 become 200. The floor of 0.1 avoids a division by zero.
            float scale = std::max(0.1f, input.pixels_per_point);
            input.events.push_back(shell::PointerMoved{at->first / scale, at->second / scale});
            state.pointer_kept = true;
            state.kept_position = *at;
            log_line(log, "the pointer is still on the window at " + std::to_string(at->first) + "," +
                              std::to_string(at->second) + ": kept");
        }
    } else if (moved_or_button) {
        state.pointer_kept = false;
    } else if (state.pointer_kept) {
        // A frame without pointer events while keeping: the cursor is asked again, and if it left
        // or moved by even one pixel, the gone event held back earlier is delivered now.
        auto at = cursor();
        if (!at || *at != state.kept_position) {
            input.events.push_back(shell::PointerGone{});
            state.pointer_kept = false;
            log_line(log, "the pointer has moved away: released");
        }
    }
    return state.pointer_kept;
}

}  // namespace ui::pointer
