// Fonts are made for every text box, stamp and form appearance, and measuring runs many
// times per paragraph while lines are broken: making a Font (with its trial subset, for a
// small and a large CJK face), wrapping a paragraph, and embedding.
#include "core/fonts/fonts.hpp"
#include "core/pdf/save.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace fonts = core::fonts;

const std::string kParagraph =
    "Every piece of text the program writes into a document is set in a system font that is embedded as a "
    "subset: text boxes, watermarks, headers and footers, Bates numbers, form-field appearances, signature "
    "appearances and converted documents. Lines are broken at spaces to fit the width they are given.";

// Falls back to the built-in face when the family is not found, so a benchmark still runs on a
// machine without that font, but its figure is then the built-in face's.
fonts::FaceData face(const char* family) {
    auto found = fonts::find_face(family, false, fonts::FaceStyle::Normal);
    return found ? *found : fonts::builtin_face();
}

void BM_FontCreate(benchmark::State& state, const char* family) {
    fonts::FaceData data = face(family);
    // One document serves every iteration, and no font made here is embedded in it.
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    for (auto _ : state) {
        auto font = fonts::Font::create(opened.document, data);
        benchmark::DoNotOptimize(font);
    }
}
BENCHMARK_CAPTURE(BM_FontCreate, dejavu, "DejaVu Sans")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FontCreate, cjk, "WenQuanYi Micro Hei")->Unit(benchmark::kMillisecond);

void BM_WrapParagraph(benchmark::State& state) {
    core::pdf::OpenedPdf opened = core::pdf::new_pdf();
    auto font = fonts::Font::create(opened.document, face("DejaVu Sans"));
    if (!font) {
        state.SkipWithError("no font");
        return;
    }
    for (auto _ : state) {
        // The width comes from the Arg values of the registration, 60 and 300: the same text is
        // wrapped once into a narrow column and once into a wide one.
        auto lines = fonts::wrap_lines(*font, kParagraph, 11, true, static_cast<double>(state.range(0)));
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_WrapParagraph)->Arg(60)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_EncodeAndEmbed(benchmark::State& state) {
    // The face is looked up before the loop, so finding it is not part of the time.
    fonts::FaceData data = face("DejaVu Sans");
    for (auto _ : state) {
        // Embedding writes into the document, so each iteration starts from a new one; making it
        // and the font is part of the time.
        core::pdf::OpenedPdf opened = core::pdf::new_pdf();
        auto font = fonts::Font::create(opened.document, data);
        if (!font) {
            state.SkipWithError("no font");
            return;
        }
        benchmark::DoNotOptimize(font->encode_text(kParagraph));
        // embed consumes the font through the move, so the text has to be encoded before this.
        auto done = std::move(*font).embed(opened.document);
        benchmark::DoNotOptimize(done);
    }
}
BENCHMARK(BM_EncodeAndEmbed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
