// Text recognition of one 300-dpi scanned Letter page through our path (render the page,
// hand it to the engine, read the words) against the `tesseract` command line reading the
// same picture from its PNG file, in the same run; prints the ratio, whose target is at most
// 1.1. Our engine runs without OpenMP teams, so the command line is given OMP_THREAD_LIMIT=1
// too; it runs as a child process, so its figure includes starting it and loading the model.
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "ui/jobs/ocr_job.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The scans the tests use, made once into a temporary folder.
const std::filesystem::path& scans() {
    static std::filesystem::path dir = [] {
        auto path = std::filesystem::temp_directory_path() / ("pelagrin-ocr-bench-" + std::to_string(getpid()));
        std::string command = "bash " PELAGRIN_SOURCE_DIR "/tests/fixtures/make_scans.sh " + path.string() + " >/dev/null";
        if (std::system(command.c_str()) != 0) return std::filesystem::path();
        return path;
    }();
    return dir;
}

void BM_OcrOurs(benchmark::State& state) {
    auto bytes = core::pdf::read_file_bytes(scans() / "scan.pdf");
    if (!bytes) {
        state.SkipWithError("scan missing");
        return;
    }
    auto shared = std::make_shared<const std::string>(std::move(*bytes));
    auto opened = core::pdf::open_pdf(*shared, std::nullopt);
    auto display = core::render::load_for_display(shared);
    if (!opened || !display) {
        state.SkipWithError("scan unreadable");
        return;
    }
    auto geometry = core::pages::page_geometry(opened->document, core::pages::page_ids(opened->document).at(0));
    std::optional<std::string> english = "en";
    (void)ui::jobs::read_page(*display, 0, geometry, english);  // the engine is made once per thread
    for (auto _ : state) {
        auto words = ui::jobs::read_page(*display, 0, geometry, english);
        if (!words) {
            state.SkipWithError(words.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_OcrOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_OcrTesseract(benchmark::State& state) {
    std::string png = (scans() / "scan.png").string();
    std::vector<std::string> args = {"tesseract", png, "-", "-l", "eng"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings = {"OMP_THREAD_LIMIT=1"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("OMP_THREAD_LIMIT=", 0) != 0) env_strings.push_back(*e);
    std::vector<char*> env;
    for (auto& e : env_strings) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        if (posix_spawnp(&pid, "tesseract", &actions, nullptr, argv.data(), env.data()) != 0) {
            state.SkipWithError("cannot start tesseract");
            break;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tesseract failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_OcrTesseract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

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
    auto ours = reporter.seconds.find("BM_OcrOurs/min_time:5.000/real_time");
    auto theirs = reporter.seconds.find("BM_OcrTesseract/min_time:5.000/real_time");
    if (ours != reporter.seconds.end() && theirs != reporter.seconds.end() && theirs->second > 0)
        std::printf("OCR time of one 300-dpi page, ours / tesseract: %.3f (target <= 1.1)\n", ours->second / theirs->second);
    std::filesystem::remove_all(scans());
    benchmark::Shutdown();
    return 0;
}
