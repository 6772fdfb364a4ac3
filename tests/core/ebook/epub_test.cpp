// EPUB books through the probe: the pandoc-made book and a hand-zipped EPUB 2 whose spine
// differs from its file order, checked with qpdf, pdftotext and pdffonts.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

std::filesystem::path ebook_fixture(const char* name) { return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / name; }

test::CommandResult convert(const std::filesystem::path& in, const std::filesystem::path& out) {
    return test::run({test::probe_path().string(), "convert", in.string(), out.string()});
}

// Each word found after the one before it.
void expect_in_order(const std::string& text, std::initializer_list<const char*> words) {
    size_t at = 0;
    for (const char* word : words) {
        const auto found = text.find(word, at);
        ASSERT_NE(found, std::string::npos) << word << " after " << at << " in\n" << text;
        at = found + 1;
    }
}

TEST(EpubImport, PandocBookKeepsItsWordsPictureOutlineAndLinks) {
    test::TempDir dir;
    const auto source = ebook_fixture("book.epub");
    const auto before = test::read_file(source);
    const auto out = dir / "book.pdf";
    auto result = convert(source, out);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("pages: "), std::string::npos) << result.out;
    EXPECT_EQ(test::read_file(source), before);
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);

    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    expect_in_order(text, {"Departure", "dawn", "cargo", "anchors stowed", "Oslo", "120", "Bergen", "closing chapter",
                           "Crossing", "middle watch", "Arrival", "weary crew"});
    auto fonts = test::run({"pdffonts", out.string()}).out;
    EXPECT_NE(fonts.find("+"), std::string::npos) << fonts;  // subsets
    EXPECT_NE(fonts.find("Serif"), std::string::npos) << fonts;

    auto json = test::run({"qpdf", "--json", out.string()}).out;
    EXPECT_NE(json.find("\"/MediaBox\": [\n          0,\n          0,\n          595.276"), std::string::npos);
    EXPECT_NE(json.find("/Image"), std::string::npos);
    EXPECT_NE(json.find("https://example.org/harbour"), std::string::npos);
    for (const char* title : {"Departure", "Crossing", "Arrival"}) {
        EXPECT_NE(json.find(std::string("\"title\": \"") + title), std::string::npos) << title;
    }
    EXPECT_NE(json.find("The Harbour Book"), std::string::npos);
    EXPECT_NE(json.find("Mira Quell"), std::string::npos);
    // The link to the closing chapter is a GoTo on the first page to the last page.
    EXPECT_NE(json.find("\"/Dest\""), std::string::npos);
}

TEST(EpubImport, ChaptersFollowTheSpineNotTheFileOrder) {
    test::TempDir dir;
    const auto out = dir / "spine.pdf";
    auto result = convert(ebook_fixture("spine.epub"), out);
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    EXPECT_NE(result.out.find("pages: 3\n"), std::string::npos) << result.out;  // a page per chapter
    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    expect_in_order(text, {"Alpha", "First words", "Bravo", "Second words", "Charlie", "Third words", "and more"});
    EXPECT_EQ(text.find("Aside words"), std::string::npos) << "a non-linear item is left out";
}

}  // namespace
