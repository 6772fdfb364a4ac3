// Opening a web or mail address in the user's browser or mail program.
#pragma once

#include "core/threads/channel.hpp"
#include "ui/shell/shell.hpp"

#include <optional>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ui::native {

// The argument vector that opens the address: the opener's name, then the address.
std::vector<std::string> open_address_arguments(std::string_view address);

// Where the opener's failure is told, once it ends: one sentence, sent only when it failed
// within a few seconds (an opener that waits on the browser it started runs for as long).
struct OpenerReport {
    core::threads::Sender<std::string> to;
    shell::RepaintHandle repaint;
};

// Hands an http, https or mailto address to the system's opener (xdg-open), started with an
// argument vector, never through a shell; anything else is refused. False when refused or
// when the opener could not be started. The opener is waited for on a thread of its own.
bool open_address(std::string_view address, const std::filesystem::path& opener = "xdg-open",
                  std::optional<OpenerReport> report = std::nullopt);

// The sentence for an opener that ended with this exit status; empty for success.
std::string opener_failure_text(int exit_status);

}  // namespace ui::native
