// The probe's xps and convert commands on the sample packages, checked with pdftotext,
// pdffonts, pdfinfo and qpdf as a reader of the output would see it.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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
