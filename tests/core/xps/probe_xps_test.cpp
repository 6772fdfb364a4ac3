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
    EXPECT_EQ(std::count(fonts.begin(), fonts.end(), '\n'), 4) << fonts;
    EXPECT_EQ(fonts.find("DejaVu"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;

    EXPECT_NE(test::run({"pdfinfo", "-url", out}).out.find("https://example.com/xps"), std::string::npos);
    const auto info = test::run({"pdfinfo", "-f", "1", "-l", "2", out}).out;
    EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  792 x 612 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Title:           Quarterly report"), std::string::npos) << info;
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
    if (test::run({"mutool", "draw", "-q", "-r", "72", "-o", out, pdf, std::to_string(page)}).exit_code != 0) return std::nullopt;
    std::ifstream file(out, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, max = 0;
    file >> magic >> width >> height >> max;
    file.get();
    std::string pixels((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (magic != "P5" || pixels.size() != static_cast<size_t>(width) * height) return std::nullopt;
    return std::pair{std::pair{width, height}, pixels};
}

}  // namespace

TEST(ProbeXps, FirstPageRendersLikeTheGxpsConversion) {
    if (test::run({"/bin/sh", "-c", "command -v xpstopdf"}).exit_code != 0) {
        GTEST_SKIP() << "xpstopdf is not installed (scripts/setup installs libgxps-utils)";
    }
    test::TempDir dir;
    const auto ours = (dir / "ours.pdf").string();
    const auto theirs = (dir / "theirs.pdf").string();
    ASSERT_EQ(probe({"xps", fixture("sample.xps"), ours}).exit_code, 0);
    // xpstopdf cannot read the page stored in pieces, so only the first page is compared.
    test::run({"xpstopdf", fixture("sample.xps"), theirs});
    auto a = grey_render(ours, 1, (dir / "a.pgm").string());
    auto b = grey_render(theirs, 1, (dir / "b.pgm").string());
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->first, b->first);
    size_t differing = 0;
    for (size_t i = 0; i < a->second.size(); ++i) {
        differing += std::abs(static_cast<unsigned char>(a->second[i]) - static_cast<unsigned char>(b->second[i])) > 32;
    }
    EXPECT_LE(static_cast<double>(differing) / a->second.size(), 0.006);
}
