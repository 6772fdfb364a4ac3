// The failure value of this platform's printing and shell services, and the one way a
// system failure becomes a sentence for the user.
#pragma once

#include "platform/util/checked.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::util {

enum class ErrorKind {
    Ordinary,
    NoMailProgram,  // no desktop mail program: the caller falls back to a mail link
    UserCancelled,  // not a failure to show
};

struct WinError {
    std::string text;
    ErrorKind kind = ErrorKind::Ordinary;
};

template <class T>
using Result = Checked<T, WinError>;

// "message: detail" with the system's text; "message." when the system said nothing (its
// text blank after trimming).
std::string error_text(std::string_view message, std::string_view system_text);

// error_text with strerror(errno_value); errno 0 counts as nothing said.
std::string errno_text(std::string_view message, int errno_value);

// Unicode white space trimmed from both ends of UTF-8 text.
std::string trim(std::string_view text);

// The path made absolute against the current folder, for handing to another program.
// Empty: "\"\" is not a usable path: cannot make an empty path absolute"; a NUL inside:
// "\"<path>\" is not a usable path."
Result<std::filesystem::path> absolute_path(std::string_view path);

// A helper program's end.
struct RunResult {
    bool started = false;  // false: the program is missing or could not be started
    bool timed_out = false;
    int exit_status = -1;  // the exit code; -1 when killed by a signal or not started
    std::string output;    // what it wrote to stdout, when asked for
    int start_errno = 0;
};

// Runs `program` (looked up on PATH) with `args` as its argument vector, never through a
// shell, and waits at most `timeout`; a program still running then is killed. stdin is
// /dev/null; stdout is kept when `keep_output`, else dropped with stderr.
RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      std::chrono::milliseconds timeout, bool keep_output = false);

// True when `program` is an executable file on PATH.
bool program_on_path(const std::string& program);

// A system library opened when a service is first used rather than at start: each one the
// program is linked against costs every start its loading, also when the service is never
// asked for. A missing library binds nothing. It is never closed: threads it started (the
// text engine's worker team) may still run its code when the owner goes at exit.
class SharedLibrary {
public:
    explicit SharedLibrary(const char* soname);
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // The library's function `name` (looked up in its own dependencies too) into `slot`;
    // false when it has none.
    template <class Function>
    bool bind(Function*& slot, const char* name) const {
        slot = reinterpret_cast<Function*>(symbol(name));
        return slot != nullptr;
    }

private:
    void* symbol(const char* name) const;
    void* handle_ = nullptr;
};

// Whether the dynamic loader would find `soname` (a folder of LD_LIBRARY_PATH, its cache, the
// system's folders) as a library of the program's own machine, without loading it: a library
// loaded once stays mapped and relocated for the rest of the run, also when nothing calls it.
bool library_installed(std::string_view soname);

// A table of a library's calls: LIST(X) names each call as X(name). PELAGRIN_CALL_TABLE
// declares `struct Table` with a slot of the call's own type for each; PELAGRIN_OPEN_CALLS
// defines `const Table* function()`, which opens `soname` at its first use and binds every
// call, null when the library or any of its calls is missing.
#define PELAGRIN_CALL_SLOT(name) decltype(&::name) name = nullptr;
#define PELAGRIN_CALL_BIND(name) \
    if (!library.bind(c.name, #name)) return std::nullopt;
#define PELAGRIN_CALL_TABLE(Table, LIST) \
    struct Table {                       \
        LIST(PELAGRIN_CALL_SLOT)         \
    };
#define PELAGRIN_OPEN_CALLS(Table, function, soname, LIST)                          \
    const Table* function() {                                                         \
        static const ::platform::util::SharedLibrary library(soname);                 \
        static const std::optional<Table> calls = []() -> std::optional<Table> {     \
            Table c;                                                                  \
            LIST(PELAGRIN_CALL_BIND)                                                  \
            return c;                                                                 \
        }();                                                                          \
        return calls ? &*calls : nullptr;                                             \
    }

}  // namespace platform::util
