// Text recognition of one 300-dpi scanned Letter page through our path (render the page,
// hand it to the engine, read the words) against the `tesseract` command line reading the
// same picture from its PNG file, in the same run; prints the ratio, whose target is at most
// 1.1. Our engine runs without OpenMP teams, so the command line is given OMP_THREAD_LIMIT=1
// too; it runs as a child process, so its figure includes starting it and loading the model.
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "ui/reader/reader.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    auto geometry = core::pdf::page_geometry(opened->document, core::pdf::page_ids(opened->document).at(0));
    std::optional<std::string> english = "en";
    (void)ui::reader::read_page(*display, 0, geometry, english);  // the engine is made once per thread
    for (auto _ : state) {
        auto words = ui::reader::read_page(*display, 0, geometry, english);
        if (!words) {
            state.SkipWithError(words.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_OcrOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_OcrTesseract(benchmark::State& state) {
    bench::time_peer(state, {{"tesseract", (scans() / "scan.png").string(), "-", "-l", "eng"}, {"OMP_THREAD_LIMIT=1"}});
}
BENCHMARK(BM_OcrTesseract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::run_and_print_ratio("BM_OcrOurs/min_time:5.000/real_time",
                               "BM_OcrTesseract/min_time:5.000/real_time",
                               "OCR time of one 300-dpi page, ours / tesseract (target <= 1.1)");
    std::filesystem::remove_all(scans());
    benchmark::Shutdown();
    return 0;
}
