/*
 * Words system failures for the user, makes paths absolute, runs helper programs under a deadline
 * and tells whether a shared library could be loaded before it is opened. The system's text goes
 * through the trimming helpers before it is joined to a message. A run that ends with exit code
 * 127 is checked against PATH, to tell a missing program from one that returned 127 itself. The
 * library check only compares ELF headers, while SharedLibrary really maps the file and keeps the
 * handle for symbol lookups.
 */
#include "platform/util/util.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform::util {

namespace {

// The length of the UTF-8 white-space character at `s`, 0 when it is none.
std::size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
    if (s.size() >= 2 && c == 0xC2 && (static_cast<unsigned char>(s[1]) == 0x85 || static_cast<unsigned char>(s[1]) == 0xA0))
        return 2;
    if (s.size() >= 3) {
        unsigned char b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
        if (c == 0xE1 && b == 0x9A && d == 0x80) return 3;                 // U+1680
        // In valid UTF-8 the third byte is at least 0x80, so the range covers U+2000 to U+200A;
        // the other three are U+2028, U+2029 and U+202F.
        if (c == 0xE2 && b == 0x80 && (d <= 0x8A || d == 0xA8 || d == 0xA9 || d == 0xAF)) return 3;
        if (c == 0xE2 && b == 0x81 && d == 0x9F) return 3;                 // U+205F
        if (c == 0xE3 && b == 0x80 && d == 0x80) return 3;                 // U+3000
    }
    return 0;
}

// Tries the last one, two and three bytes and accepts a suffix only when one white-space character
// fills it exactly. For "a" followed by C2 A0, the lone A0 gives 0, then C2 A0 gives 2.
std::size_t space_before(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n)
        if (space_at(s.substr(s.size() - n)) == n) return n;
    return 0;
}

}  // namespace

std::string trim(std::string_view text) {
    while (std::size_t n = space_at(text)) text.remove_prefix(n);
    while (std::size_t n = space_before(text)) text.remove_suffix(n);
    return std::string(text);
}

// The detail gets no full stop added, and the message must come without one: "Cannot print" with "
// disk full\n" gives "Cannot print: disk full", with "\n" it gives "Cannot print."
std::string error_text(std::string_view message, std::string_view system_text) {
    std::string detail = trim(system_text);
    if (detail.empty()) return std::string(message) + ".";
    return std::string(message) + ": " + detail;
}

std::string errno_text(std::string_view message, int errno_value) {
    return error_text(message, errno_value == 0 ? "" : std::strerror(errno_value));
}

Result<std::filesystem::path> absolute_path(std::string_view path) {
    std::string quoted = "\"" + std::string(path) + "\"";
    if (path.empty())
        return std::unexpected(WinError{quoted + " is not a usable path: cannot make an empty path absolute"});
    // System calls take C strings and would stop at the NUL, so they would see a shorter path than
    // the one given.
    if (path.find('\0') != std::string_view::npos) return std::unexpected(WinError{quoted + " is not a usable path."});
    std::error_code ec;
    auto absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return std::unexpected(WinError{quoted + " is not a usable path: " + ec.message()});
    // Works on the text alone: in /home/u, "docs/../a.pdf" becomes "/home/u/a.pdf". The file need
    // not exist and symbolic links are not resolved.
    return absolute.lexically_normal();
}

bool program_on_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        // An empty PATH entry means the current folder: "/bin::/opt" is searched as /bin, "." and
        // /opt.
        std::string full = (dir.empty() ? "." : dir) + "/" + program;
        struct stat st {};
        // Folders usually carry the execute bit too, so access alone would accept a folder of that
        // name.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
        if (colon == std::string_view::npos) return false;
        rest.remove_prefix(colon + 1);
    }
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout, bool keep_output) {
    RunResult result;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipe_fds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the helper; the copy that the spawn action puts on
    // descriptor 1 does not inherit the flag.
    if (keep_output && pipe2(pipe_fds, O_CLOEXEC) != 0) {
        result.start_errno = errno;
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (keep_output) posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so that a timed-out helper goes with its children.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group's id, which the kill of -pid below relies on.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // Our copy of the write end must go, or reading would never reach end of file.
    if (keep_output) close(pipe_fds[1]);
    if (rc != 0) {
        if (keep_output) close(pipe_fds[0]);
        result.start_errno = rc;
        return result;
    }
    result.started = true;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool reaped = false;
    char buffer[4096];
    while (true) {
        if (keep_output && pipe_fds[0] >= 0) {
            pollfd p{pipe_fds[0], POLLIN, 0};
            // The wait of up to 20 ms paces the loop while the pipe is open; once it is closed, or
            // when no output is kept, the 10 ms sleep does.
            if (poll(&p, 1, 20) > 0) {
                ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
                if (n > 0) result.output.append(buffer, static_cast<std::size_t>(n));
                else {
                    close(pipe_fds[0]);
                    pipe_fds[0] = -1;
                }
            }
        }
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            reaped = true;
            break;
        }
        // Tested after waitpid, so a program that has already ended counts as finished even when
        // the deadline has just passed.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-pid, SIGKILL);
            // SIGKILL cannot be ignored, so this wait collects the child and leaves no zombie. The
            // reaped flag stays false, which keeps the exit status at -1.
            waitpid(pid, &status, 0);
            result.timed_out = true;
            break;
        }
        if (!keep_output || pipe_fds[0] < 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A round reads at most 4096 bytes, so a program that writes 6000 and exits can leave 1904 in
    // the pipe. They are collected here, except after a timeout.
    if (keep_output && pipe_fds[0] >= 0) {
        ssize_t n;
        while (!result.timed_out && (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            result.output.append(buffer, static_cast<std::size_t>(n));
        close(pipe_fds[0]);
    }
    if (reaped && WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    // posix_spawnp reports a missing program through the child's exit code 127.
    if (reaped && result.exit_status == 127 && !program_on_path(program)) result.started = false;
    return result;
}

namespace {

// The ELF header's identity, class, byte order, type and machine: the loader refuses a file
// whose differ from the program's (an empty or truncated file, another architecture's).
std::optional<std::array<unsigned char, 20>> elf_header(const char* path) {
    std::array<unsigned char, 20> header{};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const ssize_t got = ::read(fd, header.data(), header.size());
    ::close(fd);
    if (got != static_cast<ssize_t>(header.size()) || std::memcmp(header.data(), "\x7f" "ELF", 4) != 0)
        return std::nullopt;
    return header;
}

bool loadable_library(const std::string& path) {
    static const auto own = elf_header("/proc/self/exe");
    const auto header = elf_header(path.c_str());
    if (!own || !header) return false;
    constexpr std::size_t kClass = 4, kData = 5, kType = 16, kMachine = 18;
    const bool little = (*header)[kData] == 1;
    // The type's two bytes are read in the file's own byte order: 03 00 in a little-endian file
    // and 00 03 in a big-endian one both give 3.
    const unsigned type = little ? (*header)[kType] | (*header)[kType + 1] << 8 : (*header)[kType] << 8 | (*header)[kType + 1];
    // The machine bytes can be compared raw because the byte orders are already known to be equal
    // here. The program's own type is not compared, since an executable need not be ET_DYN.
    return (*header)[kClass] == (*own)[kClass] && (*header)[kData] == (*own)[kData] && type == 3 /* ET_DYN */ &&
           std::memcmp(header->data() + kMachine, own->data() + kMachine, 2) == 0;
}

}  // namespace

bool library_installed(std::string_view soname) {
    // The loader takes a name with a slash as a path and does not search for it.
    if (soname.empty() || soname.find('/') != std::string_view::npos) return false;
    auto in_folders = [&](std::string_view list) {
        while (!list.empty()) {
            const std::size_t end = list.find_first_of(":;");
            std::string folder(list.substr(0, end));
            if (folder.empty()) folder = ".";
            // A file with the wrong header does not end the search; a later folder may hold the
            // right one.
            if (loadable_library(folder + "/" + std::string(soname))) return true;
            if (end == std::string_view::npos) break;
            list.remove_prefix(end + 1);
        }
        return false;
    };
    if (const char* paths = std::getenv("LD_LIBRARY_PATH"); paths && in_folders(paths)) return true;
    // The cache's strings hold every library's full path; a path there ending in the name
    // is where the loader would look.
    if (std::FILE* file = std::fopen("/etc/ld.so.cache", "rb")) {
        std::string cache;
        char chunk[65536];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) cache.append(chunk, n);
        std::fclose(file);
        const std::string tail = "/" + std::string(soname);
        // The slash and the NUL pin both ends of the name: "libx.so.3" matches neither
        // "mylibx.so.3" nor "libx.so.30".
        const std::string ending = tail + '\0';
        for (std::size_t at = cache.find(ending); at != std::string::npos; at = cache.find(ending, at + 1)) {
            // The path starts after the previous NUL. With "\0/lib/libx.so\0" the tail is found at
            // 5 and the NUL at 0, so the 12 characters from 1 are taken.
            const std::size_t begin = cache.rfind('\0', at);
            const std::size_t start = begin == std::string::npos ? 0 : begin + 1;
            const std::string path = cache.substr(start, at + tail.size() - start);
            if (path.starts_with('/') && loadable_library(path)) return true;
        }
    }
    return in_folders("/lib/x86_64-linux-gnu:/usr/lib/x86_64-linux-gnu:/lib64:/usr/lib64:/lib:/usr/lib");
}

// RTLD_NOW resolves every undefined function at once, so an incomplete library fails here and not
// in a later call.
SharedLibrary::SharedLibrary(const char* soname) : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

// A null handle must not reach dlsym, which can take it as a request to search the whole program.
void* SharedLibrary::symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

}  // namespace platform::util
