// Running a peer tool beside our own code in a benchmark, and the ratio of the two.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct PeerRun {
    std::vector<std::string> args;         // args[0] is looked up on PATH
    std::vector<std::string> environment;  // "NAME=value" entries that replace the inherited ones
    std::string output = "/dev/null";      // where the peer's standard output goes
};

// Runs the peer to its end with its errors thrown away. True when it started and exited with 0
// (or with any status when `any_exit`: grep's 1 means only "nothing found").
inline bool run_peer(const PeerRun& run, bool any_exit = false) {
    std::vector<std::string> args = run.args;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = run.environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const auto& own : run.environment)
            replaced |= entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
        if (!replaced) env_strings.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, run.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), env.data()) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && (any_exit || WEXITSTATUS(status) == 0);
}

// The body of a benchmark that times the peer once per iteration.
inline void time_peer(benchmark::State& state, const PeerRun& run) {
    for (auto _ : state) {
        if (!run_peer(run)) {
            state.SkipWithError((run.args.front() + " failed or is missing").c_str());
            break;
        }
    }
}

// Keeps each benchmark's time per iteration for the ratio printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (!run.error_occurred && run.iterations > 0)
                seconds[run.benchmark_name()] = run.real_accumulated_time / static_cast<double>(run.iterations);
    }
};

// Runs every benchmark, then prints `what` with ours / theirs when both ran.
inline void run_and_print_ratio(const std::string& ours, const std::string& theirs, const char* what) {
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto a = reporter.seconds.find(ours);
    auto b = reporter.seconds.find(theirs);
    if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
        std::printf("%s: %.3f\n", what, a->second / b->second);
}

}  // namespace bench
