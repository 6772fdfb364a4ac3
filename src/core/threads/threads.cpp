/*
 * Runs callables on named POSIX threads: both public functions turn a kind into a stack size and
 * share one routine, which either detaches the thread or joins it before returning.
 */
#include "core/threads/threads.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

namespace core::threads {
namespace {

struct Start {
    std::string name;
    std::move_only_function<void()> work;
};

void* thread_main(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    // The kernel keeps 15 bytes of a thread's name.
    std::string shown = start->name.substr(0, 15);
    pthread_setname_np(pthread_self(), shown.c_str());
    start->work();
    return nullptr;
}

}  // namespace

std::string thread_error_text(const ThreadError& error) {
    return std::string("a worker thread could not be started (") + std::strerror(error.code) + ")";
}

ThreadResult<void> spawn(ThreadKind kind, std::string name, std::move_only_function<void()> work) {
    return detail::start(stack_size(kind), false, std::move(name), std::move(work));
}

ThreadResult<void> run_and_wait(ThreadKind kind, std::string name, std::move_only_function<void()> work) {
    return detail::start(stack_size(kind), true, std::move(name), std::move(work));
}

namespace detail {

ThreadResult<void> start(std::size_t stack_size, bool wait, std::string name,
                                       std::move_only_function<void()> work) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(ThreadError{rc});
    // The pthread calls return their error code rather than setting errno; the first failure skips
    // the later steps and still reaches the destroy call.
    int rc = 0;
    if (stack_size != 0) rc = pthread_attr_setstacksize(&attr, stack_size);
    // Set only when nobody waits, since joining a detached thread is undefined.
    if (rc == 0 && !wait) rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    auto start = std::make_unique<Start>(Start{std::move(name), std::move(work)});
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_main, start.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(ThreadError{rc});
    // The thread may already have freed the object here; release only forgets the pointer and does
    // not touch what it pointed to. On the failure path above, the unique_ptr frees it unrun.
    start.release();  // the thread owns it now
    if (wait) pthread_join(thread, nullptr);
    return {};
}

}  // namespace detail

}  // namespace core::threads
