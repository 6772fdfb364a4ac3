// The byte snapshot is taken after every edit and undo step, and opening runs for every
// document and every worker copy: both must stay a single cheap pass over the file.
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";

// An unreadable sample gives an empty string and no error, so callers notice it only through what
// they do with the bytes.
std::string sample_bytes() {
    auto bytes = core::pdf::read_file_bytes(kSample);
    return bytes ? *bytes : std::string();
}

void BM_OpenPdf(benchmark::State& state) {
    std::string bytes = sample_bytes();
    for (auto _ : state) {
        auto opened = core::pdf::open_pdf(bytes, std::nullopt);
        benchmark::DoNotOptimize(opened);
    }
    // Iterations times the file's size makes the reported rate input bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_OpenPdf)->Unit(benchmark::kMillisecond);

void BM_SerializePdf(benchmark::State& state) {
    // Opening stays outside the timed loop: every iteration serialises the same open document.
    auto opened = core::pdf::open_pdf(sample_bytes(), std::nullopt);
    if (!opened) {
        state.SkipWithError("sample does not open");
        return;
    }
    size_t size = 0;
    for (auto _ : state) {
        auto bytes = core::pdf::serialize_pdf(opened->document);
        // Keeps the output length of the last iteration, 0 if it failed, so the rate below counts
        // bytes written, not bytes read.
        size = bytes ? bytes->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SerializePdf)->Unit(benchmark::kMillisecond);

// Times save_pdf on a document opened once, for comparison with serialize_pdf above; it reports
// time alone, without a byte rate.
void BM_SavePdf(benchmark::State& state) {
    auto opened = core::pdf::open_pdf(sample_bytes(), std::nullopt);
    if (!opened) {
        state.SkipWithError("sample does not open");
        return;
    }
    for (auto _ : state) {
        auto bytes = core::pdf::save_pdf(opened->document, std::nullopt);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SavePdf)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
