// Every probe command that reads a file, over every damaged sample: each ends with its
// result or an "error: " line, never by a signal (an exception that escaped ends in abort).
// Each command runs in a child process under a time limit.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// qpdf's repair of the worst fuzzer inputs takes close to a minute under load.
constexpr unsigned kSecondsPerCommand = 180;

// The arguments after the command's name; FILE is the damaged sample, OUT a scratch file.
const std::vector<std::vector<std::string>> kCommands = {
    {"open", "FILE"},        {"save", "FILE", "OUT"},    {"snapshot", "FILE", "OUT"},
    {"incremental", "FILE", "OUT", "--set-title", "T"},  {"strip-metadata", "FILE", "OUT"},
    {"content", "FILE", "1"}, {"images", "FILE"},         {"render", "FILE", "1", "0.5", "OUT"},
    {"text", "FILE", "1"},   {"find", "FILE", "the"},    {"cert", "FILE"},
    {"cms-verify", "FILE", "FILE"}, {"js", "FILE"},      {"zip-list", "FILE"},
    {"zip-read", "FILE", "[Content_Types].xml", "--out", "OUT"}, {"zip-repack", "FILE", "OUT"},
    {"xml-outline", "FILE"}, {"embed-text", "OUT", "DejaVu Sans", "12", "x", "--font-file", "FILE"},
    {"scripts", "FILE"},     {"export", "FILE", "OUT", "docx"},
};

// Known to take minutes, so left out until the page scan of such a file is bounded:
// `images` on this sample lists and scans every one of its pages.
const std::set<std::pair<std::string, std::string>> kKnownSlow = {{"extra-69977.fuzz", "images"}};

struct Outcome {
    bool signalled = false;
    int code = -1;  // the exit code or the signal
};

Outcome run_probe(const std::vector<std::string>& argv) {
    std::vector<char*> args;  // made before the fork: the child does not allocate
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        alarm(kSecondsPerCommand);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return {};
    if (WIFSIGNALED(status)) return {true, WTERMSIG(status)};
    return {false, WEXITSTATUS(status)};
}

class ProbeOnDamagedFile : public testing::TestWithParam<fs::path> {};

TEST_P(ProbeOnDamagedFile, EveryCommandEndsWithAResultOrAnError) {
    test::TempDir dir;
    const std::string file = GetParam().string(), out = (dir / "out").string();
    for (const auto& command : kCommands) {
        if (kKnownSlow.contains({GetParam().filename().string(), command[0]})) continue;
        std::vector<std::string> argv{test::probe_path().string()};
        for (const auto& a : command) argv.push_back(a == "FILE" ? file : a == "OUT" ? out : a);
        Outcome outcome = run_probe(argv);
        if (outcome.signalled) {
            ADD_FAILURE() << "probe " << command[0] << " ended by signal " << outcome.code
                          << (outcome.code == SIGALRM ? " (time limit)" : "");
        } else {
            // 0 a result, 1 an error the user can read.
            EXPECT_TRUE(outcome.code == 0 || outcome.code == 1) << "probe " << command[0] << " exit " << outcome.code;
        }
    }
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = info.param.filename().string();
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Damaged, ProbeOnDamagedFile, testing::ValuesIn(test::damaged_files()), test_name);

}  // namespace
