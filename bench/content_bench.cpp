// Parsing a page's content runs for every page the view, the image scan and every editing
// tool look at: it must stay one cheap pass over the bytes.
#include "core/content/content.hpp"
#include "core/pdf/document.hpp"
#include "core/pages/pages.hpp"

#include <benchmark/benchmark.h>

namespace {

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";

// The whole content of every page of the sample, one after the other.
std::string sample_content() {
    auto bytes = core::pdf::read_file_bytes(kSample);
    if (!bytes) return {};
    auto opened = core::pdf::open_pdf(*bytes, std::nullopt);
    if (!opened) return {};
    std::string all;
    for (auto id : core::pdf::page_ids(opened->document)) all += core::content::page_content_bytes(opened->document, id);
    return all;
}

void BM_ParseContent(benchmark::State& state) {
    const std::string content = sample_content();
    for (auto _ : state) {
        auto operations = core::content::parse_content(content);
        benchmark::DoNotOptimize(operations);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_ParseContent)->Unit(benchmark::kMillisecond);

void BM_WriteContent(benchmark::State& state) {
    const std::string content = sample_content();
    auto operations = core::content::parse_content(content);
    for (auto _ : state) {
        auto written = core::content::write_operations(operations);
        benchmark::DoNotOptimize(written);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * content.size()));
}
BENCHMARK(BM_WriteContent)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
