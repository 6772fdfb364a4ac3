// Rendering a whole document at 1.5x through our path (load, then every page) against
// `mutool draw` doing the same work in one run; prints the ratio, whose target is at most 1.1.
// mutool runs as a child process, so its figure includes starting the process (a few ms).
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
constexpr float kScale = 1.5f;

// Pages as the page view takes them (RGBA) or as a picture written out (RGB).
void render_all(benchmark::State& state, core::render::PixelFormat format) {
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
            auto page = core::render::render_page(*doc, p, kScale, {}, format);
            benchmark::DoNotOptimize(page);
        }
    }
}

void BM_RenderOurs(benchmark::State& state) { render_all(state, core::render::PixelFormat::rgba); }
BENCHMARK(BM_RenderOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RenderOursRgb(benchmark::State& state) { render_all(state, core::render::PixelFormat::rgb); }
BENCHMARK(BM_RenderOursRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// Without an output file mutool draws every page into a pixmap and writes nothing.
void BM_RenderMutool(benchmark::State& state) {
    bench::time_peer(state, {{"mutool", "draw", "-q", "-r", std::to_string(72 * kScale), kSample}, {}});
}
BENCHMARK(BM_RenderMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::run_and_print_ratio("BM_RenderOurs/min_time:3.000/real_time",
                               "BM_RenderMutool/min_time:3.000/real_time",
                               "render time ours / mutool draw at 1.5x (target <= 1.1)");
    benchmark::Shutdown();
    return 0;
}
