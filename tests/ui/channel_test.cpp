/*
 * Tests the channel between threads and the starting of named threads. A channel is a pair of
 * ends: values come out in the order they went in, a reader can ask without waiting or block, and
 * each end learns when the other has gone. The worker test joins the two, with a thread that takes
 * requests from one channel and answers on another. The last tests read a thread's name and stack
 * size from inside it and provoke a failed start.
 */
#include "ui/channel.hpp"
#include "ui/threads.hpp"

#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <pthread.h>

#include <future>
#include <string>

namespace {

TEST(Channel, KeepsOrderAndReportsTheClosedEndOnlyAfterDraining) {
    auto [tx, rx] = ui::make_channel<int>();
    std::optional<int> v;
    EXPECT_EQ(rx.try_receive(v), ui::Received::Empty);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.send(i));
    auto second = tx;  // a copied sender keeps the channel open
    tx.close();
    EXPECT_FALSE(tx.send(9));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rx.try_receive(v), ui::Received::Value);
        EXPECT_EQ(*v, i);
    }
    // Empty and Closed differ by whether a sender is left: tx is closed, but its copy keeps the
    // answer at Empty.
    EXPECT_EQ(rx.try_receive(v), ui::Received::Empty);
    second.send(7);
    { auto gone = std::move(second); }
    ASSERT_EQ(rx.try_receive(v), ui::Received::Value);  // queued before the close
    EXPECT_EQ(*v, 7);
    EXPECT_EQ(rx.try_receive(v), ui::Received::Closed);
    EXPECT_FALSE(v.has_value());
}

TEST(Channel, SenderLearnsThatTheReceiverHasGone) {
    auto [tx, rx] = ui::make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto dropped = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, WorkerBlocksUntilAValueOrTheLastSenderGoes) {
    auto [requests, worker_in] = ui::make_channel<int>();
    auto [worker_out, replies] = ui::make_channel<int>();
    std::promise<void> done;
    auto finished = done.get_future();
    // Both ends are moved into the worker, so the test holds only the other two. Closing requests
    // therefore ends the loop: once 4 and 5 have been answered with 8 and 10, receive() yields
    // nothing.
    auto started = ui::spawn_named("render", [in = std::move(worker_in), out = std::move(worker_out),
                                              d = std::move(done)]() mutable {
        {
            // The sender goes before the worker says it is done, so the reply channel is
            // already closed when the test looks.
            auto sender = std::move(out);
            while (auto n = in.receive()) sender.send(*n * 2);
        }
        d.set_value();  // the request channel closed: the worker ends
    });
    ASSERT_TRUE(started.has_value());
    requests.send(4);
    requests.send(5);
    requests.close();
    ASSERT_EQ(finished.wait_for(test::kPatience), std::future_status::ready);
    std::optional<int> v;
    ASSERT_EQ(replies.try_receive(v), ui::Received::Value);
    EXPECT_EQ(*v, 8);
    ASSERT_EQ(replies.try_receive(v), ui::Received::Value);
    EXPECT_EQ(*v, 10);
    EXPECT_EQ(replies.try_receive(v), ui::Received::Closed);
}

struct SeenThread {
    std::string name;
    std::size_t stack = 0;
};

SeenThread look_at_this_thread() {
    SeenThread seen;
    // Linux thread names take at most 16 bytes with the closing null.
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    seen.name = name;
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &seen.stack);
    pthread_attr_destroy(&attr);
    return seen;
}

TEST(NamedThreads, CarryTheirNameAndStackSize) {
    struct Case { std::string name; std::size_t at_least; };
    // 16u << 20 is 16 MiB. With a bound of 0 only the name is tested.
    const Case cases[] = {{"render", 16u << 20}, {"first page", 16u << 20}, {"reader", 16u << 20}, {"ocr", 16u << 20},
                          {"trust", 0}};
    for (const auto& c : cases) {
        std::promise<SeenThread> seen;
        auto result = seen.get_future();
        ASSERT_TRUE(ui::spawn_named(c.name, [&seen] { seen.set_value(look_at_this_thread()); }));
        auto got = result.get();
        EXPECT_EQ(got.name, c.name);
        EXPECT_GE(got.stack, c.at_least) << c.name;
    }
    EXPECT_EQ(ui::stack_size_for("trust"), ui::kDefaultStack);
    EXPECT_EQ(ui::stack_size_for("pelagrin-share"), ui::kDefaultStack);

    SeenThread script;
    // The result is read right after the call, so run_with_stack has to return only when the
    // function has ended.
    ASSERT_TRUE(ui::run_with_stack("form script", ui::kScriptStack, [&] { script = look_at_this_thread(); }));
    EXPECT_EQ(script.name, "form script");
    EXPECT_GE(script.stack, ui::kScriptStack);
}

TEST(NamedThreads, AFailedStartIsAValue) {
    // A stack far beyond the address space cannot be had.
    auto result = ui::run_with_stack("huge", std::size_t(1) << 62, [] {});
    // With 2 to the power 62 bytes asked for, the failure comes back in the result, not as an
    // exception.
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(ui::thread_error_text(result.error()).find("could not be started"), std::string::npos);
}

}  // namespace
