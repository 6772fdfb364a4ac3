// The probe's xps and convert commands on the sample packages, checked with pdftotext,
// pdffonts, pdfinfo and qpdf as a reader of the output would see it.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace {

// Runs the probe as a child process on a package and judges the PDF it leaves behind through other
// command-line programs, so the checks rest on printed text, exit codes and files. Outputs go into
// the TempDir of the test that made them. The two render tests compare the result with that of
// xpstopdf: grey_render turns a page into its size and grey bytes, and differing_share reduces two
// such pages to one fraction. They first state through TEST_NEEDS which programs the machine must
// have.
test::CommandResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

std::string fixture(const char* name) { return (std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "xps" / name).string(); }

}  // namespace

TEST(ProbeXps, SampleHasTextPackageFontsLinkAndPageSizes) {
    test::TempDir dir;
    const auto out = (dir / "sample.pdf").string();
    auto made = probe({"xps", fixture("sample.xps"), out});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    EXPECT_EQ(made.out, "pages: 2\n");

    const auto text = test::run({"pdftotext", out, "-"}).out;
    for (const char* words : {"Hello serif world", "Mono", "text here", "Second page"}) {
        EXPECT_NE(text.find(words), std::string::npos) << words << "\n" << text;
    }
    // Both package faces embedded as subsets; no installed face stood in.
    const auto fonts = test::run({"pdffonts", out}).out;
    // pdffonts prints two heading lines and then a line for each font, so 4 newlines mean exactly
    // two fonts.
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
    EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
    // The three yes columns are embedded, subset and has a ToUnicode map. The padding is pdffonts'
    // own column layout and has to match exactly.
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;

    EXPECT_NE(test::run({"pdfinfo", "-url", out}).out.find("https://example.com/xps"), std::string::npos);
    // A page range makes pdfinfo print a size line for each page instead of one for the whole
    // file.
    const auto info = test::run({"pdfinfo", "-f", "1", "-l", "2", out}).out;
    EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  792 x 612 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Quarterly report"), std::string::npos) << info;
    // qpdf --check exits non-zero on mere warnings too, so 0 means it found nothing to complain
    // about.
    EXPECT_EQ(test::run({"qpdf", "--check", out}).exit_code, 0);

    const auto converted = (dir / "converted.pdf").string();
    EXPECT_EQ(probe({"convert", fixture("sample.xps"), converted}).exit_code, 0);
    EXPECT_TRUE(std::filesystem::exists(converted));
}

TEST(ProbeXps, RefusalWritesNothing) {
    test::TempDir dir;
    const auto out = (dir / "out.pdf").string();
    auto refused = probe({"xps", fixture("no-pages.xps"), out});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.out.find("This XPS document has no pages."), std::string::npos) << refused.out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

namespace {

// A grey PGM that mutool draws of one page.
std::optional<std::pair<std::pair<int, int>, std::string>> grey_render(const std::string& pdf, int page, const std::string& out) {
    // At 72 dots an inch a pixel is a point, and the .pgm ending of out selects the grey format.
    if (test::run({"mutool", "draw", "-q", "-r", "72", "-o", out, pdf, std::to_string(page)}).exit_code != 0) return std::nullopt;
    std::ifstream file(out, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    file >> magic >> width >> height >> max;
    // The read of max stops before the single white space that ends the header. Left in place it
    // would count as a pixel, and the size check below would fail.
    file.get();
    std::string pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (magic != "P5" || pixels.size() != static_cast<size_t>(width) * height) return std::nullopt;
    return std::pair{std::pair{width, height}, pixels};
}

// The share of pixels of the first page that differ clearly between the two renders;
// nothing when either cannot be drawn or their sizes differ.
std::optional<double> differing_share(const std::string& ours, const std::string& theirs, const test::TempDir& dir) {
    auto a = grey_render(ours, 1, (dir / "a.pgm").string());
    auto b = grey_render(theirs, 1, (dir / "b.pgm").string());
    // Equal sizes also let the loop use one index for both pixel strings.
    if (!a || !b || a->first != b->first) return std::nullopt;
    size_t differing = 0;
    for (size_t i = 0; i < a->second.size(); ++i) {
        // Plain char may be signed: white, 255, would then read as -1 and differ from black by
        // only 1. A difference of 32 does not count, 33 does.
        differing += std::abs(static_cast<unsigned char>(a->second[i]) - static_cast<unsigned char>(b->second[i])) > 32;
    }
    return static_cast<double>(differing) / a->second.size();
}

bool installed(const char* tool) { return test::run({"/bin/sh", "-c", std::string("command -v ") + tool}).exit_code == 0; }

}  // namespace

TEST(ProbeXps, FirstPageRendersLikeTheGxpsConversion) {
    TEST_NEEDS(installed("xpstopdf"), "xpstopdf (libgxps-utils)");
    test::TempDir dir;
    const auto ours = (dir / "ours.pdf").string();
    const auto theirs = (dir / "theirs.pdf").string();
    ASSERT_EQ(probe({"xps", fixture("sample.xps"), ours}).exit_code, 0);
    // xpstopdf cannot read the page stored in pieces, so only the first page is compared.
    test::run({"xpstopdf", fixture("sample.xps"), theirs});
    auto share = differing_share(ours, theirs, dir);
    ASSERT_TRUE(share);
    // On a page of 612 by 792 pixels, 484704 in all, this lets 2908 differ.
    EXPECT_LE(*share, 0.006);
}

TEST(ProbeXps, GhostscriptPageOfManyPathsRendersLikeTheGxpsConversion) {
    TEST_NEEDS(installed("xpstopdf") && installed("gs"), "xpstopdf and gs");
    const auto source = std::filesystem::path(PELAGRIN_CORPUS_DIR) / "pdf" / "004-pdflatex-4-pages_pdflatex-4-pages.pdf";
    TEST_NEEDS(std::filesystem::exists(source), "the corpus at " + source.string());
    test::TempDir dir;
    const auto xps = (dir / "page.xps").string();
    const auto ours = (dir / "ours.pdf").string();
    const auto theirs = (dir / "theirs.pdf").string();
    ASSERT_EQ(test::run({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dFirstPage=1", "-dLastPage=1", "-sDEVICE=xpswrite",
                         "-sOutputFile=" + xps, source.string()})
                  .exit_code,
              0);
    ASSERT_EQ(probe({"xps", xps, ours}).exit_code, 0);
    ASSERT_EQ(test::run({"xpstopdf", xps, theirs}).exit_code, 0);
    // The page is drawn at all: a blank page would match a blank one.
    auto drawn = grey_render(ours, 1, (dir / "ink.pgm").string());
    ASSERT_TRUE(drawn);
    const auto ink = std::count_if(drawn->second.begin(), drawn->second.end(), [](char c) { return static_cast<unsigned char>(c) < 128; });
    EXPECT_GT(static_cast<double>(ink) / drawn->second.size(), 0.01);
    auto share = differing_share(ours, theirs, dir);
    ASSERT_TRUE(share);
    EXPECT_LE(*share, 0.006);
}
