// The probe's docx and convert commands on documents made by pandoc and LibreOffice, checked
// with pdftotext, qpdf, pdfinfo and pdfimages.
#include "support/test_support.hpp"

#include "core/zip/zip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <zlib.h>

namespace {

// Puts the program's own path first in argv, so callers pass only the command and its arguments.
// Nothing is asserted here, so each test has to check exit_code itself.
test::CommandResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

std::filesystem::path fixture(const char* name) { return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / name; }

// Binary mode keeps the picture bytes and line ends exactly as given. The stream closes on return,
// so a command started next reads the whole file.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// Builds a complete RGB picture in memory: signature, header, one compressed data chunk and the
// end chunk. The colour changes with x and y, and char(x) wraps past 255, which is harmless for a
// pattern.
std::string png(uint32_t width, uint32_t height) {
    // PNG stores its numbers with the high byte first: 200 becomes 00 00 00 C8.
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The length counts the data alone, while the checksum covers the four-letter kind as well.
    // That is why the two are joined before crc32 runs.
    auto chunk = [&](const std::string& kind, const std::string& data) {
        const std::string both = kind + data;
        return be(uint32_t(data.size())) + both + be(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(both.data()), uInt(both.size()))));
    };
    std::string raw;
    // Each row opens with filter byte 0, meaning unfiltered, followed by three bytes a pixel. A
    // 200 x 100 picture is therefore 100 * (1 + 600) = 60100 raw bytes.
    for (uint32_t y = 0; y < height; ++y) {
        raw += '\0';
        for (uint32_t x = 0; x < width; ++x) raw += {char(x), char(y), char(90)};
    }
    // compressBound gives the worst case for the buffer. compress then stores the real length in
    // size, and the resize cuts off the unused tail, which must not enter the chunk.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
    packed.resize(size);
    // The five bytes after the dimensions are bit depth 8, colour type 2 (RGB without a palette),
    // and zeros for compression, filter and interlace method.
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", be(width) + be(height) + std::string{8, 2, 0, 0, 0}) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

// The words of a text, in order.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // Extraction with >> skips any whitespace, so line ends, column padding and the form feeds
    // between pages all vanish from the result.
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// True when a single line holds all the parts in the given order, with anything between them. Each
// search starts where the previous part was found, not after it, so overlapping parts can match
// the same characters. A text without lines gives false.
bool has_line(const std::string& text, const std::vector<std::string>& parts) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        size_t at = 0;
        bool all = true;
        for (const auto& part : parts) {
            at = line.find(part, at);
            if (at == std::string::npos) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

}  // namespace

TEST(ProbeDocx, PandocDocumentKeepsWordsListsTableNoteLinkAndPicture) {
    // pandoc both makes the input document and supplies the reference text further down, so it is
    // checked for before anything is written.
    TEST_NEEDS(test::run({"/usr/bin/pandoc", "--version"}).exit_code == 0, "pandoc");
    test::TempDir dir;
    write(dir / "pic.png", png(200, 100));
    // The sample mixes what must survive with one thing that must not: the file: link, which the
    // link list of the finished PDF may not contain.
    write(dir / "doc.md", R"(---
title: Word Sample
---

# First Heading

Some *emphasis* and **strong** words with a [web link](https://example.com/page) and a [file](file:///etc/passwd).

## Second Heading

1. One
2. Two
    a. Inner first
    b. Inner second
3. Three

- Bullet item

| Left | Right |
|------|-------|
| cellA | cellB |

A sentence with a note.[^1]

![](pic.png)

[^1]: The footnote words.
)");
    const auto docx = (dir / "doc.docx").string();
    // The resource path lets pandoc find pic.png whatever the working directory of the test is.
    ASSERT_EQ(test::run({"/usr/bin/pandoc", "--resource-path", dir.path().string(), (dir / "doc.md").string(), "-o", docx}).exit_code, 0);
    const auto out = (dir / "doc.pdf").string();
    auto made = probe({"docx", docx, out});
    ASSERT_EQ(made.exit_code, 0) << made.out;

    // -layout keeps a list label and its text, or two table cells, on one line, which the has_line
    // checks below depend on.
    const auto ours = test::run({"pdftotext", "-layout", out, "-"}).out;
    // pandoc's own plain text, less its note and picture markers, comes in the same order.
    const auto plain = words(test::run({"/usr/bin/pandoc", "-t", "plain", docx}).out);
    const auto got = words(ours);
    size_t at = 0;
    // Looks for each reference word at or after the place of the previous one, so lost or
    // reordered words fail. Words without a letter ("1."), under three bytes ("a.") or with marker
    // characters are skipped, as the two programs may write them differently. The match is by
    // substring and `at` stays on the matched word, so two reference words may be found inside one
    // output word.
    for (const auto& word : plain) {
        const bool has_letter = std::any_of(word.begin(), word.end(), [](unsigned char c) { return std::isalpha(c); });
        if (!has_letter || word.find_first_of("[]()^") != std::string::npos || word.size() < 3) continue;
        const auto found = std::find_if(got.begin() + long(at), got.end(), [&](const std::string& w) { return w.find(word) != std::string::npos; });
        ASSERT_NE(found, got.end()) << word << "\n" << ours;
        at = size_t(found - got.begin());
    }
    EXPECT_TRUE(has_line(ours, {"1.", "One"})) << ours;
    EXPECT_TRUE(has_line(ours, {"a.", "Inner first"})) << ours;
    EXPECT_TRUE(has_line(ours, {"\u2022", "Bullet item"})) << ours;
    EXPECT_TRUE(has_line(ours, {"cellA", "cellB"})) << ours;
    EXPECT_GT(ours.find("The footnote words."), ours.find("A sentence with a note.")) << ours;

    const auto outlines = test::run({"qpdf", "--json", "--json-key=outlines", out}).out;
    const auto first = outlines.find("\"title\": \"First Heading\"");
    const auto kids = outlines.find("\"kids\"");
    const auto second = outlines.find("\"title\": \"Second Heading\"");
    // Asserted before the comparisons because npos is the largest size_t: with the title missing,
    // kids < second would hold for nothing.
    ASSERT_NE(second, std::string::npos) << outlines;
    EXPECT_LT(kids, second);  // level 2 inside level 1
    EXPECT_GT(first, second);  // qpdf writes the kids before the parent's title
    const auto urls = test::run({"pdfinfo", "-url", out}).out;
    EXPECT_NE(urls.find("https://example.com/page"), std::string::npos) << urls;
    EXPECT_EQ(urls.find("file:"), std::string::npos) << urls;
    // The runs of spaces in the expected text are the column padding of the pdfimages table. The
    // picture must keep its own 200 x 100 pixels.
    const auto images = test::run({"pdfimages", "-list", out}).out;
    EXPECT_NE(images.find("image     200   100"), std::string::npos) << images;
    const auto info = test::run({"pdfinfo", out}).out;
    EXPECT_NE(info.find("Title:           Word Sample"), std::string::npos) << info;
    // A4 in points: 210 mm / 25.4 * 72 = 595.276, and 297 mm gives 841.89.
    EXPECT_NE(info.find("595.276 x 841.89 pts"), std::string::npos) << info;

    auto converted = probe({"convert", docx, (dir / "converted.pdf").string()});
    EXPECT_EQ(converted.exit_code, 0) << converted.out;
}

TEST(ProbeDocx, LibreOfficeDocumentKeepsPageBoxNoteHeadingRowsAndBreak) {
    test::TempDir dir;
    const auto out = (dir / "writer.pdf").string();
    auto made = probe({"docx", fixture("office/writer.docx").string(), out});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const auto info = test::run({"pdfinfo", out}).out;
    // Letter paper on its side: 11 x 72 = 792 and 8.5 x 72 = 612.
    EXPECT_NE(info.find("792 x 612 pts"), std::string::npos) << info;
    const auto text = test::run({"pdftotext", "-layout", out, "-"}).out;
    EXPECT_NE(text.find("Words inside the text box."), std::string::npos) << text;
    EXPECT_GT(text.find("Endnote words at the end."), text.find("Row 60")) << text;
    EXPECT_NE(test::run({"pdfimages", "-list", out}).out.find("image     120    60"), std::string::npos);

    // Each page the table covers starts with its heading row; the break starts the last page.
    std::vector<std::string> pages;
    std::string page;
    // pdftotext ends every page with a form feed, the last one included, so no page is left over
    // in `page` after the loop.
    for (char c : text) {
        if (c == '\f') {
            pages.push_back(page);
            page.clear();
        } else {
            page += c;
        }
    }
    ASSERT_GE(pages.size(), 3u);
    size_t table_pages = 0;
    for (const auto& p : pages) {
        if (p.find("Row ") == std::string::npos) continue;
        ++table_pages;
        EXPECT_TRUE(has_line(p, {"Name heading", "Value heading"})) << p;
    }
    // With the table on one page only, the heading check above would not show that the row is
    // repeated.
    EXPECT_GE(table_pages, 2u);
    // words() drops the padding that -layout puts at the start of a line, so front() is the first
    // word printed on the page.
    EXPECT_EQ(words(pages.back()).front(), "After") << pages.back();
}

// A chart (tests/fixtures/make_chart_docx.py) leaves a box of its size holding its title and
// series names, and the conversion's notice names it.
TEST(ProbeDocx, ChartLeavesABoxWithItsTextAndTheNoticeNamesIt) {
    test::TempDir dir;
    const auto out = (dir / "chart.pdf").string();
    auto made = probe({"convert", fixture("office/chart.docx").string(), out});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    EXPECT_NE(made.out.find("1 chart could not be drawn"), std::string::npos) << made.out;
    const auto text = test::run({"pdftotext", out, "-"}).out;
    // The line end after "Freighters" picks the series name, which stands alone on its line, and
    // not the later sentence that starts with the same word.
    const auto before = text.find("any other."), title = text.find("Quarterly harbour traffic"),
               first = text.find("Ferries"), second = text.find("Freighters\n"), after = text.find("Freighters recovered");
    ASSERT_NE(title, std::string::npos) << text;
    EXPECT_LT(before, title);
    EXPECT_LT(title, first);
    EXPECT_LT(first, second);
    EXPECT_LT(second, after) << text;
    // The box keeps the chart's 3.5 inches between the paragraphs around it.
    const auto boxes = test::run({"pdftotext", "-bbox", out, "-"}).out;
    // -bbox writes one element a word, with its coordinates ahead of its text. Searching backwards
    // from the text therefore reaches that word's own yMin, and + 6 steps over `yMin="` to the
    // number, where stod stops at the closing quote.
    auto top_of = [&](const std::string& word) {
        const auto at = boxes.find(">" + word + "<");
        const auto y = boxes.rfind("yMin=\"", at);
        return at == std::string::npos || y == std::string::npos ? 0.0 : std::stod(boxes.substr(y + 6));
    };
    // 3.5 inches * 72 = 252 points. The search minds case, so "ferries" is not the series name
    // "Ferries" inside the box. Both tops are measured on their own page, so the words have to
    // share one.
    EXPECT_GE(top_of("recovered") - top_of("ferries"), 252) << boxes;
}

TEST(ProbeDocx, RefusalsSayWhatTheFileIs) {
    test::TempDir dir;
    core::zip::ZipWriter protected_file;
    ASSERT_TRUE(protected_file.add_file("x", "x", false));
    const std::pair<std::string, std::string> cases[] = {
        {fixture("office/sample.xlsx").string(), "This is an Excel workbook, not a Word document."},
        {(dir / "rtf.docx").string(), "This is a Rich Text document (.rtf). Open it in Word and save it as .docx first."},
    };
    // The name says .docx while the bytes are Rich Text, so the expected sentence can only come
    // from looking at the content.
    write(dir / "rtf.docx", "{\\rtf1 hello}");
    write(dir / "tiny.docx", "abc");
    for (const auto& [file, sentence] : cases) {
        const auto out = (dir / "out.pdf").string();
        auto refused = probe({"docx", file, out});
        EXPECT_EQ(refused.exit_code, 1) << file;
        EXPECT_NE(refused.out.find(sentence), std::string::npos) << refused.out;
        // The cases share one output path, so a file left behind by any refusal would be noticed
        // here.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Three bytes are too few for a zip archive. Only the refusal and the absence of output are
    // checked, not the wording.
    auto tiny = probe({"docx", (dir / "tiny.docx").string(), (dir / "out.pdf").string()});
    EXPECT_EQ(tiny.exit_code, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.pdf"));
}
