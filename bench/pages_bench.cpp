// Splitting a 1,000-page document: cutting it into parts in memory, and writing the parts
// out as full saves, measured apart (bench/pages_compare.sh compares the whole with qpdf).
#include "core/pages/pages.hpp"
#include "core/pdf/document.hpp"
#include "core/pdf/save.hpp"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

namespace {

std::string thousand_pages() {
    // Object numbers are vector positions plus one: 1 is the catalog, 2 the page tree, 3 the font.
    // The page tree stays empty until the numbers of all pages are known.
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (int i = 0; i < 1000; ++i) {
        const std::string content = fmt::format("BT /F1 24 Tf 72 700 Td (Page {}) Tj ET", i + 1);
        objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
        // The size is read before this push, so it is the number of the content stream just added;
        // after the push it is the page's own number. The first page is object 5 with content 4,
        // the last 2003 with content 2002.
        objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] "
                                      "/Resources << /Font << /F1 3 0 R >> >> /Contents {} 0 R >>",
                                      objects.size()));
        kids += fmt::format("{} 0 R ", objects.size());
    }
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 1000 >>";
    std::string out = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The cross-reference table needs the byte position where each object starts, so it is
        // noted before the object is appended.
        offsets.push_back(out.size());
        out += fmt::format("{} 0 obj\n{}\nendobj\n", i + 1, objects[i]);
    }
    const std::size_t xref = out.size();
    out += fmt::format("xref\n0 {}\n0000000000 65535 f\r\n", objects.size() + 1);
    // Each entry must be exactly 20 bytes: ten digits, five digits, the letter, two spaces and the
    // two-byte line end.
    for (auto off : offsets) out += fmt::format("{:010} 00000 n\r\n", off);
    out += fmt::format("trailer\n<< /Size {} /Root 1 0 R >>\nstartxref\n{}\n%%EOF\n", objects.size() + 1, xref);
    return out;
}

void BM_SplitEveryPage(benchmark::State& state) {
    auto opened = core::pdf::open_pdf(thousand_pages(), std::nullopt);
    for (auto _ : state) {
        auto parts = core::pages::split_every(opened->document, 1, 1000);
        benchmark::DoNotOptimize(parts);
    }
}
// A fixed count of three iterations replaces the library's own search for a long enough run.
BENCHMARK(BM_SplitEveryPage)->Unit(benchmark::kMillisecond)->Iterations(3);

// The split happens once, before the loop. One iteration saves all the parts, so the time is for
// the whole set and not for one part.
void BM_SaveSplitParts(benchmark::State& state) {
    auto opened = core::pdf::open_pdf(thousand_pages(), std::nullopt);
    auto parts = core::pages::split_every(opened->document, 1, 1000);
    for (auto _ : state) {
        for (auto& part : *parts) {
            auto bytes = core::pdf::save_pdf(part, std::nullopt);
            benchmark::DoNotOptimize(bytes);
        }
    }
}
BENCHMARK(BM_SaveSplitParts)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
