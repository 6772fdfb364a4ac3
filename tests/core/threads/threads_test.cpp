// Named threads: the name they show, the stack their kind gives, and a start the system
// refuses as a value.
#include "core/threads/threads.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <string>

namespace {

using core::threads::ThreadKind;

struct SeenThread {
    std::string name;
    std::size_t stack = 0;
};

// Must run on the thread under test, since it asks about pthread_self(). The result is returned by
// value, so it can outlive that thread.
SeenThread look_at_this_thread() {
    SeenThread seen;
    // Linux names take at most 16 bytes with the terminator, so 32 is ample; the zeros leave an
    // empty name should the call fail.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    pthread_attr_t attr;
    // Reads the attributes of the running thread, so the size is the one in force, not the one
    // asked for. The filled attr can own memory, hence the destroy after the read.
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen.stack);
    pthread_attr_destroy(&attr);
    return seen;
}

TEST(NamedThreads, CarryTheirNameAndTheStackOfTheirKind) {
    // at_least is a lower bound in bytes: 16u << 20 is 16 * 1048576 = 16777216. With 0 the stack
    // check passes for whatever size the system chose.
    struct Case { ThreadKind kind; std::string name; std::size_t at_least; };
    const Case cases[] = {{ThreadKind::Document, "render", 16u << 20},
                          {ThreadKind::Document, "first page", 16u << 20},
                          {ThreadKind::Document, "reader", 16u << 20},
                          {ThreadKind::Document, "ocr", 16u << 20},
                          {ThreadKind::Plain, "trust", 0},
                          // The system keeps 15 bytes of a name.
                          {ThreadKind::Plain, "a name longer than fifteen", 0}};
    for (const auto& c : cases) {
        std::promise<SeenThread> seen;
        auto result = seen.get_future();
        ASSERT_TRUE(core::threads::spawn(c.kind, c.name, [&seen] { seen.set_value(look_at_this_thread()); }));
        auto got = result.get();
        // Shorter names pass through substr whole; the long one is expected as "a name longer t".
        EXPECT_EQ(got.name, c.name.substr(0, 15));
        EXPECT_GE(got.stack, c.at_least) << c.name;
    }
    EXPECT_EQ(core::threads::stack_size(ThreadKind::Plain), 0u);  // the system's default
    EXPECT_EQ(core::threads::stack_size(ThreadKind::Document), 16u << 20);
    EXPECT_EQ(core::threads::stack_size(ThreadKind::Script), 48u << 20);

    SeenThread script;
    // A plain reference is enough here: run_and_wait returns after the function has finished, so
    // script is filled before it is read.
    auto look = [&] { script = look_at_this_thread(); };
    ASSERT_TRUE(core::threads::run_and_wait(ThreadKind::Script, "form script", look));
    EXPECT_EQ(script.name, "form script");
    EXPECT_GE(script.stack, core::threads::stack_size(ThreadKind::Script));
}

TEST(NamedThreads, AFailedStartIsAValue) {
    // A stack far beyond the address space cannot be had.
    bool ran = false;
    auto result = core::threads::detail::start(std::size_t(1) << 62, true, "huge", [&] { ran = true; });
    ASSERT_FALSE(result.has_value());
    // The refusal comes back in the result, and the function was never entered.
    EXPECT_FALSE(ran);
    EXPECT_NE(core::threads::thread_error_text(result.error()).find("could not be started"), std::string::npos);
}

}  // namespace
