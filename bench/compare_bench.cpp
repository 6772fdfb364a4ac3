// Word comparison of two 300-page texts of 300 words a page: one with a changed word on every
// page (compared as a whole), and two unrelated ones (compared page by page). The target is
// under one second each on this machine.
#include "core/compare/compare.hpp"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using core::render::Glyph;
using core::render::PageText;

// Lines of ten words, each word "w" and a number, one glyph a character, 5 units apart.
std::vector<PageText> book(int seed, bool edited) {
    std::vector<PageText> pages;
    for (int p = 0; p < 300; ++p) {
        PageText page;
        for (int l = 0; l < 30; ++l) {
            std::size_t start = page.glyphs.size();
            double x = 50, y = 800 - 20 * l;
            for (int w = 0; w < 10; ++w) {
                int n = (seed * 104729 + p * 307 + l * 11 + w) % 1000003;
                if (edited && l == 7 && w == 3) n = -1;
                std::string word = "w" + std::to_string(n) + " ";
                for (char c : word) {
                    Glyph g;
                    g.text = std::string(1, c);
                    g.size = 10;
                    g.quad = {{{x, y}, {x + 5, y}, {x + 5, y + 10}, {x, y + 10}}};
                    page.glyphs.push_back(g);
                    x += 5;
                }
            }
            page.lines.push_back({{50, y, x, y + 10}, start, page.glyphs.size()});
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

void BM_CompareOneWordAPage(benchmark::State& state) {
    auto left = book(1, false), right = book(1, true);
    for (auto _ : state) benchmark::DoNotOptimize(core::compare::compare_page_texts(left, right));
}
BENCHMARK(BM_CompareOneWordAPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CompareUnrelated(benchmark::State& state) {
    auto left = book(1, false), right = book(2, false);
    for (auto _ : state) benchmark::DoNotOptimize(core::compare::compare_page_texts(left, right));
}
BENCHMARK(BM_CompareUnrelated)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
