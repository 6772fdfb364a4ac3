// Text recognition of one 300-dpi scanned Letter page, ours against tesseract's, both sides
// measured alike and on one thread (the engine without OpenMP teams, tesseract's command line
// with OMP_THREAD_LIMIT=1), in the same run, two ways:
//   - in the process, the engine started once beforehand on both sides: our path (render the
//     PDF page in grey, recognise it, read the words) against tesseract's library with its
//     defaults reading the very picture its command line reads (the PNG decoded, recognised
//     whole, the words read);
//   - as commands, each starting its engine: `probe ocr` on the scan's PDF (open, recognise,
//     write the text layer) against `tesseract` on its PNG.
// Prints both ratios ours ÷ tesseract; the target is 0.8 or less.
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"
#include "platform/ocr/ocr.hpp"
#include "ui/reader/reader.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>
#include <png.h>
#include <tesseract/capi.h>

#include <dlfcn.h>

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

const std::optional<std::string> kEnglish = "en";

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
    (void)ui::reader::read_page(*display, 0, geometry, kEnglish);  // the engine is made once per thread
    for (auto _ : state) {
        auto words = ui::reader::read_page(*display, 0, geometry, kEnglish);
        if (!words) {
            state.SkipWithError(words.error().text.c_str());
            break;
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_OcrOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

// The PNG as the command line reads it: decoded to one channel of grey. Empty on failure.
std::vector<std::uint8_t> read_grey_png(const std::filesystem::path& path, std::uint32_t& width, std::uint32_t& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_GRAY;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    width = image.width;
    height = image.height;
    return pixels;
}

// Tesseract's own recognition, as its command line makes it: the engine's defaults and the
// command's page layout (no settings of ours, the whole picture), the words then read with
// their boxes as ours are.
struct TessEngine {
    TessBaseAPI* api = TessBaseAPICreate();
    ~TessEngine() {
        if (!api) return;
        TessBaseAPIEnd(api);
        TessBaseAPIDelete(api);
    }
};

std::size_t tesseract_words(TessBaseAPI* api, const std::vector<std::uint8_t>& grey, std::uint32_t width,
                            std::uint32_t height) {
    TessBaseAPISetImage(api, grey.data(), static_cast<int>(width), static_cast<int>(height), 1, static_cast<int>(width));
    TessBaseAPISetSourceResolution(api, 300);
    if (TessBaseAPIRecognize(api, nullptr) != 0) return 0;
    std::size_t words = 0;
    if (TessResultIterator* it = TessBaseAPIGetIterator(api)) {
        const TessPageIterator* page = TessResultIteratorGetPageIterator(it);
        do {
            char* text = TessResultIteratorGetUTF8Text(it, tesseract::RIL_WORD);
            int l = 0, t = 0, r = 0, b = 0;
            if (text && TessResultIteratorConfidence(it, tesseract::RIL_WORD) >= platform::ocr::kMinConfidence &&
                TessPageIteratorBoundingBox(page, tesseract::RIL_WORD, &l, &t, &r, &b))
                ++words;
            TessDeleteText(text);
        } while (TessResultIteratorNext(it, tesseract::RIL_WORD));
        TessResultIteratorDelete(it);
    }
    TessBaseAPIClear(api);
    return words;
}

void BM_OcrTesseractPicture(benchmark::State& state) {
    const auto png = scans() / "scan.png";
    std::uint32_t width = 0, height = 0;
    TessEngine engine;
    // One thread, as OMP_THREAD_LIMIT=1 makes the command line (and as our engine runs).
    if (auto* set_levels = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels")))
        set_levels(0);
    // The folder the command line reads its language data from.
    if (read_grey_png(png, width, height).empty() || !engine.api || TessBaseAPIInit3(engine.api, nullptr, "eng") != 0) {
        state.SkipWithError("scan picture or engine missing");
        return;
    }
    // The library's own default is one block of text; the command line's is the whole layout.
    TessBaseAPISetPageSegMode(engine.api, tesseract::PSM_AUTO);
    (void)tesseract_words(engine.api, read_grey_png(png, width, height), width, height);
    for (auto _ : state) {
        auto pixels = read_grey_png(png, width, height);
        auto words = tesseract_words(engine.api, pixels, width, height);
        if (words == 0) {
            state.SkipWithError("tesseract read no words");
            break;
        }
        benchmark::DoNotOptimize(words);
    }
}
BENCHMARK(BM_OcrTesseractPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

void BM_OcrTesseractCommand(benchmark::State& state) {
    bench::time_peer(state, {{"tesseract", (scans() / "scan.png").string(), "-", "-l", "eng"}, {"OMP_THREAD_LIMIT=1"}});
}
BENCHMARK(BM_OcrTesseractCommand)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);

}  // namespace

int main(int argc, char** argv) {
    // `probe ocr IN OUT`, the build's own probe beside this benchmark.
    const std::string probe = (std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tests" / "probe").string();
    benchmark::RegisterBenchmark("BM_OcrProbeCommand", [probe](benchmark::State& state) {
        bench::time_peer(state, {{probe, "ocr", (scans() / "scan.pdf").string(), (scans() / "read.pdf").string()},
                                 {"OMP_THREAD_LIMIT=1"}});
    })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // With --benchmark_repetitions (and --benchmark_enable_random_interleaving, so that a
    // change in the machine's load falls on every side alike) the medians are compared.
    auto time_of = [&](const std::string& name) {
        auto median = reporter.seconds.find(name + "_median");
        return median != reporter.seconds.end() ? median : reporter.seconds.find(name);
    };
    auto ratio = [&](const char* ours, const char* theirs, const char* what) {
        auto a = time_of(ours);
        auto b = time_of(theirs);
        if (a != reporter.seconds.end() && b != reporter.seconds.end() && b->second > 0)
            std::printf("%s: %.3f\n", what, a->second / b->second);
    };
    ratio("BM_OcrOurs/min_time:5.000/real_time", "BM_OcrTesseractPicture/min_time:5.000/real_time",
          "OCR of one 300-dpi page in the process, engine started, ours / tesseract's (target <= 0.8)");
    ratio("BM_OcrProbeCommand/min_time:5.000/real_time", "BM_OcrTesseractCommand/min_time:5.000/real_time",
          "OCR of one 300-dpi page as a command, engine start included, ours / tesseract (target <= 0.8)");
    std::filesystem::remove_all(scans());
    benchmark::Shutdown();
    return 0;
}
