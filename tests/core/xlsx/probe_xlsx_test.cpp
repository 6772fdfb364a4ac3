// The probe's xlsx and convert commands on workbooks made by openpyxl and LibreOffice,
// checked with pdftotext, qpdf, pdfinfo and pdffonts.
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace {

// Puts the probe's own path in front of the arguments and hands back the exit code and output. The
// refusal test reads its "error: " sentences from the same `out` field that holds "pages: 2" on
// success, so one field serves both outcomes.
test::CommandResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {test::probe_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return test::run(argv);
}

std::filesystem::path fixture(const char* name) { return std::filesystem::path(PELAGRIN_FIXTURES_DIR) / name; }

// Tries the import in the same interpreter that later runs the workbook scripts. Another Python on
// the machine could have different modules and give the wrong answer.
bool has_openpyxl() { return test::run({"/usr/bin/python3", "-c", "import openpyxl"}).exit_code == 0; }

}  // namespace

TEST(ProbeXlsx, OpenpyxlWorkbookShowsFormattedValuesAndOnlyVisibleCells) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    test::TempDir dir;
    const auto book = (dir / "book.xlsx").string();
    ASSERT_EQ(test::run({"/usr/bin/python3", fixture("make_openpyxl_workbook.py").string(), book}).exit_code, 0);
    const auto out = (dir / "book.pdf").string();
    auto made = probe({"xlsx", book, out});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    EXPECT_EQ(made.out, "pages: 2\n");

    const auto text = test::run({"pdftotext", "-layout", out, "-"}).out;
    std::istringstream lines(text);
    std::string line;
    // pdftotext's -layout mode keeps text from the same height on the page on one line. Finding
    // Alpha and all seven formatted values in a single line therefore shows they were set as one
    // row, not merely somewhere in the document.
    bool row_on_one_line = false;
    while (std::getline(lines, line)) {
        bool all = line.find("Alpha") != std::string::npos;
        for (const char* value : {"1,234,567.89", "12.34%", "2023-03-15", "6:00 PM", "1.23E+04", "(1.50)", "36:00:00"}) {
            all = all && line.find(value) != std::string::npos;
        }
        // One complete line is enough, so the result is collected with "or" across lines, while
        // `all` starts afresh for each line.
        row_on_one_line |= all;
    }
    EXPECT_TRUE(row_on_one_line) << text;
    EXPECT_NE(text.find("Merged across three"), std::string::npos);
    EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;

    EXPECT_EQ(test::run({"qpdf", "--check", out}).exit_code, 0);
    const auto outlines = test::run({"qpdf", "--json", "--json-key=outlines", out}).out;
    EXPECT_NE(outlines.find("\"title\": \"Figures\""), std::string::npos) << outlines;
    EXPECT_NE(outlines.find("\"title\": \"Wide\""), std::string::npos) << outlines;
    // Sheets that must not be shown may leave no trace in the bookmarks either, so the outline is
    // searched for their names as well as for those of the converted sheets.
    EXPECT_EQ(outlines.find("Empty"), std::string::npos) << outlines;
    EXPECT_EQ(outlines.find("Backstage"), std::string::npos) << outlines;

    const auto info = test::run({"pdfinfo", out}).out;
    EXPECT_NE(info.find("Title:           Quarterly report"), std::string::npos) << info;
    // These are the measurements of A4 turned on its side, in points.
    EXPECT_NE(info.find("Page size:       841.89 x 595.276 pts"), std::string::npos) << info;

    const auto fonts = test::run({"pdffonts", out}).out;
    EXPECT_NE(fonts.find("Bold"), std::string::npos) << fonts;
    // pdffonts prints a line of column names and a line of dashes before its entries. Both are
    // skipped, and every remaining line must then say yes to embedded, subset and Unicode map.
    std::istringstream font_lines(fonts);
    for (int skip = 0; skip < 2 && std::getline(font_lines, line); ++skip) {
    }
    while (std::getline(font_lines, line)) EXPECT_NE(line.find(" yes yes yes "), std::string::npos) << line;

    // The flow document as JSON lays out into the same pages.
    const auto json = (dir / "book.json").string();
    // With --json the command writes the flow document instead of a PDF. Laying that out
    // separately must give the same page count and exactly the same extracted text, so nothing the
    // layout's text depends on may be lost in the JSON.
    ASSERT_EQ(probe({"xlsx", book, "--json", json}).exit_code, 0);
    auto relaid = probe({"flow-layout", json, (dir / "relaid.pdf").string()});
    EXPECT_EQ(relaid.out, "pages: 2\n");
    EXPECT_EQ(test::run({"pdftotext", "-layout", (dir / "relaid.pdf").string(), "-"}).out, text);

    // The conversion job opens it through the kind dispatch as well.
    auto converted = probe({"convert", book, (dir / "converted.pdf").string()});
    ASSERT_EQ(converted.exit_code, 0) << converted.out;
    // Searches for the page count rather than comparing the whole output, so convert may print
    // other lines around it.
    EXPECT_NE(converted.out.find("pages: 2\n"), std::string::npos) << converted.out;
}

TEST(ProbeXlsx, LibreOfficeWorkbookKeepsEveryRowInOrder) {
    test::TempDir dir;
    const auto out = (dir / "rows.pdf").string();
    auto made = probe({"xlsx", fixture("office/rows300.xlsx").string(), out});
    ASSERT_EQ(made.exit_code, 0) << made.out;
    const auto text = test::run({"pdftotext", "-layout", out, "-"}).out;
    // Each search starts where the previous label was found, so a row that comes out too early is
    // missed and fails the assertion. Starting at the old hit rather than after it is harmless
    // because the next label is different.
    size_t at = 0;
    for (int i = 1; i <= 300; ++i) {
        char row[64];
        // Padding to three digits gives R001 to R300, all of one length, so no label is the
        // beginning of another.
        std::snprintf(row, sizeof row, "R%03d", i);
        const auto found = text.find(row, at);
        ASSERT_NE(found, std::string::npos) << row;
        const auto line_end = text.find('\n', found);
        // Only the rest of the label's own line is searched, which ties the item text to its row.
        // If the last line has no newline, the length is simply larger than what remains and
        // substr stops at the end.
        EXPECT_NE(text.substr(found, line_end - found).find("Item number " + std::to_string(i)), std::string::npos) << row;
        at = found;
    }
    EXPECT_EQ(test::run({"qpdf", "--check", out}).exit_code, 0);
}

TEST(ProbeXlsx, RefusalsPrintTheSentenceAndWriteNothing) {
    test::TempDir dir;
    test::write_file(dir / "three.xlsx", "abc");
    test::write_file(dir / "text.rtf", "{\\rtf1 hello}");
    // Two cases are other Office formats that deserve their own advice, one is three bytes that
    // form no workbook at all, and one is RTF text, named by its own sentence.
    const std::pair<std::filesystem::path, std::string> cases[] = {
        {fixture("office/sample.docx"), "This is a Word document, not an Excel workbook."},
        {fixture("office/rows300.xls"), "This is a workbook in the old Excel format (.xls). Open it in Excel and save it as .xlsx first."},
        {dir / "three.xlsx", "This file is not an Excel workbook (.xlsx), or it is damaged."},
        {dir / "text.rtf", "This is a Rich Text document (.rtf). Open it in Word and save it as .docx first."},
    };
    for (const auto& [file, sentence] : cases) {
        // All cases name the same output path. A file left behind by one refusal would be caught
        // at once by the existence check at the end of that pass.
        const auto out = dir / "out.pdf";
        auto result = probe({"xlsx", file.string(), out.string()});
        EXPECT_NE(result.exit_code, 0) << file;
        EXPECT_EQ(result.out, "error: " + sentence + "\n") << file;
        EXPECT_FALSE(std::filesystem::exists(out)) << file;
    }
}

// Columns that do not fit a page go on in bands: down the rows, then across, each band with
// the heading column again and every word whole. The headings are a frozen pane or the
// sheet's print titles.
TEST(ProbeXlsx, AWideSheetIsSetInColumnBands) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    // The script receives the word as its third argument and marks the headings accordingly. Both
    // ways have to satisfy the same expectations.
    for (const std::string headings : {"frozen", "titles"}) {
        SCOPED_TRACE(headings);
        test::TempDir dir;
        const auto book = (dir / "wide.xlsx").string();
        ASSERT_EQ(test::run({"/usr/bin/python3", fixture("make_wide_sheet.py").string(), book, headings}).exit_code, 0);
        const auto out = (dir / "wide.pdf").string();
        auto made = probe({"xlsx", book, out});
        ASSERT_EQ(made.exit_code, 0) << made.out;
        EXPECT_EQ(test::run({"qpdf", "--check", out}).exit_code, 0);

        const auto text = test::run({"pdftotext", "-layout", out, "-"}).out;
        // pdftotext ends a page with a form feed, so a page is stored when that character arrives
        // and whatever follows the last one is not counted as a page.
        std::vector<std::string> pages;
        std::string page;
        for (char c : text) {
            if (c == '\f') {
                pages.push_back(std::move(page));
                page.clear();
            } else {
                page += c;
            }
        }
        ASSERT_GE(pages.size(), 6u) << text;
        // Every heading and cell word comes out whole: nothing is squeezed to a letter a line.
        for (int c = 1; c < 40; ++c) {
            // Headings are padded to two digits, Iteration01 to Iteration39. Counting starts at 1
            // because column 0 is the heading column.
            const std::string heading = (c < 10 ? "Iteration0" : "Iteration") + std::to_string(c);
            EXPECT_NE(text.find(heading), std::string::npos) << heading;
        }
        EXPECT_NE(text.find("r120c39"), std::string::npos);
        // Reading order: the first band's rows run to the last row before the second band starts.
        const auto first_last_row = text.find("r120c01");
        // Iteration39 heads the last column, so its first appearance lies in a later band than
        // r120c01, a last-row cell of the first band. The loop above has already checked that the
        // heading exists, so a missing one cannot pass unnoticed as a very large position.
        const auto second_band = text.find("Iteration39");
        ASSERT_NE(first_last_row, std::string::npos);
        EXPECT_LT(first_last_row, second_band);
        // Each page repeats the frozen heading row, and each band the frozen heading column.
        size_t with_column = 0;
        for (const auto& p : pages) {
            EXPECT_NE(p.find("Step"), std::string::npos) << p;
            with_column += p.find("Row") != std::string::npos;
            // One band a page: the first and the last column never meet.
            EXPECT_FALSE(p.find("Iteration01") != std::string::npos && p.find("Iteration39") != std::string::npos) << p;
        }
        EXPECT_EQ(with_column, pages.size());
    }
}
