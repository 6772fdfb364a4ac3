// Kindle books through the probe: the pandoc book made into the old Mobipocket form and
// into KF8 by ebook-convert, and a PalmDOC text (tests/fixtures/make_kindle_samples.sh).
#include "core/ebook/convert.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

using namespace core;

std::filesystem::path ebook_fixture(const char* name) { return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / "ebook" / name; }

// Converts with the probe, lets qpdf check the structure of the result and returns the text of its
// pages. The checks are EXPECT because the function returns a value, so after a failed conversion
// the text may be empty.
std::string converted_text(const std::filesystem::path& in, const std::filesystem::path& out) {
    auto result = test::run({test::probe_path().string(), "convert", in.string(), out.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    EXPECT_EQ(test::run({"qpdf", "--check", out.string()}).exit_code, 0) << in;
    return test::run({"pdftotext", out.string(), "-"}).out;
}

// Splits at white space only, so punctuation stays on its word and "Oslo," is not "Oslo". For "a b
// a" the result is a: 2, b: 1.
std::map<std::string, int> word_counts(const std::string& text) {
    std::map<std::string, int> counts;
    std::istringstream in(text);
    for (std::string word; in >> word;) ++counts[word];
    return counts;
}

TEST(KindleImport, BothFormsKeepTheBooksWordsPictureAndLinks) {
    test::TempDir dir;
    // The EPUB of the same book, converted by the same program, serves as the reference. Only word
    // counts are compared, so differences in line breaks or order do not matter.
    const auto book = word_counts(converted_text(ebook_fixture("book.epub"), dir / "epub.pdf"));
    int total = 0;
    for (const auto& [word, n] : book) total += n;
    // Guards the comparison below: with an empty reference, 0 >= 0 would pass for any output.
    ASSERT_GT(total, 40);
    for (const char* name : {"book.mobi", "book.azw3"}) {
        SCOPED_TRACE(name);
        const auto source = ebook_fixture(name);
        const auto before = test::read_file(source);
        const auto out = dir / (std::string(name) + ".pdf");
        const auto got = word_counts(converted_text(source, out));
        int found = 0;
        for (const auto& [word, n] : book) {
            auto it = got.find(word);
            // A word counts at most as often as the reference has it: 3 there and 5 here adds 3,
            // and a missing word adds 0. Extra words therefore cannot make up for lost ones.
            found += std::min(n, it == got.end() ? 0 : it->second);
        }
        // At least 98 percent, in whole numbers: of 200 words 196 must be found, since 19,600 >=
        // 19,600.
        EXPECT_GE(found * 100, total * 98) << found << " of " << total;
        EXPECT_EQ(test::read_file(source), before);

        const auto json = nlohmann::json::parse(test::run({"qpdf", "--json", out.string()}).out);
        const auto& objects = json["qpdf"][1];
        const auto& pages = json["pages"];
        // Stops the test before pages[3] is indexed below.
        ASSERT_GE(pages.size(), 4u);
        EXPECT_EQ(objects["obj:" + pages[0]["object"].get<std::string>()]["value"]["/MediaBox"],
                  nlohmann::json::array({0, 0, 595.276, 841.89}));
        EXPECT_EQ(pages[1]["images"].size(), 1u);  // the flag, on the first chapter's page
        // The chapters in the outline, each on its page: from h1 in KF8, from the table of
        // contents in the old form, whose titles are only large type.
        std::vector<std::pair<std::string, nlohmann::json>> outline;
        for (const auto& item : json["outlines"]) {
            // The entry for the book's own title is left out, so the comparison holds whether or
            // not a form produces one.
            if (item["title"] != "The Harbour Book") outline.emplace_back(item["title"], item["dest"][0]);
        }
        // Each title is paired with the page it opens, so a wrong order and a wrong target both
        // fail.
        EXPECT_EQ(outline, (std::vector<std::pair<std::string, nlohmann::json>>{
                               {"Departure", pages[1]["object"]}, {"Crossing", pages[2]["object"]}, {"Arrival", pages[3]["object"]}}));
        // On that page: the web link, and the link to the last chapter lands on its page.
        bool web = false, inside = false;
        for (const auto& ref : objects["obj:" + pages[1]["object"].get<std::string>()]["value"]["/Annots"]) {
            const auto& annot = objects["obj:" + ref.get<std::string>()]["value"];
            if (annot.contains("/A") && annot["/A"]["/URI"] == "u:https://example.org/harbour") web = true;
            if (annot.contains("/Dest") && annot["/Dest"][0] == pages[3]["object"]) inside = true;
        }
        EXPECT_TRUE(web);
        EXPECT_TRUE(inside);
        const auto info = test::run({"pdfinfo", out.string()}).out;
        EXPECT_NE(info.find("The Harbour Book"), std::string::npos) << info;
        EXPECT_NE(info.find("Mira Quell"), std::string::npos) << info;
    }
}

TEST(KindleImport, APalmDocFileIsPlainText) {
    test::TempDir dir;
    const auto text = converted_text(ebook_fixture("palmdoc.pdb"), dir / "palmdoc.pdf");
    size_t lines = 0;
    // Counts the occurrences. Each hit moves at one byte on, otherwise the same place would be
    // found again without end.
    for (size_t at = 0; (at = text.find("Caf\xC3\xA9 by the quay, open till late.", at)) != std::string::npos; ++at) ++lines;
    EXPECT_EQ(lines, 3u) << text;
    EXPECT_NE(text.find("High water at six, low water at noon."), std::string::npos);
    // Plain text is set in a monospaced font, unlike the EPUB book, whose test looks for a serif
    // one.
    EXPECT_NE(test::run({"pdffonts", (dir / "palmdoc.pdf").string()}).out.find("Mono"), std::string::npos);
}

// Record 0 starts where the first record entry of the database header points.
size_t record0(const std::string& bytes) {
    // Reads four bytes with the highest first: 00 00 01 F0 gives 496. The cast to unsigned char
    // keeps a byte of 80 or more from being sign-extended and spoiling the higher bits. The input
    // must have at least 82 bytes.
    size_t at = 0;
    for (size_t k = 78; k < 82; ++k) at = (at << 8) | static_cast<unsigned char>(bytes[k]);
    return at;
}

TEST(KindleImport, ProtectionAndDamageGiveASentence) {
    const auto mobi = test::read_file(ebook_fixture("book.mobi"));
    // Works on a copy, so the other cases still start from the unchanged book.
    auto protect = [](std::string bytes, uint8_t kind) {
        bytes[record0(bytes) + 13] = static_cast<char>(kind);
        return bytes;
    };
    // The text records scrambled past the headers: libmobi must not read outside them.
    std::string scrambled = mobi;
    // Changes every seventh byte from 300 bytes into record 0 onwards. What lies before stays
    // readable, so the parser gets as far as the altered data, and the pattern is the same on
    // every run.
    for (size_t k = record0(mobi) + 300; k < scrambled.size(); k += 7) scrambled[k] = static_cast<char>(scrambled[k] ^ 0x5A);
    struct Case {
        const char* what;
        std::string bytes;
        const char* text;  // nullptr: any sentence, or a document
    } cases[] = {
        {"old Mobipocket encryption", protect(mobi, 1), "This book is copy-protected and cannot be opened here."},
        {"Mobipocket encryption", protect(mobi, 2), "This book is copy-protected and cannot be opened here."},
        {"headers only", mobi.substr(0, 70), "This e-book is damaged and cannot be read."},
        {"record list cut", mobi.substr(0, 90), "This e-book is damaged and cannot be read."},
        {"records scrambled", scrambled, nullptr},
    };
    for (const auto& c : cases) {
        // Called directly and not through the probe, so the exact error can be compared.
        auto doc = ebook::convert_to_pdf(ebook::ImportKind::Kindle, c.bytes);
        if (c.text) {
            // ASSERT, because error() may only be read when there is no document.
            ASSERT_FALSE(doc) << c.what;
            EXPECT_EQ(pdf::core_error_text(doc.error()), c.text) << c.what;
        } else if (!doc) {
            EXPECT_FALSE(pdf::core_error_text(doc.error()).empty()) << c.what;
        }
    }
    // Cuts the book at 100, 501, 902 bytes and so on. A cut may still give a document, but a
    // failure must come with a sentence.
    for (size_t cut = 100; cut < mobi.size(); cut += 401) {
        auto doc = ebook::convert_to_pdf(ebook::ImportKind::Kindle, std::string_view(mobi).substr(0, cut));
        if (!doc) { EXPECT_FALSE(pdf::core_error_text(doc.error()).empty()) << cut; }
    }
}

}  // namespace
