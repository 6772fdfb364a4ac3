// Line breaking runs over every paragraph of a converted document: Latin prose and mixed
// Latin and Chinese text (per-character fallback) broken at a page's width, fonts and
// advances cached in the layout as a conversion would have them.
#include "core/flow/breaking.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace flow = core::flow;

const std::string kLatin =
    "Every importer of a document without fixed pages builds a flow document and hands it to the layout "
    "engine, which breaks each paragraph into lines at the width of the page, chooses a font for every "
    "character and measures it, and places the lines on pages with their pictures, links and headings. ";
const std::string kMixed = "混排文本 with Latin words 和中文字符，在同一段落里。 ";

flow::FlowParagraph paragraph(const std::string& unit, int repeats) {
    flow::FlowRun run;
    run.size = 11;
    run.generic_family = 1;
    for (int i = 0; i < repeats; ++i) run.text += unit;
    flow::FlowParagraph p;
    p.runs.push_back(run);
    p.justify = true;
    return p;
}

void BM_BreakLines(benchmark::State& state, const std::string* unit) {
    auto layout = flow::start_layout(flow::FlowDocument{});
    if (!layout) {
        state.SkipWithError("no layout");
        return;
    }
    const flow::FlowParagraph p = paragraph(*unit, 20);
    size_t lines = 0;
    for (auto _ : state) {
        auto result = flow::break_lines(*layout, p, 451.28);
        lines = result.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(p.runs[0].text.size()));
}

BENCHMARK_CAPTURE(BM_BreakLines, latin, &kLatin)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_BreakLines, mixed, &kMixed)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
