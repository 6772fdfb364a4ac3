/*
 * Drives an ordered channel through its cycle: a worker registers, claims item numbers and puts
 * results in whatever order they are ready, and a taker gets them back by number. The second
 * constructor argument limits how far claims may run ahead of takes. Each worker_begins is matched
 * by a worker_ends, which close_and_wait waits for.
 */
#include "core/threads/ordered.hpp"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

namespace {

using core::threads::OrderedChannel;

TEST(OrderedChannel, HandsBackInItemOrderWhateverOrderTheyFinishIn) {
    OrderedChannel<std::string> channel(3, 3);
    channel.worker_begins();
    std::vector<std::size_t> claimed;
    while (auto item = channel.claim()) claimed.push_back(*item);
    ASSERT_EQ(claimed, (std::vector<std::size_t>{0, 1, 2}));
    for (std::size_t i : {2, 0, 1}) channel.put(i, "item " + std::to_string(i));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(channel.take(), "item " + std::to_string(i));
    EXPECT_EQ(channel.take(), std::nullopt);  // every item given back
    channel.worker_ends();
    channel.close_and_wait();
}

TEST(OrderedChannel, AClaimPastTheWindowWaitsForATake) {
    OrderedChannel<int> channel(5, 2);
    channel.worker_begins();
    ASSERT_EQ(channel.claim(), 0u);
    ASSERT_EQ(channel.claim(), 1u);
    auto third = std::async(std::launch::async, [&] { return channel.claim(); });
    // Whatever the scheduling, the third claim cannot come back before item 0 is taken.
    EXPECT_NE(third.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // Finishing item 1 frees no place, because the window moves with takes and item 0 comes first.
    channel.put(1, 11);
    EXPECT_NE(third.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    channel.put(0, 10);
    EXPECT_EQ(channel.take(), 10);
    // Taking item 0 moved the window from items 0 and 1 to items 1 and 2, so the waiting claim
    // gets 2.
    EXPECT_EQ(third.get(), 2u);
    EXPECT_EQ(channel.take(), 11);
    channel.worker_ends();
    channel.close_and_wait();
}

TEST(OrderedChannel, TakerLearnsThatEveryWorkerEndedWithoutTheItem) {
    OrderedChannel<int> channel(4, 4);
    channel.worker_begins();
    ASSERT_EQ(channel.claim(), 0u);
    channel.put(0, 5);
    std::thread worker([&] { channel.worker_ends(); });
    // Item 0 was put before the worker thread started, so it is delivered whichever thread runs
    // first.
    EXPECT_EQ(channel.take(), 5);
    EXPECT_EQ(channel.take(), std::nullopt);  // item 1 was never made
    worker.join();
    channel.close_and_wait();
}

TEST(OrderedChannel, ClosingEndsTheClaimsAndWaitsForTheWorkers) {
    OrderedChannel<int> channel(100, 2);
    // Registered before the thread starts, so the worker is already counted even if it is
    // scheduled late.
    channel.worker_begins();
    std::promise<std::size_t> claims;
    std::thread worker([&] {
        std::size_t n = 0;
        while (auto item = channel.claim()) {
            channel.put(*item, 0);
            ++n;
        }
        // Set before worker_ends, so the count is ready once close_and_wait returns.
        claims.set_value(n);
        channel.worker_ends();
    });
    EXPECT_EQ(channel.take(), 0);
    channel.close_and_wait();  // returns only once the worker has ended
    auto made = claims.get_future();
    EXPECT_EQ(made.wait_for(std::chrono::milliseconds(0)), std::future_status::ready);
    // After item 0 is taken, items 1 and 2 may be claimed too; an early close can leave the count
    // at 1 or 2.
    EXPECT_LE(made.get(), 3u);  // the window after the one item taken
    worker.join();
}

}  // namespace
