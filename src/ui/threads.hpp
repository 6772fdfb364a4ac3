// Worker threads with a name (shown by the debugger and in /proc) and a chosen stack size.
// Workers are detached; they end when their channels close or the process exits.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace ui {

inline constexpr std::size_t kLargeStack = 16u << 20;   // render, first page, reader, convert, ocr, compare, print
inline constexpr std::size_t kScriptStack = 48u << 20;  // form scripts, waited for
inline constexpr std::size_t kDefaultStack = 0;         // the system's default

// The stack size of each named worker.
std::size_t stack_size_for(std::string_view thread_name);

struct ThreadError {
    int code = 0;  // errno value from pthread_create
};
std::string thread_error_text(const ThreadError& error);

// Starts `work` on a detached thread named `name` (cut to the system's 15 bytes) with the
// stack size `stack_size_for(name)`.
std::expected<void, ThreadError> spawn_named(std::string name, std::move_only_function<void()> work);

// Runs `work` on a thread of its own with `stack_size` and waits for it: only for the
// larger stack.
std::expected<void, ThreadError> run_with_stack(std::string name, std::size_t stack_size, std::move_only_function<void()> work);

}  // namespace ui
