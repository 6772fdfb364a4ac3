// The exported workbook as openpyxl and LibreOffice read it: sheets per page, tables in rows
// and columns with numbers as numbers, text pages as rows of lines, and unsafe text.
#include "core/office/xlsx_writer.hpp"

#include "../tables/ruled_pages.hpp"
#include "core/office/page_content.hpp"
#include "flowed_pages.hpp"
#include "core/zip/zip.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace office = core::office;
namespace tables = core::tables;

namespace {

// Guards the tests that read the workbook through openpyxl, so a machine without that Python
// module is told apart from a workbook that cannot be opened.
bool has_openpyxl() { return test::run({"/usr/bin/python3", "-c", "import openpyxl"}).exit_code == 0; }

// Every non-empty cell as "sheet!A1 type repr(value) format", then the merged ranges and the
// title, as openpyxl reads them.
const char* kDump = R"(
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
print("title", repr(book.properties.title))
for sheet in book.worksheets:
    print("sheet", sheet.title)
    for row in sheet.iter_rows():
        for c in row:
            if c.value is not None:
                print(f"{sheet.title}!{c.coordinate} {c.data_type} {c.value!r} {c.number_format}")
    for m in sorted(str(r) for r in sheet.merged_cells.ranges):
        print(f"{sheet.title} merged {m}")
)";

// Writes the package bytes to a file in a temporary directory, runs kDump over it and splits the
// printed output into lines. A script that fails is recorded with its output but does not end the
// function, so the caller still compares whatever lines were printed.
std::vector<std::string> dump(const std::string& package) {
    test::TempDir dir;
    const auto path = dir / "book.xlsx";
    test::write_file(path, package);
    // With `-c`, Python puts the first argument after the script into sys.argv[1], which is where
    // kDump looks for the path.
    auto result = test::run({"/usr/bin/python3", "-c", kDump, path.string()});
    EXPECT_EQ(result.exit_code, 0) << result.out;
    std::vector<std::string> lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Pairs the tables found on a page with the text they were found in. Table cells refer to glyphs
// by index into that text, so the two have to stay together for the writer.
office::PageContent sheet_page(ruled::Page page) {
    office::PageContent out;
    // This has to come before the move below, because the table finder reads page.text.
    out.tables = tables::find_tables(page.text, page.boxes);
    out.text = std::move(page.text);
    return out;
}

// A page holding only a table with these cell texts (its geometry does not matter to the writer).
office::PageContent page_with_table(const std::vector<std::vector<std::string>>& texts) {
    // The first row sets the number of columns, so `texts` must hold at least one row, and the
    // rows should be equally long.
    tables::Table t;
    for (std::size_t c = 0; c <= texts[0].size(); ++c) t.column_edges.push_back(static_cast<double>(c));
    // Row edges run from the top down, and y grows upwards on the page: two rows give 2, 1, 0,
    // while two columns give 0, 1, 2 above.
    for (std::size_t r = 0; r <= texts.size(); ++r) t.row_edges.push_back(static_cast<double>(texts.size() - r));
    for (const auto& row : texts) {
        t.rows.emplace_back();
        for (const auto& text : row) t.rows.back().push_back({text, {}});
    }
    office::PageContent page;
    page.tables.push_back(std::move(t));
    return page;
}

// Page 1: a heading, a line, the ruled four by three table and a line below it; page 2: three
// lines of text and no rules.
std::string two_page_pdf() {
    const std::vector<std::vector<std::string>> cells = {
        {"Item", "Amount", "Share", "Change"},
        {"Rent", "1,234.50", "12%", "(7.25)"},
        {"Food", "$99.00", "3.5%", "-2"},
    };
    // The grid's top edge is at 700 and its bottom edge at 640. The lines at 750 and 725 lie above
    // it and the one at 600 below it, so they have to come out as plain rows around the table.
    const std::string first = ruled::text_at(50, 750, "Quarterly report", 16) +
                              ruled::text_at(50, 725, "Figures are in dollars.") +
                              ruled::grid({50, 150, 250, 350, 450}, {700, 680, 660, 640}, cells,
                                          ruled::RuleStyle::Lines) +
                              ruled::text_at(50, 600, "End of the figures.");
    // A page without rules goes through the line path instead of the table path. "42" checks that
    // a line standing alone still becomes a number, and the date with its full stop that such a
    // line stays text.
    const std::string second = ruled::text_at(50, 700, "Notes") + ruled::text_at(50, 670, "Paid on 2020-01-02.") +
                               ruled::text_at(50, 640, "42");
    return ruled::document({first, second}, "Quarter & <Year>");
}

TEST(XlsxPackage, OpenpyxlReadsTablesNumbersAndLines) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    std::vector<office::PageContent> pages;
    for (auto& p : ruled::read_pages(two_page_pdf())) pages.push_back(sheet_page(std::move(p)));
    // Checks the table finder first, so that a wrong table count is not mistaken for an error of
    // the writer in the long comparison below.
    ASSERT_EQ(pages[0].tables.size(), 1u);
    ASSERT_TRUE(pages[1].tables.empty());
    auto package = office::xlsx_package(pages, "Quarter & <Year>");
    ASSERT_TRUE(package) << core::pdf::core_error_text(package.error());
    // Rows 3 and 7 have no entries: a blank row separates the table from the lines on either side
    // of it. A numeric cell holds the plain value and its format restores the look, so "12%" is
    // stored as 0.12 with 0%, "(7.25)" as -7.25 with a format that puts negatives in brackets, and
    // "$99.00" as 99 with a literal dollar sign.
    const std::vector<std::string> want = {
        "title 'Quarter & <Year>'",
        "sheet Page 1",
        "Page 1!A1 s 'Quarterly report' General",
        "Page 1!A2 s 'Figures are in dollars.' General",
        "Page 1!A4 s 'Item' General",
        "Page 1!B4 s 'Amount' General",
        "Page 1!C4 s 'Share' General",
        "Page 1!D4 s 'Change' General",
        "Page 1!A5 s 'Rent' General",
        "Page 1!B5 n 1234.5 #,##0.00",
        "Page 1!C5 n 0.12 0%",
        "Page 1!D5 n -7.25 0.00;(0.00)",
        "Page 1!A6 s 'Food' General",
        "Page 1!B6 n 99 \"$\"0.00",
        "Page 1!C6 n 0.035 0.0%",
        "Page 1!D6 n -2 General",
        "Page 1!A8 s 'End of the figures.' General",
        "sheet Page 2",
        "Page 2!A1 s 'Notes' General",
        "Page 2!A2 s 'Paid on 2020-01-02.' General",
        "Page 2!A3 n 42 General",
    };
    EXPECT_EQ(dump(*package), want);
}

TEST(XlsxPackage, MergedCellsAndCellLines) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    office::PageContent page = page_with_table({{"Wide header", ""}, {"two\nlines", "007"}});
    // A merge is described twice in the table: the first cell carries the span, and the cell it
    // reaches over is marked as covered. Both are set by hand here because the helper builds
    // unmerged cells.
    page.tables[0].rows[0][0].column_span = 2;
    page.tables[0].rows[0][1].covered = true;
    page.tables[0].rows[1][0].row_span = 4;  // past the table's end: kept to its one row
    auto package = office::xlsx_package({page}, "");
    ASSERT_TRUE(package);
    // The only merge is A1:B1. The row span of 4 is cut to the one row left, and a single cell
    // needs no merge. "007" stays text, since as a number it would lose its zeros. An empty title
    // is read back as None.
    const std::vector<std::string> want = {
        "title None",
        "sheet Page 1",
        "Page 1!A1 s 'Wide header' General",
        "Page 1!A2 s 'two\\nlines' General",
        "Page 1!B2 s '007' General",
        "Page 1 merged A1:B1",
    };
    EXPECT_EQ(dump(*package), want);
}

// The literal is split after \x01 because a hex escape takes in every hex digit that follows, and
// "b" is one. Without the split the text would hold the single character 0x1B.
TEST(XlsxPackage, UnsafeTextStillMakesAReadableWorkbook) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    // Controls, markup and U+FFFF; an escape look-alike and a broken UTF-8 sequence.
    const auto page =
        page_with_table({{std::string("a\x01" "b\x1F<&>\"'") + "\xEF\xBF\xBF", "_x0041_ \xC3("}});
    // The title goes through the same kind of cleaning as the cells: the control character is
    // dropped, and the markup characters come back as typed.
    auto package = office::xlsx_package({page}, "Ti\x02tle <&>");
    ASSERT_TRUE(package);
    // Controls and U+FFFF vanish. The byte C3 starts a two-byte sequence that "(" cannot finish,
    // so C3 alone becomes U+FFFD and "(" is kept. "_x0041_" must come back as these seven
    // characters and not as the "A" it would mean as a spreadsheet escape. The value in A1 holds
    // both kinds of quote, so Python's repr escapes the single one.
    const std::vector<std::string> want = {
        "title 'Title <&>'",
        "sheet Page 1",
        "Page 1!A1 s 'ab<&>\"\\'' General",
        "Page 1!B1 s '_x0041_ \uFFFD(' General",
    };
    EXPECT_EQ(dump(*package), want);
}

TEST(XlsxPackage, NumbersOnlyAndAnEmptyPage) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    // Every cell here is numeric and the second page has neither text nor tables, which leaves no
    // string to store.
    auto package = office::xlsx_package({page_with_table({{"1", "2.50"}, {"-3", "4%"}}), office::PageContent{}}, "");
    ASSERT_TRUE(package);
    auto archive = core::zip::ZipArchive::parse(*package);
    ASSERT_TRUE(archive);
    // With no strings the shared strings part must be left out altogether, not written empty.
    EXPECT_EQ(core::zip::find_entry(archive->entries, "xl/sharedStrings.xml"), nullptr);
    // The empty page still gets a sheet, so sheet numbers keep matching page numbers.
    const std::vector<std::string> want = {
        "title None",
        "sheet Page 1",
        "Page 1!A1 n 1 General",
        "Page 1!B1 n 2.5 0.00",
        "Page 1!A2 n -3 General",
        "Page 1!B2 n 0.04 0%",
        "sheet Page 2",
    };
    EXPECT_EQ(dump(*package), want);
}

// Each cell as "A1 bold italic alignment" as openpyxl reads its style.
const char* kLooks = R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
for row in sheet.iter_rows():
    for c in row:
        if c.value is not None:
            print(c.coordinate, c.font.b, c.font.i, c.alignment.horizontal)
)";

TEST(XlsxPackage, CellsKeepTheirBoldItalicAndAlignment) {
    TEST_NEEDS(has_openpyxl(), "python3-openpyxl");
    // Columns 50-200, 200-350 and 350-500: a centred heading, a word at the left edge, a number
    // against the right one.
    const std::string content = ruled::grid({50, 200, 350, 500}, {700, 680, 660}, {{"", "Left", ""}, {"", "", ""}},
                                            ruled::RuleStyle::Lines) +
                                ruled::text_at(108, 686, "Total") + ruled::text_at(470, 686, "12.50") +
                                ruled::text_at(54, 666, "plain");
    auto page = sheet_page(std::move(ruled::read_pages(ruled::document({content})).at(0)));
    ASSERT_EQ(page.tables.size(), 1u);
    // The text layer gives a style only to embedded faces: "Total" is made bold, "Left" italic.
    for (std::size_t g : page.tables[0].rows[0][0].glyphs) page.text.glyphs.at(g).style.bold = true;
    // The style is set on the page's glyphs, not on the cell, so the writer has to follow the
    // cell's glyph indexes to find it.
    for (std::size_t g : page.tables[0].rows[0][1].glyphs) page.text.glyphs.at(g).style.italic = true;
    auto package = office::xlsx_package({page}, "");
    ASSERT_TRUE(package);
    test::TempDir dir;
    test::write_file(dir / "looks.xlsx", *package);
    auto looks = test::run({"/usr/bin/python3", "-c", kLooks, (dir / "looks.xlsx").string()});
    ASSERT_EQ(looks.exit_code, 0) << looks.out;
    // Text at the left edge gets no explicit alignment, which openpyxl reports as None.
    EXPECT_EQ(looks.out,
              "A1 True False center\n"
              "B1 False True None\n"
              "C1 False False right\n"
              "A2 False False None\n");
}

// Arabic and Hebrew cells and lines keep the order they were typed in.
TEST(XlsxPackage, RightToLeftTextIsStoredAsTyped) {
    // This test searches the stored XML directly and does not need openpyxl. It needs a font with
    // Arabic letters, since the text first has to be laid out in a PDF and read back.
    TEST_NEEDS(flowed::has_arabic_face(), "fonts-noto-core");
    // Hebrew with a number and a Latin word inside: those two run left to right within the line,
    // so simply reversing the drawn glyphs would not restore the typed order.
    const std::string line = "שלום עולם זה מבחן 2024 עם abc בפנים";
    const std::string pdf = flowed::pdf({flowed::paragraph(line), flowed::ruled_table({{"السعر", "عدد 42"}, {"Total", "מחיר 7"}})});
    auto source = office::read_pages(std::make_shared<const std::string>(pdf), {}, office::Detail::Tables, [] { return false; });
    // Two checks in one: the read succeeded, and the pointer it returned is not null.
    ASSERT_TRUE(source && *source);
    auto package = office::xlsx_package((*source)->pages, "");
    ASSERT_TRUE(package);
    auto archive = core::zip::Archive::parse(*package);
    ASSERT_TRUE(archive);
    auto strings = core::zip::read_entry(*package, *core::zip::find_entry(archive->entries, "xl/sharedStrings.xml"));
    ASSERT_TRUE(strings);
    // Each text must fill a whole string element. A search for the bare words would also accept a
    // line that had gained extra text at either end.
    for (const std::string& typed : {line, std::string("السعر"), std::string("عدد 42"), std::string("מחיר 7")})
        EXPECT_NE(strings->find("<t xml:space=\"preserve\">" + typed + "</t>"), std::string::npos) << typed << "\nin " << *strings;
}

// A workbook needs at least one sheet, so an empty page list has to give an error, and one with a
// message that can be shown.
TEST(XlsxPackage, NoPagesIsAnError) {
    auto package = office::xlsx_package({}, "x");
    ASSERT_FALSE(package);
    EXPECT_FALSE(core::pdf::core_error_text(package.error()).empty());
}

// Comma separated, UTF-8, with the cells as their formats show them.
const char* kCsvAsShown = "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true";

TEST(XlsxPackage, LibreOfficeShowsTheFirstSheetAsWritten) {
    TEST_NEEDS(test::run({"which", "soffice"}).exit_code == 0, "LibreOffice");
    std::vector<office::PageContent> pages;
    for (auto& p : ruled::read_pages(two_page_pdf())) pages.push_back(sheet_page(std::move(p)));
    auto package = office::xlsx_package(pages, "Quarter");
    ASSERT_TRUE(package);
    test::TempDir dir;
    test::write_file(dir / "book.xlsx", *package);
    // The profile directory of its own keeps this run apart from the user's LibreOffice settings
    // and from an instance that is already open.
    auto result = test::run({"soffice", "-env:UserInstallation=file://" + (dir / "profile").string(), "--headless",
                             "--convert-to", kCsvAsShown, "--outdir", dir.path().string(), (dir / "book.xlsx").string()});
    ASSERT_EQ(result.exit_code, 0) << result.out;
    // The converter names its output after the input, so book.xlsx becomes book.csv in the same
    // directory.
    const std::string csv = test::read_file(dir / "book.csv");
    // Only the first page's sheet appears. Rows are padded with commas to the four columns of the
    // table, and "1,234.50" is quoted because it contains the separator.
    EXPECT_EQ(csv,
              "Quarterly report,,,\n"
              "Figures are in dollars.,,,\n"
              ",,,\n"
              "Item,Amount,Share,Change\n"
              "Rent,\"1,234.50\",12%,(7.25)\n"
              "Food,$99.00,3.5%,-2\n"
              ",,,\n"
              "End of the figures.,,,\n");
}

}  // namespace
