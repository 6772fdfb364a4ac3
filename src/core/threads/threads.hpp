// Named threads whose stack follows from their kind. The name shows in /proc and the
// debugger (the system keeps 15 bytes of it); workers are detached and end when their
// channels close or the process exits.
#pragma once

#include "core/base/checked.hpp"

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <utility>

namespace core::threads {

// What a thread does, which decides how deep its stack must be.
enum class ThreadKind {
    Plain,     // waits on the system or passes small values on
    Document,  // reads, draws or converts documents, whose nesting is the file's to choose
    Script,    // runs form scripts, whose nesting only the interpreter's own limit bounds
};

// The stack of each kind; 0 is the system's default.
constexpr std::size_t stack_size(ThreadKind kind) {
    switch (kind) {
        case ThreadKind::Document: return std::size_t(16) << 20;
        case ThreadKind::Script: return std::size_t(48) << 20;
        case ThreadKind::Plain: break;
    }
    return 0;
}

struct ThreadError {
    int code = 0;  // errno value from pthread_create
};
std::string thread_error_text(const ThreadError& error);

// A thread that did not start is either handled or dropped on purpose.
template <class T>
using ThreadResult = base::Checked<T, ThreadError>;

// Starts `work` on a detached thread of the kind, named `name`.
ThreadResult<void> spawn(ThreadKind kind, std::string name, std::move_only_function<void()> work);

// Runs `work` on a thread of the kind, named `name`, and waits for it to end.
ThreadResult<void> run_and_wait(ThreadKind kind, std::string name, std::move_only_function<void()> work);

// How the window code starts its workers; tests give one that fails.
using Starter = ThreadResult<void> (*)(ThreadKind kind, std::string name,
                                                      std::move_only_function<void()> work);

namespace detail {
// What both start with: a stack of `stack_size` bytes (0: the default), waited for or not.
ThreadResult<void> start(std::size_t stack_size, bool wait, std::string name,
                                       std::move_only_function<void()> work);
}  // namespace detail

}  // namespace core::threads
