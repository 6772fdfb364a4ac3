// The importers read every XML part of a package into a tree and inflate every entry they
// use: both must stay single linear passes, whatever the size of a Word body or a comic.
#include "core/xml/xml.hpp"
#include "core/zip/zip.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace {

// A Word body of `paragraphs` paragraphs with runs, attributes and entities.
std::string word_body(int paragraphs) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"urn:w\"><w:body>";
    for (int i = 0; i < paragraphs; ++i) {
        text += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">";
        text += "Paragraph " + std::to_string(i) + " says R&amp;D &lt;text&gt; caf\xC3\xA9 </w:t></w:r></w:p>";
    }
    return text + "</w:body></w:document>";
}

void BM_XmlParse(benchmark::State& state) {
    const std::string text = word_body(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto root = core::xml::parse(text);
        benchmark::DoNotOptimize(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_XmlParse)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ZipReadDeflated(benchmark::State& state) {
    std::string data = word_body(200000);
    core::zip::ZipWriter writer;
    (void)writer.add_file("word/document.xml", data, true);
    const std::string archive_bytes = writer.finish().value_or(std::string());
    auto archive = core::zip::Archive::parse(archive_bytes);
    if (!archive || archive->entries.empty()) {
        state.SkipWithError("archive not built");
        return;
    }
    for (auto _ : state) {
        auto read = core::zip::read_entry(archive_bytes, archive->entries[0]);
        benchmark::DoNotOptimize(read);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZipReadDeflated)->Unit(benchmark::kMillisecond);

void BM_ZipWriteDeflated(benchmark::State& state) {
    const std::string data = word_body(50000);
    for (auto _ : state) {
        core::zip::ZipWriter writer;
        (void)writer.add_file("word/document.xml", data, true);
        auto bytes = writer.finish();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_ZipWriteDeflated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
