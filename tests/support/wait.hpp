// Waiting in the tests for what another thread or process brings about: a condition looked at
// again and again until a deadline in wall time. Never a count of tries, never a fixed pause:
// a loaded machine is slower, not wrong.
#pragma once

#include <chrono>
#include <thread>

namespace test {

// Long enough for a busy two-core machine running the suite in parallel; a wait that runs out
// is a failure, so there is no gain in cutting it fine.
inline constexpr std::chrono::seconds kPatience{60};

// True as soon as `condition()` holds; false when it still does not once `deadline` has
// passed. The condition is looked at once more after the deadline, so a slow last step
// still counts.
template <class F>
bool wait_until(F&& condition, std::chrono::milliseconds deadline,
                std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        const bool past = std::chrono::steady_clock::now() >= end;
        if (condition()) return true;
        if (past) return false;
        std::this_thread::sleep_for(step);
    }
}

}  // namespace test
