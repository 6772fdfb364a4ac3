// Running a program where one shared library cannot be loaded, as on a system without it:
// the program runs in a mount namespace of its own in which the library's file is covered by
// an empty one, so the loader itself refuses it. Making the namespace needs root and a root
// folder that is a mount point (as CI has; a chroot needs its root bound onto itself): the
// caller states that need with TEST_NEEDS, so that CI fails where it cannot be had.
#pragma once

#include "support/test_support.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace test {

inline constexpr const char* kHidingLibraries =
    "a private mount namespace to hide a library in (root, and / a mount point)";

// The program's result, or nothing when this machine cannot hide the library.
inline std::optional<CommandResult> run_without_library(const std::string& soname, const std::vector<std::string>& argv) {
    std::error_code error;
    const auto library = std::filesystem::canonical(std::filesystem::path("/usr/lib/x86_64-linux-gnu") / soname, error);
    if (error || run({"unshare", "--mount", "--propagation", "private", "true"}).exit_code != 0) return std::nullopt;
    TempDir dir;
    const auto empty = dir / "empty.so";
    write_file(empty, "");
    // 125: the library could not be covered, so nothing was shown about the program.
    std::vector<std::string> command = {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                                        "mount --bind \"$1\" \"$2\" || exit 125; shift 2; exec \"$@\"", "sh",
                                        empty.string(), library.string()};
    command.insert(command.end(), argv.begin(), argv.end());
    CommandResult result = run(command);
    if (result.exit_code == 125) return std::nullopt;
    return result;
}

}  // namespace test
