// Rendering a whole document at 1.5x through our path (load, then every page) against
// `mutool draw` doing the same work in one run; prints the ratio, whose target is at most 1.1.
// mutool runs as a child process, so its figure includes starting the process (a few ms).
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
constexpr float kScale = 1.5f;

void BM_RenderOurs(benchmark::State& state) {
    auto bytes = core::pdf::read_file_bytes(kSample);
    if (!bytes) {
        state.SkipWithError("sample missing");
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    for (auto _ : state) {
        auto doc = core::render::load_for_display(shared);
        if (!doc) {
            state.SkipWithError("sample does not load");
            return;
        }
        for (std::size_t p = 0; p < doc->page_count(); ++p) {
            auto page = core::render::render_page(*doc, p, kScale);
            benchmark::DoNotOptimize(page);
        }
    }
}
BENCHMARK(BM_RenderOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Without an output file mutool draws every page into a pixmap and writes nothing.
void BM_RenderMutool(benchmark::State& state) {
    std::vector<std::string> args = {"mutool", "draw", "-q", "-r", std::to_string(72 * kScale), kSample};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "mutool", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("cannot start mutool");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("mutool failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_RenderMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ours = reporter.seconds.find("BM_RenderOurs/min_time:3.000/real_time");
    auto theirs = reporter.seconds.find("BM_RenderMutool/min_time:3.000/real_time");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && theirs->second > 0)
        std::printf("render time ours / mutool draw at %.1fx: %.3f (target <= 1.1)\n", kScale, ours->second / theirs->second);
    benchmark::Shutdown();
    return 0;
}
