/*
 * Runs a private Xvfb server for UI tests and drives programs on it from outside, through xdotool,
 * ImageMagick, Xlib and /proc. The server's constructor settles on a display name,
 * use_in_this_process puts it into the environment, and start_program hands that environment on to
 * the child. The pid it returns feeds wait_exit, wait_quiet and the /proc readers, while
 * find_window yields the window id that the window helpers take. Each Xlib helper opens and closes
 * its own connection, so no X state passes between calls. What happens in another process is
 * polled for with wait_until, and a timeout shows as an empty or false result.
 */
#include "ui/x_session.hpp"

#include "support/test_support.hpp"
#include "support/wait.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

namespace test {

namespace fs = std::filesystem;

XServer::XServer() {
    // The pid keeps test processes running side by side apart, the random number several servers
    // within one process.
    runtime_dir_ = fs::temp_directory_path() / ("pelagrin-xdg-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(std::rand()));
    fs::create_directories(runtime_dir_);
    // A runtime directory must belong to its owner alone, and create_directories leaves the mode
    // to the umask.
    fs::permissions(runtime_dir_, fs::perms::owner_all, fs::perm_options::replace);

    int fds[2];
    // Each early return here and below leaves display_ unassigned, which is how a server that did
    // not come up shows.
    if (pipe(fds) != 0) return;
    // Nothing is allocated in the child (see `run`).
    const std::string fd = std::to_string(fds[1]);
    const pid_t parent = ::getpid();
    pid_ = fork();
    if (pid_ == 0) {
        // A test that crashes takes its server with it, instead of leaving it running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent may die between the fork and the prctl, and then no death signal would ever
        // come. A changed parent pid reveals that case.
        if (::getppid() != parent) _exit(127);
        // Only the reading end is closed: the writing end has to survive the exec, since
        // -displayfd names it by number.
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // No reset when the last client leaves: between a test's short-lived clients the
        // server would refuse connections while it starts over. No key repeat: a key held
        // while a test waits for the program stays one press, however long the wait.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1400x1000x24", "-nolisten", "tcp", "-noreset",
               "-r", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy of the writing end closed, a server that dies gives end of file at
    // once, and the loop below need not run out its patience.
    close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    // The poll is the pause between looks: the number comes a character at a time.
    wait_until([&] {
        if (poll(&wait, 1, 200) <= 0) return false;
        char c;
        // Newline, end of file and a read error all end the loop. For "99\n" two looks add a digit
        // each and the third stops, leaving "99".
        if (read(fds[0], &c, 1) != 1 || c == '\n') return true;
        number += c;
        return false;
    }, kPatience, std::chrono::milliseconds(0));
    close(fds[0]);
    if (number.empty()) return;
    // Under load the server may name its display a moment before it takes clients.
    wait_until([&] {
        Display* x = XOpenDisplay((":" + number).c_str());
        if (!x) return false;
        XCloseDisplay(x);
        // Set only after a connection has succeeded, so a display name that is present belongs to
        // a server that took a client.
        display_ = ":" + number;
        return true;
    }, kPatience, std::chrono::milliseconds(50));
}

XServer::~XServer() {
    // After a failed fork the pid is -1, and kill(-1) would signal every process this user may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Reaps the child, and makes sure the server has ended before its runtime directory is
        // removed.
        waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    // The error_code overload reports instead of throwing, which matters in a destructor.
    fs::remove_all(runtime_dir_, ec);
}

// Changes the whole process, so it belongs before other threads read the environment. Programs
// started later by start_program inherit both values, because it copies environ.
void XServer::use_in_this_process() const {
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
}

pid_t start_program(const std::vector<std::string>& argv, const EnvChanges& env, const fs::path& output) {
    // Orphaned descendants are handed to this process instead of init, so wait_exit can still
    // collect a program that its launcher left behind.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The child of a threaded process must not allocate (another thread may have held the
    // allocator's lock at the fork): the arguments and the environment are made before it.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view line(*entry);
        // Names are compared whole, up to the first '=': a change to PATH leaves PATHEXT alone.
        const std::string_view name = line.substr(0, line.find('='));
        if (!std::ranges::any_of(env, [&](const auto& change) { return change.first == name; }))
            environment.emplace_back(line);
    }
    for (std::size_t i = 0; i < env.size(); ++i) {
        // The last change to a name wins, and one without a value removes the variable. With {A,
        // "1"} then {A, none}, the first is skipped for having a successor and the second for
        // having no value, so A is absent.
        const bool later = std::any_of(env.begin() + static_cast<std::ptrdiff_t>(i) + 1, env.end(),
                                       [&](const auto& change) { return change.first == env[i].first; });
        if (env[i].second && !later) environment.push_back(env[i].first + "=" + *env[i].second);
    }
    std::vector<char*> envp, args;
    // These pointers reach into the strings of environment, which must not grow or change from
    // here until the exec.
    for (auto& line : environment) envp.push_back(line.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        // Both streams share one appending descriptor, so their output keeps its order and a
        // second run adds to the file.
        int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(out, 1);
        dup2(out, 2);
        // execve does not search PATH, so argv must not be empty and must begin with a usable
        // path.
        execve(args[0], args.data(), envp.data());
        // _exit skips the exit handlers and stream buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(127);
    }
    return pid;
}

// A directory next to the program is normally on the same filesystem, which the hard link in
// program_in needs.
TempDir scratch_beside(const fs::path& program) { return TempDir(program.parent_path() / "scratch"); }

// A hard link has a path of its own in dir, where a symbolic link would resolve back to the
// original. If linking fails, as it does across filesystems, the program is copied, and a failure
// of that throws.
fs::path program_in(const fs::path& program, const fs::path& dir) {
    fs::path copy = dir / program.filename();
    std::error_code linked;
    fs::create_hard_link(program, copy, linked);
    if (linked) fs::copy_file(program, copy);
    return copy;
}

// Gives the exit code only for a normal exit. Death by signal, a timeout and having no such child
// all give none, but only after a death is *which filled in. As with waitpid, a pid of -1 takes
// whichever child ends first, and a child once collected cannot be waited for again.
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout, pid_t* which) {
    std::optional<int> code;
    wait_until([&] {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done > 0) {
            if (which) *which = done;
            if (WIFEXITED(status)) code = WEXITSTATUS(status);
        }
        return done != 0;  // ended, or nothing left to wait for
    }, timeout, std::chrono::milliseconds(50));
    return code;
}

namespace {

// The display is set through env for this one command, so the caller's own environment stays as it
// is.
CommandResult x_tool(const std::string& display, std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + display});
    return run(argv);
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

}  // namespace

// None when xdotool cannot name an owner, which find_window uses to pass over helper windows. The
// conversion stops at the newline, so the output needs no trimming.
std::optional<pid_t> window_pid(const std::string& display, std::uint64_t window) {
    auto result = x_tool(display, {"xdotool", "getwindowpid", std::to_string(window)});
    if (result.exit_code != 0) return std::nullopt;
    return static_cast<pid_t>(std::atol(result.out.c_str()));
}

// The title is used as a regular expression between anchors: "Notes" does not match "Notes 2", but
// special characters in it keep their meaning. The first match with a known pid is taken.
std::optional<std::uint64_t> find_window(const std::string& display, const std::string& title,
                                         std::chrono::milliseconds timeout) {
    std::optional<std::uint64_t> window;
    wait_until([&] {
        auto found = x_tool(display, {"xdotool", "search", "--name", "^" + title + "$"});
        std::istringstream lines(found.out);
        // Toolkits make helper windows of the same name; the real one says whose it is.
        for (std::uint64_t id = 0; !window && found.exit_code == 0 && lines >> id;)
            if (window_pid(display, id)) window = id;
        return window.has_value();
    }, timeout, std::chrono::milliseconds(100));
    return window;
}

std::string window_name(const std::string& display, std::uint64_t window) {
    return trimmed(x_tool(display, {"xdotool", "getwindowname", std::to_string(window)}).out);
}

// The property starts with the width and height of its first icon, followed by the pixels. Reading
// two items is enough for the size and leaves the image on the server.
std::optional<std::pair<int, int>> window_icon_size(const std::string& display, std::uint64_t window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::optional<std::pair<int, int>> size;
    if (XGetWindowProperty(x, static_cast<Window>(window), XInternAtom(x, "_NET_WM_ICON", False), 0, 2, False,
                           AnyPropertyType, &type, &format, &count, &remaining, &data) == Success &&
        data && format == 32 && count == 2) {
        const long* values = reinterpret_cast<const long*>(data);  // Xlib hands 32-bit items as longs
        size = std::pair{static_cast<int>(values[0]), static_cast<int>(values[1])};
    }
    // Xlib may allocate a buffer even when the checks above reject the property, so freeing
    // depends on the pointer alone.
    if (data) XFree(data);
    XCloseDisplay(x);
    return size;
}

// Asks as a window manager does, so the program may still prompt or refuse. True means that the
// event was sent, not that the window closed.
bool send_close_request(const std::string& display, std::uint64_t window) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    Status sent = XSendEvent(x, static_cast<Window>(window), False, NoEventMask, &event);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

namespace {

void send_client_message(Display* x, Window to, Atom type, std::array<long, 5> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    for (int i = 0; i < 5; ++i) event.xclient.data.l[i] = data[static_cast<std::size_t>(i)];
    XSendEvent(x, to, False, NoEventMask, &event);
    XFlush(x);
}

}  // namespace

// Plays the source side of an XDND drop. Enter, position and drop go out together; the target then
// requests the selection, gets the list, and reports that it has finished. Its status messages are
// read and ignored.
bool drop_files(const std::string& display, std::uint64_t window, const std::vector<std::string>& uris) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    auto atom = [&](const char* name) { return XInternAtom(x, name, False); };
    const Atom selection = atom("XdndSelection"), uri_list = atom("text/uri-list");
    const Window target = static_cast<Window>(window);
    Window source = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    // Ownership has to come before the messages, because the target asks the selection's owner for
    // the data.
    XSetSelectionOwner(x, selection, source, CurrentTime);

    // The top byte carries protocol version 5, and the clear lowest bit says that the types are
    // listed in the message itself.
    send_client_message(x, target, atom("XdndEnter"), {static_cast<long>(source), 5L << 24, static_cast<long>(uri_list), 0, 0});
    // The position packs x into the high 16 bits and y into the low ones, here (50, 50), counted
    // from the root window's corner.
    send_client_message(x, target, atom("XdndPosition"),
                        {static_cast<long>(source), 0, (50L << 16) | 50L, CurrentTime, static_cast<long>(atom("XdndActionCopy"))});
    send_client_message(x, target, atom("XdndDrop"), {static_cast<long>(source), 0, CurrentTime, 0, 0});

    std::string list;
    for (const auto& uri : uris) list += uri + "\r\n";
    bool delivered = false, finished = false;
    wait_until([&] {
        // XNextEvent blocks on an empty queue, so XPending is asked first to keep the deadline in
        // force.
        while (!finished && XPending(x)) {
            XEvent event;
            XNextEvent(x, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.time = request.time;
                // None means refusal. Other targets still get this answer, so that the requestor
                // is not left waiting.
                reply.xselection.property = None;
                if (request.target == uri_list) {
                    // The data must be in the property before the notification goes out, since the
                    // requestor reads it on being notified.
                    XChangeProperty(x, request.requestor, request.property, uri_list, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
                    reply.xselection.property = request.property;
                    delivered = true;
                }
                XSendEvent(x, request.requestor, False, NoEventMask, &reply);
                XFlush(x);
            } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
                finished = true;
            }
        }
        return finished;
    }, kPatience, std::chrono::milliseconds(20));
    XDestroyWindow(x, source);
    XCloseDisplay(x);
    // Both are needed: a target can report that it has finished without having fetched the list.
    return delivered && finished;
}

std::vector<std::uint8_t> solid_rgba(int width, int height, std::array<std::uint8_t, 4> rgba) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), rgba.begin(), rgba.end());
    return pixels;
}

// The PNG stays on disk, while the raw copy is only a headerless way to get at the pixels, three
// bytes each.
std::optional<Screenshot> take_screenshot(const std::string& display, std::uint64_t window, const fs::path& png) {
    fs::create_directories(png.parent_path());
    if (x_tool(display, {"import", "-window", std::to_string(window), png.string()}).exit_code != 0)
        return std::nullopt;
    auto size = run({"identify", "-format", "%w %h", png.string()});
    Screenshot shot;
    std::istringstream(size.out) >> shot.width >> shot.height;
    fs::path raw = png;
    raw.replace_extension(".rgb");
    if (run({"convert", png.string(), "-depth", "8", "rgb:" + raw.string()}).exit_code != 0) return std::nullopt;
    std::string bytes = read_file(raw);
    fs::remove(raw);
    shot.rgb.assign(bytes.begin(), bytes.end());
    // Readers index rgb by width and height without further checks, so the sizes must agree: 10 by
    // 4 pixels need exactly 120 bytes.
    if (shot.width <= 0 || shot.rgb.size() != static_cast<std::size_t>(shot.width) * shot.height * 3)
        return std::nullopt;
    return shot;
}

// Returns the last colour seen even if it never matched, so the caller must compare it and can
// report it. None means that no screenshot succeeded.
std::optional<std::array<int, 3>> wait_for_middle_colour(const std::string& display, std::uint64_t window,
                                                         std::array<std::uint8_t, 3> want, const fs::path& png,
                                                         std::chrono::milliseconds patience) {
    std::optional<std::array<int, 3>> middle;
    wait_until([&] {
        auto shot = take_screenshot(display, window, png);
        if (!shot || shot->width * shot->height == 0) return false;
        // Row times width plus column, times three bytes: for a 4 by 2 image (1 * 4 + 2) * 3 = 18.
        const std::size_t at = (static_cast<std::size_t>(shot->height / 2) * shot->width + shot->width / 2) * 3;
        middle = {shot->rgb[at], shot->rgb[at + 1], shot->rgb[at + 2]};
        for (int c = 0; c < 3; ++c)
            if (std::abs((*middle)[c] - want[c]) > 2) return false;
        return true;
    }, patience, std::chrono::milliseconds(100));
    return middle;
}

// User and system time of the whole process, 0 if it is gone. At 100 ticks a second, 150 + 50
// ticks give 2.0.
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name in field 2 may itself hold spaces and parentheses, so fields are counted
    // from the last ')'. Two characters on, field 3 begins.
    auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) user = std::stoull(field);
        if (i == 15) system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

namespace {

// The time all the process's threads have spent on a processor (in the scheduler's
// nanoseconds), and whether each of them is asleep now; none when the process is gone.
struct Activity {
    unsigned long long ran = 0;
    bool all_asleep = true;
    // Lets wait_quiet detect a wakeup between two looks: the threads sleep again, but the total
    // has grown.
    bool operator==(const Activity&) const = default;
};
std::optional<Activity> activity(pid_t pid) {
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    Activity now;
    int threads = 0;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
        std::ifstream stat(task.path() / "stat"), schedstat(task.path() / "schedstat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const auto close = text.rfind(')');
        if (close == std::string::npos || close + 2 >= text.size()) continue;  // just ended
        unsigned long long ran = 0;
        if (!(schedstat >> ran)) {
            // Without the scheduler's figures, the user and system clock ticks (fields 14, 15).
            std::istringstream fields(text.substr(close + 2));
            std::string field;
            for (int i = 3; i <= 15 && fields >> field; ++i)
                if (i >= 14) ran += std::stoull(field);
        }
        ++threads;
        now.ran += ran;
        if (text[close + 2] != 'S') now.all_asleep = false;
    }
    // An unreadable task directory counts as a process that is gone.
    if (ec || threads == 0) return std::nullopt;
    return now;
}

}  // namespace

// Quiet means that at every look over the span all threads sleep and the total time is unchanged.
// With quiet at 300 ms, a thread that runs briefly at 200 ms restarts the span, so success comes
// at about 500 ms. The deadline must therefore be longer than quiet.
bool wait_quiet(pid_t pid, std::chrono::milliseconds quiet, std::chrono::milliseconds deadline) {
    std::optional<Activity> since;
    auto quiet_from = std::chrono::steady_clock::now();
    bool gone = false;
    const bool calm = wait_until([&] {
        const auto now = std::chrono::steady_clock::now();
        auto seen = activity(pid);
        // Ends the polling early; the flag then turns the result into false.
        if (!seen) return gone = true;
        if (!seen->all_asleep || !since || *seen != *since) {
            // An awake thread clears the reference, so the next look with all asleep starts a new
            // span.
            since = seen->all_asleep ? seen : std::nullopt;
            quiet_from = now;
            return false;
        }
        return now - quiet_from >= quiet;
    }, deadline, std::chrono::milliseconds(25));
    return calm && !gone;
}

// Arguments are separated by NUL bytes, and empty ones are kept: "a\0\0b\0" gives "a", "" and "b".
std::vector<std::string> command_line_of(pid_t pid) {
    std::string text = read_file("/proc/" + std::to_string(pid) + "/cmdline");
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

}  // namespace test
