// Paragraphs of every page of the largest corpus document with text (the two larger files hold
// one picture and no readable page), extraction included, against `mutool draw -F stext` of
// the same pages in one run; prints the ratio, whose target is at most 1.5. mutool runs as a
// child process, so its figure includes starting the process (a few ms).
#include "core/paragraph/paragraph.hpp"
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

void BM_ParagraphsOurs(benchmark::State& state) {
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
            auto text = core::render::page_text(*doc, p);
            if (!text) continue;
            auto found = core::paragraph::find_paragraphs(*text, 0);
            benchmark::DoNotOptimize(found);
        }
    }
}
BENCHMARK(BM_ParagraphsOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ParagraphsMutool(benchmark::State& state) {
    std::vector<std::string> args = {"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", kSample};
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
BENCHMARK(BM_ParagraphsMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
    auto ours = reporter.seconds.find("BM_ParagraphsOurs/min_time:3.000/real_time");
    auto theirs = reporter.seconds.find("BM_ParagraphsMutool/min_time:3.000/real_time");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && theirs->second > 0)
        std::printf("paragraph time ours / mutool draw -F stext: %.3f (target <= 1.5)\n", ours->second / theirs->second);
    benchmark::Shutdown();
    return 0;
}
