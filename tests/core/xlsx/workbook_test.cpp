// Workbooks written by hand as packages, read into flow documents.
#include "core/pdf/error.hpp"
#include "core/xlsx/scan.hpp"
#include "core/xlsx/styles.hpp"
#include "core/xlsx/tables.hpp"
#include "core/xlsx/workbook.hpp"
#include "core/zip/zip.hpp"

#include <gtest/gtest.h>

#include <numeric>

using namespace core;

namespace {

// One sheet of a handmade package. `workbook` wraps the body in the root element that fits the
// type, so tests write only the children they care about.
struct Sheet {
    std::string name;
    std::string body;  // the worksheet's children
    // Written as the state attribute, for example "hidden" or "veryHidden". When empty the
    // attribute is left out and the sheet is visible.
    std::string state;
    // Also ends the relationship's Type, and selects both the folder and the root element of the
    // part.
    std::string type = "worksheet";  // or "chartsheet", whose body is the chart sheet's children
};

// Shared by the tests that run out of a text or cell budget, which must all be refused with this
// same sentence.
const std::string too_large = "This document is too large or too deeply nested to convert.";

// Sheet i is xl/worksheets/sheet{i+1}.xml (or xl/chartsheets/); `extra` parts go in as given.
std::string workbook(const std::vector<Sheet>& sheets, const std::string& shared_strings = {}, const std::string& styles = {},
                     const std::string& workbook_pr = {}, const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    zip::ZipWriter writer;
    std::string list;
    std::string rels = R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (size_t i = 0; i < sheets.size(); ++i) {
        // The id links three things: the entry in the sheet list, the relationship, and through
        // its target the part. The first sheet gets rId1 and worksheets/sheet1.xml, relative to
        // xl/.
        const std::string id = "rId" + std::to_string(i + 1);
        const bool chart = sheets[i].type == "chartsheet";
        const std::string part = (chart ? "chartsheets/sheet" : "worksheets/sheet") + std::to_string(i + 1) + ".xml";
        list += "<sheet name=\"" + sheets[i].name + "\" sheetId=\"" + std::to_string(i + 1) + "\" r:id=\"" + id + "\"" +
                (sheets[i].state.empty() ? "" : " state=\"" + sheets[i].state + "\"") + "/>";
        rels += "<Relationship Id=\"" + id + "\" Type=\"http://x/" + sheets[i].type + "\" Target=\"" + part + "\"/>";
        EXPECT_TRUE(writer.add_file("xl/" + part,
                                    (chart ? "<chartsheet xmlns=\"m\" xmlns:r=\"r\">" : "<worksheet xmlns=\"m\" xmlns:r=\"r\">") +
                                        sheets[i].body + (chart ? "</chartsheet>" : "</worksheet>"),
                                    true));
    }
    // Extra parts need their full path in the package, such as xl/drawings/drawing1.xml, and any
    // relationships they depend on must be passed as parts too.
    for (const auto& [name, data] : extra) EXPECT_TRUE(writer.add_file(name, data, true));
    rels += "</Relationships>";
    EXPECT_TRUE(writer.add_file("xl/workbook.xml",
                                "<workbook xmlns=\"m\" xmlns:r=\"r\">" + workbook_pr + "<sheets>" + list + "</sheets></workbook>", true));
    EXPECT_TRUE(writer.add_file("xl/_rels/workbook.xml.rels", rels, true));
    // Neither this part nor the styles get an entry in the relationships written above, so the
    // tests count on the reader finding both under these paths. An empty argument leaves the part
    // out altogether.
    if (!shared_strings.empty()) { EXPECT_TRUE(writer.add_file("xl/sharedStrings.xml", "<sst>" + shared_strings + "</sst>", true)); }
    if (!styles.empty()) { EXPECT_TRUE(writer.add_file("xl/styles.xml", "<styleSheet>" + styles + "</styleSheet>", true)); }
    return writer.finish().value();
}

// The error text is only fetched when the expectation fails, because the streamed message is not
// evaluated otherwise. A failed read is recorded and an empty document returned, so the test goes
// on and reports its remaining checks.
flow::FlowDocument read(const std::string& bytes) {
    auto doc = xlsx::read_xlsx(bytes);
    EXPECT_TRUE(doc) << pdf::core_error_text(doc.error());
    return doc ? std::move(*doc) : flow::FlowDocument{};
}

// Gives an empty string when the workbook converts, so comparing with a refusal sentence also
// fails if no refusal came.
std::string refusal(const std::string& bytes) {
    auto doc = xlsx::read_xlsx(bytes);
    return doc ? "" : pdf::core_error_text(doc.error());
}

// "H:name" for a heading, "T:rows" for a table, "N" for the size note, "|" for a page break.
std::string outline(const flow::FlowDocument& doc) {
    // Every entry ends in a space, the last one included, which is why the expected strings do
    // too. Any paragraph that is not a heading counts as the note.
    std::string out;
    for (const auto& block : doc.blocks) {
        if (const auto* p = std::get_if<flow::FlowParagraph>(&block.content)) {
            out += p->heading ? "H:" + p->runs.at(0).text + " " : "N ";
        } else if (const auto* t = std::get_if<flow::FlowTable>(&block.content)) {
            out += "T:" + std::to_string(t->rows.size()) + " ";
        } else if (std::holds_alternative<flow::PageBreak>(block.content)) {
            out += "| ";
        }
    }
    return out;
}

// Returns a reference into the document, which must therefore outlive its use; a temporary is fine
// only within the same full expression.
const flow::FlowTable& table_of(const flow::FlowDocument& doc, size_t nth = 0) {
    for (const auto& block : doc.blocks) {
        // The counter goes down only at tables, since the second condition is not evaluated for
        // other blocks. With nth = 1 the first table lowers it to 0 and the second is returned.
        if (const auto* t = std::get_if<flow::FlowTable>(&block.content); t && nth-- == 0) return *t;
    }
    // Static so that there is something valid to refer to after the failure has been recorded.
    static const flow::FlowTable none;
    ADD_FAILURE() << "no table";
    return none;
}

// Reads just the first run of the first block. Cells covered by a merge, and empty cells in a row
// that has content, come without blocks and give an empty string.
std::string cell_text(const flow::FlowTableCell& cell) {
    if (cell.blocks.empty()) return "";
    return std::get<flow::FlowParagraph>(cell.blocks[0].content).runs.at(0).text;
}

// Row texts joined by "|" per cell.
std::vector<std::string> rows_of(const flow::FlowTable& table) {
    std::vector<std::string> rows;
    for (const auto& row : table.rows) {
        std::string line;
        // Six cells give five bars, so a wholly empty row of six columns reads "|||||".
        for (size_t i = 0; i < row.cells.size(); ++i) line += (i ? "|" : "") + cell_text(row.cells[i]);
        rows.push_back(line);
    }
    return rows;
}

std::string value_row(int r, const std::string& cells) { return "<row r=\"" + std::to_string(r) + "\">" + cells + "</row>"; }

}  // namespace

TEST(XlsxWorkbook, SheetsBecomeHeadingsAndTablesAPageApart) {
    const std::string a = "<sheetData>" + value_row(1, "<c r=\"A1\"><v>1</v></c>") + "</sheetData>";
    // Neither the empty nor the hidden sheet adds a heading or a page break: breaks stand between
    // converted sheets only.
    const auto doc = read(workbook({{"One", a}, {"Empty", "<sheetData/>"}, {"Hidden", a, "hidden"}, {"Three", a}}));
    EXPECT_EQ(outline(doc), "H:One T:1 | H:Three T:1 ");

    EXPECT_EQ(refusal(workbook({{"Secret", a, "hidden"}, {"Gone", a, "veryHidden"}})),
              "This workbook has no visible worksheet that can be converted.");
    // A visible but blank sheet differs from having no visible sheet: if nothing else is found,
    // its heading alone makes the document instead of a refusal.
    const auto empty = read(workbook({{"Blank", "<sheetData/>"}}));
    EXPECT_EQ(outline(empty), "H:Blank ");

    // Only the first 200 visible sheets are looked at; hidden ones do not count.
    std::vector<Sheet> many = {{"Hidden", a, "hidden"}};
    for (int i = 1; i <= 200; ++i) many.push_back({"S" + std::to_string(i), "<sheetData/>"});
    many.push_back({"Late", a});
    // The list holds one hidden sheet, 200 blank ones and then Late, the 201st visible sheet. It
    // is not reached, so the first blank sheet's heading is all that remains.
    EXPECT_EQ(outline(read(workbook(many))), "H:S1 ");
    // Removes S1, which stands behind the hidden sheet. Late becomes the 200th visible sheet and
    // is just within the limit.
    many.erase(many.begin() + 1);
    EXPECT_EQ(outline(read(workbook(many))), "H:Late T:1 ");
}

TEST(XlsxWorkbook, CellsLandWhereTheirReferencesAndRowsSay) {
    // A reference overrides the enclosing row: B3 inside row 7 lands in row 3. The next cell has
    // no reference, so it takes the column after B and the row's own number, giving C7. The row
    // without a number follows 7 and becomes 8. In A8 the plain and rich texts join, while the
    // phonetic text in rPh is left out.
    const std::string body =
        "<cols><col min=\"2\" max=\"4\" width=\"20\"/><col min=\"3\" max=\"3\" hidden=\"1\"/></cols><sheetData>"
        "<row r=\"7\"><c r=\"B3\" t=\"inlineStr\"><is><t>b3</t></is></c><c t=\"str\"><v>c7</v></c></row>"
        "<row><c r=\"A8\" t=\"inlineStr\"><is><r><t>A</t></r><r><t>b</t></r><rPh><t>x</t></rPh><t>c</t></is></c>"
        "<c t=\"b\"><v>1</v></c><c t=\"b\"><v>true</v></c><c t=\"e\"><v>#N/A</v></c><c><v>abc</v></c><c><v>1e3</v></c></row>"
        "<row r=\"9\" hidden=\"1\"><c r=\"A9\" t=\"str\"><v>hidden row</v></c></row>"
        "</sheetData>";
    const auto doc = read(workbook({{"S", body}}));
    const auto& table = table_of(doc);
    // Rows 1 to 8 shown (9 is hidden); column C shown though a later entry hides it.
    ASSERT_EQ(table.rows.size(), 8u);
    ASSERT_EQ(table.column_widths.size(), 6u);
    // Without a width of its own a column gets 8.43 characters: 8.43 × 5.3 + 4 = 48.679 points. A
    // width of 20 gives 20 × 5.3 + 4 = 110.
    EXPECT_NEAR(table.column_widths[0], 48.679, 1e-9);
    EXPECT_NEAR(table.column_widths[1], 110, 1e-9);
    EXPECT_NEAR(table.column_widths[2], 110, 1e-9);
    const auto rows = rows_of(table);
    EXPECT_EQ(rows[2], "|b3||||");
    EXPECT_EQ(rows[6], "||c7|||");
    // Only "1" makes a boolean true here, so "true" shows FALSE. An untyped value that is no
    // number keeps its text, and 1e3 is shown as 1000.
    EXPECT_EQ(rows[7], "Abc|TRUE|FALSE|#N/A|abc|1000");
    EXPECT_EQ(rows[0], "|||||");
    EXPECT_EQ(table.rows[0].cells[0].blocks.size(), 1u);  // an empty line keeps the row's height
    // The codes are 0 for left, 1 for centre and 2 for right. Without a style the kind of value
    // decides: text goes left, booleans and errors are centred, numbers go right. The untyped
    // "abc" counts as text.
    auto alignment = [&](size_t column) { return std::get<flow::FlowParagraph>(table.rows[7].cells[column].blocks[0].content).alignment; };
    EXPECT_EQ(alignment(0), 0);
    EXPECT_EQ(alignment(1), 1);
    EXPECT_EQ(alignment(3), 1);
    EXPECT_EQ(alignment(4), 0);
    EXPECT_EQ(alignment(5), 2);
}

TEST(XlsxWorkbook, SharedStringsAreReadOnlyAsFarAsNeeded) {
    // Counting from 0, entry 1 is empty, entry 2 is "rich" without its phonetic text, and entry 3
    // keeps its outer spaces. Entry 5 breaks off in the middle and no cell names it, so the damage
    // must not matter.
    const std::string strings =
        "<si><t>zero</t></si><si/><si><r><t>ri</t></r><r><t>ch</t></r><rPh><t>ignored</t></rPh></si>"
        "<si><t xml:space=\"preserve\"> three &amp; </t></si><si><t>four</t></si><si><t>never read";
    const std::string body = "<sheetData>" +
                             value_row(1, "<c r=\"A1\" t=\"s\"><v> 3</v></c><c r=\"B1\" t=\"s\"><v>2</v></c>"
                                          "<c r=\"C1\" t=\"s\"><v>-3</v></c><c r=\"D1\" t=\"s\"><v>x</v></c>"
                                          "<c r=\"E1\" t=\"s\"><v>99</v></c><c r=\"F1\" t=\"s\"><v>1</v></c>") +
                             "</sheetData>";
    const auto doc = read(workbook({{"S", body}}, strings));
    // The index " 3" is accepted despite its space. The negative, non-numeric and too large
    // indices, like the empty entry, give no text and do not widen the table: it ends after column
    // B. None of them falls back to entry 0, as "zero" does not appear.
    EXPECT_EQ(rows_of(table_of(doc)), std::vector<std::string>{" three & |rich"});
}

TEST(XlsxWorkbook, MergedAreasSpanTheirVisibleColumns) {
    // The values in D1 and D2 hold the table at two rows and four columns, so the spans in every
    // case have the same extent to fill.
    auto merged = [](const std::string& cols, const std::string& merges) {
        const std::string body = cols + "<sheetData>" + value_row(1, "<c r=\"A1\" t=\"str\"><v>top</v></c><c r=\"D1\" t=\"str\"><v>d</v></c>") +
                                 value_row(2, "<c r=\"D2\" t=\"str\"><v>e</v></c>") + "</sheetData><mergeCells>" + merges +
                                 "</mergeCells>";
        return read(workbook({{"S", body}}));
    };
    // Writes each cell as its span followed by "t" if it has blocks or "." if it has none.
    auto spans = [](const flow::FlowTable& table) {
        std::string out;
        for (const auto& row : table.rows) {
            for (const auto& cell : row.cells) out += std::to_string(cell.column_span) + (cell.blocks.empty() ? "." : "t");
            out += " ";
        }
        return out;
    };
    // A1 spans three columns in the first row. The second row repeats the span without content, so
    // both rows still add up to four columns.
    EXPECT_EQ(spans(table_of(merged("", "<mergeCell ref=\"A1:C2\"/>"))), "3t1t 3.1t ");
    // The corners are given backwards and column B is hidden. The area still counts as A1:C2, but
    // spans only the two visible columns, leaving three in the table.
    EXPECT_EQ(spans(table_of(merged("<cols><col min=\"2\" max=\"2\" hidden=\"1\"/></cols>", "<mergeCell ref=\"C2:A1\"/>"))), "2t1t 2.1t ");
    // The second area overlaps the first at B1 and is dropped. C1 stays an ordinary empty cell.
    EXPECT_EQ(spans(table_of(merged("", "<mergeCell ref=\"A1:B1\"/><mergeCell ref=\"B1:C1\"/>"))), "2t1.1t 1.1.1.1t ");
}

TEST(XlsxWorkbook, StylesGiveFormatsFontsFillsAndAlignment) {
    // Number format 14 is built in but redefined here, and the workbook's definition wins. The
    // fonts and fills mix usable values with ones that must be ignored, and the last format names
    // font 99, which does not exist.
    const std::string styles =
        "<numFmts count=\"2\"><numFmt numFmtId=\"14\" formatCode=\"dd/mm/yyyy\"/><numFmt numFmtId=\"164\" formatCode=\"GENERAL\"/></numFmts>"
        "<fonts><font><sz val=\"11\"/><name val=\"Calibri\"/></font>"
        "<font><b val=\"0\"/><i/><u val=\"double\"/><sz val=\"100\"/><color theme=\"4\" tint=\"-0.5\"/><name val=\"Courier New\"/></font>"
        "<font><b/><sz val=\"big\"/><color rgb=\"FFFF0000\" tint=\"0.5\"/></font></fonts>"
        "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"><fgColor rgb=\"FF00FF00\"/></patternFill></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor indexed=\"10\"/></patternFill></fill></fills>"
        "<cellXfs><xf numFmtId=\"0\" fontId=\"0\"/><xf numFmtId=\"14\" fontId=\"1\" fillId=\"1\"/>"
        "<xf numFmtId=\"164\" fontId=\"2\" fillId=\"2\"><alignment horizontal=\"centerContinuous\"/></xf>"
        "<xf numFmtId=\"7\" fontId=\"99\"><alignment horizontal=\"justify\"/></xf></cellXfs>";
    // The s values are positions in cellXfs, which has entries 0 to 3, so D1 with s="4" points
    // just past the end. E1 has a style but no value.
    const std::string body = "<sheetData>" +
                             value_row(1, "<c r=\"A1\" s=\"1\"><v>45000</v></c><c r=\"B1\" s=\"2\"><v>0.5</v></c>"
                                          "<c r=\"C1\" s=\"3\"><v>2.25</v></c><c r=\"D1\" s=\"4\"><v>7</v></c><c r=\"E1\" s=\"2\"/><c r=\"F1\"><v>1</v></c>") +
                             "</sheetData>";
    const auto doc = read(workbook({{"S", body}}, {}, styles));
    const auto& row = table_of(doc).rows.at(0);
    ASSERT_EQ(row.cells.size(), 6u);
    auto run = [&](size_t column) { return std::get<flow::FlowParagraph>(row.cells[column].blocks.at(0).content).runs.at(0); };
    EXPECT_EQ(rows_of(table_of(doc))[0], "15/03/2023|0.5|2.25|7||1");

    const auto a = run(0);
    EXPECT_FALSE(a.bold);
    EXPECT_TRUE(a.italic);
    EXPECT_TRUE(a.underline);
    // The font asks for 100 points and is held to 72.
    EXPECT_EQ(a.size, 72);
    EXPECT_EQ(a.font_family.value_or(""), "Courier New");
    EXPECT_EQ(a.generic_family, 2);
    // Theme colour 4 is 4472C4, and a tint of -0.5 halves every channel: red 0x44 is 68, and 68 /
    // 255 / 2 is about 0.133.
    EXPECT_NEAR(a.colour[0], 0x44 / 255.0 / 2, 1e-6);
    EXPECT_NEAR(a.colour[2], 0xC4 / 255.0 / 2, 1e-6);
    // The format names a gray125 fill with a green foreground. Only the solid pattern gives a
    // background in these cases, so the green is not used.
    EXPECT_FALSE(row.cells[0].background);

    const auto b = run(1);
    EXPECT_TRUE(b.bold);
    // "big" is not a number, so the size falls back to 11.
    EXPECT_EQ(b.size, 11);
    // The tint of 0.5 has no effect on a colour given as rgb: it remains pure red.
    EXPECT_EQ(b.colour, (flow::Colour{1, 0, 0}));
    EXPECT_EQ(b.generic_family, 1);
    EXPECT_EQ(std::get<flow::FlowParagraph>(row.cells[1].blocks[0].content).alignment, 1);
    EXPECT_EQ(row.cells[1].background, (flow::Colour{1, 0, 0}));
    EXPECT_EQ(row.cells[4].background, (flow::Colour{1, 0, 0}));  // a fill without a value keeps its fill

    const auto d = run(3);
    // A style index outside the table leaves the font family unset and the alignment to the kind
    // of value, here right for a number.
    EXPECT_FALSE(d.font_family);
    EXPECT_EQ(std::get<flow::FlowParagraph>(row.cells[3].blocks[0].content).alignment, 2);
}

TEST(XlsxColours, ThemeIndexedAndTint) {
    const auto theme = xlsx::default_theme_colors();
    auto colour = [&](std::vector<xml::XmlAttribute> attributes) { return xlsx::resolve_color(attributes, theme); };
    // The rgb value is the same colour as theme entry 4, so equality shows that the tint was left
    // out.
    EXPECT_EQ(colour({{"rgb", "FF4472C4"}, {"tint", "0.9"}}), theme[4]);
    EXPECT_EQ(colour({{"theme", "4"}}), theme[4]);
    const auto lighter = colour({{"theme", "4"}, {"tint", "0.4"}}).value();
    // A positive tint moves each channel that share of the way to 1. For red, 0.267 + 0.733 × 0.4
    // gives about 0.56.
    EXPECT_NEAR(lighter[0], theme[4][0] + (1 - theme[4][0]) * 0.4, 1e-6);
    // Tints are limited to the range -1 to 1, so 2 ends at white and -3 at black instead of
    // leaving the colour range.
    EXPECT_EQ(colour({{"theme", "4"}, {"tint", "2"}}), (flow::Colour{1, 1, 1}));
    EXPECT_EQ(colour({{"theme", "4"}, {"tint", "-3"}}), (flow::Colour{0, 0, 0}));
    // A theme number beyond the palette gives no colour, even though a usable index stands beside
    // it. An empty theme attribute, in the next check, counts as absent and lets the index decide.
    EXPECT_FALSE(colour({{"theme", "12"}, {"indexed", "8"}}));
    EXPECT_EQ(colour({{"theme", ""}, {"indexed", "10"}}), (flow::Colour{1, 0, 0}));
    EXPECT_EQ(colour({{"indexed", "2"}}), (flow::Colour{1, 0, 0}));
    // A leading plus sign is accepted in the number.
    EXPECT_EQ(colour({{"indexed", "+9"}}), (flow::Colour{1, 1, 1}));
    EXPECT_FALSE(colour({{"indexed", "64"}}));
    EXPECT_FALSE(colour({{"auto", "1"}}));
}

TEST(XlsxWorkbook, PageSetupFromTheFirstConvertedSheet) {
    const std::string cell = "<sheetData>" + value_row(1, "<c r=\"A1\"><v>1</v></c>") + "</sheetData>";
    // Paper 5 is legal, 612 by 1008 points, and landscape swaps the sides. The left margin of 5
    // inches would be 360 points and is limited to 200, while 1 inch gives the plain 72.
    auto legal = read(workbook({{"S", cell + "<pageMargins left=\"5\" right=\"1\" top=\"1\" bottom=\"1\"/>"
                                            "<pageSetup paperSize=\"5\" orientation=\"landscape\"/>"}}));
    EXPECT_EQ(legal.page_width, 1008);
    EXPECT_EQ(legal.page_height, 612);
    EXPECT_EQ(legal.margin_left, 200);
    EXPECT_EQ(legal.margin_top, 72);
    // The bottom margin is missing, and then the other three are not used either: left is 50.4
    // points, or 0.7 inch, not the 72 asked for. Paper 2 is set at the A4 width.
    auto partial = read(workbook({{"S", cell + "<pageMargins left=\"1\" right=\"1\" top=\"1\"/><pageSetup paperSize=\"2\"/>"}}));
    EXPECT_NEAR(partial.page_width, 595.276, 1e-9);
    EXPECT_EQ(partial.margin_left, 50.4);
    // Twelve columns of 110 points do not fit across A4 upright.
    auto wide = read(workbook({{"S", "<cols><col min=\"1\" max=\"12\" width=\"20\"/></cols><sheetData>" +
                                         value_row(1, "<c r=\"L1\"><v>1</v></c>") + "</sheetData>"}}));
    // The only value sits in L1, so all twelve columns belong to the table: 12 × 110 = 1320
    // points. With no page setup to say otherwise, the page is turned on its side.
    EXPECT_GT(wide.page_width, wide.page_height);
}

// Print titles starting at the sheet's first row or column repeat as the frozen pane's do;
// the larger of the two counts.
TEST(XlsxWorkbook, PrintTitlesRepeatLikeTheFrozenPane) {
    // The quoted sheet name contains a comma, so the list of references cannot simply be cut at
    // every comma. References that do not fit must leave the frozen counts as they were.
    struct Case {
        const char* reference;
        uint64_t frozen_rows, frozen_columns;  // already frozen before the titles
        // Expected counts after the titles have been applied.
        uint64_t rows, columns;
    } cases[] = {
        {"Sheet1!$1:$2", 0, 0, 2, 0},
        {"'Log, 2024'!$A:$B,'Log, 2024'!$1:$1", 0, 0, 1, 2},
        {"$A:$C", 0, 0, 0, 3},
        {"Sheet1!$1:$3", 5, 1, 5, 1},
        {"Sheet1!$3:$4", 0, 0, 0, 0},     // not from the top: not repeated
        {"Sheet1!$B:$C", 0, 0, 0, 0},
        {"Sheet1!$2:$1", 0, 0, 0, 0},     // backwards
        {"Sheet1!$A:$3", 0, 0, 0, 0},     // a column and a row
        {"Sheet1!A1:B2", 0, 0, 0, 0},     // cells, not whole rows or columns
        {"#REF!", 0, 0, 0, 0},
        {"Sheet1!$1:$99999999", 0, 0, xlsx::max_sheet_rows, 0},
    };
    for (const auto& c : cases) {
        xlsx::WorksheetScan scan;
        scan.frozen_rows = c.frozen_rows;
        scan.frozen_columns = c.frozen_columns;
        // Works directly on a scan, so no package is needed. The titles can raise a count but not
        // lower it: rows 1 to 3 leave five frozen rows at five.
        xlsx::apply_print_titles(scan, c.reference);
        EXPECT_EQ(scan.frozen_rows, c.rows) << c.reference;
        EXPECT_EQ(scan.frozen_columns, c.columns) << c.reference;
    }
}

TEST(XlsxWorkbook, SheetAndWorkbookLimitsAreAnnounced) {
    // Puts a single value per row in BL, the 64th column. Each row then takes 64 cells of the
    // workbook's allowance, however few hold a value.
    auto full_sheet = [](int rows) {
        std::string body = "<sheetData>";
        for (int r = 1; r <= rows; ++r) body += "<row r=\"" + std::to_string(r) + "\"><c r=\"BL" + std::to_string(r) + "\"><v>1</v></c></row>";
        return body + "</sheetData>";
    };
    const auto doc = read(workbook({{"A", full_sheet(5000)}, {"B", full_sheet(2000)}, {"C", full_sheet(10)}}));
    // Sheet A uses 5000 × 64 = 320,000 of the 400,000 cells and needs no note. The remaining
    // 80,000 cover 80,000 / 64 = 1250 rows of B. Nothing is left for C, which keeps its heading
    // and note but has no table.
    EXPECT_EQ(outline(doc), "H:A T:5000 | H:B T:1250 N | H:C N ");
    const auto& note = std::get<flow::FlowParagraph>(doc.blocks.back().content);
    EXPECT_EQ(note.runs.at(0).text,
              "This sheet is larger than what is shown here: at most 5000 rows, 64 columns and 400000 cells of a workbook are converted.");

    const auto beyond = read(workbook({{"S", "<sheetData>" + value_row(1, "<c r=\"A1\"><v>1</v></c>") +
                                                 value_row(5001, "<c r=\"A5001\"><v>2</v></c><c r=\"B5001\"/>") + "</sheetData>"}}));
    // A value in row 5001 is past the limit and brings the note, while the table stays at the one
    // row within it.
    EXPECT_EQ(outline(beyond), "H:S T:1 N ");
    // BM is the 65th column, but the cell there holds nothing, so no content is lost and no note
    // is due.
    const auto quiet = read(workbook({{"S", "<sheetData>" + value_row(1, "<c r=\"A1\"><v>1</v></c><c r=\"BM1\"/>") + "</sheetData>"}}));
    EXPECT_EQ(outline(quiet), "H:S T:1 ");
}

TEST(XlsxWorkbook, OneLongTextInEveryCellEndsTheConversion) {
    // 32 KB named by 400,000 cells would be 13 GB of text.
    std::string body = "<sheetData>";
    for (int r = 1; r <= 5000; ++r) {
        body += "<row r=\"" + std::to_string(r) + "\">";
        // The sheet has 5000 × 64 = 320,000 cells that all name entry 0. They fit the cell limit,
        // so the refusal has to come from the amount of text.
        for (int c = 0; c < 64; ++c) body += "<c t=\"s\"><v>0</v></c>";
        body += "</row>";
    }
    body += "</sheetData>";
    // The string is stored once in the package, and its size only multiplies when the cells take
    // it up: 320,000 × 32,000 is more than ten billion characters.
    const std::string strings = "<si><t>" + std::string(32'000, 'x') + "</t></si>";
    EXPECT_EQ(refusal(workbook({{"S", body}}, strings)), too_large);

    // The same for a format code of 65,535 zeros.
    std::string numbers = "<sheetData>";
    for (int r = 1; r <= 5000; ++r) {
        numbers += "<row r=\"" + std::to_string(r) + "\">";
        // The values are one digit long, but the format pads each to 65,535. The budget must
        // therefore see the formatted text, not just what the sheet contains.
        for (int c = 0; c < 64; ++c) numbers += "<c s=\"0\"><v>1</v></c>";
        numbers += "</row>";
    }
    numbers += "</sheetData>";
    const std::string styles = "<numFmts><numFmt numFmtId=\"164\" formatCode=\"" + std::string(65'535, '0') +
                               "\"/></numFmts><cellXfs><xf numFmtId=\"164\"/></cellXfs>";
    EXPECT_EQ(refusal(workbook({{"S", numbers}}, {}, styles)), too_large);
}

TEST(XlsxWorkbook, ScannedCellsAcrossTheWorkbookAreBudgeted) {
    std::string body = "<sheetData>";
    for (int r = 1; r <= 5000; ++r) {
        body += "<row r=\"" + std::to_string(r) + "\">";
        // Empty cells give no text and no table, yet scanning them takes work. Seven sheets of
        // 320,000 make 2,240,000 cells, which is over the budget for scanning.
        for (int c = 0; c < 64; ++c) body += "<c/>";
        body += "</row>";
    }
    body += "</sheetData>";
    std::vector<Sheet> sheets;
    for (int i = 0; i < 7; ++i) sheets.push_back({"S" + std::to_string(i), body});
    EXPECT_EQ(refusal(workbook(sheets)), too_large);

    // The raw texts kept by the scans count against the conversion's text as well.
    package::ConversionBudget nearly_spent;
    // Leaves room for exactly ten bytes. The first scan uses them all and is still within budget;
    // the second shares the same budget object and goes over with one more byte, so the order of
    // the two calls matters.
    nearly_spent.text_bytes = package::ConversionBudget::max_text_bytes - 10;
    EXPECT_FALSE(xlsx::scan_worksheet("S", "<row><c t=\"str\"><v>0123456789</v></c></row>", &nearly_spent).over_budget);
    EXPECT_TRUE(xlsx::scan_worksheet("S", "<row><c t=\"str\"><v>x</v></c></row>", &nearly_spent).over_budget);
}

TEST(XlsxScan, DatesAndOddAttributes) {
    // The reference c9 is lower case and overrides the odd row number, giving row 8 and column 2
    // counted from 0. The negative style becomes 0, the formula's text is not taken for the value,
    // and a default width of 0 counts as none. The second cell is cut off by a comment that never
    // ends, so it is not kept.
    const auto scan = xlsx::scan_worksheet("S",
                                           "<worksheet><sheetFormatPr defaultColWidth=\"0\"/><sheetData><row r=\"2.7\">"
                                           "<c r=\"c9\" s=\"-4\"><f>SUM(A1)</f><v>3</v></c><c><v>4</v><!-- unterminated");
    ASSERT_EQ(scan.cells.size(), 1u);
    EXPECT_EQ(scan.cells[0].row, 8u);
    EXPECT_EQ(scan.cells[0].column, 2u);
    EXPECT_EQ(scan.cells[0].style, 0u);
    EXPECT_EQ(scan.cells[0].text, "3");
    EXPECT_FALSE(scan.default_column_width);

    // The capitals in "TRUE" do not switch on the 1904 date system, so day 45000 is 2023-03-15.
    // With "1" below, the same number falls 1462 days later, on 2027-03-16.
    const auto doc = read(workbook({{"S", "<sheetData>" + value_row(1, "<c r=\"A1\" s=\"0\"><v>45000</v></c>") + "</sheetData>"}}, {},
                                   "<cellXfs><xf numFmtId=\"14\"/></cellXfs>", "<workbookPr date1904=\"TRUE\"/>"));
    EXPECT_EQ(rows_of(table_of(doc))[0], "2023-03-15");
    const auto doc1904 = read(workbook({{"S", "<sheetData>" + value_row(1, "<c r=\"A1\" s=\"0\"><v>45000</v></c>") + "</sheetData>"}},
                                       {}, "<cellXfs><xf numFmtId=\"14\"/></cellXfs>", "<workbookPr date1904=\"1\"/>"));
    EXPECT_EQ(rows_of(table_of(doc1904))[0], "2027-03-16");
}

// Rows past the limit are passed over quickly once the size note is due; whatever in them can
// still count must count as it did when every token was read.
TEST(XlsxScan, RowsPastTheLimitKeepWhatStillCounts) {
    // Rows 5001 and 5002 are the first past the limit and cause the truncation. The late rows that
    // follow then each hold something that quick skipping could get wrong.
    std::string body = "<sheetData>";
    for (int r = 1; r <= 5002; ++r)
        body += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c></row>";
    // A cell whose reference brings it back within the limit, written in a late row.
    body += "<x:row r=\"6000\"><x:c r=\"B6000\"><x:v>1</x:v></x:c><x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t>back</x:t>"
            "<x:rPh><x:t>no</x:t></x:rPh></x:is></x:c></x:row>";
    // Something other than cells inside a late row (a damaged file) is still read.
    body += "<row r=\"6001\"><c r=\"A6001\"><v>2</v></c><mergeCell ref=\"D1:E2\"/></row>";
    // A cell without a reference follows the row's earlier cells, also after a passed-over row.
    body += "<row r=\"6002\"><c r=\"F6002\" t=\"str\"><v>&lt;x&gt;</v></c></row><c><v>after</v></c>";
    // Row numbers may go back: after row 6003, row 4 is within the limit again. Its empty first
    // cell takes column A, so the text lands in B4. The loose cell before it belongs to row 6002
    // and is dropped.
    body += "<row r=\"6003\"/><row r=\"4\"><c/><c><v>fourth row</v></c></row></sheetData>";

    const auto scan = xlsx::scan_worksheet("S", body);
    EXPECT_TRUE(scan.truncated);
    // Rows and columns count from 0, so C2 is looked up as row 1, column 2. No result means that
    // no cell was kept there.
    const auto at = [&](uint64_t row, uint64_t column) -> std::optional<std::string> {
        for (const auto& cell : scan.cells)
            if (cell.row == row && cell.column == column) return cell.text;
        return std::nullopt;
    };
    EXPECT_EQ(at(1, 2), "back");
    EXPECT_EQ(at(3, 1), "fourth row");
    EXPECT_EQ(at(4999, 0), "5000");
    EXPECT_FALSE(at(5000, 0));
    // The merge was written inside a late row, but its reference D1:E2 lies at the top of the
    // sheet, so it has to survive the skipping.
    ASSERT_EQ(scan.merges.size(), 1u);
    EXPECT_EQ(scan.merges[0].first_row, 0u);
    // The 5000 rows within the limit give one cell each. C2 and the two cells of the repeated row
    // 4 make 5003, so the empty cell is counted as well.
    EXPECT_EQ(scan.cells.size(), 5003u);
}

// Charts, chart sheets, pictures and shapes cannot be drawn: each leaves a box of its size,
// with what it was and its text, after its sheet's table in the order of its anchor, a chart
// sheet a page of its own; the notice counts them by kind.
TEST(XlsxWorkbook, DrawingsLeaveBoxesOfTheirSizeAndAreNamedInTheNotice) {
    auto rels = [](const std::string& items) {
        return R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)" + items + "</Relationships>";
    };
    auto rel = [](const char* id, const char* type, const char* target) {
        return std::string("<Relationship Id=\"") + id + "\" Type=\"http://x/" + type + "\" Target=\"" + target + "\"/>";
    };
    // Builds the least a chart part needs to leave text: a title and the name of one series.
    auto chart = [](const char* title, const char* series) {
        return std::string(R"(<c:chartSpace xmlns:c="c" xmlns:a="a"><c:chart><c:title><c:tx><c:rich><a:p><a:r><a:t>)") + title +
               R"(</a:t></a:r></a:p></c:rich></c:tx></c:title><c:plotArea><c:barChart><c:ser><c:tx><c:v>)" + series +
               R"(</c:v></c:tx></c:ser></c:barChart></c:plotArea></c:chart></c:chartSpace>)";
    };
    // Columns and rows count from 0. The row offset of 127000 EMU is 10 points at 12,700 to the
    // point; it is the same at both ends of an anchor, so it shifts the box without changing its
    // height.
    auto marker = [](const char* name, int col, int row) {
        return "<xdr:" + std::string(name) + "><xdr:col>" + std::to_string(col) + "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>" +
               std::to_string(row) + "</xdr:row><xdr:rowOff>127000</xdr:rowOff></xdr:" + name + ">";
    };
    // Both drawings use this frame with the same id, c1. Each drawing's own relationships resolve
    // it, which is how one frame leads to two different charts.
    const std::string frame = R"(<xdr:graphicFrame><a:graphic><a:graphicData><c:chart xmlns:c="c" r:id="c1"/></a:graphicData></a:graphic></xdr:graphicFrame>)";
    // The anchors start at rows 20, 1, 14 and 30, so the order in the XML differs from the order
    // on the sheet. The last one holds only a connector, which leaves no box and is not counted in
    // the notice.
    const std::string drawing =
        R"(<xdr:wsDr xmlns:xdr="x" xmlns:a="a" xmlns:r="r">)"
        // A picture below the shape, given first: the boxes follow the anchors' rows.
        "<xdr:oneCellAnchor>" + marker("from", 0, 20) + R"(<xdr:ext cx="1270000" cy="635000"/>)"
        R"(<xdr:pic><xdr:nvPicPr><xdr:cNvPr id="3" name="Picture 2" descr="Company logo"/></xdr:nvPicPr></xdr:pic></xdr:oneCellAnchor>)"
        "<xdr:twoCellAnchor>" + marker("from", 3, 1) + marker("to", 6, 11) + frame + "</xdr:twoCellAnchor>"
        "<xdr:twoCellAnchor>" + marker("from", 0, 14) + marker("to", 2, 16) +
        R"(<xdr:sp><xdr:txBody><a:p><a:r><a:t>Note this</a:t></a:r></a:p></xdr:txBody></xdr:sp></xdr:twoCellAnchor>)"
        "<xdr:twoCellAnchor>" + marker("from", 0, 30) + marker("to", 2, 31) + R"(<xdr:cxnSp/></xdr:twoCellAnchor>)"
        "</xdr:wsDr>";
    // An absolute anchor names no cells, so its size comes from the extent: 6350000 by 3810000 EMU
    // is 500 by 300 points.
    const std::string chart_drawing = R"(<xdr:wsDr xmlns:xdr="x" xmlns:a="a" xmlns:r="r"><xdr:absoluteAnchor><xdr:pos x="0" y="0"/>)"
                                      R"(<xdr:ext cx="6350000" cy="3810000"/>)" + frame + "</xdr:absoluteAnchor></xdr:wsDr>";
    const std::string data = "<sheetData>" + value_row(1, "<c r=\"A1\"><v>1</v></c><c r=\"B1\"><v>2</v></c>") + "</sheetData>";
    const auto doc = read(workbook(
        {{"Data", data + R"(<drawing r:id="d1"/>)"}, {"Totals", R"(<drawing r:id="d1"/>)", "", "chartsheet"}}, {}, {}, {},
        {{"xl/worksheets/_rels/sheet1.xml.rels", rels(rel("d1", "drawing", "../drawings/drawing1.xml"))},
         {"xl/chartsheets/_rels/sheet2.xml.rels", rels(rel("d1", "drawing", "../drawings/drawing2.xml"))},
         {"xl/drawings/drawing1.xml", drawing},
         {"xl/drawings/_rels/drawing1.xml.rels", rels(rel("c1", "chart", "../charts/chart1.xml"))},
         {"xl/drawings/drawing2.xml", chart_drawing},
         {"xl/drawings/_rels/drawing2.xml.rels", rels(rel("c1", "chart", "../charts/chart2.xml"))},
         {"xl/charts/chart1.xml", chart("Sales by year", "North")},
         {"xl/charts/chart2.xml", chart("Totals by region", "South")}}));
    // Data has its own table and three boxes in the order of their rows: chart, shape, picture.
    // The chart sheet follows after a page break with a heading and one box.
    EXPECT_EQ(outline(doc), "H:Data T:1 T:1 T:1 T:1 | H:Totals T:1 ");
    EXPECT_EQ(doc.left_out, "2 charts, 1 picture and 1 drawing could not be drawn; boxes with their text stand in their place.");
    struct Box {
        std::string lines;
        double width;  // of the box's own column; 1 for the whole width
    };
    std::vector<Box> boxes;
    // Table 0 is the sheet's data. Tables 1 to 4 are the boxes, counted across both sheets.
    for (size_t i = 1; i <= 4; ++i) {
        const auto& t = table_of(doc, i);
        std::string lines;
        for (const auto& b : t.rows.at(0).cells.at(0).blocks) {
            const auto& text = std::get<flow::FlowParagraph>(b.content).runs.at(0).text;
            // Blank paragraphs only make up the box's height, so they are left out of the joined
            // text.
            if (!text.empty()) lines += (lines.empty() ? "" : "/") + text;
        }
        boxes.push_back({lines, t.column_widths.at(0)});
    }
    // The sheet sets no widths, so this is the default column of 48.679 points.
    const double column = 8.43 * 5.3 + 4;
    EXPECT_EQ(boxes.at(0).lines, "[Chart]/Sales by year/North");
    EXPECT_NEAR(boxes.at(0).width, 3 * column, 0.01);  // columns D to F
    EXPECT_EQ(boxes.at(1).lines, "[Drawing]/Note this");
    EXPECT_NEAR(boxes.at(1).width, 2 * column, 0.01);
    EXPECT_EQ(boxes.at(2).lines, "[Picture]/Company logo");
    // A one-cell anchor has a start and an extent instead of an end: 1270000 / 12,700 = 100
    // points.
    EXPECT_NEAR(boxes.at(2).width, 100, 0.01);
    EXPECT_EQ(boxes.at(3).lines, "[Chart]/Totals by region/South");
    EXPECT_EQ(boxes.at(3).width, 1);  // wider than the page: the whole width
    // The chart is ten rows of 15 points high: lines of 14 points make up that height.
    EXPECT_GE(table_of(doc, 1).rows.at(0).cells.at(0).blocks.size(), 10u);
}


// Text wider than its narrow column runs into the empty cells beside it as a spreadsheet
// prints it, in the direction its alignment points, up to the next cell that holds something
// (a value, a fill) and no further than it needs; numbers, wrapped text and merged areas stay.
TEST(XlsxWorkbook, TextRunsIntoTheEmptyCellsBesideIt) {
    // Style 1 aligns right, 2 wraps, 3 centres and 4 is a solid fill without any text settings.
    // Style 0 is plain.
    const std::string styles =
        "<fills><fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>"
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFFFF00\"/></patternFill></fill></fills>"
        "<cellXfs><xf/><xf><alignment horizontal=\"right\"/></xf><xf><alignment wrapText=\"1\"/></xf>"
        "<xf><alignment horizontal=\"center\"/></xf><xf fillId=\"2\"/></cellXfs>";
    auto text = [](const char* ref, const char* value, int style = 0) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\" s=\"" + std::to_string(style) + "\"><is><t>" + value +
               "</t></is></c>";
    };
    // Eight columns of width 3 are 3 × 5.3 + 4 = 19.9 points each, too narrow for the words. The
    // value in H1 keeps the table at its full eight columns.
    const std::string body =
        R"(<cols><col min="1" max="8" width="3" customWidth="1"/></cols><sheetData>)" +
        value_row(1, text("A1", "MEDIUM") + text("H1", "x")) +          // runs right as far as it needs
        value_row(2, text("A2", "DASHED") + text("B2", "DASH_DOT")) +    // a neighbour with text stops it
        value_row(3, text("E3", "SLANTED", 1)) +                          // right-aligned runs left
        value_row(4, text("A4", "DOTTED") + "<c r=\"B4\" s=\"4\"/>") +    // a filled cell stops it too
        value_row(5, text("A5", "long wrapped words", 2) + "<c r=\"C5\"><v>12345</v></c>") +
        value_row(6, text("D6", "CENTRED", 3)) + "</sheetData>";
    const auto doc = read(workbook({{"S", body}}, {}, styles));
    std::vector<std::string> rows;
    for (const auto& row : table_of(doc).rows) {
        std::string line;
        for (size_t i = 0; i < row.cells.size(); ++i) {
            const auto& cell = row.cells[i];
            // A span above one is added as "*n", so "SLANTED*4" is a text set across four columns.
            line += (i ? "|" : "") + cell_text(cell) + (cell.column_span > 1 ? "*" + std::to_string(cell.column_span) : "");
        }
        rows.push_back(line);
    }
    const auto spans = [&](size_t row) {
        std::vector<size_t> out;
        for (const auto& cell : table_of(doc).rows.at(row).cells) out.push_back(cell.column_span);
        return out;
    };
    // Each row still covers the eight columns; the text cells grew over their empty neighbours.
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto s = spans(r);
        // Growing over a neighbour must remove that neighbour's cell. Otherwise the spans of the
        // row would add up to more than eight and push later values out of their columns.
        EXPECT_EQ(std::accumulate(s.begin(), s.end(), size_t{0}), 8u) << rows[r];
    }
    // The exact span depends on the measured width of the text, so only the fact that it grew is
    // checked.
    EXPECT_TRUE(rows[0].starts_with("MEDIUM*")) << rows[0];
    EXPECT_TRUE(rows[0].ends_with("|x")) << rows[0];
    // Had the text taken all seven columns up to H1, the row would hold just two cells.
    EXPECT_GT(spans(0).size(), 2u) << rows[0];  // it took only what it needs, not every empty cell
    // The text in A2 is too wide as well but has a filled neighbour, so it stays in its own
    // column, while DASH_DOT is free to grow to the right.
    EXPECT_TRUE(rows[1].starts_with("DASHED|DASH_DOT*")) << rows[1];
    EXPECT_TRUE(rows[2].ends_with("SLANTED*4|||")) << rows[2];  // from B up to E
    EXPECT_TRUE(rows[3].starts_with("DOTTED||")) << rows[3];
    // Wrapped text grows downwards instead, so B5 remains a cell of its own and the number stays
    // in column C.
    EXPECT_TRUE(rows[4].starts_with("long wrapped words||12345|")) << rows[4];
    // The text starts in D6 and ends up covering C to F: one column to the left and two to the
    // right. With A, B, G and H that makes eight.
    EXPECT_EQ(rows[5], "||CENTRED*4||");  // one way, then the other
}
