#include "ui/native/browser.hpp"

#include "core/annots/comments.hpp"
#include "core/threads/threads.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace ui::native {

std::vector<std::string> open_address_arguments(std::string_view address) {
    return {"xdg-open", std::string(address)};
}

bool open_address(std::string_view address, const std::filesystem::path& opener) {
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
    auto reaper = core::threads::spawn(core::threads::ThreadKind::Plain, "opener", [pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    });
    if (!reaper) ::waitpid(pid, nullptr, WNOHANG);
    return true;
}

}  // namespace ui::native
