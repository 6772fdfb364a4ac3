// Rendering a whole document at 1.5x through our path (load, then every page) against
// `mutool draw` doing the same work in one run; prints the ratios, whose target is at most
// 0.7 (1.0 with every core busy). Ours draws on one thread, as the page view does, and on
// the page workers (core::render::render_pages, as printing and the checks draw), one a
// CPU this process may use. mutool runs as a child process, so its figure includes starting
// the process (a few ms).
// After Google Benchmark's rows come interleaved rounds (ours, mutool, ours, ...), so that a
// change in the machine's load falls on both alike: RENDER_ROUNDS rounds (default 7; 0 skips
// them), medians with the spread. RENDER_WINDOW sets how many pages the workers may draw
// ahead of the taker (default: two a worker), RENDER_WORKERS the most workers (default: four).
#include "core/pdf/document.hpp"
#include "core/render/pool.hpp"
#include "core/render/render.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

const char* kSample = PELAGRIN_CORPUS_DIR "/pdf/009-pdflatex-geotopo_GeoTopo-komprimiert.pdf";
constexpr float kScale = 1.5f;

using Bytes = std::shared_ptr<const std::string>;

// One thread, as the page view draws. The view takes RGB (its upload adds the alpha), as do
// printing and pictures written out; RGBA is for callers that want the alpha themselves.
bool draw_on_one_thread(const Bytes& bytes, core::render::PixelFormat format) {
    auto doc = core::render::load_for_display(bytes);
    if (!doc) return false;
    for (std::size_t p = 0; p < doc->page_count(); ++p) {
        auto page = core::render::render_page(*doc, p, kScale, {}, format);
        benchmark::DoNotOptimize(page);
        if (!page) return false;
    }
    return true;
}

// The page workers; the count of pages is read as any caller of theirs reads it.
bool draw_on_workers(const Bytes& bytes, core::render::PixelFormat format) {
    auto doc = core::render::load_for_display(bytes);
    if (!doc) return false;
    std::vector<core::render::PageToDraw> pages;
    for (std::size_t p = 0; p < doc->page_count(); ++p) pages.push_back({p, kScale});
    core::render::PoolOptions options;
    if (const char* window = std::getenv("RENDER_WINDOW")) options.window = std::strtoul(window, nullptr, 10);
    if (const char* most = std::getenv("RENDER_WORKERS")) options.most_workers = std::strtoul(most, nullptr, 10);
    auto run = core::render::render_pages(bytes, std::move(pages), format, options);
    while (auto page = run.next()) {
        benchmark::DoNotOptimize(*page);
        if (!*page) return false;
    }
    return true;
}

Bytes sample() {
    auto bytes = core::pdf::read_file_bytes(kSample);
    if (!bytes) return nullptr;
    return std::make_shared<const std::string>(std::move(*bytes));
}

void time_ours(benchmark::State& state, bool (*draw)(const Bytes&, core::render::PixelFormat),
               core::render::PixelFormat format) {
    auto bytes = sample();
    if (!bytes) {
        state.SkipWithError("sample missing");
        return;
    }
    for (auto _ : state) {
        if (!draw(bytes, format)) {
            state.SkipWithError("sample does not draw");
            return;
        }
    }
}

void BM_RenderOneThread(benchmark::State& state) { time_ours(state, draw_on_one_thread, core::render::PixelFormat::rgba); }
BENCHMARK(BM_RenderOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RenderOneThreadRgb(benchmark::State& state) { time_ours(state, draw_on_one_thread, core::render::PixelFormat::rgb); }
BENCHMARK(BM_RenderOneThreadRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RenderWorkers(benchmark::State& state) { time_ours(state, draw_on_workers, core::render::PixelFormat::rgba); }
BENCHMARK(BM_RenderWorkers)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_RenderWorkersRgb(benchmark::State& state) { time_ours(state, draw_on_workers, core::render::PixelFormat::rgb); }
BENCHMARK(BM_RenderWorkersRgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

const bench::PeerRun kMutool{{"mutool", "draw", "-q", "-r", std::to_string(72 * kScale), kSample}, {}};

// Without an output file mutool draws every page into a pixmap and writes nothing.
void BM_RenderMutool(benchmark::State& state) { bench::time_peer(state, kMutool); }
BENCHMARK(BM_RenderMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

double seconds_of(const std::function<bool()>& run) {
    const auto start = std::chrono::steady_clock::now();
    if (!run()) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Row {
    const char* name;
    std::function<bool()> run;
    std::vector<double> times;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void interleaved_rounds(int rounds) {
    auto bytes = sample();
    if (!bytes) {
        std::printf("rounds: sample missing\n");
        return;
    }
    using core::render::PixelFormat;
    std::vector<Row> rows = {
        {"ours, one thread, RGBA", [&] { return draw_on_one_thread(bytes, PixelFormat::rgba); }, {}},
        {"ours, one thread, RGB", [&] { return draw_on_one_thread(bytes, PixelFormat::rgb); }, {}},
        {"ours, page workers, RGBA", [&] { return draw_on_workers(bytes, PixelFormat::rgba); }, {}},
        {"ours, page workers, RGB", [&] { return draw_on_workers(bytes, PixelFormat::rgb); }, {}},
        {"mutool draw", [] { return bench::run_peer(kMutool); }, {}},
    };
    for (int r = 0; r < rounds; ++r)
        for (auto& row : rows) row.times.push_back(seconds_of(row.run));
    std::printf("\n%d interleaved rounds, all 117 pages at %.1fx; page workers: %zu (of %zu usable CPUs)\n", rounds,
                kScale, core::render::page_workers(117), core::render::usable_cpus());
    const Row& peer = rows.back();
    if (std::any_of(peer.times.begin(), peer.times.end(), [](double t) { return t < 0; })) {
        std::printf("mutool draw failed or is missing\n");
        return;
    }
    const double theirs = median(peer.times);
    for (const auto& row : rows) {
        if (std::any_of(row.times.begin(), row.times.end(), [](double t) { return t < 0; })) {
            std::printf("%-26s failed\n", row.name);
            continue;
        }
        const auto [lo, hi] = std::minmax_element(row.times.begin(), row.times.end());
        std::printf("%-26s median %.3f s (%.3f-%.3f)", row.name, median(row.times), *lo, *hi);
        if (&row != &peer) std::printf("   ours / mutool draw %.2f", median(row.times) / theirs);
        std::printf("\n");
    }
    std::printf("target: page workers <= 0.70 on an idle machine, <= 1.00 with every core busy\n");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto peer = reporter.seconds.find("BM_RenderMutool/min_time:3.000/real_time");
    for (const auto& [name, label] : {std::pair{"BM_RenderOneThread", "one thread, RGBA"},
                                      std::pair{"BM_RenderOneThreadRgb", "one thread, RGB"},
                                      std::pair{"BM_RenderWorkers", "page workers, RGBA"},
                                      std::pair{"BM_RenderWorkersRgb", "page workers, RGB"}}) {
        const auto ours = reporter.seconds.find(std::string(name) + "/min_time:3.000/real_time");
        if (ours != reporter.seconds.end() && peer != reporter.seconds.end() && peer->second > 0)
            std::printf("render time ours (%s) / mutool draw at 1.5x: %.3f\n", label, ours->second / peer->second);
    }
    const char* rounds = std::getenv("RENDER_ROUNDS");
    const int count = rounds ? std::atoi(rounds) : 7;
    if (count > 0) interleaved_rounds(count);
    benchmark::Shutdown();
    return 0;
}
