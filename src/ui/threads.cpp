/*
 * Starts named pthreads with a chosen stack size, either detached or joined by the caller. Both
 * public entry points go through `create`, which packs the name and the work into a heap-allocated
 * `Start` and hands it to `thread_main` as the raw argument. A failing pthread call comes back as
 * a `ThreadError` holding its return code, and the work then never runs.
 */
#include "ui/threads.hpp"

#include <pthread.h>

#include <array>
#include <cstring>
#include <memory>
#include <utility>

namespace ui {
namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> work;
};

void* thread_main(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    // The kernel keeps 15 bytes of a thread's name.
    std::string shown = start->name.substr(0, 15);
    // A thread names itself, so the name is in place before its work begins; "a long worker name"
    // is shown as "a long worker n".
    pthread_setname_np(pthread_self(), shown.c_str());
    start->work();
    return nullptr;
}

std::expected<pthread_t, ThreadError> create(std::string name, std::size_t stack_size, std::move_only_function<void()> work,
                                             bool detached) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(ThreadError{rc});
    int rc = 0;
    if (stack_size != 0) rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc == 0 && detached) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(work)});
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(ThreadError{rc});
    // The new thread may already have run and freed `Start`, so the pointer is only let go here,
    // not read. On the error return above, the `unique_ptr` still frees it.
    start.release();  // the thread owns it now
    return thread;
}

}  // namespace

// The match is exact: "render" gets the large stack, while "render 2" gets 0, for which `create`
// leaves the attribute's stack size untouched.
std::size_t stack_size_for(std::string_view thread_name) {
    constexpr std::array<std::string_view, 7> large = {"render", "first page", "reader", "convert", "ocr", "compare", "print"};
    for (auto name : large)
        if (name == thread_name) return kLargeStack;
    return kDefaultStack;
}

std::string thread_error_text(const ThreadError& error) {
    return std::string("a worker thread could not be started (") + std::strerror(error.code) + ")";
}

std::expected<void, ThreadError> spawn_named(std::string name, std::move_only_function<void()> work) {
    // Looked up before the call below moves `name` away.
    std::size_t stack = stack_size_for(name);
    auto thread = create(std::move(name), stack, std::move(work), true);
    if (!thread) return std::unexpected(thread.error());
    return {};
}

std::expected<void, ThreadError> run_with_stack(std::string name, std::size_t stack_size, std::move_only_function<void()> work) {
    auto thread = create(std::move(name), stack_size, std::move(work), false);
    if (!thread) return std::unexpected(thread.error());
    // The thread was created joinable for this; once the join returns, `work` has finished, so it
    // may refer to the caller's locals.
    pthread_join(*thread, nullptr);
    return {};
}

}  // namespace ui
