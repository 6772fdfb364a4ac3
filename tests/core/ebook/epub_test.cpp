// EPUB books through the probe: the pandoc-made book and a hand-zipped EPUB 2 whose spine
// differs from its file order, checked with qpdf, pdftotext and pdffonts.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

namespace {

std::filesystem::path ebook_fixture(const char* name) { return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / name; }

// The conversion runs in a process of its own, so a crash in it shows up as a bad exit code.
// Callers assert on exit_code before they read the output file.
test::CommandResult convert(const std::filesystem::path& in, const std::filesystem::path& out) {
    return test::run({test::probe_path().string(), "convert", in.string(), out.string()});
}

// Each word found after the one before it.
void expect_in_order(const std::string& text, std::initializer_list<const char*> words) {
    // The search goes on one character past the start of the last hit, so a repeated word must
    // occur twice: for "ab", "ab" in "abab" the hits are 0 and 2. A failed ASSERT leaves this
    // helper, while the calling test carries on.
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
    ASSERT_EQ(result.exit_code, 0) << result.out;
    EXPECT_NE(result.out.find("pages: "), std::string::npos) << result.out;
    // The conversion must leave the bytes of its source as they were.
    EXPECT_EQ(test::read_file(source), before);
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0);

    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    expect_in_order(text, {"Departure", "dawn", "cargo", "anchors stowed", "Oslo", "120", "Bergen", "closing chapter",
                           "Crossing", "middle watch", "Arrival", "weary crew"});
    auto fonts = test::run({"pdffonts", out.string()}).out;
    // By PDF convention the name of a subset font starts with a tag and a plus sign, as in
    // ABCDEF+Name.
    EXPECT_NE(fonts.find("+"), std::string::npos) << fonts;  // subsets
    EXPECT_NE(fonts.find("Serif"), std::string::npos) << fonts;

    // In qpdf's JSON the second element of "qpdf" maps "obj:N G R" to the objects. A reference
    // such as "5 0 R" is therefore looked up as "obj:5 0 R". The json is const, so a looked-up key
    // must exist.
    const auto json = nlohmann::json::parse(test::run({"qpdf", "--json", out.string()}).out);
    const auto& objects = json["qpdf"][1];
    auto value = [&](const std::string& ref) -> const nlohmann::json& { return objects["obj:" + ref]["value"]; };
    const auto& pages = json["pages"];
    // This must stop the test when it fails, because pages[1] and pages[3] are indexed below.
    ASSERT_EQ(pages.size(), 4u);  // the title page, then a page per chapter
    EXPECT_EQ(value(pages[0]["object"])["/MediaBox"], nlohmann::json::array({0, 0, 595.276, 841.89}));
    std::vector<std::string> titles;
    for (const auto& item : json["outlines"]) titles.push_back(item["title"]);
    EXPECT_EQ(titles, (std::vector<std::string>{"The Harbour Book", "Departure", "Crossing", "Arrival"}));
    // The first element of a destination is the reference to its page, so "Arrival" has to open
    // the fourth page.
    EXPECT_EQ(json["outlines"][3]["dest"][0], pages[3]["object"]);
    EXPECT_EQ(pages[1]["images"].size(), 1u);  // the picture of the first chapter

    // On the first chapter's page: the web link and the link to the last chapter's page.
    bool web = false, inside = false;
    for (const auto& ref : value(pages[1]["object"])["/Annots"]) {
        const auto& annot = value(ref);
        // qpdf writes "u:" before text strings in this JSON, so it belongs to the expected value
        // and not to the address.
        if (annot.contains("/A") && annot["/A"]["/URI"] == "u:https://example.org/harbour") web = true;
        if (annot.contains("/Dest") && annot["/Dest"][0] == pages[3]["object"]) inside = true;
    }
    EXPECT_TRUE(web);
    EXPECT_TRUE(inside);
    const auto info = test::run({"pdfinfo", out.string()}).out;
    EXPECT_NE(info.find("The Harbour Book"), std::string::npos) << info;
    EXPECT_NE(info.find("Mira Quell"), std::string::npos) << info;
}

TEST(EpubImport, ChaptersFollowTheSpineNotTheFileOrder) {
    test::TempDir dir;
    const auto out = dir / "spine.pdf";
    auto result = convert(ebook_fixture("spine.epub"), out);
    ASSERT_EQ(result.exit_code, 0) << result.out;
    // The newline is part of the match, so a count such as 30 cannot pass for 3.
    EXPECT_NE(result.out.find("pages: 3\n"), std::string::npos) << result.out;  // a page per chapter
    auto text = test::run({"pdftotext", out.string(), "-"}).out;
    expect_in_order(text, {"Alpha", "First words", "Bravo", "Second words", "Charlie", "Third words", "and more"});
    EXPECT_EQ(text.find("Aside words"), std::string::npos) << "a non-linear item is left out";
}

}  // namespace
