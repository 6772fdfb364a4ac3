// Numbered work shared out to several workers and handed back in number order. At most
// `window` items are claimed and not yet taken, so however the workers' speeds differ, no
// more than that many results are alive at once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace core::threads {

template <class T>
class OrderedChannel {
public:
    OrderedChannel(std::size_t items, std::size_t window)
        : items_(items), slots_(window == 0 ? 1 : window) {}
    OrderedChannel(const OrderedChannel&) = delete;
    OrderedChannel& operator=(const OrderedChannel&) = delete;

    // Worker: the next item to make, once the window has room for it; none when every item
    // has been claimed or the taker has gone.
    std::optional<std::size_t> claim() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return closed_ || claimed_ >= items_ || claimed_ < taken_ + slots_.size(); });
        if (closed_ || claimed_ >= items_) return std::nullopt;
        return claimed_++;
    }

    // Worker: the result of an item it claimed.
    void put(std::size_t item, T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            slots_[item % slots_.size()].emplace(std::move(value));
        }
        ready_.notify_all();
    }

    // Taker: the next item's result, waiting for it; none once every item was taken, or when
    // every worker has ended without making it.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        auto& slot = slots_[taken_ % slots_.size()];
        ready_.wait(lock, [&] { return taken_ >= items_ || slot.has_value() || workers_ == 0; });
        if (taken_ >= items_ || !slot) return std::nullopt;
        std::optional<T> out(std::move(slot));
        slot.reset();
        ++taken_;
        lock.unlock();
        room_.notify_all();
        return out;
    }

    // A worker counts from before it starts to its last act; one that could not start is
    // ended at once.
    void worker_begins() {
        std::lock_guard lock(mutex_);
        ++workers_;
    }
    void worker_ends() {
        {
            std::lock_guard lock(mutex_);
            --workers_;
        }
        ready_.notify_all();
        ended_.notify_all();
    }

    // Taker: no more items are claimed; results still to come are dropped. Waits until every
    // worker has ended, so that nothing they were given is used after the taker has gone.
    void close_and_wait() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        for (auto& slot : slots_) slot.reset();
        room_.notify_all();
        ended_.wait(lock, [&] { return workers_ == 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable room_, ready_, ended_;
    const std::size_t items_;
    std::vector<std::optional<T>> slots_;
    std::size_t claimed_ = 0, taken_ = 0, workers_ = 0;
    bool closed_ = false;
};

}  // namespace core::threads
