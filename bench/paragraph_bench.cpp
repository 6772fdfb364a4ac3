// Paragraphs of every page of the largest corpus document with text (the two larger files hold
// one picture and no readable page), extraction included, against `mutool draw -F stext` of
// the same pages in one run; prints the ratio, whose target is at most 1.5. mutool runs as a
// child process, so its figure includes starting the process (a few ms).
#include "core/paragraph/paragraph.hpp"
#include "core/pdf/document.hpp"
#include "core/render/render.hpp"

#include "peer.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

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
    bench::time_peer(state, {{"mutool", "draw", "-q", "-F", "stext", "-o", "/dev/null", kSample}, {}});
}
BENCHMARK(BM_ParagraphsMutool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::run_and_print_ratio("BM_ParagraphsOurs/min_time:3.000/real_time",
                               "BM_ParagraphsMutool/min_time:3.000/real_time",
                               "paragraph time ours / mutool draw -F stext (target <= 1.5)");
    benchmark::Shutdown();
    return 0;
}
