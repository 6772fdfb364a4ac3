// The window's repaint handle as the window tests share it: the window's thread sets it once
// the shell runs, the test's driver thread asks for frames through it.
#pragma once

#include "ui/shell/shell.hpp"

#include <mutex>
#include <utility>

namespace test {

class SharedRepaint {
public:
    void set(ui::shell::RepaintHandle handle) {
        std::lock_guard lock(mutex_);
        handle_ = std::move(handle);
    }
    // Nothing before `set`, or once the window is gone.
    void request() {
        std::lock_guard lock(mutex_);
        handle_.request_repaint();
    }

private:
    std::mutex mutex_;
    ui::shell::RepaintHandle handle_;
};

}  // namespace test
