/*
 * Sends integers and strings through channels and checks what each end learns about the other.
 * Values come out in sending order, and the receiver can tell an open, empty channel from one
 * whose last sender has gone. The first two tests stay on one thread; the later ones add a spawned
 * worker that turns requests into replies, and a wait limited by a deadline. Queued values outlive
 * the close of their senders.
 */
#include "core/threads/channel.hpp"

#include "core/threads/threads.hpp"

#include "support/wait.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

namespace {

TEST(Channel, KeepsOrderAndReportsTheClosedEndOnlyAfterDraining) {
    auto [tx, rx] = core::threads::make_channel<int>();
    std::optional<int> v;
    EXPECT_EQ(rx.try_receive(v), core::threads::Received::Empty);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(tx.send(i));
    auto second = tx;  // a copied sender keeps the channel open
    tx.close();
    // Closing ends this sender alone: its send is refused although the receiver and the second
    // sender are still there.
    EXPECT_FALSE(tx.send(9));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(rx.try_receive(v), core::threads::Received::Value);
        EXPECT_EQ(*v, i);
    }
    // Drained, but the copied sender still lives, so the answer is Empty; Closed here would make a
    // reader stop too early.
    EXPECT_EQ(rx.try_receive(v), core::threads::Received::Empty);
    second.send(7);
    { auto gone = std::move(second); }
    ASSERT_EQ(rx.try_receive(v), core::threads::Received::Value);  // queued before the close
    EXPECT_EQ(*v, 7);
    EXPECT_EQ(rx.try_receive(v), core::threads::Received::Closed);
    // v held 7 before the last call, so Closed also clears the output.
    EXPECT_FALSE(v.has_value());
}

TEST(Channel, SenderLearnsThatTheReceiverHasGone) {
    auto [tx, rx] = core::threads::make_channel<std::string>();
    EXPECT_TRUE(tx.receiver_alive());
    { auto dropped = std::move(rx); }
    EXPECT_FALSE(tx.receiver_alive());
    EXPECT_FALSE(tx.send("late"));
}

TEST(Channel, WorkerBlocksUntilAValueOrTheLastSenderGoes) {
    auto [requests, worker_in] = core::threads::make_channel<int>();
    auto [worker_out, replies] = core::threads::make_channel<int>();
    std::promise<void> done;
    auto finished = done.get_future();
    auto started = core::threads::spawn(core::threads::ThreadKind::Document, "render",
                                       [in = std::move(worker_in), out = std::move(worker_out),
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
    // try_receive below does not block, so both replies and the end of the worker's sender must
    // come first; this wait ensures that.
    ASSERT_EQ(finished.wait_for(test::kPatience), std::future_status::ready);
    std::optional<int> v;
    ASSERT_EQ(replies.try_receive(v), core::threads::Received::Value);
    EXPECT_EQ(*v, 8);
    ASSERT_EQ(replies.try_receive(v), core::threads::Received::Value);
    EXPECT_EQ(*v, 10);
    EXPECT_EQ(replies.try_receive(v), core::threads::Received::Closed);
}

TEST(Channel, AWaitWithADeadlineEndsAtItOrWithAValueOrTheLastSender) {
    using clock = std::chrono::steady_clock;
    auto [tx, rx] = core::threads::make_channel<int>();
    // Starts filled, so the check after the timeout proves that an Empty result resets it.
    std::optional<int> v = 1;
    const auto deadline = clock::now() + std::chrono::milliseconds(20);
    EXPECT_EQ(rx.receive_until(deadline, v), core::threads::Received::Empty);
    EXPECT_GE(clock::now(), deadline);
    EXPECT_FALSE(v.has_value());
    // A value sent from another thread ends the wait long before its deadline.
    auto sent = std::async(std::launch::async, [&tx] { tx.send(3); });
    ASSERT_EQ(rx.receive_until(clock::now() + test::kPatience, v), core::threads::Received::Value);
    EXPECT_EQ(*v, 3);
    // Ends the other thread's use of tx before this thread sends and closes through it.
    sent.wait();
    tx.send(4);
    tx.close();
    // A deadline that is already due still hands over a waiting value.
    ASSERT_EQ(rx.receive_until(clock::now(), v), core::threads::Received::Value);  // queued before the close
    EXPECT_EQ(*v, 4);
    EXPECT_EQ(rx.receive_until(clock::now() + test::kPatience, v), core::threads::Received::Closed);
}

}  // namespace
