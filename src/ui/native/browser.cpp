#include "ui/native/browser.hpp"

#include "core/annots/comments.hpp"
#include "core/threads/threads.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>

extern char** environ;

namespace ui::native {
namespace {

// An opener still running after this has handed the address on and waits on its program.
constexpr std::chrono::seconds kReportWithin{15};

}  // namespace

std::vector<std::string> open_address_arguments(std::string_view address) {
    return {"xdg-open", std::string(address)};
}

std::string opener_failure_text(int exit_status) {
    if (exit_status == 0) return {};
    if (exit_status == 3) return "The link was not opened: no program for web or mail addresses is installed.";
    return "The link was not opened: the program for it reported a failure.";
}

bool open_address(std::string_view address, const std::filesystem::path& opener, std::optional<OpenerReport> report) {
    // A link's target comes from the document: only the schemes a browser or mail program
    // handles are passed on, so a file or a program can never be started from a link.
    auto text = core::annots::openable_address_text(address);
    if (!text) return false;
    auto arguments = open_address_arguments(*text);
    arguments[0] = opener.string();
    std::vector<char*> argv;
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, arguments[0].c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // The opener may keep running; a thread of its own collects it when it ends.
    auto reaper = core::threads::spawn(core::threads::ThreadKind::Plain, "opener", [pid, report = std::move(report)]() mutable {
        const auto started = std::chrono::steady_clock::now();
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!report || std::chrono::steady_clock::now() - started > kReportWithin) return;
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        if (auto text = opener_failure_text(code); !text.empty()) {
            report->to.send(std::move(text));
            report->repaint.request_repaint();
        }
    });
    if (!reaper) ::waitpid(pid, nullptr, WNOHANG);
    return true;
}

}  // namespace ui::native
